// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/controllerdiscovery.h"
#include "core/image/imagefile.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "support/testhost.h"
#include "support/widgets.h"
#include "support/windowtour.h"
#include "ui/app/plimapplication.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfabout.h"
#include "ui/editor/tfsuite.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"
#include "ui/moduletest/tftest.h"
#include "ui/support/textfit.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// "window/state: widget" for messages
QString where(QWidget *window, const QString &state, const QWidget *widget)
{
    // Falls back to the class name, so unnamed widgets can still be told apart in failure
    // messages.
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    // For example, a window named fTest in state Tastentest with an unnamed QLabel gives "fTest
    // (Tastentest): QLabel".
    return QStringLiteral("%1 (%2): %3").arg(window->objectName(), state, name);
}

QString sizeText(const QSize &size)
{
    // Width before height, as in 120x17.
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// What does not fit in one window as it is shown: each text wider or taller than its room, and
// each control that reaches beyond the area it sits in.
QStringList misfits(QWidget *window, const QString &state)
{
    // Each problem found becomes one line of text, so an empty list means the window passed.
    QStringList found;
    // Each report names the place, then what was measured (the text itself), then the size it
    // needs and the size it has.
    const auto report
        = [&](const QWidget *w, const QString &what, const QSize &needed, const QSize &has) {
              found << QStringLiteral("%1 %2 needs %3, has %4")
                           .arg(where(window, state, w), what, sizeText(needed), sizeText(has));
          };
    // findChildren searches recursively, so controls nested in group boxes and tab pages are
    // checked as well.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Hidden controls take no room and are skipped. Child windows are left out because they
        // are laid out on their own.
        if (!w->isVisible() || w->isWindow())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Labels without text are not measured.
            if (label->text().isEmpty())
                continue;
            // A wrapping label can spread over its own width, so only the height it needs at that
            // width counts. A single-line label must fit its whole size hint in both directions.
            const QSize needed = label->wordWrap()
                ? QSize(label->width(), label->heightForWidth(label->width()))
                : label->sizeHint();
            if (needed.width() > label->width() || needed.height() > label->height())
                report(label, label->text(), needed, label->size());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // The option carries the button's state, font and text, so the style computes the
            // contents rectangle the button really draws into.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            QStyle::SubElement element = QStyle::SE_PushButtonContents;
            // Radio buttons and check boxes have their own contents areas beside the indicator.
            // Any button that is none of these three kinds is not measured.
            if (qobject_cast<QRadioButton *>(button))
                element = QStyle::SE_RadioButtonContents;
            else if (qobject_cast<QCheckBox *>(button))
                element = QStyle::SE_CheckBoxContents;
            else if (!qobject_cast<QPushButton *>(button))
                continue;
            const QRect room = button->style()->subElementRect(element, &option, button);
            // TextShowMnemonic measures the text without its & marker, as it is drawn.
            QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            // A button marked wrapsText draws its text wrapped inside its room, less 4 pixels on
            // each side. Only the wrapped height is then checked; the width is set to 0 so it
            // never counts as too wide.
            if (button->property("wrapsText").toBool()) {
                text = button->fontMetrics()
                           .boundingRect(room.adjusted(4, 0, -4, 0),
                                         Qt::TextWordWrap | Qt::AlignCenter, button->text())
                           .size();
                text.setWidth(0);
            }
            if (text.width() > room.width() || text.height() > room.height())
                report(button, button->text(), text, room.size());
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            // The title is allowed 8 pixels of margin on each side: a title 200 pixels wide needs
            // a box at least 216 wide.
            const int needed = 2 * 8 + box->fontMetrics().horizontalAdvance(box->title());
            if (needed > box->width())
                report(box, box->title(), {needed, 0}, box->size());
        } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            QTabBar *bar = tabs->tabBar();
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
                // A tab is reported when its right edge reaches the bar's width or beyond, or when
                // it is narrower than its text.
                if (tab.right() >= bar->width() || tab.width() < needed)
                    report(tabs, bar->tabText(i), {needed, 0}, tab.size());
            }
        } else if (auto *tree = qobject_cast<QTreeView *>(w)) {
            // sizeHintForColumn is public in QAbstractItemView, so the call goes through the base
            // pointer. It still dispatches to the tree's override and gives the width of the
            // widest entry in column 0.
            const int needed = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(0);
            if (needed > tree->columnWidth(0))
                report(tree, QStringLiteral("lines"), {needed, 0}, {tree->columnWidth(0), 0});
        }
        // Nothing reaches beyond the area it is placed in
        QWidget *parent = w->parentWidget();
        // Only controls placed directly in the window, in a group box or in a widget named client
        // are checked. Contents of scroll areas and of tab pages are left out. The parent's rect
        // starts at 0,0, so the geometry, which is in parent coordinates, must lie wholly inside
        // it.
        if (parent && !qobject_cast<QAbstractScrollArea *>(parent->parentWidget())
            && !qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget())
            && (parent == window || qobject_cast<QGroupBox *>(parent)
                || parent->objectName() == QLatin1String("client"))
            && !parent->rect().contains(w->geometry())) {
            const QRect g = w->geometry();
            // The size needed reaches from the parent's origin to the control's far corner: a
            // 60x20 control at 250,10 needs 310x30.
            report(w, QStringLiteral("(outside its area)"), QSize(g.right() + 1, g.bottom() + 1),
                   parent->size());
        }
    }
    return found;
}

