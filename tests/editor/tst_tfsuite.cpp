// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagefile.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfabout.h"
#include "ui/editor/tfsuite.h"
#include "ui/firmware/tfmain.h"
#include "ui/transfer/tflog.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The window title when no image is named. Either ": neu" or ": " followed by the loaded path is
// appended to it.
const QString captionBase = QStringLiteral("plimSuite - Konfigurationssoftware");

// A main window whose template folders are temporary folders of the test.
struct Suite
{
    // appData and programDir are the app's two template folders; files holds the project files
    // that the fake dialogs name.
    QTemporaryDir appData;
    QTemporaryDir programDir;
    QTemporaryDir files;
    FakeDialogs dialogs;
    std::unique_ptr<SuiteApp> app;

    // Kept apart from construction, so a test can write a template into a folder before the app
    // reads it at start.
    void start()
    {
        app = std::make_unique<SuiteApp>(
            dialogs, SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    }
    TfSuite &window() { return app->fSuite(); }
    void trigger(const char *item) { widget<QAction>(&window(), item)->trigger(); }
};

// The part of the window's state that a cancelled or failed command must leave as it was.
struct State
{
    QByteArray image;
    QString name;
    bool known;
    QString file;
    QString caption;
    bool operator==(const State &o) const
    {
        return image == o.image && name == o.name && known == o.known && file == o.file
            && caption == o.caption;
    }
};

State stateOf(TfSuite &w)
{
    // Captures the image bytes, the image name, whether a file is known, its name, and the title.
    return {w.WorkImage.toByteArray(), w.imageName(), w.fileKnown(), w.fileName(), w.windowTitle()};
}

} // namespace

class TestTfSuite : public QObject
{
    Q_OBJECT
private slots:
    void startWithoutTemplate();
    void startWithTemplate();
    void startWithUnreadableTemplate();
    void windowGeometry();
    void menu_data();
    void menu();
    void newCommand();
    void loadThenSave();
    void newAfterLoadAsksAgain();
    void saveAsKeepsCaption();
    void cancelledDialogsChangeNothing();
    void failedLoadKeepsState_data();
    void failedLoadKeepsState();
    void failedSaveKeepsFileAndState();
    void closeQuery();
    void closingEndsProgram();
    void aboutBox();
};

void TestTfSuite::startWithoutTemplate()
{
    Suite s;
    s.start();
    QCOMPARE(s.window().windowTitle(), captionBase);
    // 12288 zero bytes are the work image when no template was found.
    QCOMPARE(s.window().WorkImage.toByteArray(), QByteArray(12288, '\0'));
    QVERIFY(s.dialogs.boxes.isEmpty());

    // With no known file, Save opens the save dialog with the image filter, the default extension
    // "plim1" and no proposed name.
    s.trigger("miSave");
    QCOMPARE(s.dialogs.saveRequests.size(), 1);
    QCOMPARE(s.dialogs.saveRequests[0].filter, QStringLiteral("plimSuite1-Image|*.plim1"));
    QCOMPARE(s.dialogs.saveRequests[0].defaultExtension, QStringLiteral("plim1"));
    QVERIFY(s.dialogs.saveRequests[0].fileName.isEmpty());
}

void TestTfSuite::startWithTemplate()
{
    Suite s;
    const TplimSuite1Image blank = randomImage(10);
    // A template in the app's data folder is loaded at start and named "neu"; no file counts as
    // known.
    writeImageFile(s.appData.filePath("blank.plim1"), blank);
    s.start();
    QCOMPARE(s.window().windowTitle(), captionBase + ": neu");
    QVERIFY(s.window().WorkImage == blank);
    QCOMPARE(s.window().imageName(), QStringLiteral("neu"));
    QVERIFY(!s.window().fileKnown());
}

void TestTfSuite::startWithUnreadableTemplate()
{
    Suite s;
    // 100 bytes of 'a' cannot be read as an image: one error box names the file, and the window
    // starts as it does without a template.
    QVERIFY(writeBytes(s.appData.filePath("blank.plim1"), QByteArray(100, 'a')));
    s.start();
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY(s.dialogs.boxes[0].text.contains("blank.plim1"));
    QCOMPARE(s.window().windowTitle(), captionBase);
    QCOMPARE(s.window().WorkImage.toByteArray(), QByteArray(12288, '\0'));
}

