// SPDX-License-Identifier: GPL-3.0-or-later
// Every writer of the programs, on a full disk and with a symbolic link in the place of its
// file: the old file stays whole (nothing is written through the link), nothing is left beside
// it, and the failure is reported where that writer reports: an error box in the window, exit
// status 1 and the reason from plimsuite-cli, a log line and an error answer from the simulator,
// the exception of the core's writers.
//
// The full disk is a 64 KiB tmpfs mounted in a mount namespace of the test's own (root, or a
// user namespace, may make one); its programs run inside it too.

#include "cli/backuphistory.h"
#include "core/common/plimerror.h"
#include "core/image/imagefile.h"
#include "core/serial/inifile.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/simprocess.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

namespace {

const QString fullDisk = QStringLiteral("full disk");
const QString link = QStringLiteral("link");
// Someone else's file that a link points to: an image, so that reading through the link works
QByteArray victimBytes()
{
    return consistentImage(9).toByteArray();
}

// What a writer did: whether it reported a failure, and what it said
struct Outcome
{
    bool failed = false;
    QString report;
};

struct Suite
{
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    std::unique_ptr<SuiteApp> app;

    Suite()
    {
        app = std::make_unique<SuiteApp>(
            dialogs, SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    }
    TfSuite &window() { return app->fSuite(); }
    void trigger(const char *item) { widget<QAction>(&window(), item)->trigger(); }
    Outcome errorBox() const
    {
        if (dialogs.boxes.size() != 1 || dialogs.boxes[0].kind != Dialogs::MsgKind::Error)
            return {false, dialogs.boxTexts().join(u'|')};
        return {true, dialogs.boxes[0].text};
    }
};

Outcome exitStatus(const CliResult &result)
{
    return {result.exitCode == 1,
            QStringLiteral("exit %1\n%2%3").arg(result.exitCode).arg(result.out, result.err)};
}

bool writeUnbuffered(const QString &fileName, const QByteArray &chunk, bool repeat)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    while (file.write(chunk) == chunk.size()) {
        if (!repeat)
            return true;
    }
    return false;
}

} // namespace

class TestFileWriters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oldFileKept_data();
    void oldFileKept();

private:
    // The folder of the row's target: the full tmpfs, or a folder of the test's own
    QString root() const { return m_useDisk ? m_disk.path() : m_files->path(); }
    QString path(const QString &name) const { return QDir(root()).filePath(name); }
    QString outside(const QString &name) const { return m_outside->filePath(name); }
    bool startSim(const QStringList &arguments);
    // Writes the old file, and what the writer needs besides; returns the target.
    QString setUp(const QString &writer);
    // The row's trouble, once everything else is in place
    void makeTrouble(const QString &trouble, const QString &target);
    // Runs the writer on the target; what it writes comes from outside root().
    Outcome run(const QString &writer, const QString &target);

    QTemporaryDir m_disk;
    QString m_diskUnavailable;
    bool m_mounted = false;
    bool m_useDisk = false;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::unique_ptr<SimProcess> m_sim;
    QString m_simAddress;
    int m_lastSim = 100;
};

void TestFileWriters::initTestCase()
{
    QVERIFY(m_disk.isValid());
    // Only this thread, which runs the writers and starts the programs, enters the namespace.
    if (unshare(CLONE_NEWNS) != 0) {
        m_diskUnavailable = QStringLiteral("the full disk is a tmpfs in a mount namespace of the "
                                           "test's own, which needs root (unshare: %1)")
                                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Nothing mounted here may show in the namespace the test came from.
    QVERIFY2(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, std::strerror(errno));
    QVERIFY2(mount("plimtest", QFile::encodeName(m_disk.path()).constData(), "tmpfs", 0,
                   "size=64k,mode=0700")
                 == 0,
             std::strerror(errno));
    m_mounted = true;
}

void TestFileWriters::cleanupTestCase()
{
    if (m_mounted)
        umount2(QFile::encodeName(m_disk.path()).constData(), MNT_DETACH);
}

void TestFileWriters::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid() && m_outside->isValid());
}