// Walks the closed list with the arrow key to the entry, as a person would with the keyboard
void pick(QComboBox *list, const QString &text)
{
    // findText gives -1 for a missing entry. QVERIFY2 then returns only from this helper, and the
    // caller goes on to its own comparison.
    const int target = list->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    list->setFocus();
    // Each key press moves the selection one entry toward the target, so reaching it takes at most
    // count steps. The bound also ends the loop if a press does not move the selection. Going from
    // index 0 to 3 takes three Down presses.
    for (int step = 0; step < list->count() && list->currentIndex() != target; ++step)
        QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

} // namespace

// Checks the program's windows in German: Qt's own texts, whether texts fit, window placement, an
// editing session, and loading a project named at start.
class TestWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void germanQtTexts();
    void textsFit();
    void hiddenWindowsFittedWhenFirstShown();
    void companionsStayBeside_data();
    void companionsStayBeside();
    void editorSession();
    void projectNamedAtStart_data();
    void projectNamedAtStart();
};

void TestWindows::initTestCase()
{
    // Installed once for the whole run, so every later test sees the German texts and the wider
    // layouts they need.
    QVERIFY(installGermanTranslation(*QCoreApplication::instance()));
}

void TestWindows::germanQtTexts()
{
    // Standard buttons take their texts from Qt's own translation, so these checks show that this
    // translation was found as well.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                             | QDialogButtonBox::No);
    // remove('&') drops the mnemonic marker, wherever the translation places it.
    QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
    QCOMPARE(buttons.button(QDialogButtonBox::No)->text().remove('&'), QStringLiteral("Nein"));
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove('&'), QStringLiteral("OK"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'),
             QStringLiteral("Abbrechen"));
    // NativeText spells the modifier as the translation gives it, so shortcuts show as Strg+N.
    QCOMPARE(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText),
             QStringLiteral("Strg+N"));
}

