// plimsuite-cli against simulated controllers on loopback addresses of their own (127.0.0.x):
// backing up many at once, and the failures a controller can cause. Nothing is broadcast.

#include "simprocess.h"

#include "image/imagefile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

QString simAddress(int n)
{
    return QStringLiteral("127.0.0.%1").arg(n);
}

QString git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("git"), QStringList {QStringLiteral("-C"), dir} + arguments);
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QStringLiteral("git failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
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

    // One simulator process with three controllers on consecutive addresses, the second with
    // a fault, their answers late: each controller has its own image and discovery lines.
    void fleetInOneProcess()
    {
        const QString images = path(QStringLiteral("sims"));
        SimProcess fleet({"--count", "3", "--bind", simAddress(60), "--image-dir", images,
                          "--fault", "drop@3", "--fault-on", "2", "--reply-delay", "12"});
        QVERIFY2(fleet.start(), qPrintable(fleet.output()));
        QVERIFY(fleet.output().contains(
            QStringLiteral("listening on 127.0.0.60 to 127.0.0.62 (3 controllers)")));

        const CliResult found
            = runCli({QStringLiteral("discover"), QStringLiteral("--interface"),
                      QStringLiteral("lo"), QStringLiteral("--wait"), QStringLiteral("1")});
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(found.out.contains(QStringLiteral("%1\tplimControl\tplimControl-Sim %2\n")
                                            .arg(simAddress(59 + n))
                                            .arg(n)),
                     qPrintable(found.out + found.err));

        // A controller's image changed through the transfer stays its own.
        const QString other = path(QStringLiteral("other.plim1"));
        writeImageFile(other, consistent(randomImage(11)));
        QCOMPARE(runCli({QStringLiteral("put"), simAddress(62), other}).exitCode, 0);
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
        QVERIFY2(result.out.contains(simAddress(61) + QStringLiteral(" failed: ")),
                 qPrintable(result.out));
        for (int n : {60, 62}) {
            QCOMPARE(readBytes(QDir(out).filePath(simAddress(n) + QStringLiteral(".plim1"))),
                     readBytes(QDir(images).filePath(simAddress(n) + QStringLiteral(".plim1"))));
        }
        QCOMPARE(readBytes(QDir(images).filePath(simAddress(62) + QStringLiteral(".plim1"))),
                 readBytes(other));
        QVERIFY(readBytes(QDir(images).filePath(simAddress(60) + QStringLiteral(".plim1")))
                != readBytes(other));
    }

    // The backup folder as a git repository: one commit per run that changed something, the
    // images' text beside them, failed controllers named and their last good files kept.
    void backupHistoryInGit()
    {
        const QString images = path(QStringLiteral("sims"));
        const QString out = path(QStringLiteral("history"));
        const QStringList fleetArguments {"--count",      "3",           "--bind",
                                          simAddress(50), "--image-dir", images};
        const QStringList backup {
            QStringLiteral("backup"), out, QStringLiteral("--git"), QStringLiteral("--hosts"),
            QStringList {simAddress(50), simAddress(51), simAddress(52)}.join(u',')};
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
            QCOMPARE(commits(), QStringList {QStringLiteral("Backup: 3 controllers changed")});
            QVERIFY(QFile::exists(QDir(out).filePath(QStringLiteral("127.0.0.51.txt"))));

            result = runCli(backup);
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.out.contains(QStringLiteral("git: nothing changed, no commit\n")),
                     qPrintable(result.out));
            QCOMPARE(commits().size(), 1);

            // One action of the first controller changes.
            const QString file = path(QStringLiteral("changed.plim1"));
            QCOMPARE(runCli({QStringLiteral("get"), simAddress(50), file}).exitCode, 0);
            QCOMPARE(
                runCli({QStringLiteral("set"), file, QStringLiteral("Taste 1 / drücken"),
                        QStringLiteral("4"), QStringLiteral("LED 5"), QStringLiteral("blinken 2")})
                    .exitCode,
                0);
            QCOMPARE(runCli({QStringLiteral("put"), simAddress(50), file}).exitCode, 0);
            QVERIFY(fleet.waitForLine(QStringLiteral("127.0.0.50: image written")));
        }
        const QByteArray lastGood
            = readBytes(QDir(out).filePath(simAddress(52) + QStringLiteral(".plim1")));
        // The third controller now breaks off every transfer.
        SimProcess fleet(fleetArguments + QStringList {"--fault", "drop@3", "--fault-on", "3"});
        QVERIFY2(fleet.start(), qPrintable(fleet.output()));
        const CliResult result = runCli(backup);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.contains(QStringLiteral("git: commit ")), qPrintable(result.out));
        QCOMPARE(commits().size(), 2);

        const QString message = git(
            out, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")});
        QVERIFY2(message.startsWith(QStringLiteral("Backup: 127.0.0.50 changed, 1 not read\n")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\n  127.0.0.52: ")), qPrintable(message));
        QVERIFY(!message.contains(simAddress(51)));

        // The change shows as exactly one action in the text, and the image beside it.
        const QString patch = git(out,
                                  {QStringLiteral("log"), QStringLiteral("-1"),
                                   QStringLiteral("-p"), QStringLiteral("--format=")});
        QStringList changedLines;
        for (const QString &line : patch.split(u'\n')) {
            if ((line.startsWith(u'+') || line.startsWith(u'-')) && !line.startsWith(u"+++")
                && !line.startsWith(u"---"))
                changedLines << line;
        }
        QCOMPARE(changedLines.size(), 1);
        QVERIFY2(changedLines.first().startsWith(u'+')
                     && changedLines.first().contains(QStringLiteral("LED 5 | blinken 2")),
                 qPrintable(patch));
        QCOMPARE(git(out,
                     {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format="),
                      QStringLiteral("--name-only")}),
                 QStringLiteral("127.0.0.50.plim1\n127.0.0.50.txt\n"));
        QCOMPARE(readBytes(QDir(out).filePath(simAddress(52) + QStringLiteral(".plim1"))),
                 lastGood);
        QCOMPARE(git(out, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    }

private:
    static TplimSuite1Image consistent(TplimSuite1Image image)
    {
        image.Identifier2[2] = image.Identifier3[2] = image.Identifier1[2];
        return image;
    }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestCliLoopback)
#include "tst_cliloopback.moc"
