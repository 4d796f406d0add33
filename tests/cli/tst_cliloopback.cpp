// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli against simulated controllers on loopback addresses of their own (127.0.0.x):
// backing up many at once, and the failures a controller can cause. Nothing is broadcast.

#include "core/image/imagefile.h"
#include "core/protocol/discoveryrequest.h"
#include "core/protocol/imageprotocol.h"
#include "core/protocol/testevent.h"
#include "simprocess.h"
#include "support/fakecontroller.h"
#include "support/manysenders.h"
#include "support/testfiles.h"
#include "support/testhost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

QString simAddress(int n)
{
    return QStringLiteral("127.0.0.%1").arg(n);
}

// Runs git with -C dir, so the command acts on that folder whatever the test's working folder is.
// Never fails the test itself: a git that does not finish within QProcess's default wait, or that
// exits non-zero, yields text starting with "git failed: " followed by git's standard error.
// Callers either compare the result with expected output, which then fails with git's message in
// view, or check that prefix.
QString git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("git"), QStringList {QStringLiteral("-C"), dir} + arguments);
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QStringLiteral("git failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

#ifdef Q_OS_LINUX
// Starts `discover` on the loopback interface and waits for its first request, seen at the
// loopback network's broadcast address: a socket there takes none of the replies, which are the
// tool's alone.
bool startDiscoverOnLoopback(QProcess &cli, int waitSeconds)
{
    // Bound with ShareAddress and ReuseAddressHint so that it and the tool's own socket can both
    // hold the discovery port. Only the first request matters here; the datagram is never read.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QStringLiteral("127.255.255.255")), DiscoveryRequest::Port,
                    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return false;
    // The tool waits waitSeconds for answers and then exits by itself; callers collect its exit
    // code and output with waitForFinished.
    cli.start(QStringLiteral(PLIM_CLI_PATH),
              {QStringLiteral("discover"), QStringLiteral("--wait"), QString::number(waitSeconds),
               QStringLiteral("--interface"), QStringLiteral("lo")});
    if (!cli.waitForStarted())
        return false;
    // Up to ten seconds for the first request. Waiting in slices of at most 500 ms lets the loop
    // check both the socket and the deadline, so a tool that never sends ends the wait rather than
    // blocking it.
    QDeadlineTimer deadline(10000);
    while (!probe.hasPendingDatagrams() && !deadline.hasExpired())
        probe.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 500)));
    // True only when a request actually arrived; on false the tool may still be running, and the
    // caller's QVERIFY fails the test.
    return probe.hasPendingDatagrams();
}
#endif

} // namespace

// Tests of the command-line tool at PLIM_CLI_PATH. Each test starts simulator processes
// (SimProcess) or an in-process FakeController on its own 127.0.0.x address, runs the tool, and
// checks its exit code, its standard output and error, and the files it wrote or left alone. Files
// live in a temporary folder that init replaces before every test function and data row; path()
// names files inside it.
class TestCliLoopback : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and before each of its data rows. Assigning a
    // new QTemporaryDir destroys the previous one, which by default removes its folder, so no row
    // sees files left by another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Started without options, the simulator serves this computer only.
    void simulatorBindsLoopbackByDefault()
    {
        // No arguments at all, hence no --bind: the address in the output is the simulator's
        // default.
        SimProcess sim({});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        QVERIFY2(sim.output().contains(QStringLiteral("listening on 127.0.0.1\n")),
                 qPrintable(sim.output()));
    }

    // The simulator writes its image file: a link or a file that is no image is not taken.
    void simulatorRefusesImageFiles_data()
    {
        // kind chooses what lies at the image path before the simulator starts; an empty message
        // means the start must succeed.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("symbolic link to an image") << "link"
                                                   << "refused, it is a symbolic link";
        QTest::newRow("dangling symbolic link") << "dangling"
                                                << "refused, it is a symbolic link";
        QTest::newRow("short file") << "short"
                                    << "refused, not an image file of 12288 bytes";
        QTest::newRow("long file") << "long"
                                   << "refused, not an image file of 12288 bytes";
        QTest::newRow("missing file is created") << "missing" << QString();
    }
    void simulatorRefusesImageFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString target = m_dir->filePath(QStringLiteral("target.plim1"));
        const QString image = m_dir->filePath(QStringLiteral("sim.plim1"));
        // A full image's worth of 'T' bytes: any write through a link would change these bytes,
        // which the check below would see.
        const QByteArray targetBytes(TplimSuite1Image::Size, 'T');
        QVERIFY(writeBytes(target, targetBytes));
#ifdef Q_OS_WIN
        if (kind == QLatin1String("link") || kind == QLatin1String("dangling"))
            QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
#endif
        // The "missing" row prepares nothing, so no file exists at the image path.
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, image));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), image));
        else if (kind == QLatin1String("short"))
            QVERIFY(writeBytes(image, QByteArray(100, 'S')));
        else if (kind == QLatin1String("long"))
            QVERIFY(writeBytes(image, QByteArray(TplimSuite1Image::Size + 1, 'L')));

        SimProcess sim({"--bind", simAddress(44), "--image", image});
        const bool started = sim.start();
        // Only the "missing" row has no message: the simulator must start and create a file of
        // exactly TplimSuite1Image::Size bytes.
        if (message.isEmpty()) {
            QVERIFY2(started, qPrintable(sim.output()));
            QCOMPARE(QFileInfo(image).size(), qint64(TplimSuite1Image::Size));
            return;
        }
        // Every other row must fail to start, and its output must name the reason from the data
        // row.
        QVERIFY2(!started, qPrintable(sim.output()));
        QVERIFY2(sim.output().contains(message), qPrintable(sim.output()));
        // Nothing was written through the link or over the file.
        QCOMPARE(readBytes(target), targetBytes);
        // The dangling link points at "nowhere"; a write that followed the link would have created
        // that file.
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("nowhere"))));
        // The short file must still hold its 100 'S' bytes; the long file's content is not checked
        // here.
        if (kind == QLatin1String("short"))
            QCOMPARE(readBytes(image), QByteArray(100, 'S'));
    }

    // A client that sends requests and never reads the answers: the simulator stops reading
    // once a few answers wait, so its memory stays as it was however much the client sends.
    void simulatorHoldsBackAClientThatDoesNotRead()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads the simulator's memory use from /proc");