void TestWindows::textsFit()
{
#ifdef Q_OS_WIN
    // A Windows desktop lays the windows out in Segoe UI 9 pt. Where it is missing (Wine), DejaVu
    // Sans stands in: it is wider, so what fits in it fits in Segoe UI.
    const QString family = QFontDatabase::hasFamily(QStringLiteral("Segoe UI"))
        ? QStringLiteral("Segoe UI")
        : QStringLiteral("DejaVu Sans");
    // The test fails rather than measure in an arbitrary fallback font.
    QVERIFY2(QFontDatabase::hasFamily(family), "no font to measure with");
    const QFont before = QApplication::font();
    QApplication::setFont(QFont(family, 9));
    // The guard restores the font when the function returns, also after a failed check, so later
    // tests measure in the usual font.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    qInfo("measured in %s 9 pt", qPrintable(family));
#endif
    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteEnvironment environment {appData.path(), programDir.path(), {}};
    SuiteApp app(dialogs, environment);

    // Two controllers with the longest addresses there are. Their replies enter where the
    // discovery socket hands over a datagram: the room they need does not depend on how they
    // came, and Wine gives every loopback sender as 127.0.0.1.
    auto *discovery = app.fSuite().findChild<ControllerDiscovery *>();
    QVERIFY(discovery);
    // Each datagram is handed in as if the socket had just received it. The two sender addresses
    // differ, so both controllers are listed.
    emit discovery->datagramReceived("plimControl\r\nV 1.02 Halle 1\r\n",
                                     QHostAddress(QStringLiteral("127.100.100.100")));
    emit discovery->datagramReceived("plimControl\r\nV 1.02 Halle 2\r\n",
                                     QHostAddress(QStringLiteral("127.100.100.101")));
    // QTRY_COMPARE keeps processing events until both addresses are listed or the timeout passes.
    QTRY_COMPARE(app.fSuite().discoveredAddresses().size(), 2);

    // The tour connects to this simulated controller, so the windows can reach the states that
    // need one.
    FakeController controller;
    controller.greeting = "plimControl Image 1.0 (simulated)";
    QVERIFY(controller.listen());

    QStringList found;
    QStringList visited;
    WindowTour tour(app, dialogs, QStringLiteral("127.0.0.1"), controller.port());
    // The callback runs once for each window and state the tour shows. It records the visit and
    // collects the misfits and misplaced indicators of that state.
    tour.run([&](QWidget *window, const QString &state) {
        visited << window->objectName() + '/' + state;
        found << misfits(window, state);
        for (const QString &misplaced : misplacedIndicators(window))
            found << QStringLiteral("%1 (%2): %3").arg(window->objectName(), state, misplaced);
    });
    // Tour failures are reported before anything else.
    QVERIFY2(tour.failures().isEmpty(), qPrintable(tour.failures().join(", ")));
    QVERIFY(visited.contains(QStringLiteral("fTest/Tastentest")));
#ifdef Q_OS_WIN
    // The exact count catches a state dropped from the tour. Schnittstellentest is visited only
    // off Windows, which gives 13 against 12.
    QCOMPARE(visited.size(), 12);
#else
    QVERIFY(visited.contains(QStringLiteral("fTest/Schnittstellentest")));
    QCOMPARE(visited.size(), 13);
#endif
    // All problems from every window are listed at once, one per line.
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

// The windows that start hidden measure their texts only as they are first shown: they then
// fit and keep the centre they were given.
void TestWindows::hiddenWindowsFittedWhenFirstShown()
{
    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteApp app(dialogs, SuiteEnvironment {appData.path(), programDir.path(), {}});
    // WA_Moved is set once a position was given explicitly, so fMain has been placed before any
    // window is shown.
    QVERIFY(app.fMain().testAttribute(Qt::WA_Moved));
    const QList<QWidget *> windows {&app.fMain(), &app.fMPFSip(), &app.fTransfer(), &app.fAbout(),
                                    &app.fTest()};
    for (QWidget *window : windows) {
        // Each window must still be hidden, so that show() is its first showing.
        QVERIFY(!window->isVisible());
        // The centre is taken before the first showing, when the fitting resizes the window.
        const QPoint centre = window->geometry().center();
        window->show();
        const QString name = window->objectName();
        // misfits is called again to build the failure message.
        QVERIFY2(misfits(window, QStringLiteral("first shown")).isEmpty(),
                 qPrintable(misfits(window, QStringLiteral("first shown")).join('\n')));
        // Those placed by the program (centred on the screen) stay centred, within the few
        // pixels the platform's placing may move them; the others are placed as shown
        if (window->testAttribute(Qt::WA_Moved))
            QVERIFY2((window->geometry().center() - centre).manhattanLength() <= 4,
                     qPrintable(name));
        // Hidden again so the next window is shown alone.
        window->hide();
    }
}

// A control that belongs beside another (keepBeside) follows it wherever the fitting moves or
// grows it, hidden or shown, and its room is kept: what grows beside it pushes it along.
void TestWindows::companionsStayBeside_data()
{
    // Whether the marks are visible while fitTexts runs.
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden while fitted") << false;
    QTest::newRow("shown while fitted") << true;
}

void TestWindows::companionsStayBeside()
{
    QFETCH(bool, shown);
    QWidget area;
    // The fixed 300x100 size keeps the labels inside a known area.
    area.setFixedSize(300, 100);
    QFont large = area.font();
    // Text at 16 pt cannot fit labels of 30x17, so fitTexts has to grow them.
    large.setPointSize(16);
    const auto label = [&](const QString &text, int x, int y) {
        auto *made = new QLabel(text, &area);
        made->setFont(large);
        made->setGeometry(x, y, 30, 17);
        return made;
    };
    // A text that grows wide and tall at the left, one beside it and one below it; the two
    // have their marks on their left.
    QLabel *wide = label(QStringLiteral("Ein langer Text"), 36, 24);
    QLabel *beside = label(QStringLiteral("Taste 2"), 84, 24);
    QLabel *below = label(QStringLiteral("Taste 3"), 36, 48);
    auto *besideMark = new QWidget(&area);
    // Each mark sits 16 pixels left of its owner (68 against 84, 20 against 36) and shares its
    // top.
    besideMark->setGeometry(68, 24, 17, 17);
    auto *belowMark = new QWidget(&area);
    belowMark->setGeometry(20, 48, 17, 17);
    const QList<QPair<QWidget *, QLabel *>> marks {{besideMark, beside}, {belowMark, below}};
    for (const auto &[mark, owner] : marks) {
        mark->setObjectName(QStringLiteral("mark of ") + owner->text());
        // In the hidden row the marks are invisible while fitted, yet they must still be moved
        // along.
        mark->setVisible(shown);
        TextFit::keepBeside(mark, owner);
    }
    TextFit::fitTexts(&area);
    area.show();
    // wide grows right and down, so beside must have moved right of 84 and below must have moved
    // down from 48.
    QVERIFY(beside->x() > 84 && below->y() > 48);

    for (const auto &[mark, owner] : marks) {
        // In the hidden row the marks become visible only now, after the fitting.
        mark->show();
        const QString name = mark->objectName();
        // The offset of 16 pixels to the left of the owner is kept after the move.
        QCOMPARE(mark->x(), owner->x() - 16);
        // Doubled vertical centres (2y+h) are compared so no halving is needed. A mark at y 30
        // with height 17 gives 77, and so does an owner at y 28 with height 21.
        QVERIFY2(std::abs((2 * mark->y() + mark->height()) - (2 * owner->y() + owner->height()))
                     <= 1,
                 qPrintable(name));
        // The mark may touch only its owner. Overlapping any other label means its room was not
        // kept.
        for (const QLabel *other : {wide, beside, below}) {
            if (other != owner)
                QVERIFY2(!other->geometry().intersects(mark->geometry()), qPrintable(name));
        }
    }
}

void TestWindows::editorSession()
{
    QTemporaryDir appData, programDir, work;
    FakeDialogs dialogs;
    // FakeDialogs answers file dialogs from its queues instead of asking a person.
    SuiteApp app(dialogs, {appData.path(), programDir.path(), {}});
    TfSuite &suite = app.fSuite();
    suite.setEditorShown(true);
    suite.show();
    suite.activateWindow();
    // The key presses below go to the active window, so the test waits until the suite is active.
    QVERIFY(QTest::qWaitForWindowActive(&suite));
    // The image bytes before editing are the base of the expected file.
    const QByteArray before = suite.WorkImage.toByteArray();

    // The controller list now stands above the event tree
    auto *list = widget<QTreeWidget>(&suite, "tvDiscover");
    auto *tree = widget<QTreeWidget>(&suite, "tvFunctions");
    QVERIFY(list->isVisible() && tree->isVisible());
    // The list's bottom edge must lie above the tree's top edge.
    QVERIFY(list->geometry().bottom() < tree->geometry().top());
    QVERIFY(widget<QTabWidget>(&suite, "tcInterfacesExtras")->isVisible());

    // Key 1 pressed (tag 10): open its group and click the event
    QTreeWidgetItem *leaf = nullptr;
    // The search stops at the first group holding an entry tagged 10 in the UserRole data of
    // column 0.
    for (int g = 0; g < tree->topLevelItemCount() && !leaf; ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->data(0, Qt::UserRole).toInt() == 10) {
                leaf = group->child(i);
                // The group is expanded so the entry gets a visible rectangle to click.
                group->setExpanded(true);
                break;
            }
        }
    }
    QVERIFY(leaf);
    // visualItemRect is in viewport coordinates, which is why the item is scrolled into view and
    // the click goes to the viewport.
    tree->scrollToItem(leaf);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(leaf).center());
    QCOMPARE(suite.currentEvent(), 10);

    // Row 4: "LED 3" and "blinken 1", typed into the lists as a person picks them
    auto *interfaceList = widget<QComboBox>(&suite, "cbIF4");
    auto *functionList = widget<QComboBox>(&suite, "cbFU4");
    QVERIFY(interfaceList->isVisible() && interfaceList->isEnabled());
    pick(interfaceList, "LED 3");
    QCOMPARE(interfaceList->currentText(), QStringLiteral("LED 3"));
    // The function list becomes usable only after an interface is chosen, so the test waits for
    // it.
    QTRY_VERIFY(functionList->isEnabled());
    pick(functionList, "blinken 1");
    QCOMPARE(functionList->currentText(), QStringLiteral("blinken 1"));

    // Saved with "speichern unter" (Ctrl+U)
    const QString path = work.filePath("edited.plim1");
    // The fake save dialog answers with this path.
    dialogs.saveAnswers.enqueue(path);
    // Ctrl+U is sent to the window.
    QTest::keyClick(&suite, Qt::Key_U, Qt::ControlModifier);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QByteArray expected = before;
    // 8193 + 20 × 10 + 2 × 4 = 8401. LED 3 and blinken 1 are both coded 12, as the "texts" row of
    // tst_actionarguments parses them. The saved file must therefore differ from the earlier image
    // in exactly these two bytes.
    const int offset = 8193 + 20 * 10 + 2 * 4;
    expected[offset] = char(12);
    expected[offset + 1] = char(12);
    QCOMPARE(saved.readAll(), expected);
}

