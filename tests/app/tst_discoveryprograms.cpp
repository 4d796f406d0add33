// SPDX-License-Identifier: GPL-3.0-or-later
// The suite's programs beside each other on one computer, as real processes on loopback: the
// window (plimsuite --print-discovered), the tool (plimsuite-cli discover) and simulators on
// 127.0.0.1 or 0.0.0.0, one started after the other, with simulated controllers on addresses of
// their own. Whatever comes second, a suite either lists every controller or says that another
// program receives its replies, and a simulator never takes them.
#include "core/protocol/discoveryrequest.h"
#include "support/simprocess.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

enum class Kind { Window, Tool, SimulatorOnLocalhost, SimulatorOnWildcard };
// What a program is expected to do: a suite lists both controllers, or reports the other
// receiver and lists nothing; a simulator answers discovery, or refuses to listen beside a suite
enum class Outcome { Lists, Reports, Answers, Refuses };

const QString windowReport = QStringLiteral(
    "plimsuite: plimSuite AutoDiscovery Port konnte nicht geöffnet werden. Bitte überprüfen Sie, "
    "ob ein anderes Programm den UDP Port 30303 blockiert oder die Firewall den Zugriff "
    "verhindert. (ein anderes Programm auf diesem Computer empfängt, was an 127.0.0.1, UDP Port "
    "30303 gesendet wird)\n");
const QStringList controllers
    = {"127.0.0.2\tplimControl\tHalle 1", "127.0.0.3\tplimControl\tHalle 2"};

// One of the programs; ended when it goes out of scope.
class Program
{
public:
    Program(Kind kind, const QTemporaryDir &dir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("APPDATA", dir.path());
        m_process.setProcessEnvironment(environment);
        switch (kind) {
        case Kind::Window:
            m_process.start(QStringLiteral(PLIMSUITE_PROGRAM),
                            {"--interface", "lo", "--print-discovered"});
            break;
        case Kind::Tool:
            m_process.start(QStringLiteral(PLIM_CLI_PATH),
                            {"discover", "--interface", "lo", "--wait", "30"});
            break;
        case Kind::SimulatorOnLocalhost:
        case Kind::SimulatorOnWildcard:
            m_sim = std::make_unique<SimProcess>(
                QStringList {"--bind", kind == Kind::SimulatorOnWildcard ? "0.0.0.0" : "127.0.0.1",
                             "--image", dir.filePath("sim.plim1")});
            break;
        }
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool isSimulator() const { return m_sim != nullptr; }
    // Started: a simulator listens (and has bound its discovery port or given up)
    bool start() { return m_sim ? m_sim->start() : m_process.waitForStarted(); }
    QString out()
    {
        if (m_sim)
            return m_sim->output();
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QStringList listed()
    {
        QStringList lines = out().split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

private:
    QProcess m_process;
    std::unique_ptr<SimProcess> m_sim;
    QString m_out;
    QString m_err;
};

#ifdef Q_OS_LINUX
// Waits for a discovery request on loopback's broadcast address, where a socket takes none of
// the replies: a window or the tool sends one once it has bound its port.
bool waitForRequest(Program &program)
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QStringLiteral("127.255.255.255")), DiscoveryRequest::Port,
                    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
        || !program.start())
        return false;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (probe.waitForReadyRead(500) && probe.receiveDatagram().data() == "D")
            return true;
    }
    return false;
}
#endif

} // namespace

class TestDiscoveryPrograms : public QObject
{
    Q_OBJECT
private slots:
    void secondProgram_data()
    {
        QTest::addColumn<Kind>("first");
        QTest::addColumn<Kind>("second");
        QTest::addColumn<Outcome>("firstOutcome");
        QTest::addColumn<Outcome>("secondOutcome");
        QTest::newRow("two windows")
            << Kind::Window << Kind::Window << Outcome::Lists << Outcome::Reports;
        QTest::newRow("window, then tool")
            << Kind::Window << Kind::Tool << Outcome::Lists << Outcome::Lists;
        QTest::newRow("tool, then window")
            << Kind::Tool << Kind::Window << Outcome::Lists << Outcome::Reports;
        QTest::newRow("window, then simulator on 127.0.0.1")
            << Kind::Window << Kind::SimulatorOnLocalhost << Outcome::Lists << Outcome::Refuses;
        QTest::newRow("simulator on 127.0.0.1, then window")
            << Kind::SimulatorOnLocalhost << Kind::Window << Outcome::Answers << Outcome::Reports;
        QTest::newRow("window, then simulator on 0.0.0.0")
            << Kind::Window << Kind::SimulatorOnWildcard << Outcome::Lists << Outcome::Refuses;
        QTest::newRow("simulator on 0.0.0.0, then window")
            << Kind::SimulatorOnWildcard << Kind::Window << Outcome::Answers << Outcome::Reports;
    }