#endif
        SimProcess sim({"--bind", simAddress(45)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        // Reads the resident set size from /proc/<pid>/status. A line such as "VmRSS:   12345 kB"
        // becomes 12345: mid(6) drops "VmRSS:", trimming leaves "12345 kB" and the first
        // space-separated field is converted. Gives -1 when the file cannot be opened or has no
        // such line.
        const auto residentKiB = [&sim] {
            QFile status(QStringLiteral("/proc/%1/status").arg(sim.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
            return qint64(-1);
        };
        QTcpSocket client;
        client.connectToHost(simAddress(45), ImageProtocol::Port);
        QVERIFY(client.waitForConnected(5000));
        // Waiting for the greeting first means the baseline below is taken with the session
        // already set up, so its own cost is not counted as growth.
        QVERIFY(client.waitForReadyRead(5000)); // the greeting
        const qint64 before = residentKiB();
        // A positive value also shows that reading /proc worked at all.
        QVERIFY(before > 0);

        // 24 MB of requests for segment 0, each answered with a 137-byte frame
        QByteArray requests;
        // 4096 requests of 6 bytes each, 24576 bytes per write. The length 6 is given explicitly
        // because the literal holds a zero byte, which would otherwise end it after "Req".
        for (int i = 0; i < 4096; ++i)
            requests += QByteArray("Req\0\r\n", 6);
        qint64 offered = 0;
        // 24 MiB, 25165824 bytes, or 4194304 requests in all.
        const qint64 total = 24 * 1024 * 1024;
        qint64 lastPending = -1;
        int quietRounds = 0;
        // Hands the requests over as far as the network takes them, until it takes no more for
        // a second (or all went)
        while (offered < total && quietRounds < 10) {
            // Tops the socket's write buffer up to at least four chunks (98304 bytes) and never
            // much more, so the test process itself does not hold 24 MiB at once.
            while (offered < total && client.bytesToWrite() < 4 * requests.size()) {
                client.write(requests);
                offered += requests.size();
            }
            // Lets Qt hand queued bytes to the kernel; it returns after 100 ms when nothing could
            // be written.
            client.waitForBytesWritten(100);
            const qint64 pending = client.bytesToWrite();
            // A round counts as quiet when the queue length did not change; any progress resets
            // the count to zero.
            quietRounds = pending == lastPending ? quietRounds + 1 : 0;
            lastPending = pending;
        }
        // Whatever the simulator took, it took without queueing its answers.
        QTest::qWait(500);
        const qint64 grown = residentKiB() - before;
        // If every request had been answered into a queue, 4194304 answers of 137 bytes would come
        // to 574619648 bytes, far above this limit of 65536 KiB (64 MiB).
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
        // It still serves others.
        QTcpSocket other;
        // A second client still gets its greeting, so the client that does not read holds up only
        // itself.
        other.connectToHost(simAddress(45), ImageProtocol::Port);
        QVERIFY(other.waitForConnected(5000));
        QVERIFY(other.waitForReadyRead(5000));
    }

    // Key reports come from the simulated controller's own address (in a fleet, the first
    // controller's, which takes the keys), as the module test counts only those of the
    // controller under test.
    void simulatorReportsKeysFromItsOwnAddress()
    {
#ifdef Q_OS_WIN
        QSKIP("under Wine the report still arrives from 127.0.0.1; Linux shows the address");
#endif
        QUdpSocket receiver;
        // Bound before the fleet starts so that the first key report cannot arrive before anyone
        // listens.
        QVERIFY2(receiver.bind(QHostAddress(QStringLiteral("127.0.0.1")), TestEvent::Port),
                 qPrintable(receiver.errorString()));
        SimProcess fleet({"--bind", simAddress(46), "--count", "2", "--key", "3"});
        QVERIFY2(fleet.start(), qPrintable(fleet.output()));
        // The report may already be queued by the time start() returns, so waitForReadyRead alone
        // could wait for one that never comes.
        QVERIFY(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(10000));
        QHostAddress sender;
        // Sized to the pending datagram, so a report of any length is read whole and the size
        // check below is meaningful.
        QByteArray report(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(report.data(), report.size(), &sender);
        // A report is four bytes whose last byte carries the key number given with --key.
        QCOMPARE(report.size(), 4);
        QCOMPARE(report.at(3), char(3));
        // The sender must be the first controller's address, not 127.0.0.1.
        QCOMPARE(sender.toString(), simAddress(46));
    }

    // Connections beyond the limit are closed at once; those within it are served.
    void simulatorLimitsConnections()
    {
        SimProcess sim({"--bind", simAddress(45)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        // Sixteen, the number the simulator's refusal message names.
        constexpr int limit = 16;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // Opens limit + 1 connections, 17 in all; only the first 16 wait for their greeting.
        for (int i = 0; i <= limit; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(simAddress(45), ImageProtocol::Port);
            QVERIFY(sockets.back()->waitForConnected(10000));
            // One at a time, so that the order of acceptance is the order here.
            if (i < limit)
                QVERIFY(sockets.back()->waitForReadyRead(10000));
        }
        // The seventeenth connection, the one beyond the limit.
        QTcpSocket &extra = *sockets.back();
        // The simulator may already have closed it; only a socket still connected needs the wait.
        if (extra.state() == QAbstractSocket::ConnectedState)
            extra.waitForDisconnected(10000);
        QVERIFY(extra.state() != QAbstractSocket::ConnectedState);
        // A refused connection never received a greeting.
        QCOMPARE(extra.bytesAvailable(), qint64(0));
        // Every accepted connection got the greeting, which starts with "plimControl".
        for (int i = 0; i < limit; ++i)
            QVERIFY(sockets[size_t(i)]->readAll().startsWith("plimControl"));
        // The simulator also reports the refusal in its own output.
        QVERIFY(sim.waitForLine(QStringLiteral("refused: 16 connections already")));
    }

    // More controllers answer than the list takes: 4096 are listed, the rest counted and
    // reported once on standard error.
    void discoverIsBounded()
    {
#ifndef Q_OS_LINUX
        QSKIP("sends from many loopback addresses through one socket (Linux)");
#else
        QProcess cli;
        // discover listens for 6 seconds, long enough for all the replies sent below.
        QVERIFY(startDiscoverOnLoopback(cli, 6));

        // ManySenders sends datagrams with any chosen loopback source address, so one socket
        // stands in for thousands of controllers.
        ManySenders senders;
        // 4100 replies, four more than the list takes.
        constexpr int total = 4096 + 4;
        for (int i = 0; i < total; ++i) {
            const quint32 from = (127u << 24) | (4u << 16) | quint32(i + 1);
            QVERIFY(senders.send(from, DiscoveryRequest::Port, "plimControl\r\nHalle\r\n"));
            // A 20 ms pause after every hundred datagrams lets the tool drain its socket before
            // the buffer fills and replies are lost.
            if (i % 100 == 99)
                QTest::qWait(20); // within what the socket's receive buffer holds
        }
        // discover ends by itself after its wait; 30 seconds covers the 6 and starting up.
        QVERIFY(cli.waitForFinished(30000));
        const QByteArray out = cli.readAllStandardOutput();
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 0);
        // One output line per listed controller, exactly 4096.
        QCOMPARE(out.count('\n'), 4096);
        // The overflow is reported once, not once per extra reply.
        QCOMPARE(err.count(QStringLiteral("further addresses")), 1);
        QVERIFY2(err.contains(QStringLiteral(
                     "4096 controllers listed; 4 further addresses answered and are not listed")),
                 qPrintable(err));
#endif
    }

    // A controller that does not do as asked makes get and put fail, naming the segment; get
    // writes no file.
    void wrongAnswersFail_data()
    {
        // command is "get" or "put"; message is the text standard error must contain.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("answer"); // to segment 10; "Dat": segment 11's frame
        QTest::addColumn<QString>("message");
        // For get the answer column is not sent: the handler answers a request for segment 10 with
        // the frame of segment 11.
        QTest::newRow("get, frame of another segment")
            << "get" << QByteArray("Dat") << "Segment 10: the controller sent segment 11";
        QTest::newRow("put, not accepted") << "put" << QByteArray("E \x0a\r\n", 5)
                                           << "Segment 10: the controller did not accept it (E)";
        QTest::newRow("put, unknown code") << "put" << QByteArray("? \x0a\r\n", 5)
                                           << "Segment 10: unknown answer from the controller";
        QTest::newRow("put, another segment")
            << "put" << QByteArray("O \x0b\r\n", 5)
            << "Segment 10: the controller answered for segment 11";
    }
    void wrongAnswersFail()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        FakeController controller;
        QVERIFY(controller.listen(QHostAddress(simAddress(46)), ImageProtocol::Port));
        controller.image = consistentImage(9);
        // Takes over only segment 10, and never its Rem requests; for those and every other
        // segment it returns false. A Req for segment 10 is answered with segment 11's frame; any
        // other kind gets the row's answer bytes.
        controller.onRequest = [&](const FakeController::Request &request) {
            if (request.segment != 10 || request.kind == FakeController::Request::Rem)
                return false;
            controller.reply(request.kind == FakeController::Request::Req ? controller.datFrame(11)
                                                                          : answer);
            return true;
        };
        const QString file = m_dir->filePath(QStringLiteral("image.plim1"));
        // put needs an image file to send; for get the file must not exist before or after.
        if (command == QLatin1String("put"))
            writeImageFile(file, consistentImage(4));

        // The fake controller lives in this process: its event loop runs while the tool does.
        QProcess cli;
        // An event loop instead of waitForFinished: the fake controller answers only while this
        // process's event loop runs, and a blocking wait would leave the tool without answers.
        QEventLoop loop;
        connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        cli.start(QStringLiteral(PLIM_CLI_PATH), {command, simAddress(46), file});
        // A 60-second cap; if the timer ends the loop instead, the state check below fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(cli.state(), QProcess::NotRunning);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        // Exit code 1 for every wrong answer, and standard error names the segment.
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(message), qPrintable(err));
        if (command == QLatin1String("get"))
            QVERIFY(!QFile::exists(file));
    }

    // A controller's text reaches the tool's output as text, also when that is a pipe (as here):
    // escape sequences and other control characters as symbols, a line feed inside the
    // greeting as a symbol too, so that it cannot forge a line of its own.
    void greetingAsText()
    {
        FakeController controller;
        QVERIFY(controller.listen(QHostAddress(simAddress(47)), ImageProtocol::Port));
        controller.image = consistentImage(9);
        // Escape sequences, a bell, and a line feed followed by text shaped like a line of the
        // tool's own output.
        controller.greeting = "V1.2\x1b[2J\x1b]0;owned\x07\nplimsuite-cli: forged";
        const QString file = m_dir->filePath(QStringLiteral("image.plim1"));

        QProcess cli;
        QEventLoop loop;
        connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        cli.start(QStringLiteral(PLIM_CLI_PATH), {"get", simAddress(47), file});
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(cli.state(), QProcess::NotRunning);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        // Success is expected; on failure the tool's standard error is shown.
        QVERIFY2(cli.exitCode() == 0, qPrintable(err));
        QString out = QString::fromUtf8(cli.readAllStandardOutput());
#ifdef Q_OS_WIN
        // Windows' C runtime ends text lines with CR LF, as Windows programs do
        out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
        // One line with a single line feed at its end: each control byte appears as its Unicode
        // control picture, for example the escape byte 0x1b as U+241B and the line feed as U+240A,
        // so nothing in the greeting starts a new line.
        QCOMPARE(out,
                 QStringLiteral("%1: read 127.0.0.47 (Image-Version: V1.2\u241b[2J\u241b]0;owned"
                                "\u2407\u240aplimsuite-cli: forged)\n")
                     .arg(QDir::toNativeSeparators(file)));
    }

    // A program that binds the discovery port on every address while discover runs takes the
    // replies from then on; discover says so, once.
    void discoverTellsOfLaterReceiver()
    {
#ifndef Q_OS_LINUX
        QSKIP("discovery on the loopback interface by its Linux name, lo");
#else
        QProcess cli;
        // discover listens for 5 seconds after its first request.
        QVERIFY(startDiscoverOnLoopback(cli, 5));
        QUdpSocket later;
        // Binds the same port on every IPv4 address while discover runs, sharing it as the probe
        // does.
        QVERIFY(later.bind(QHostAddress::AnyIPv4, DiscoveryRequest::Port,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        // The warning must appear exactly once, whatever number of replies follow.
        QCOMPARE(err.count(QStringLiteral("another program on this computer now receives the "
                                          "datagrams sent to 127.0.0.1, UDP port 30303; "
                                          "controllers may be missing\n")),
                 1);
#endif
    }

    // Discovery's reply lines are shown the same way; a tab in one cannot add a column.
    void discoveryReplyAsText()
    {
#ifndef Q_OS_LINUX
        QSKIP("discovery on the loopback interface by its Linux name, lo");
#else
        QProcess cli;
        // A 3-second wait is enough for the one reply sent below.
        QVERIFY(startDiscoverOnLoopback(cli, 3));

        QUdpSocket controller;
        QVERIFY(controller.bind(QHostAddress(simAddress(48)), 0));
        const QByteArray reply = "plimControl\x1b[31m\t\x07\r\nHalle\x1b]0;owned\x07\xc2\x9b"
                                 "2J\x7f\r\n";
        QCOMPARE(controller.writeDatagram(reply, QHostAddress::LocalHost, DiscoveryRequest::Port),
                 qint64(reply.size()));
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        // The reply's CR LF splits it into two fields, which the output separates with real tabs.
        // Inside them the tab shows as U+2409, the bell as U+2407, the escape byte as U+241B, DEL
        // as U+2421, and the two bytes c2 9b as U+FFFD.
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()),
                 QStringLiteral("127.0.0.48\tplimControl\u241b[31m\u2409\u2407\tHalle\u241b]0;"
                                "owned\u2407\ufffd2J\u2421\n"));
#endif
    }

    void backupOfTenWithOneStopped()
    {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList hosts;
        for (int i = 0; i < 10; ++i) {
            const QString address = simAddress(20 + i);
            const QString image = path(QStringLiteral("sim%1.plim1").arg(i));
            // Every simulator holds a different image
            writeImageFile(image, consistentImage(100 + i));
            sims.push_back(
                std::make_unique<SimProcess>(QStringList {"--bind", address, "--image", image}));
            QVERIFY2(sims.back()->start(), qPrintable(sims.back()->output()));
            hosts << address;
        }
        const int stopped = 6;
        sims[stopped]->kill();

        const QString out = path(QStringLiteral("backup"));
        const CliResult result
            = runCli({QStringLiteral("backup"), out, QStringLiteral("--hosts"), hosts.join(u','),
                      QStringLiteral("--parallel"), QStringLiteral("4")});
        // One failed controller is enough for exit code 1.
        QCOMPARE(result.exitCode, 1);
        QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        // One line for each host named, failed ones included.
        QCOMPARE(lines.size(), 10);
        for (int i = 0; i < 10; ++i) {
            const QString file = QDir(out).filePath(simAddress(20 + i) + QStringLiteral(".plim1"));
            if (i == stopped) {
                QVERIFY(lines.contains(
                    QStringLiteral("%1 failed: Connection refused").arg(simAddress(20 + i))));
                QVERIFY(!QFile::exists(file));
            } else {
                QVERIFY2(
                    lines.contains(QStringLiteral("%1 ok %2")
                                       .arg(simAddress(20 + i), QDir::toNativeSeparators(file))),
                    qPrintable(result.out));
                // Each good backup must equal the image its own simulator was started with.
                QCOMPARE(readBytes(file), readBytes(path(QStringLiteral("sim%1.plim1").arg(i))));
            }
        }
        QVERIFY2(result.err.contains(QStringLiteral("1 of 10 controllers failed")),
                 qPrintable(result.err));
        // Nine files: the failed controller leaves none behind.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 9);
    }

    void getFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // Each row passes its fault to the simulator with --fault; message is the tool's complete
        // error line.
        QTest::newRow("checksum") << "checksum@5"
                                  << "plimSuite transfer error: Wrong checksum in the transfer. "
                                     "Please try again.\n";
        QTest::newRow("dropped") << "drop@20"
                                 << "plimSuite transfer error: The remote host closed the "
                                    "connection. Please try again.\n";
        QTest::newRow("stalled") << "stall@95"
                                 << "plimSuite transfer error: Read timed out. Please try "
                                    "again.\n";
    }

    void getFailures()
    {
        QFETCH(QString, fault);
        SimProcess sim({"--bind", simAddress(40), "--fault", fault});
        QVERIFY2(sim.start(), qPrintable(sim.output()));

        // A new file is not created, an existing one is left as it was.
        const QString fresh = path(QStringLiteral("fresh.plim1"));
        // A short --timeout keeps the stalled row brief.
        CliResult result = runCli({QStringLiteral("get"), QStringLiteral("--timeout"),
                                   QStringLiteral("2"), simAddress(40), fresh});
        QCOMPARE(result.exitCode, 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // Exactly one line on standard error: the error message and nothing else.
        QCOMPARE(result.err.count(u'\n'), 1);
        QVERIFY(!QFile::exists(fresh));

        const QString existing = path(QStringLiteral("existing.plim1"));
        QVERIFY(writeBytes(existing, QByteArray("keep me")));
        result = runCli({QStringLiteral("get"), QStringLiteral("--timeout"), QStringLiteral("2"),
                         simAddress(40), existing});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(existing), QByteArray("keep me"));
        // The temporary folder holds only existing.plim1: neither failed get left a partial or
        // temporary file.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1);
    }

    void putRefusedByController()
    {
        // The path does not exist yet; the simulator creates its image file there on start.
        const QString simImage = path(QStringLiteral("sim.plim1"));
        SimProcess sim({"--bind", simAddress(41), "--image", simImage, "--fault", "w@10"});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        // Read after start, so it holds what the simulator itself wrote.
        const QByteArray before = readBytes(simImage);

        const QString file = path(QStringLiteral("new.plim1"));
        writeImageFile(file, consistentImage(7));
        const CliResult result = runCli({QStringLiteral("put"), simAddress(41), file});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("plimSuite transfer error: Wrong checksum in "
                                                    "the transfer. Please try again.\n")),
                 qPrintable(result.err));
        // The refused put must leave the simulator's image as it was.
        QCOMPARE(readBytes(simImage), before);
    }

    void putRefusesInconsistentImage()
    {
        SimProcess sim({"--bind", simAddress(42)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        // A zeroed image with a single byte of Identifier2 set, which the tool must reject as
        // inconsistent.
        TplimSuite1Image image {};
        image.Identifier2[2] = 1;
        const QString file = path(QStringLiteral("bad.plim1"));
        writeImageFile(file, image);
        const CliResult result = runCli({QStringLiteral("put"), simAddress(42), file});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(
                     QStringLiteral("plimSuite transfer error: Inconsistent data in memory.\n")),
                 qPrintable(result.err));
    }

    void restoreReadsBack()
    {
        const QString simImage = path(QStringLiteral("sim.plim1"));
        SimProcess sim({"--bind", simAddress(43), "--image", simImage});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QString file = path(QStringLiteral("restore.plim1"));
        writeImageFile(file, consistentImage(9));

        // -v adds log lines on standard error, checked below.
        const CliResult result
            = runCli({QStringLiteral("-v"), QStringLiteral("restore"), simAddress(43), file});
        // Only the last 300 characters of standard error are shown, since verbose output is long.
        QVERIFY2(result.exitCode == 0, qPrintable(result.err.right(300)));
        QVERIFY(result.out.contains(QStringLiteral("restored to and read back from 127.0.0.43")));
        // The log lines of both exchanges
        QVERIFY(result.err.contains(QStringLiteral("ToPlim: Successful Byte #95\n")));
        QVERIFY(result.err.contains(QStringLiteral("ToSuite: Checksum of Byte #95 is OK\n")));
        // Waits until the simulator reports the write before comparing its file with the one sent.
        QVERIFY(sim.waitForLine(QStringLiteral("image written")));
        QCOMPARE(readBytes(simImage), readBytes(file));
    }

    // "-" as the file: get writes the image to standard output (its confirmation to standard
    // error), put reads it from standard input; a backup reads its controllers from a host
    // list with comments, blank lines and an address twice.
    void standardStreamsAndHostList()
    {
        const QString simImage = path(QStringLiteral("sim.plim1"));
        SimProcess sim({"--bind", simAddress(71), "--image", simImage});
        QVERIFY2(sim.start(), qPrintable(sim.output()));

        CliResult result = runCli({QStringLiteral("get"), simAddress(71), QStringLiteral("-")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // rawOut holds standard output as bytes, so the image arrives unchanged.
        QCOMPARE(result.rawOut, readBytes(simImage));
        // The confirmation names "standard output" where a file name would stand, and goes to
        // standard error so that it stays out of the image.
        QVERIFY2(result.err.startsWith(QStringLiteral("standard output: read 127.0.0.71")),
                 qPrintable(result.err));

        const QByteArray image = consistentImage(5).toByteArray();
        // -q: put then writes nothing to standard output.
        result = runCliWithInput(
            image,
            {QStringLiteral("-q"), QStringLiteral("put"), simAddress(71), QStringLiteral("-")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, QString());
        QVERIFY(sim.waitForLine(QStringLiteral("image written")));
        QCOMPARE(readBytes(simImage), image);

        const QString hosts = path(QStringLiteral("site.hosts"));
        // Hosts file with a comment line, a blank line, the address padded with blanks and
        // followed by a comment, and the same address again with a trailing comma.
        QVERIFY(writeBytes(
            hosts,
            QStringLiteral("# Halle 1\n\n  %1  # the stage\n%1,\n").arg(simAddress(71)).toUtf8()));
        const QString dir = path(QStringLiteral("backups"));
        // A list given as '@' followed by a path is read from that file.
        result = runCli({QStringLiteral("backup"), dir, QStringLiteral("--hosts"), u'@' + hosts});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // One " ok " line: the address listed twice is backed up once.
        QCOMPARE(result.out.count(QStringLiteral(" ok ")), 1);
        const QStringList files = QDir(dir).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The backup holds the image that put wrote just before.
        QCOMPARE(readBytes(QDir(dir).filePath(files.first())), image);
    }

#ifdef Q_OS_LINUX
    // The progress bar on a terminal (a pseudo-terminal of util-linux' script): erased with an
    // escape sequence, or with blanks where TERM says the terminal takes none.
    void progressBarOnDumbTerminal_data()
    {
        // term is set as TERM; escapes says whether the output may contain an escape byte.
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("escapes");
        QTest::newRow("xterm") << "xterm" << true;
        QTest::newRow("dumb") << "dumb" << false;
    }

    void progressBarOnDumbTerminal()
    {
        // script provides a pseudo-terminal, so the tool sees a terminal on its output rather than
        // a pipe.
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) not found");
        SimProcess sim({"--bind", simAddress(72)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        QFETCH(QString, term);
        QProcess process;
        // The system environment with only TERM replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TERM"), term);
        process.setProcessEnvironment(environment);
        const QString command = QStringLiteral("%1 get %2 %3")
                                    .arg(QStringLiteral(PLIM_CLI_PATH), simAddress(72),
                                         path(QStringLiteral("bar.plim1")));
        // -q keeps script's own messages out, -e passes on the tool's exit code, -c runs the
        // command; the typescript goes to /dev/null and the terminal's output reaches this
        // process.
        process.start(QStringLiteral("script"),
                      {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        QCOMPARE(process.exitCode(), 0);
        // The bar shows the address and ends at 96/96; on failure the last 300 bytes are shown.
        QVERIFY2(output.contains("get 127.0.0.72 [") && output.contains("] 96/96"),
                 output.right(300).constData());
        QFETCH(bool, escapes);
        // xterm's output must contain an escape byte, dumb's none at all.
        QCOMPARE(output.contains('\033'), escapes);
    }
#endif

    // One simulator process with three controllers on consecutive addresses, the second with
    // a fault, their answers late: each controller has its own image and discovery lines.
    void fleetInOneProcess()
    {
        if (!loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        const QString images = path(QStringLiteral("sims"));
        SimProcess fleet({"--count", "3", "--bind", simAddress(60), "--image-dir", images,
                          "--fault", "drop@3", "--fault-on", "2", "--reply-delay", "12"});
        QVERIFY2(fleet.start(), qPrintable(fleet.output()));
        QVERIFY(fleet.output().contains(
            QStringLiteral("listening on 127.0.0.60 to 127.0.0.62 (3 controllers)")));

        // "lo" on Linux; Windows names its loopback interface otherwise
        QString loopback;
        // Takes the last interface flagged as loopback, whatever the system names it.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopback = interface.name();
        }
        QVERIFY(!loopback.isEmpty());
        const CliResult found = runCli({QStringLiteral("discover"), QStringLiteral("--interface"),
                                        loopback, QStringLiteral("--wait"), QStringLiteral("1")});
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(found.out.contains(QStringLiteral("%1\tplimControl\tplimControl-Sim %2\n")
                                            .arg(simAddress(59 + n))
                                            .arg(n)),
                     qPrintable(found.out + found.err));

        // A controller's image changed through the transfer stays its own.
        const QString other = path(QStringLiteral("other.plim1"));
        writeImageFile(other, consistentImage(11));
        // Changes only the third controller's image.
        QCOMPARE(runCli({QStringLiteral("put"), simAddress(62), other}).exitCode, 0);
        // The simulator names which controller wrote its image.
        QVERIFY(fleet.waitForLine(QStringLiteral("127.0.0.62: image written")));

        QElapsedTimer clock;
        clock.start();
        const QString out = path(QStringLiteral("backup"));
        const CliResult result
            = runCli({QStringLiteral("backup"), out, QStringLiteral("--hosts"),
                      simAddress(60) + u',' + simAddress(61) + u',' + simAddress(62)});
        // 97 answers, each later than a wait blocks on the socket before it runs an event loop
        QVERIFY(clock.elapsed() >= 97 * 12);
        QCOMPARE(result.exitCode, 1);
        // The faulty second controller fails, so the whole backup exits with 1.
        QVERIFY2(result.out.contains(simAddress(61) + QStringLiteral(" failed: ")),
                 qPrintable(result.out));
        // Backups of the first and third controllers equal their images in the fleet's folder.
        for (int n : {60, 62}) {
            QCOMPARE(readBytes(QDir(out).filePath(simAddress(n) + QStringLiteral(".plim1"))),
                     readBytes(QDir(images).filePath(simAddress(n) + QStringLiteral(".plim1"))));
        }
        // The third controller holds the image put sent, the first does not: the put changed one
        // controller only.
        QCOMPARE(readBytes(QDir(images).filePath(simAddress(62) + QStringLiteral(".plim1"))),
                 readBytes(other));
        QVERIFY(readBytes(QDir(images).filePath(simAddress(60) + QStringLiteral(".plim1")))
                != readBytes(other));
    }

    // A controller's backup file has one name whether it was discovered or named with
    // --hosts, so the two ways fill one history.
    void backupNamesAControllerAlikeEitherWay()
    {
        if (!loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        SimProcess sim({"--bind", simAddress(63), "--line2", "Halle 1"});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        QString loopback;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopback = interface.name();
        }
        QVERIFY(!loopback.isEmpty());

        const QString out = path(QStringLiteral("either"));
        // The same expected line for both runs: the same address and the same file name.
        const QString line = QStringLiteral("%1 ok %2\n")
                                 .arg(simAddress(63),
                                      QDir::toNativeSeparators(QDir(out).filePath(
                                          simAddress(63) + QStringLiteral(".plim1"))));
        const CliResult named
            = runCli({QStringLiteral("backup"), out, QStringLiteral("--hosts"), simAddress(63)});
        // Named with --hosts, the output is that one line and nothing else.
        QCOMPARE(named.out, line);
        // Other tests' simulators may answer discovery too: only this one's file counts.
        const CliResult discovered
            = runCli({QStringLiteral("backup"), out, QStringLiteral("--interface"), loopback,
                      QStringLiteral("--wait"), QStringLiteral("1")});
        QVERIFY2(discovered.out.contains(line), qPrintable(discovered.out + discovered.err));
        // One file for this controller after both runs, not one for each way.
        QCOMPARE(QDir(out).entryList({simAddress(63) + u'*'}, QDir::Files),
                 QStringList {simAddress(63) + QStringLiteral(".plim1")});
    }

    // A caller's time limit reaches discovery's wait: it ends then, with what answered.
    void discoverTimeoutEndsTheWait()
    {
        if (!loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        SimProcess sim({"--bind", simAddress(73)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        QString loopback;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopback = interface.name();
        }
        QVERIFY(!loopback.isEmpty());
        // An hour's wait would outlast the run's two minutes
        const CliResult result = runCli({QStringLiteral("discover"), QStringLiteral("--interface"),
                                         loopback, QStringLiteral("--wait"), QStringLiteral("3600"),
                                         QStringLiteral("--timeout"), QStringLiteral("1")});
        QCOMPARE(result.exitCode, 0);
        // The simulator answered within that second and is listed.
        QVERIFY2(result.out.contains(simAddress(73) + QStringLiteral("\tplimControl\t")),
                 qPrintable(result.out + result.err));
    }

    // The controllers a backup expects are those named with --hosts and those with earlier
    // backups in its folder; one that does not answer is a failure, never left out. Only files
    // named as a backup names them count: no other name, no link, no folder.
    void backupReportsExpectedControllers_data()
    {
        // discovered selects discovery or --hosts; lines are the output lines expected; failed is
        // the count in the summary.
        QTest::addColumn<bool>("discovered");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("failed");
        QTest::newRow("discovered")
            << true
            << QStringList {"127.0.0.64 ok",
                            "127.0.0.65 failed: backed up here before but did not answer "
                            "discovery"}
            << 1;
        // Named, they are read directly, and so is the folder's other controller
        QTest::newRow("named") << false
                               << QStringList {"127.0.0.64 ok",
                                               "127.0.0.68 failed: Connection refused",
                                               "127.0.0.65 failed: Connection refused"}
                               << 2;
    }

    void backupReportsExpectedControllers()
    {
        QFETCH(bool, discovered);
        QFETCH(QStringList, lines);
        QFETCH(int, failed);
        if (discovered && !loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        // The only controller that answers, at 127.0.0.64.
        SimProcess sim({"--bind", simAddress(64)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));

        const QString out = path(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(QDir(out).filePath(simAddress(67) + QStringLiteral(".plim1"))));
        // Names close to a backup's name that must not count: a word, a leading zero, an octet of
        // 256, the extension in capitals, an extra suffix.
        QStringList others {QStringLiteral("notes.plim1"), QStringLiteral("010.0.0.1.plim1"),
                            QStringLiteral("127.0.0.256.plim1"), QStringLiteral("127.0.0.69.PLIM1"),
                            QStringLiteral("127.0.0.69.plim1.txt")};
        for (const QString &name : others + QStringList {simAddress(65) + ".plim1"})
            writeImageFile(QDir(out).filePath(name), consistentImage(5));
#ifndef Q_OS_WIN
        const QString outside = path(QStringLiteral("outside.plim1"));
        writeImageFile(outside, consistentImage(6));
        QVERIFY(QFile::link(outside, QDir(out).filePath(simAddress(66) + ".plim1")));
#endif

        QStringList arguments {QStringLiteral("backup"), out};
        if (discovered) {
            QString loopback;
            for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
                if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                    loopback = interface.name();
            }
            QVERIFY(!loopback.isEmpty());
            arguments << QStringLiteral("--interface") << loopback << QStringLiteral("--wait")
                      << QStringLiteral("1");
        } else {
            arguments << QStringLiteral("--hosts") << simAddress(64) + u',' + simAddress(68);
        }
        const CliResult result = runCli(arguments);
        QCOMPARE(result.exitCode, 1);
        const QString file = QDir::toNativeSeparators(
            QDir(out).filePath(simAddress(64) + QStringLiteral(".plim1")));
        for (const QString &line : lines) {
            // An "ok" line ends with the backup file's path, which is only known here.
            const QString expected
                = line.endsWith(QLatin1String(" ok")) ? line + u' ' + file : line;
            // The line must be a whole line of the output, at its start or after a line feed, so a
            // longer line does not match.
            QVERIFY2(result.out.contains(u'\n' + expected + u'\n')
                         || result.out.startsWith(expected + u'\n'),
                     qPrintable(expected + QStringLiteral("\n--\n") + result.out));
        }
        // Other tests' simulators may answer discovery as well
        if (!discovered)
            QCOMPARE(result.out.count(u'\n'), lines.size());
        // None of these addresses may lead a line of the output.
        for (const QString &host : {simAddress(66), simAddress(67), simAddress(69),
                                    QStringLiteral("10.0.0.1"), QStringLiteral("8.0.0.1")})
            QVERIFY2(!result.out.contains(host + u' '), qPrintable(result.out));
        // The summary names the count from the data row and ends the standard error output.
        QVERIFY2(result.err.contains(QStringLiteral("%1 of ").arg(failed)), qPrintable(result.err));
        QVERIFY2(result.err.endsWith(QStringLiteral(" controllers failed\n")),
                 qPrintable(result.err));
        // The last good image stays
        QCOMPARE(readBytes(QDir(out).filePath(simAddress(65) + ".plim1")),
                 consistentImage(5).toByteArray());
    }

    // The backup folder as a git repository: one commit per run that changed something, the
    // images' text beside them, failed controllers named and their last good files kept.
    void backupHistoryInGit()
    {
#ifdef Q_OS_WIN
        if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
            QSKIP("no git for Windows on this computer");
#endif
        const QString images = path(QStringLiteral("sims"));
        const QString out = path(QStringLiteral("history"));
        const QStringList fleetArguments {"--count",      "3",           "--bind",
                                          simAddress(50), "--image-dir", images};
        const QStringList backup {
            QStringLiteral("backup"), out, QStringLiteral("--git"), QStringLiteral("--hosts"),
            QStringList {simAddress(50), simAddress(51), simAddress(52)}.join(u',')};
        // The subject of every commit, newest first.
        const auto commits = [&out] {
            return git(out, {QStringLiteral("log"), QStringLiteral("--format=%s")})
                .split(u'\n', Qt::SkipEmptyParts);
        };
        {
            SimProcess fleet(fleetArguments);
            QVERIFY2(fleet.start(), qPrintable(fleet.output()));
            CliResult result = runCli(backup);
            QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
            QVERIFY2(result.out.contains(QStringLiteral("git: commit ")), qPrintable(result.out));
            // The first run changes all three controllers and makes one commit.
            QCOMPARE(commits(), QStringList {QStringLiteral("Backup: 3 controllers changed")});
            // Each image's text is written beside it.
            QVERIFY(QFile::exists(QDir(out).filePath(QStringLiteral("127.0.0.51.txt"))));

            // A second run with nothing changed must not commit.
            result = runCli(backup);
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.out.contains(QStringLiteral("git: nothing changed, no commit\n")),
                     qPrintable(result.out));
            QCOMPARE(commits().size(), 1);

            // One action of the first controller changes.
            const QString file = path(QStringLiteral("changed.plim1"));
            // Get, change one action with set, put back: one controller's image differs in one
            // place.
            QCOMPARE(runCli({QStringLiteral("get"), simAddress(50), file}).exitCode, 0);
            QCOMPARE(
                runCli({QStringLiteral("set"), file, QStringLiteral("Taste 1 / drücken"),
                        QStringLiteral("4"), QStringLiteral("LED 5"), QStringLiteral("blinken 2")})
                    .exitCode,
                0);
            QCOMPARE(runCli({QStringLiteral("put"), simAddress(50), file}).exitCode, 0);
            QVERIFY(fleet.waitForLine(QStringLiteral("127.0.0.50: image written")));
        }
        // The third controller's last good backup, to compare after its failed run.
        const QByteArray lastGood
            = readBytes(QDir(out).filePath(simAddress(52) + QStringLiteral(".plim1")));
        // The third controller now breaks off every transfer.
        SimProcess fleet(fleetArguments + QStringList {"--fault", "drop@3", "--fault-on", "3"});
        QVERIFY2(fleet.start(), qPrintable(fleet.output()));
        const CliResult result = runCli(backup);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.contains(QStringLiteral("git: commit ")), qPrintable(result.out));
        // A second commit despite the failure, since the first controller changed.
        QCOMPARE(commits().size(), 2);

        const QString message = git(
            out, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")});
        // The subject names the changed controller and counts the one not read; the body lists it
        // indented.
        QVERIFY2(message.startsWith(QStringLiteral("Backup: 127.0.0.50 changed, 1 not read\n")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\n  127.0.0.52: ")), qPrintable(message));
        // The unchanged second controller is not mentioned.
        QVERIFY(!message.contains(simAddress(51)));

        // The change shows as exactly one action in the text, and the image beside it.
        const QString patch = git(out,
                                  {QStringLiteral("log"), QStringLiteral("-1"),
                                   QStringLiteral("-p"), QStringLiteral("--format=")});
        QStringList changedLines;
        // Keeps the diff's added and removed lines, leaving out the "+++" and "---" file headers.
        for (const QString &line : patch.split(u'\n')) {
            if ((line.startsWith(u'+') || line.startsWith(u'-')) && !line.startsWith(u"+++")
                && !line.startsWith(u"---"))
                changedLines << line;
        }
        // Exactly one line differs, an added line with the new action.
        QCOMPARE(changedLines.size(), 1);
        QVERIFY2(changedLines.first().startsWith(u'+')
                     && changedLines.first().contains(QStringLiteral("LED 5 | blinken 2")),
                 qPrintable(patch));
        // The commit holds the first controller's image and text, nothing else.
        QCOMPARE(git(out,
                     {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format="),
                      QStringLiteral("--name-only")}),
                 QStringLiteral("127.0.0.50.plim1\n127.0.0.50.txt\n"));
        // The failed controller's file stays as the earlier run left it.
        QCOMPARE(readBytes(QDir(out).filePath(simAddress(52) + QStringLiteral(".plim1"))),
                 lastGood);
        // Nothing is left uncommitted or untracked.
        QCOMPARE(git(out, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    }

    // Backups into folders that git users have: a folder named relative to the working folder,
    // one inside a repository with the user's own work staged, and a repository whose hooks and
    // file-system monitor would run programs. Only the backup's files go into the commit, and
    // nothing of the repository's runs.
    void backupGitFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("relative folder") << "relative";
        QTest::newRow("inside a repository with staged work") << "staged";
        QTest::newRow("repository with hooks and a monitor") << "hooks";
    }
    void backupGitFolders()
    {
        QFETCH(QString, kind);
#ifdef Q_OS_WIN
        QSKIP("git's hooks and monitor are shell scripts here; Linux covers the folders");
#endif
        const QString repo = path(QStringLiteral("repo"));
        QVERIFY(QDir().mkpath(repo));
        // Every hook script appends its own path to this file, so any that ran shows here.
        const QString marker = path(QStringLiteral("ran"));
        // The staged and hooks rows make repo a repository with notes.txt staged as the user's own
        // work.
        if (kind != QLatin1String("relative")) {
            QVERIFY(!git(repo, {QStringLiteral("init"), QStringLiteral("-q")})
                         .startsWith(QStringLiteral("git failed")));
            QVERIFY(writeBytes(QDir(repo).filePath(QStringLiteral("notes.txt")), "mine\n"));
            QCOMPARE(git(repo, {QStringLiteral("add"), QStringLiteral("notes.txt")}), QString());
        }
        if (kind == QLatin1String("hooks")) {
            // A shell script that records its path in the marker file.
            const QByteArray script = "#!/bin/sh\necho \"$0\" >>'" + marker.toUtf8() + "'\n";
            const QString hooks = QDir(repo).filePath(QStringLiteral(".git/hooks"));
            for (const char *name : {"pre-commit", "commit-msg", "prepare-commit-msg",
                                     "post-commit", "post-index-change", "fsmonitor"}) {
                const QString file = QDir(hooks).filePath(QLatin1String(name));
                QVERIFY(writeBytes(file, script));
                // Owner read, write and execute, so git would run these scripts if it were asked
                // to.
                QVERIFY(QFile::setPermissions(
                    file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            }
            // Points core.fsmonitor at the script, so a git that consults the monitor would run
            // it.
            QCOMPARE(git(repo,
                         {QStringLiteral("config"), QStringLiteral("core.fsmonitor"),
                          QDir(hooks).filePath(QStringLiteral("fsmonitor"))}),
                     QString());
        }

        SimProcess sim({"--bind", simAddress(70)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        // "site-a" relative to the folder the tool runs in
        const CliResult result
            = runCli({QStringLiteral("backup"), QStringLiteral("site-a"), QStringLiteral("--git"),
                      QStringLiteral("--hosts"), simAddress(70)},
                     {}, repo);
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
        QVERIFY2(result.out.contains(QStringLiteral("git: commit ")), qPrintable(result.out));
        // (before this test's own git calls, which run them)
        QVERIFY2(!QFile::exists(marker), readBytes(marker).constData());

        const QString site = QDir(repo).filePath(QStringLiteral("site-a"));
        // git names paths relative to the repository's top. In the relative row site-a is a
        // repository of its own, so its files have no prefix; otherwise the top is repo and they
        // start with "site-a/".
        const QString inRepo
            = kind == QLatin1String("relative") ? QString() : QStringLiteral("site-a/");
        // Both files of the one controller, and only those, in the backup's commit.
        QCOMPARE(git(site,
                     {QStringLiteral("log"), QStringLiteral("--format="),
                      QStringLiteral("--name-only")}),
                 inRepo + simAddress(70) + QStringLiteral(".plim1\n") + inRepo + simAddress(70)
                     + QStringLiteral(".txt\n"));
        if (kind != QLatin1String("relative")) {
            // The user's work is still staged, and only staged.
            QCOMPARE(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}),
                     QStringLiteral("A  notes.txt\n"));
        }
    }

private:
    // A path inside this test's temporary folder; valid only after init has run.
    QString path(const QString &name) const
    {
        return m_dir->filePath(name);
    }

    // Replaced before each test function and row, removing the previous folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A test main with a QCoreApplication, without GUI.
QTEST_GUILESS_MAIN(TestCliLoopback)
#include "tst_cliloopback.moc"