void TestTfSuite::windowGeometry()
{
    Suite s;
    s.start();
    TfSuite &w = s.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Opens centred on the screen at its final size (a frame's few pixels aside)
    const QPoint screenCentre = w.screen()->availableGeometry().center();
    // The tolerance is 6 pixels, measured as |dx| + |dy| between the frame's centre and the centre
    // of the available screen area; position and size are printed on failure.
    QVERIFY2((w.frameGeometry().center() - screenCentre).manhattanLength() <= 6,
             qPrintable(QStringLiteral("window at %1,%2 %3x%4")
                            .arg(w.x())
                            .arg(w.y())
                            .arg(w.width())
                            .arg(w.height())));
    QCOMPARE(w.centralWidget()->width(), 850);
    // The 22-pixel status bar is part of the 600 pixels of height, below an 850-pixel-wide central
    // area.
    QCOMPARE(w.centralWidget()->height() + w.statusBar()->height(), 600);
    QCOMPARE(w.statusBar()->height(), 22);
    QVERIFY(!w.statusBar()->isSizeGripEnabled());
    // Equal minimum and maximum sizes fix the window's size; together with no maximize button and
    // no size grip, the user cannot resize it.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);

    auto *list = widget<QTreeWidget>(&w, "tvDiscover");
    QVERIFY(list && list->isVisible());
    // The controller list has its fixed place and starts empty.
    QCOMPARE(list->geometry(), QRect(8, 24, 833, 545));
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(widget<QLabel>(&w, "Label1")->text(), QStringLiteral("Verfügbare Steuerungen"));
    // The editing area exists but is never shown
    for (const char *name :
         {"tvFunctions", "gbActions", "tcInterfacesExtras", "Label2", "Label3"}) {
        QVERIFY2(!widget<QWidget>(&w, name)->isVisible(), name);
    }
    // The hidden editing widgets still have their set geometry.
    QCOMPARE(widget<QWidget>(&w, "tvFunctions")->geometry(), QRect(8, 272, 169, 273));
    QCOMPARE(widget<QWidget>(&w, "gbActions")->geometry(), QRect(184, 248, 657, 297));
    QCOMPARE(widget<QWidget>(&w, "tcInterfacesExtras")->geometry(), QRect(184, 24, 657, 217));
}

void TestTfSuite::menu_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::newRow("new") << "miNew"
                         << "&Neu" << QKeySequence("Ctrl+N");
    QTest::newRow("load") << "miLoad"
                          << "Projekt &laden" << QKeySequence("Ctrl+L");
    QTest::newRow("save") << "miSave"
                          << "Aktuelles Projekt &speichern" << QKeySequence("Ctrl+S");
    QTest::newRow("save as") << "miSaveAs"
                             << "Aktuelles Projekt speichern &unter" << QKeySequence("Ctrl+U");
    // Ctrl+C belongs to this item, which is why the editor's copy command uses Ctrl+Shift+C.
    QTest::newRow("exit") << "miExit"
                          << "Beenden" << QKeySequence("Ctrl+C");
    QTest::newRow("transfer") << "miTransfer"
                              << "Übertragen" << QKeySequence("F5");
    // An empty QKeySequence means the item has no shortcut.
    QTest::newRow("module test") << "miModuleTest"
                                 << "Baugruppentest" << QKeySequence();
    QTest::newRow("about") << "miAbout"
                           << "Über" << QKeySequence();
}

void TestTfSuite::menu()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    Suite s;
    s.start();
    auto *action = widget<QAction>(&s.window(), name.toLatin1().constData());
    QCOMPARE(action->text(), text);
    // shortcut() returns only the primary shortcut.
    QCOMPARE(action->shortcut(), shortcut);

    // The menu bar: "&Datei", the item "Übertragen" itself, "Hilfe"
    QStringList barTexts;
    for (QAction *item : s.window().menuBar()->actions())
        barTexts << item->text();
    QCOMPARE(barTexts, QStringList({"&Datei", "Übertragen", "Hilfe"}));
}

void TestTfSuite::newCommand()
{
    Suite s;
    writeImageFile(s.appData.filePath("blank.plim1"), randomImage(1));
    s.start();
    // Snapshot taken with the app-data template loaded at start.
    const State before = stateOf(s.window());

    // Only the program's folder counts for New
    s.trigger("miNew");
    // With no template in the program folder, New changes nothing and shows no box.
    QVERIFY(stateOf(s.window()) == before);
    QVERIFY(s.dialogs.boxes.isEmpty());

    const TplimSuite1Image blank = randomImage(2);
    writeImageFile(s.programDir.filePath("blank.plim1"), blank);
    // Once a template is there, New loads it and names the image "neu".
    s.trigger("miNew");
    QVERIFY(s.window().WorkImage == blank);
    QCOMPARE(s.window().windowTitle(), captionBase + ": neu");
    QVERIFY(s.dialogs.boxes.isEmpty());
}