    void secondProgram()
    {
#ifndef Q_OS_LINUX
        QSKIP("Linux's rules for a shared UDP port, and its loopback interface lo");
#else
        QFETCH(Kind, first);
        QFETCH(Kind, second);
        QFETCH(Outcome, firstOutcome);
        QFETCH(Outcome, secondOutcome);
        QTemporaryDir dir;

        Program one(first, dir);
        QVERIFY2(one.isSimulator() ? one.start() : waitForRequest(one), qPrintable(one.out()));
        Program two(second, dir);
        QVERIFY2(two.start(), qPrintable(two.out()));

        // What the second one says when it starts
        if (secondOutcome == Outcome::Reports)
            QTRY_VERIFY_WITH_TIMEOUT(two.err().contains(windowReport), 30000);
        if (secondOutcome == Outcome::Refuses) {
            QVERIFY2(two.out().contains(
                         QStringLiteral("discovery not answered: UDP port 30303 of %1: ")
                             .arg(second == Kind::SimulatorOnWildcard ? "0.0.0.0" : "127.0.0.1")),
                     qPrintable(two.out()));
            QVERIFY2(two.out().contains(
                         "another program on this computer listens on the port, and a suite's "
                         "replies arrive at this address"),
                     qPrintable(two.out()));
        }
        if (second == Kind::Tool) {
            // On a port of its own, it takes none of the window's replies
            QTRY_VERIFY_WITH_TIMEOUT(
                two.err().contains(QStringLiteral(
                    "plimsuite-cli: UDP port 30303 is taken (another program on this computer "
                    "receives the datagrams sent to 127.0.0.1, UDP port 30303); listening on "
                    "port")),
                30000);
        }
        if (firstOutcome == Outcome::Answers)
            QVERIFY2(!one.out().contains("discovery not answered"), qPrintable(one.out()));

        // Then the controllers answer. A simulator on 0.0.0.0 holds the transfer port of every
        // address; there replies to the window's port stand for them.
        std::unique_ptr<SimProcess> halle1;
        std::unique_ptr<SimProcess> halle2;
        QUdpSocket sender1;
        QUdpSocket sender2;
        if (first == Kind::SimulatorOnWildcard || second == Kind::SimulatorOnWildcard) {
            QVERIFY(sender1.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
            QVERIFY(sender2.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
            sender1.writeDatagram("plimControl\r\nHalle 1\r\n", QHostAddress::LocalHost,
                                  DiscoveryRequest::Port);
            sender2.writeDatagram("plimControl\r\nHalle 2\r\n", QHostAddress::LocalHost,
                                  DiscoveryRequest::Port);
        } else {
            halle1 = std::make_unique<SimProcess>(QStringList {
                "--bind", "127.0.0.2", "--line2", "Halle 1", "--image", dir.filePath("1.plim1")});
            halle2 = std::make_unique<SimProcess>(QStringList {
                "--bind", "127.0.0.3", "--line2", "Halle 2", "--image", dir.filePath("2.plim1")});
            QVERIFY2(halle1->start(), qPrintable(halle1->output()));
            QVERIFY2(halle2->start(), qPrintable(halle2->output()));
        }

        Program *const programs[] = {&one, &two};
        const Outcome outcomes[] = {firstOutcome, secondOutcome};
        for (int i = 0; i < 2; ++i) {
            if (outcomes[i] == Outcome::Lists)
                QTRY_COMPARE_WITH_TIMEOUT(programs[i]->listed(), controllers, 30000);
        }
        for (int i = 0; i < 2; ++i) {
            if (outcomes[i] == Outcome::Reports)
                QCOMPARE(programs[i]->out(), QString());
        }
#endif
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryPrograms)
#include "tst_discoveryprograms.moc"