void TestFileWriters::cleanup()
{
    m_sim.reset();
    // The next row starts with an empty disk
    if (m_mounted) {
        const QDir disk(m_disk.path());
        for (const QFileInfo &entry : disk.entryInfoList(QDir::AllEntries | QDir::Hidden
                                                         | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(entry.filePath());
    }
    m_useDisk = false;
}

bool TestFileWriters::startSim(const QStringList &arguments)
{
    m_simAddress = QStringLiteral("127.0.0.%1").arg(++m_lastSim);
    m_sim = std::make_unique<SimProcess>(QStringList {QStringLiteral("--bind"), m_simAddress}
                                         + arguments);
    return m_sim->start();
}

QString TestFileWriters::setUp(const QString &writer)
{
    QString target = path(QStringLiteral("old.plim1"));
    QByteArray old = consistentImage(1).toByteArray();
    if (writer == QLatin1String("plimsuite-cli get")
        || writer == QLatin1String("plimsuite-cli backup")) {
        if (!startSim({}))
            return QString();
        // The backup's name for a controller that was not discovered
        if (writer.endsWith(QLatin1String("backup")))
            target = path(m_simAddress + QStringLiteral(".plim1"));
    } else if (writer == QLatin1String("backup text file")) {
        writeImageFile(path(QStringLiteral("old.plim1")), consistentImage(2));
        target = path(QStringLiteral("old.txt"));
        old = "the text of an earlier backup\n";
    } else if (writer == QLatin1String("INI file")) {
        target = path(QStringLiteral("settings.ini"));
        old = "[A]\r\nK=0\r\n[Other]\r\nX=1\r\n";
    }
    if (!writeBytes(target, old))
        return QString();
    // The simulator reads its image at start; the trouble comes later.
    if (writer == QLatin1String("plimcontrol-sim (put)")
        || writer == QLatin1String("plimsuite-cli restore")) {
        if (!startSim({QStringLiteral("--image"), target}))
            return QString();
    }
    return target;
}

void TestFileWriters::makeTrouble(const QString &trouble, const QString &target)
{
    if (trouble == fullDisk) {
        QVERIFY(!writeUnbuffered(path(QStringLiteral("filler")), QByteArray(4096, 'f'), true));
        // Not one more byte fits
        QVERIFY(!writeUnbuffered(path(QStringLiteral("probe")), "p", false));
        QVERIFY(QFile::remove(path(QStringLiteral("probe"))));
        return;
    }
    // A link in the place of the file, to someone else's file
    const QString victim = outside(QStringLiteral("victim"));
    QVERIFY(writeBytes(victim, victimBytes()));
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::link(victim, target));
}

Outcome TestFileWriters::run(const QString &writer, const QString &target)
{
    const QString image = outside(QStringLiteral("new.plim1"));
    writeImageFile(image, consistentImage(3));

    if (writer.startsWith(QLatin1String("window"))) {
        Suite suite;
        suite.dialogs.openAnswers.enqueue(target);
        suite.trigger("miLoad");
        suite.window().WorkImage.action(10, 1) = {12, 12};
        if (writer.endsWith(QLatin1String("unter"))) {
            suite.dialogs.saveAnswers.enqueue(target);
            suite.trigger("miSaveAs");
        } else {
            suite.trigger("miSave");
        }
        return suite.errorBox();
    }
    if (writer == QLatin1String("plimsuite-cli get"))
        return exitStatus(runCli({QStringLiteral("get"), m_simAddress, target}));
    if (writer == QLatin1String("plimsuite-cli set"))
        return exitStatus(
            runCli({QStringLiteral("set"), target, QStringLiteral("10"), QStringLiteral("1"),
                    QStringLiteral("12"), QStringLiteral("12")}));
    if (writer == QLatin1String("plimsuite-cli backup"))
        return exitStatus(
            runCli({QStringLiteral("backup"), root(), QStringLiteral("--hosts"), m_simAddress}));
    if (writer == QLatin1String("plimcontrol-sim (put)")
        || writer == QLatin1String("plimsuite-cli restore")) {
        const QString command = writer.endsWith(QLatin1String("restore"))
            ? QStringLiteral("restore")
            : QStringLiteral("put");
        Outcome outcome = exitStatus(runCli({command, m_simAddress, image}));
        // The simulator logs why, and keeps serving the image it had
        outcome.failed = outcome.failed && m_sim->waitForLine(QStringLiteral("image not written"));
        const QString back = outside(QStringLiteral("back.plim1"));
        outcome.failed = outcome.failed
            && runCli({QStringLiteral("get"), m_simAddress, back}).exitCode == 0
            && readBytes(back) == consistentImage(1).toByteArray();
        outcome.report += m_sim->output();
        return outcome;
    }
    try {
        if (writer == QLatin1String("backup text file"))
            BackupHistory::writeText(path(QStringLiteral("old.plim1")));
        else if (writer == QLatin1String("INI file"))
            IniFile(target).writeString(QStringLiteral("A"), QStringLiteral("K"),
                                        QStringLiteral("1"));
        else
            return {false, QStringLiteral("no such writer")};
    } catch (const PlimError &error) {
        return {true, error.message()};
    }
    return {false, QStringLiteral("no failure reported")};
}

void TestFileWriters::oldFileKept_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("trouble");
    const QStringList writers {
        "window: speichern",     "window: speichern unter", "plimsuite-cli get",
        "plimsuite-cli set",     "plimsuite-cli backup",    "backup text file",
        "plimcontrol-sim (put)", "plimsuite-cli restore",   "INI file"};
    for (const QString &trouble : {fullDisk, link}) {
        for (const QString &writer : writers)
            QTest::newRow(qPrintable(writer + QStringLiteral(", ") + trouble)) << writer << trouble;
    }
}

void TestFileWriters::oldFileKept()
{
    QFETCH(QString, writer);
    QFETCH(QString, trouble);
    if (trouble == fullDisk && !m_mounted)
        QSKIP(qPrintable(m_diskUnavailable));
    m_useDisk = trouble == fullDisk;

    const QString target = setUp(writer);
    QVERIFY2(!target.isEmpty(), m_sim ? qPrintable(m_sim->output()) : "fixture not written");
    makeTrouble(trouble, target);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = folderSnapshot(root());

    const Outcome outcome = run(writer, target);
    QVERIFY2(outcome.failed, qPrintable(outcome.report));
    // The windows give the program's own reason in German, the other programs in English.
    const bool window = writer.startsWith(QLatin1String("window: "));
    const QString reason = trouble == fullDisk ? qt_error_string(ENOSPC)
        : window ? QStringLiteral("abgelehnt, es ist eine symbolische Verknüpfung")
                 : QStringLiteral("refused, it is a symbolic link");
    QVERIFY2(outcome.report.contains(reason), qPrintable(outcome.report));
    // The old file is whole and nothing is left beside it
    QCOMPARE(folderSnapshot(root()), before);
    if (trouble == link) {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(readBytes(outside(QStringLiteral("victim"))), victimBytes());
    }
}

QTEST_MAIN(TestFileWriters)
#include "tst_filewriters.moc"