void TestTfSuite::loadThenSave()
{
    Suite s;
    s.start();
    const QString path = s.files.filePath("project.plim1");
    const TplimSuite1Image image = randomImage(3);
    writeImageFile(path, image);

    // The fake open dialog answers with this path.
    s.dialogs.openAnswers.enqueue(path);
    s.trigger("miLoad");
    QCOMPARE(s.dialogs.openRequests.size(), 1);
    QCOMPARE(s.dialogs.openRequests[0].filter, QStringLiteral("plimSuite1-Image|*.plim1"));
    QVERIFY(s.window().WorkImage == image);
    // A loaded file's full path follows the title base.
    QCOMPARE(s.window().windowTitle(), captionBase + ": " + path);
    QVERIFY(s.window().fileKnown());
    QCOMPARE(s.window().fileName(), path);

    // Save writes the loaded file without a dialog, also a second time
    for (int round = 0; round < 2; ++round) {
        // Each round gives event 10's row 1 a different first byte, so each save must write new
        // bytes, and it does so without opening a save dialog.
        s.window().WorkImage.action(10, 1) = {quint8(12 + round), 12};
        s.trigger("miSave");
        QVERIFY(s.dialogs.saveRequests.isEmpty());
        QCOMPARE(readBytes(path), s.window().WorkImage.toByteArray());
    }
    QVERIFY(s.dialogs.boxes.isEmpty());
}

void TestTfSuite::newAfterLoadAsksAgain()
{
    Suite s;
    s.start();
    const QString path = s.files.filePath("a.plim1");
    writeImageFile(path, randomImage(4));
    writeImageFile(s.programDir.filePath("blank.plim1"), randomImage(5));
    s.dialogs.openAnswers.enqueue(path);
    s.trigger("miLoad");
    // New after a load forgets the file, so Save asks for a name. With no answer queued the dialog
    // counts as cancelled, and a.plim1 keeps its bytes.
    s.trigger("miNew");
    QVERIFY(!s.window().fileKnown());
    QVERIFY(s.window().fileName().isEmpty());
    s.trigger("miSave");
    QCOMPARE(s.dialogs.saveRequests.size(), 1);
    QCOMPARE(readBytes(path), randomImage(4).toByteArray());
}

void TestTfSuite::saveAsKeepsCaption()
{
    Suite s;
    writeImageFile(s.appData.filePath("blank.plim1"), randomImage(6));
    s.start();
    const QString path = s.files.filePath("saved.plim1");
    s.dialogs.saveAnswers.enqueue(path);
    s.trigger("miSaveAs");
    // Save as writes the image to the chosen path but keeps "neu" as the name in the title.
    QCOMPARE(readBytes(path), randomImage(6).toByteArray());
    QCOMPARE(s.window().windowTitle(), captionBase + ": neu");
    QCOMPARE(s.window().imageName(), QStringLiteral("neu"));
    QVERIFY(s.window().fileKnown());
    QCOMPARE(s.window().fileName(), path);

    // Now Save writes without asking
    s.trigger("miSave");
    // Save reuses that path, so the request count stays at one.
    QCOMPARE(s.dialogs.saveRequests.size(), 1);
}

void TestTfSuite::cancelledDialogsChangeNothing()
{
    Suite s;
    writeImageFile(s.appData.filePath("blank.plim1"), randomImage(7));
    s.start();
    const State before = stateOf(s.window());
    s.trigger("miLoad");
    s.trigger("miSaveAs");
    // All three dialogs are cancelled; Save asks too, because no file is known. The result is one
    // open request, two save requests, no state change, no box and no file written.
    s.trigger("miSave");
    QCOMPARE(s.dialogs.openRequests.size(), 1);
    QCOMPARE(s.dialogs.saveRequests.size(), 2);
    QVERIFY(stateOf(s.window()) == before);
    QVERIFY(s.dialogs.boxes.isEmpty());
    QCOMPARE(QDir(s.files.path()).entryList(QDir::Files).size(), 0);
}

