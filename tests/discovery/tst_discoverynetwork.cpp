// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: the real program in one network namespace, a fake controller in another, joined
// by a veth pair. The program must list the controller from a real broadcast. Both namespaces
// are made and removed by the test; they reach nothing but each other.

#include "core/protocol/discoveryrequest.h"
#include "support/testhost.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

namespace {

const char *const fakeControllerOption = "--fake-controller";
const QByteArray controllerReply = "plimControl\r\nV 1.02 Halle\r\n";
const QString suiteIp = QStringLiteral("10.203.7.1");
const QString controllerIp = QStringLiteral("10.203.7.2");

// Answers every discovery request with two lines and reports each datagram on stdout as
// "request <sender> <port> <destination> <hex>".
int runFakeController(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QUdpSocket socket;
    QTextStream out(stdout);
    if (!socket.bind(QHostAddress::AnyIPv4, DiscoveryRequest::Port)) {
        out << "bind failed: " << socket.errorString() << Qt::endl;
        return 1;
    }
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram request = socket.receiveDatagram();
            out << "request " << request.senderAddress().toString() << ' ' << request.senderPort()
                << ' ' << request.destinationAddress().toString() << ' ' << request.data().toHex()
                << Qt::endl;
            if (request.data() == "D") {
                socket.writeDatagram(controllerReply, request.senderAddress(),
                                     quint16(request.senderPort()));
            }
        }
    });
    out << "ready" << Qt::endl;
    return application.exec();
}

// Two named network namespaces joined by a veth pair; removed again on destruction.
class NamespacePair
{
public:
    NamespacePair()
        : suite(QStringLiteral("plimds%1").arg(QCoreApplication::applicationPid()))
        , controller(QStringLiteral("plimdc%1").arg(QCoreApplication::applicationPid()))
    { }
    ~NamespacePair()
    {
        for (const QString &name : m_created)
            ip({"netns", "del", name});
    }

    // Returns an empty string on success, otherwise what failed.
    QString create()
    {
        const QString suiteLink = QStringLiteral("pds%1").arg(QCoreApplication::applicationPid());
        const QString controllerLink
            = QStringLiteral("pdc%1").arg(QCoreApplication::applicationPid());
        for (const QString &name : {suite, controller}) {
            if (const QString failed = ip({"netns", "add", name}); !failed.isEmpty())
                return failed;
            m_created << name;
        }
        const QList<QStringList> steps = {
            {"link", "add", suiteLink, "netns", suite, "type", "veth", "peer", "name",
             controllerLink, "netns", controller},
            {"-n", suite, "addr", "add", suiteIp + "/24", "dev", suiteLink},
            {"-n", controller, "addr", "add", controllerIp + "/24", "dev", controllerLink},
            {"-n", suite, "link", "set", "lo", "up"},
            {"-n", controller, "link", "set", "lo", "up"},
            {"-n", suite, "link", "set", suiteLink, "up"},
            {"-n", controller, "link", "set", controllerLink, "up"},
            // The limited broadcast follows the default route: into the pair and nowhere else
            {"-n", suite, "route", "add", "default", "dev", suiteLink},
            {"-n", controller, "route", "add", "default", "dev", controllerLink},
        };
        for (const QStringList &step : steps) {
            if (const QString failed = ip(step); !failed.isEmpty())
                return failed;
        }
        return QString();
    }

    // A process started inside one of the namespaces
    void start(QProcess &process, const QString &name, const QString &program,
               const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral("ip"),
                      QStringList {"netns", "exec", name, program} + arguments);
    }

    const QString suite;
    const QString controller;

private:
    static QString ip(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("ip"), arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            return QStringLiteral("ip %1: %2")
                .arg(arguments.join(' '), QString::fromLocal8Bit(process.readAll()).trimmed());
        }
        return QString();
    }

    QStringList m_created;
};

// Ends a process of the test and waits for it.
struct ProcessGuard
{
    QProcess &process;
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TestDiscoveryNetwork : public QObject
{
    Q_OBJECT
private slots:
    void programListsControllerFromBroadcast();
};

void TestDiscoveryNetwork::programListsControllerFromBroadcast()
{
    if (!isMachineRoot())
        QSKIP("needs root to create network namespaces and a veth pair");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty(),
             "the ip command (iproute2) is missing");

    NamespacePair pair;
    const QString failed = pair.create();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Declared after the pair: the processes end before their namespaces go
    QProcess controller;
    ProcessGuard controllerGuard {controller};
    pair.start(controller, pair.controller, QCoreApplication::applicationFilePath(),
               {QString::fromLatin1(fakeControllerOption)});
    QByteArray controllerOutput;
    QTRY_VERIFY_WITH_TIMEOUT(
        (controllerOutput += controller.readAllStandardOutput()).contains("ready\n"), 20000);

    QTemporaryDir appData;
    QProcess program;
    ProcessGuard programGuard {program};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("APPDATA"), appData.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    pair.start(program, pair.suite, QStringLiteral(PLIMSUITE_PROGRAM), {"--print-discovered"});

    // The first request goes out five seconds after start
    QByteArray listed;
    QTRY_VERIFY_WITH_TIMEOUT((listed += program.readAllStandardOutput()).contains('\n'), 30000);
    QCOMPARE(listed, (controllerIp + "\tplimControl\tV 1.02 Halle\n").toUtf8());

    // What reached the controller: the request "D", broadcast from the program's port 30303
    controllerOutput += controller.readAllStandardOutput();
    const QByteArray expectedRequest
        = QStringLiteral("request %1 30303 255.255.255.255 44\n").arg(suiteIp).toUtf8();
    QVERIFY2(controllerOutput.contains(expectedRequest), controllerOutput.constData());
    QCOMPARE(program.state(), QProcess::Running);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], fakeControllerOption) == 0)
        return runFakeController(argc, argv);
    QCoreApplication application(argc, argv);
    TestDiscoveryNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_discoverynetwork.moc"
