// plimsuite-cli against simulated controllers on loopback addresses of their own (127.0.0.x):
// backing up many at once, and the failures a controller can cause. Nothing is broadcast.

#include "simprocess.h"

#include "image/imagefile.h"
#include "support/fakecontroller.h"
#include "support/manysenders.h"
#include "support/testfiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

} // namespace

class TestCliLoopback : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Started without options, the simulator serves this computer only.
    void simulatorBindsLoopbackByDefault()
    {
        SimProcess sim({});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        QVERIFY2(sim.output().contains(QStringLiteral("listening on 127.0.0.1\n")),
                 qPrintable(sim.output()));
    }

    // The simulator writes its image file: a link or a file that is no image is not taken.
    void simulatorRefusesImageFiles_data()
    {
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
        const QByteArray targetBytes(TplimSuite1Image::Size, 'T');
        QVERIFY(writeBytes(target, targetBytes));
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
        if (message.isEmpty()) {
            QVERIFY2(started, qPrintable(sim.output()));
            QCOMPARE(QFileInfo(image).size(), qint64(TplimSuite1Image::Size));
            return;
        }
        QVERIFY2(!started, qPrintable(sim.output()));
        QVERIFY2(sim.output().contains(message), qPrintable(sim.output()));
        // Nothing was written through the link or over the file.
        QCOMPARE(readBytes(target), targetBytes);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("nowhere"))));
        if (kind == QLatin1String("short"))
            QCOMPARE(readBytes(image), QByteArray(100, 'S'));
    }

    // Connections beyond the limit are closed at once; those within it are served.
    void simulatorLimitsConnections()
    {
        SimProcess sim({"--bind", simAddress(45)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        constexpr int limit = 16;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i <= limit; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(simAddress(45), 30306);
            QVERIFY(sockets.back()->waitForConnected(10000));
            // One at a time, so that the order of acceptance is the order here.
            if (i < limit)
                QVERIFY(sockets.back()->waitForReadyRead(10000));
        }
        QTcpSocket &extra = *sockets.back();
        if (extra.state() == QAbstractSocket::ConnectedState)
            extra.waitForDisconnected(10000);
        QVERIFY(extra.state() != QAbstractSocket::ConnectedState);
        QCOMPARE(extra.bytesAvailable(), qint64(0));
        for (int i = 0; i < limit; ++i)
            QVERIFY(sockets[size_t(i)]->readAll().startsWith("plimControl"));
        QVERIFY(sim.waitForLine(QStringLiteral("refused: 16 connections already")));
    }

    // More controllers answer than the list takes: 4096 are listed, the rest counted and
    // reported once on standard error.
    void discoverIsBounded()
    {
#ifndef Q_OS_LINUX
        QSKIP("sends from many loopback addresses through one socket (Linux)");
#else
        // Shares the discovery port with the tool, to see its first request.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 30303,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QProcess cli;
        cli.start(QStringLiteral(PLIM_CLI_PATH), {"discover", "--wait", "6", "--interface", "lo"});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(probe.hasPendingDatagrams(), 10000);
        probe.close(); // the replies are the tool's alone

        ManySenders senders;
        constexpr int total = 4096 + 4;
        for (int i = 0; i < total; ++i) {
            const quint32 from = (127u << 24) | (4u << 16) | quint32(i + 1);
            QVERIFY(senders.send(from, 30303, "plimControl\r\nHalle\r\n"));
            if (i % 100 == 99)
                QTest::qWait(20); // within what the socket's receive buffer holds
        }
        QVERIFY(cli.waitForFinished(30000));
        const QByteArray out = cli.readAllStandardOutput();
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(out.count('\n'), 4096);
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
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("answer"); // to segment 10; "Dat": segment 11's frame
        QTest::addColumn<QString>("message");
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
        QVERIFY(controller.listen(QHostAddress(simAddress(46)), 30306));
        controller.image = consistentImage(9);
        controller.onRequest = [&](const FakeController::Request &request) {
            if (request.segment != 10 || request.kind == FakeController::Request::Rem)
                return false;
            controller.reply(request.kind == FakeController::Request::Req ? controller.datFrame(11)
                                                                          : answer);
            return true;
        };
        const QString file = m_dir->filePath(QStringLiteral("image.plim1"));
        if (command == QLatin1String("put"))
            writeImageFile(file, consistentImage(4));

        // The fake controller lives in this process: its event loop runs while the tool does.
        QProcess cli;
        QEventLoop loop;
        connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        cli.start(QStringLiteral(PLIM_CLI_PATH), {command, simAddress(46), file});
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(cli.state(), QProcess::NotRunning);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(message), qPrintable(err));
        if (command == QLatin1String("get"))
            QVERIFY(!QFile::exists(file));
    }

    void backupOfTenWithOneStopped()
    {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList hosts;
        for (int i = 0; i < 10; ++i) {
            const QString address = simAddress(20 + i);
            const QString image = path(QStringLiteral("sim%1.plim1").arg(i));
            // Every simulator holds a different image
            writeImageFile(image, consistent(randomImage(100 + i)));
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
        QCOMPARE(result.exitCode, 1);
        QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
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
                QCOMPARE(readBytes(file), readBytes(path(QStringLiteral("sim%1.plim1").arg(i))));
            }
        }
        QVERIFY2(result.err.contains(QStringLiteral("1 of 10 controllers failed")),
                 qPrintable(result.err));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 9);
    }

    void getFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("checksum") << "checksum@5"
                                  << "Checksumme der Übertragung fehlerhaft";
        QTest::newRow("dropped") << "drop@20"
                                 << "Bitte erneut versuchen";
        QTest::newRow("stalled") << "stall@95"
                                 << "Read timed out.";
    }

    void getFailures()
    {
        QFETCH(QString, fault);
        SimProcess sim({"--bind", simAddress(40), "--fault", fault});
        QVERIFY2(sim.start(), qPrintable(sim.output()));

        // A new file is not created, an existing one is left as it was.
        const QString fresh = path(QStringLiteral("fresh.plim1"));
        CliResult result = runCli({QStringLiteral("get"), QStringLiteral("--timeout"),
                                   QStringLiteral("2"), simAddress(40), fresh});
        QCOMPARE(result.exitCode, 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QCOMPARE(result.err.count(u'\n'), 1);
        QVERIFY(!QFile::exists(fresh));

        const QString existing = path(QStringLiteral("existing.plim1"));
        QVERIFY(writeBytes(existing, QByteArray("keep me")));
        result = runCli({QStringLiteral("get"), QStringLiteral("--timeout"), QStringLiteral("2"),
                         simAddress(40), existing});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(existing), QByteArray("keep me"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1);
    }

    void putRefusedByController()
    {
        const QString simImage = path(QStringLiteral("sim.plim1"));
        SimProcess sim({"--bind", simAddress(41), "--image", simImage, "--fault", "w@10"});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QByteArray before = readBytes(simImage);

        const QString file = path(QStringLiteral("new.plim1"));
        writeImageFile(file, consistent(randomImage(7)));
        const CliResult result = runCli({QStringLiteral("put"), simAddress(41), file});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Checksumme der Übertragung fehlerhaft")),
                 qPrintable(result.err));
        QCOMPARE(readBytes(simImage), before);
    }

    void putRefusesInconsistentImage()
    {
        SimProcess sim({"--bind", simAddress(42)});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        TplimSuite1Image image {};
        image.Identifier2[2] = 1;
        const QString file = path(QStringLiteral("bad.plim1"));
        writeImageFile(file, image);
        const CliResult result = runCli({QStringLiteral("put"), simAddress(42), file});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Inkonsistente Daten im Speicher.")),
                 qPrintable(result.err));
    }

    void restoreReadsBack()
    {
        const QString simImage = path(QStringLiteral("sim.plim1"));
        SimProcess sim({"--bind", simAddress(43), "--image", simImage});
        QVERIFY2(sim.start(), qPrintable(sim.output()));
        const QString file = path(QStringLiteral("restore.plim1"));
        writeImageFile(file, consistent(randomImage(9)));

        const CliResult result
            = runCli({QStringLiteral("-v"), QStringLiteral("restore"), simAddress(43), file});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err.right(300)));
        QVERIFY(result.out.contains(QStringLiteral("restored to and read back from 127.0.0.43")));
        // The log lines of both exchanges
        QVERIFY(result.err.contains(QStringLiteral("ToPlim: Successful Byte #95\n")));
        QVERIFY(result.err.contains(QStringLiteral("ToSuite: Checksum of Byte #95 is OK\n")));
        QVERIFY(sim.waitForLine(QStringLiteral("image written")));
        QCOMPARE(readBytes(simImage), readBytes(file));
    }

private:
    static TplimSuite1Image consistent(TplimSuite1Image image)
    {
        image.Identifier2[2] = image.Identifier3[2] = image.Identifier1[2];
        return image;
    }
    QString path(const QString &name) const
    {
        return m_dir->filePath(name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestCliLoopback)
#include "tst_cliloopback.moc"