void TestTfSuite::failedLoadKeepsState_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    // 12287 bytes, one fewer than an image holds.
    QTest::newRow("short file") << "short.plim1"
                                << "kürzer als 12288 Bytes";
    QTest::newRow("missing file") << "missing.plim1"
                                  << "No such file";
    QTest::newRow("folder") << "folder.plim1"
                            << "directory";
}

void TestTfSuite::failedLoadKeepsState()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    Suite s;
    s.start();
    const QString known = s.files.filePath("known.plim1");
    writeImageFile(known, randomImage(8));
    s.dialogs.openAnswers.enqueue(known);
    s.trigger("miLoad");
    const State before = stateOf(s.window());

    // The short file and the folder are created after the successful load, in the same folder the
    // dialog answers from.
    QVERIFY(writeBytes(s.files.filePath("short.plim1"), QByteArray(12287, 'x')));
    QVERIFY(QDir(s.files.path()).mkdir("folder.plim1"));
#ifdef Q_OS_WIN
    // Windows gives its reasons in its own words and the user's language
    if (target != QLatin1String("short.plim1")) {
        QFile probe(s.files.filePath(target));
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        // reason is replaced by the system's own text for the failing open.
        reason = probe.errorString();
    }
#endif
    s.dialogs.openAnswers.enqueue(s.files.filePath(target));
    s.trigger("miLoad");

    QCOMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    // The box offers only an OK button.
    QCOMPARE(s.dialogs.boxes[0].buttons, Dialogs::MsgButtons(Dialogs::Ok));
    // The reason is matched ignoring case.
    QVERIFY2(s.dialogs.boxes[0].text.contains(reason, Qt::CaseInsensitive),
             qPrintable(s.dialogs.boxes[0].text));
    // The window still holds the earlier load.
    QVERIFY(stateOf(s.window()) == before);
}

void TestTfSuite::failedSaveKeepsFileAndState()
{
    Suite s;
    s.start();
#ifdef Q_OS_WIN
    // Windows does not replace a file that another handle holds open without sharing its
    // deletion (as Qt opens files), so the save fails at the swap and the old file stays.
    // Names as long as below exceed Windows' path limit.
    const QString path = s.files.filePath("old.plim1");
#else
    // The longest path the system takes: the old file fits, but no temporary file with a longer
    // name can be created beside it, so the save fails before the old file is touched (this
    // also holds for root, who ignores read-only folders).
    constexpr int longestPath = 4095; // PATH_MAX without the closing zero
    const QString name = QStringLiteral("old.plim1");
    QString folder = s.files.path();
    // room is the number of characters left before the path, ending in "/old.plim1", reaches 4095;
    // each pass appends "/" plus a name until room is 0. With room 150 the last name is 149 long
    // and room becomes 0. With room 202, a 200-long name would leave room 1 and an empty last
    // name, so 150 is used instead, leaving 51 and then a 50-long last name.
    for (int room = longestPath - 1 - int(name.size()) - int(folder.size()); room > 0;
         room = longestPath - 1 - int(name.size()) - int(folder.size())) {
        // Folder names of at most 200 characters, the last one not empty
        const int length = room - 1 <= 200 ? room - 1 : (room - 201 >= 2 ? 200 : 150);
        folder += u'/' + QString(length, QLatin1Char('d'));
    }
    // mkpath creates every level of the chain.
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u'/' + name;
    // The path is exactly 4095 characters long.
    QCOMPARE(path.size(), longestPath);
#endif
    const TplimSuite1Image old = randomImage(9);
    // Written in place: no writer of the program can create this file
    QVERIFY(writeBytes(path, old.toByteArray()));
    s.dialogs.openAnswers.enqueue(path);
    s.trigger("miLoad");
    // Edited after the load, so a failed save must keep this edit in memory while the file keeps
    // the old bytes.
    s.window().WorkImage.action(10, 1) = {12, 12};
    const State before = stateOf(s.window());

#ifdef Q_OS_WIN
    QFile holder(path);
    // The file is held open across the save and closed after it.
    QVERIFY(holder.open(QIODevice::ReadOnly));
    s.trigger("miSave");
    holder.close();
#else
    s.trigger("miSave");
#endif
    // One error box appears; the file keeps the old image and the window keeps the edited one.
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QCOMPARE(readBytes(path), old.toByteArray());
    QVERIFY(stateOf(s.window()) == before);

    // Save as into a folder given as a file
    s.dialogs.saveAnswers.enqueue(s.files.path());
    s.trigger("miSaveAs");
    // A second error box appears, still with no change of state.
    QCOMPARE(s.dialogs.boxes.size(), 2);
    QVERIFY(stateOf(s.window()) == before);
}

