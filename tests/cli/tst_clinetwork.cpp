// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli against plimcontrol-sim as two hosts: each in a network namespace of its own,
// joined by a veth pair, so that discovery's broadcasts reach the controller and nothing else.
// Needs root to build the namespaces.

#include "core/image/imagefile.h"
#include "simprocess.h"
#include "support/testfiles.h"
#include "support/testhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Runs plimsuite-cli and plimcontrol-sim end to end across two Linux network namespaces joined by
// a veth pair, with the suite at suiteIp and the controller at controllerIp on one /24.
// initTestCase builds the namespaces, addresses, links and default routes with the ip command, and
// cleanupTestCase removes them again. Each test starts the simulator through inController() and
// the tool through inSuite() or cli(), so the two sides talk only over the pair. Files the tests
// write live in m_dir, which lasts for the whole run. Without root or iproute2 the whole case is
// skipped.
const QString suiteIp = QStringLiteral("10.204.0.1");
const QString controllerIp = QStringLiteral("10.204.0.2");

// Runs ip with the given arguments and waits for it to finish. It returns true only on exit status
// 0, so an ip that cannot be started (QProcess::execute then returns a negative value) also counts
// as a failure.
bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

} // namespace

class TestCliNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!isMachineRoot())
            QSKIP("building network namespaces needs root of the machine");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("the ip command (iproute2) is not installed");
        QVERIFY(m_dir.isValid());

        // Names carry the process id, so two runs on one machine build separate namespaces. With
        // the one-letter suffixes and the a/b of the veth ends, a name such as pc1234567va has 11
        // characters, under the 15 Linux allows an interface name.
        const QString tag = QStringLiteral("pc%1").arg(QCoreApplication::applicationPid());
        m_suite = tag + QLatin1Char('s');
        m_controller = tag + QLatin1Char('c');
        m_veth = tag + QLatin1Char('v');
        QVERIFY(ip({"netns", "add", m_suite}));
        // Set right after the first namespace exists, so cleanupTestCase removes what was built
        // even when a later QVERIFY fails and returns early.
        m_created = true;
        QVERIFY(ip({"netns", "add", m_controller}));
        // One veth pair whose ends are created directly inside the two namespaces: the suite's end
        // is m_veth plus a, the controller's m_veth plus b.
        QVERIFY(ip({"link", "add", m_veth + "a", "netns", m_suite, "type", "veth", "peer", "name",
                    m_veth + "b", "netns", m_controller}));
        // Both addresses sit in one /24, so each side reaches the other on the link without a
        // gateway.
        QVERIFY(ip({"-n", m_suite, "addr", "add", suiteIp + "/24", "dev", m_veth + "a"}));
        QVERIFY(ip({"-n", m_controller, "addr", "add", controllerIp + "/24", "dev", m_veth + "b"}));
        // Loopback is brought up in each namespace as well, since a new namespace starts with it
        // down.
        for (const QString &ns : {m_suite, m_controller})
            QVERIFY(ip({"-n", ns, "link", "set", "lo", "up"}));
        QVERIFY(ip({"-n", m_suite, "link", "set", m_veth + "a", "up"}));
        QVERIFY(ip({"-n", m_controller, "link", "set", m_veth + "b", "up"}));
        // The limited broadcast leaves by the default route: into the pair
        QVERIFY(ip({"-n", m_suite, "route", "add", "default", "dev", m_veth + "a"}));
        // The controller gets the same default route over its own end of the pair.
        QVERIFY(ip({"-n", m_controller, "route", "add", "default", "dev", m_veth + "b"}));
    }

    void cleanupTestCase()
    {
        if (!m_created)
            return;
        // Deleting a namespace also removes the veth end inside it, and with it the pair. The
        // results are ignored because the second namespace may not exist if setup stopped between
        // the two adds.
        ip({"netns", "del", m_suite});
        ip({"netns", "del", m_controller});
    }

    void endToEnd()
    {
        // The simulator serves and stores this file. It is read only after start() and must then
        // hold a full image; later it shows byte for byte what put stored.
        const QString simImage = path("sim.plim1");
        SimProcess sim({"--bind", controllerIp, "--image", simImage, "--line1", "plimControl",
                        "--line2", "Halle 7", "--greeting", "Image V2.4"},
                       inController());
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QByteArray original = readBytes(simImage);
        QCOMPARE(original.size(), TplimSuite1Image::Size);

        // discover: by broadcast, once per controller although several requests reach it
        CliResult result = cli({"discover", "--wait", "2"});
        QCOMPARE(result.exitCode, 0);
        // Plain output is one line per controller: address, line1 and line2 separated by tabs,
        // taken from the simulator's --line1 and --line2.
        QCOMPARE(result.out, QStringLiteral("%1\tplimControl\tHalle 7\n").arg(controllerIp));
        // The same discovery with --json and limited to the suite's end of the pair. The document
        // holds the schema, the command and one controller object.
        result = cli({"discover", "--wait", "2", "--json", "--interface", m_veth + "a"});
        QCOMPARE(result.exitCode, 0);
        const QJsonObject controller {{QStringLiteral("address"), controllerIp},
                                      {QStringLiteral("line1"), QStringLiteral("plimControl")},
                                      {QStringLiteral("line2"), QStringLiteral("Halle 7")}};
        QCOMPARE(QJsonDocument::fromJson(result.out.toUtf8()).object(),
                 QJsonObject({{QStringLiteral("schema"), QStringLiteral("plimsuite-cli/1")},
                              {QStringLiteral("command"), QStringLiteral("discover")},
                              {QStringLiteral("controllers"), QJsonArray {controller}}}));

        // get
        const QString got = path("got.plim1");
        // get prints the controller's greeting as Image-Version (here the simulator's --greeting)
        // and writes an image equal to the simulator's file.
        result = cli({"get", controllerIp, got});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("Image-Version: Image V2.4")),
                 qPrintable(result.out));
        QCOMPARE(readBytes(got), original);

        // show
        result = cli({"show", got});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains(
            QStringLiteral("Taste 1\n  drücken (10)\n    Aktion 1: LED 1 | an\n")));

        // set, then diff against the controller
        const QString edited = path("edited.plim1");
        // set works on a copy, so got keeps the controller's image for the show step above.
        QVERIFY(QFile::copy(got, edited));
        // The event is named by its group path and the action as Aktion 4. diff then exits 1
        // because the copy and the controller differ in that one action, which it prints as one
        // line.
        result = cli(
            {"set", edited, "Macros / Trigger 10", "Aktion 4", "plimnet", "plimnet 3 Trigger"});
        QCOMPARE(result.exitCode, 0);
        result = cli({"diff", controllerIp, edited});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out,
                 QStringLiteral("Macros / Trigger 10 (199) / Aktion 4: nicht belegt -> "
                                "plimnet | plimnet 3 Trigger\n"));

        // put, and the controller holds exactly that image
        result = cli({"put", controllerIp, edited});
        QCOMPARE(result.exitCode, 0);
        // The simulator announces the write on its own output. Waiting for that line means
        // simImage is compared only once the simulator says the write is done.
        QVERIFY(sim.waitForLine(QStringLiteral("image written")));
        QCOMPARE(readBytes(simImage), readBytes(edited));

        // get again: byte for byte what was put
        const QString again = path("again.plim1");
        result = cli({"get", controllerIp, again});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readBytes(again), readBytes(edited));
        // diff takes the host in either position. Equal images give exit 0 and no output.
        result = cli({"diff", edited, controllerIp});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QString());
    }

    // Runs the interrupted transfer twice: into a file that does not exist yet, and over one that
    // does.
    void controllerStoppedMidTransfer_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("existing file") << true;
    }

    void controllerStoppedMidTransfer()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The fault makes the simulator stall mid-transfer and announce it with the line awaited
        // below.
        SimProcess sim({"--bind", controllerIp, "--fault", "stall@40"}, inController());
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QString target = dir.filePath(existing ? "existing.plim1" : "new.plim1");
        if (existing)
            QVERIFY(writeBytes(target, QByteArray("previous content")));

        // The client runs as its own QProcess rather than through cli(), because the test must act
        // while it is still running: wait for the stall, then kill the simulator.
        QProcess client;
        client.start(QStringLiteral("ip"),
                     QStringList {"netns", "exec", m_suite, PLIM_CLI_PATH, "get", "--timeout", "60",
                                  controllerIp, target});
        QVERIFY(client.waitForStarted());
        QVERIFY2(sim.waitForLine(QStringLiteral("fault: stalled at segment 40")),
                 qPrintable(sim.output()));
        // Killing the simulator leaves the client with a transfer that cannot finish. The 60000 ms
        // wait matches the client's --timeout of 60 seconds.
        sim.kill();
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitCode(), 1);
        const QString err = QString::fromUtf8(client.readAllStandardError());
        // The failure is exactly one line, prefixed with the program name and the controller
        // address.
        QVERIFY2(err.startsWith(QStringLiteral("plimsuite-cli: %1: ").arg(controllerIp)),
                 qPrintable(err));
        QCOMPARE(err.count(u'\n'), 1);
        // A failed get leaves an existing file as it was and creates no new one.
        if (existing)
            QCOMPARE(readBytes(target), QByteArray("previous content"));
        else
            QVERIFY(!QFile::exists(target));
        // No temporary file left behind either
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existing ? 1 : 0);
    }

    void systemProxyNotUsed()
    {
        // A proxy named for the internet, which does not exist here: the controller on the
        // local network is reached directly all the same.
        SimProcess sim({"--bind", controllerIp}, inController());
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QString got = path("proxied.plim1");
        // env sets the proxy variables, in lower and upper case, for the CLI process only, inside
        // the suite namespace. The get must still succeed and deliver a full image.
        const CliResult result = runCli({"get", controllerIp, got},
                                        inSuite()
                                            + QStringList {"env", "all_proxy=socks5://127.0.0.1:9",
                                                           "http_proxy=http://127.0.0.1:9",
                                                           "ALL_PROXY=socks5://127.0.0.1:9"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(readBytes(got).size(), TplimSuite1Image::Size);
    }

private:
    // Command prefixes passed to SimProcess and runCli so that the program runs inside the suite's
    // or the controller's namespace.
    QStringList inSuite() const { return {"ip", "netns", "exec", m_suite}; }
    QStringList inController() const { return {"ip", "netns", "exec", m_controller}; }
    CliResult cli(const QStringList &arguments) const { return runCli(arguments, inSuite()); }
    // Files live in m_dir, which outlives each test function, so tests that share it must use
    // different names.
    QString path(const char *name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    QString m_suite;
    QString m_controller;
    QString m_veth;
    // Whether initTestCase got as far as creating a namespace; while it is false, cleanupTestCase
    // does nothing.
    bool m_created = false;
};

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_clinetwork.moc"