void TestWindows::projectNamedAtStart_data()
{
    QTest::addColumn<QByteArray>("content");
    // A complete project image.
    QTest::newRow("project") << randomImage(31).toByteArray();
    // One byte short of 12288, the only length the checks below expect to load.
    QTest::newRow("short file") << QByteArray(12287, 'x');
    // An empty file, expected to be refused like the short one.
    QTest::newRow("empty file") << QByteArray();
}

// A project named on the command line (a double click on it) is loaded as "Projekt laden"
// loads the chosen file: the same image, caption and file to save to, or the same box.
void TestWindows::projectNamedAtStart()
{
    QFETCH(QByteArray, content);
    QTemporaryDir appData, programDir, work;
    const QString path = work.filePath("project.plim1");
    QVERIFY(writeBytes(path, content));

    // The state a load leaves behind, compared between the two ways of loading.
    struct Outcome
    {
        QByteArray image;
        QString title;
        bool fileKnown = false;
        QString fileName;
        QList<FakeDialogs::Box> boxes;
    };
    // Captures the editor's state together with every message box shown so far.
    const auto outcome = [](SuiteApp &app, const FakeDialogs &dialogs) {
        const TfSuite &suite = app.fSuite();
        return Outcome {suite.WorkImage.toByteArray(), suite.windowTitle(), suite.fileKnown(),
                        suite.fileName(), dialogs.boxes};
    };

    // The menu load runs in its own scope, so its app is destroyed before the second one starts.
    Outcome byMenu;
    {
        FakeDialogs dialogs;
        SuiteApp app(dialogs, {appData.path(), programDir.path(), {}});
        app.fSuite().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.fSuite()));
        // The fake open dialog answers with the absolute path.
        dialogs.openAnswers.enqueue(path);
        widget<QAction>(&app.fSuite(), "miLoad")->trigger();
        byMenu = outcome(app, dialogs);
    }

    // Named as a shell names it, relative to the folder the program starts in
    const QString startFolder = QDir::currentPath();
    // The working folder becomes the project's folder, so the bare file name resolves as a shell
    // would resolve it.
    QVERIFY(QDir::setCurrent(work.path()));
    // The earlier working folder is restored when the function returns, also after a failed check.
    const auto restore = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
    FakeDialogs dialogs;
    SuiteApp app(dialogs, {appData.path(), programDir.path(), {}});
    app.fSuite().show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.fSuite()));
    app.fSuite().openProject(QStringLiteral("project.plim1"));
    const Outcome atStart = outcome(app, dialogs);

    // Only a 12288-byte file loads. The caption and the save name then carry the absolute path,
    // although the file was named relative to the working folder.
    if (content.size() == 12288) {
        QCOMPARE(atStart.image, content);
        QCOMPARE(atStart.title, QStringLiteral("plimSuite - Konfigurationssoftware: ") + path);
        QVERIFY(atStart.fileKnown);
        QCOMPARE(atStart.fileName, path);
        QVERIFY(atStart.boxes.isEmpty());
    } else {
        // Otherwise there is exactly one error box and no file to save to.
        QCOMPARE(atStart.boxes.size(), 1);
        QCOMPARE(atStart.boxes[0].kind, Dialogs::MsgKind::Error);
        QVERIFY(!atStart.fileKnown);
    }
    // In every row, the load at start must match the menu load field by field, down to the text
    // and buttons of each box.
    QCOMPARE(atStart.image, byMenu.image);
    QCOMPARE(atStart.title, byMenu.title);
    QCOMPARE(atStart.fileKnown, byMenu.fileKnown);
    QCOMPARE(atStart.fileName, byMenu.fileName);
    QCOMPARE(atStart.boxes.size(), byMenu.boxes.size());
    for (int i = 0; i < atStart.boxes.size(); ++i) {
        QCOMPARE(atStart.boxes[i].kind, byMenu.boxes[i].kind);
        QCOMPARE(atStart.boxes[i].text, byMenu.boxes[i].text);
        QCOMPARE(atStart.boxes[i].buttons, byMenu.boxes[i].buttons);
    }
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