void TestTfSuite::closeQuery()
{
    Suite s;
    s.start();
    TfSuite &w = s.window();
    w.show();
    const QString question = QStringLiteral(
        "Alle ungespeicherten Änderungen gehen verloren. Sind Sie sich sicher, dass Sie das "
        "Programm beenden wollen?");

    // No is answered: one confirmation shows with the question and Yes and No buttons, and the
    // window stays open.
    s.dialogs.answers.enqueue(Dialogs::No);
    s.trigger("miExit");
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Confirmation);
    QCOMPARE(s.dialogs.boxes[0].text, question);
    QCOMPARE(s.dialogs.boxes[0].buttons, Dialogs::Yes | Dialogs::No);
    QVERIFY(w.isVisible());

    s.dialogs.answers.enqueue(Dialogs::Yes);
    // close() asks the same question; with Yes queued it returns true and hides the window.
    QVERIFY(w.close());
    QCOMPARE(s.dialogs.boxes.size(), 2);
    QVERIFY(!w.isVisible());
}

// The firmware tool and the log window are not modal and may stay open beside the main window;
// closing the main window still ends the program (its event loop returns).
void TestTfSuite::closingEndsProgram()
{
    Suite s;
    s.start();
    TfSuite &w = s.window();
    w.show();
    TfMain &tool = s.app->fMain();
    tool.show();
    s.app->fLog().showLog();
    QVERIFY(QTest::qWaitForWindowExposed(&tool));
    // Its file dialog, opened as it is shown, was cancelled
    QTRY_COMPARE(s.dialogs.openRequests.size(), 1);
    QVERIFY(s.app->fLog().isVisible());

    s.dialogs.answers.enqueue(Dialogs::Yes);
    // Queued with a zero delay, so Exit runs inside the event loop started below.
    QTimer::singleShot(0, &w, [&s] { s.trigger("miExit"); });
    // Only a program that never ends reaches this
    bool hung = false;
    QTimer guard;
    guard.setSingleShot(true);
    // After 10 seconds the guard marks the run as hung and ends the loop with code 1.
    connect(&guard, &QTimer::timeout, this, [&hung] {
        hung = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    // Returns when the app quits after its main window has closed, and 0 is the expected code.
    const int code = QCoreApplication::exec();
    guard.stop();
    QVERIFY2(!hung, "the program went on after its main window had closed");
    QCOMPARE(code, 0);
    // The only box is the exit confirmation.
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!tool.isVisible());
    QVERIFY(!s.app->fLog().isVisible());
}

void TestTfSuite::aboutBox()
{
    Suite s;
    s.start();
    s.trigger("miAbout");
    // The fake records each dialog it shows, and the one shown here is the app's own about box.
    QCOMPARE(s.dialogs.shownWindows.size(), 1);
    QDialog *about = s.dialogs.shownWindows[0];
    QCOMPARE(about, static_cast<QDialog *>(&s.app->fAbout()));
    QCOMPARE(about->windowTitle(), QStringLiteral("Über"));
#ifdef Q_OS_WIN
    // Qt's offscreen platform on Windows finds no fonts and draws texts as wide boxes: the box
    // only grows to fit them
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QVERIFY(about->width() >= 321 && about->height() >= 115);
    } else {
        QCOMPARE(about->size(), QSize(321, 115));
    }
#else
    QCOMPARE(about->size(), QSize(321, 115));
#endif
    QCOMPARE(widget<QLabel>(about, "lblName")->text(), QStringLiteral("plimSuite"));
    QCOMPARE(widget<QLabel>(about, "lblVersion")->text(), QStringLiteral("Version 1.0"));
    QVERIFY(widget<QLabel>(about, "lblName")->font().bold());
    about->close();

    // Closing only hides it; the same box opens again
    s.trigger("miAbout");
    QCOMPARE(s.dialogs.shownWindows.size(), 2);
    // The second opening shows the same dialog object again.
    QCOMPARE(s.dialogs.shownWindows[1], about);
}

QTEST_MAIN(TestTfSuite)
#include "tst_tfsuite.moc"
