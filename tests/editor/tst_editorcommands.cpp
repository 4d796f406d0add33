// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/controllerdiscovery.h"
#include "core/image/imagecodes.h"
#include "core/image/imagereport.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Collects, in ascending order, every id from 1 to 199 that IsValidInTaskID accepts. clickLeaf
// fails on an id that has no leaf, so the random edits draw their events only from this list.
QList<int> validEvents()
{
    QList<int> ids;
    for (int id = 1; id < 200; ++id) {
        if (IsValidInTaskID(quint8(id)))
            ids << id;
    }
    return ids;
}

// The main window with its editing area shown (not on the screen) and a work image of the
// test's choosing.
struct Editor
{
    // A fresh empty folder per Editor serves as the app's data folder, and programDir as its
    // program folder, so no template or setting left by another test or found on the machine
    // reaches the window.
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    // Declared last, so the app is destroyed before the folders and the dialogs object it was
    // constructed with.
    std::unique_ptr<SuiteApp> app;

    // The default image is value-initialized. Passing shown as false keeps the editing area, and
    // with it the edit menu, hidden for the tests that need the window without them.
    explicit Editor(const TplimSuite1Image &image = TplimSuite1Image {}, bool shown = true)
    {
        app = std::make_unique<SuiteApp>(
            dialogs, SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
        // The image is named "test", and the report tests look for it as "test –" in the PDF text.
        window().NewWorkImage(image, QStringLiteral("test"));
        if (shown)
            window().setEditorShown(true);
    }

    TfSuite &window() { return app->fSuite(); }
    // The work image serialized, so a test can compare it byte for byte before and after an edit.
    QByteArray bytes() { return window().WorkImage.toByteArray(); }
    QTreeWidget *tree() { return widget<QTreeWidget>(&window(), "tvFunctions"); }
    QComboBox *list(const QString &name)
    {
        return widget<QComboBox>(&window(), name.toLatin1().constData());
    }
    // Row n's interface list (cbIF) and function list (cbFU); the tests use rows 1 to 10.
    QComboBox *cbIF(int n) { return list(QStringLiteral("cbIF%1").arg(n)); }
    QComboBox *cbFU(int n) { return list(QStringLiteral("cbFU%1").arg(n)); }
    QAction *item(const char *name) { return widget<QAction>(&window(), name); }

    // Looks two levels deep, at the groups and then their children, and returns the first child
    // whose column-0 UserRole data equals tag. Groups themselves are never matched, and nullptr
    // comes back when no child has the tag.
    QTreeWidgetItem *leaf(int tag)
    {
        for (int g = 0; g < tree()->topLevelItemCount(); ++g) {
            QTreeWidgetItem *group = tree()->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i) {
                if (group->child(i)->data(0, Qt::UserRole).toInt() == tag)
                    return group->child(i);
            }
        }
        return nullptr;
    }

    // The window is not on the screen, so a click is delivered as the view reports one.
    void clickLeaf(int tag)
    {
        QTreeWidgetItem *item = leaf(tag);
        // On failure QVERIFY returns only from this helper; the test records the failure, but the
        // caller's next lines still run.
        QVERIFY(item);
        // Made current before the signal, so handlers that read the tree's current item see the
        // clicked leaf, as they would after a real click.
        tree()->setCurrentItem(item);
        emit tree()->itemClicked(item, 0);
    }

    // A choice in the list's popup: the selection changes, then the list reports the choice.
    static void chooseIndex(QComboBox *combo, int index)
    {
        // setCurrentIndex alone emits no activated signal, because Qt sends that only for a user's
        // choice, so the helper emits it itself once the selection has moved.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static void choose(QComboBox *combo, const QString &text)
    {
        // findText matches exactly and case-sensitively by default. A missing entry fails with the
        // text in the message instead of choosing index -1.
        const int index = combo->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        chooseIndex(combo, index);
    }

    // Runs the item while it is enabled; the number of times it ran.
    int triggerWhileEnabled(const char *name)
    {
        int count = 0;
        // The cap of 10000 ends the loop even if the item never becomes disabled. The returned
        // count is compared with the number of edits made.
        while (item(name)->isEnabled() && count < 10000) {
            item(name)->trigger();
            ++count;
        }
        return count;
    }
};

TplimAction actionOf(const QByteArray &image, int k, int n)
{
    // The pair's byte and the one after it fill TplimAction's fields in order, OutTaskID then
    // OutTaskCmd. Each is cast to quint8 because QByteArray yields char.
    const int offset = actionOffset(k, n);
    return {quint8(image[offset]), quint8(image[offset + 1])};
}

} // namespace

class TestEditorCommands : public QObject
{
    Q_OBJECT
private slots:
    void noEditMenuWithoutEditor();
    // QTest runs editMenu once for each row added here and fetches the row's values by column
    // name.
    void editMenu_data();
    void editMenu();
    void hidingEditorRemovesMenu();
    void undoRedoRandomEdits();
    void undoShowsChangedEvent();
    void newWorkImageClearsHistory();
    void copyPasteNeedAnEvent();
    void copyPasteActions();
    void pasteTextFromAMail();
    void pasteRejectsText_data();
    void pasteRejectsText();
    void searchFieldOnlyWithEditor();
    void searchFiltersTree();
    void compareNeedsAChosenController();
    void compareWithController();
    void compareFindsNoDifference();
    void saveReport();
    void saveReportOfFullImage();
};

void TestEditorCommands::noEditMenuWithoutEditor()
{
    Editor e(TplimSuite1Image {}, false);
    // findChild gives nullptr when no such object exists, which shows that neither the undo item
    // nor the edit menu is there before the editor is shown.
    QCOMPARE(e.window().findChild<QAction *>(QStringLiteral("miUndo")), nullptr);
    QCOMPARE(e.window().findChild<QMenu *>(QStringLiteral("miEdit")), nullptr);
}

// Each row gives an object name, the menu text and the full list of shortcuts. Compare and report
// have empty lists, so the comparison requires them to have no shortcut at all.
void TestEditorCommands::editMenu_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QKeySequence>>("shortcuts");
    QTest::newRow("undo") << "miUndo"
                          << "Rückgängig" << QList<QKeySequence> {QKeySequence("Ctrl+Z")};
    QTest::newRow("redo") << "miRedo"
                          << "Wiederherstellen"
                          << QList<QKeySequence> {QKeySequence("Ctrl+Y"),
                                                  QKeySequence("Ctrl+Shift+Z")};
    // Ctrl+C is "Beenden"
    QTest::newRow("copy") << "miCopyActions"
                          << "Aktionen kopieren"
                          << QList<QKeySequence> {QKeySequence("Ctrl+Shift+C")};
    QTest::newRow("compare") << "miCompare"
                             << "Mit Steuerung vergleichen" << QList<QKeySequence> {};
    QTest::newRow("report") << "miReport"
                            << "Bericht speichern…" << QList<QKeySequence> {};
    QTest::newRow("paste") << "miPasteActions"
                           << "Aktionen einfügen"
                           << QList<QKeySequence> {QKeySequence("Ctrl+Shift+V")};
}

void TestEditorCommands::editMenu()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QList<QKeySequence>, shortcuts);
    Editor e;
    auto *action = e.item(name.toLatin1().constData());
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcuts(), shortcuts);
    // The item is also in the window's own action list, which is what makes its shortcuts work
    // from the window; hidingEditorRemovesMenu checks that this is undone.
    QVERIFY(e.window().actions().contains(action));
    QVERIFY(widget<QMenu>(&e.window(), "miEdit")->actions().contains(action));

    QStringList barTexts;
    for (QAction *item : e.window().menuBar()->actions())
        barTexts << item->text();
    // The edit menu sits between the file menu and the transfer item; without the editor the bar
    // holds only the other three entries.
    QCOMPARE(barTexts, QStringList({"&Datei", "&Bearbeiten", "Übertragen", "Hilfe"}));
}

void TestEditorCommands::hidingEditorRemovesMenu()
{
    Editor e;
    // Taken while the editor is shown. Afterwards only this pointer's value is compared, and it is
    // never dereferenced.
    QAction *undo = e.item("miUndo");
    e.window().setEditorShown(false);
    QStringList barTexts;
    for (QAction *item : e.window().menuBar()->actions())
        barTexts << item->text();
    QCOMPARE(barTexts, QStringList({"&Datei", "Übertragen", "Hilfe"}));
    // Its shortcuts are gone with it
    QVERIFY(!e.window().actions().contains(undo));
}

void TestEditorCommands::undoRedoRandomEdits()
{
    // A random image holds invalid pairs too; undo gives them back as they were.
    Editor e(randomImage(25));
    // Snapshot taken before any edit: undo must lead back to exactly these bytes.
    const QByteArray start = e.bytes();
    QVERIFY(!e.item("miUndo")->isEnabled());
    QVERIFY(!e.item("miRedo")->isEnabled());

    // A fixed seed makes the 120 steps the same on every run.
    QRandomGenerator random(2025);
    const QList<int> events = validEvents();
    int changes = 0;
    for (int step = 0; step < 120; ++step) {
        // Every sixth step, starting with step 0, shows another event, so the edits are spread
        // over several events and undo has to move between them.
        if (step % 6 == 0)
            e.clickLeaf(events[random.bounded(int(events.size()))]);
        // bounded(1, 11) excludes its upper bound, giving a row from 1 to 10.
        const int n = random.bounded(1, 11);
        const QByteArray before = e.bytes();
        QComboBox *functions = e.cbFU(n);
        // The function list is used only while enabled, and then on about half the steps;
        // otherwise a random interface is chosen.
        if (functions->isEnabled() && random.bounded(2) == 0)
            Editor::chooseIndex(functions, random.bounded(functions->count()));
        else
            Editor::chooseIndex(e.cbIF(n), random.bounded(e.cbIF(n)->count()));
        // Only a choice that changed the bytes counts. Choosing an entry already shown, or an
        // interface alone, may change nothing, and such a choice must add no undo step, because
        // the undo count is compared with this number.
        if (e.bytes() != before)
            ++changes;
    }
    const QByteArray end = e.bytes();
    // Guards that the random run made enough edits to test the history at all.
    QVERIFY(changes > 40);
    QVERIFY(end != start);

    // Each byte change is one undo step. Undoing as many times as there were changes disables the
    // item and restores the start bytes, and redoing as often brings back the end.
    QCOMPARE(e.triggerWhileEnabled("miUndo"), changes);
    QCOMPARE(e.bytes(), start);
    QCOMPARE(e.triggerWhileEnabled("miRedo"), changes);
    QCOMPARE(e.bytes(), end);
}

void TestEditorCommands::undoShowsChangedEvent()
{
    Editor e;
    e.clickLeaf(10);
    // "LED 3" alone leaves the action (0, 0): only the command makes a step
    Editor::choose(e.cbIF(4), QStringLiteral("LED 3"));
    // This step writes (12, 12). Switching to LED 4 then makes a second step that changes only the
    // first byte, to 13, and keeps command 12.
    Editor::choose(e.cbFU(4), QStringLiteral("blinken 1"));
    Editor::choose(e.cbIF(4), QStringLiteral("LED 4"));
    QCOMPARE(actionOf(e.bytes(), 10, 4).OutTaskID, quint8(13));
    QCOMPARE(actionOf(e.bytes(), 10, 4).OutTaskCmd, quint8(12));

    // Another event is shown; undo brings back event 10 with row 4 as it was before the step
    e.clickLeaf(180);
    // The first undo shows event 10 again although event 180 is current, and it restores (12, 12)
    // with both lists showing that pair.
    e.item("miUndo")->trigger();
    QCOMPARE(e.window().currentEvent(), 10);
    QCOMPARE(e.tree()->currentItem(), e.leaf(10));
    QCOMPARE(e.cbIF(4)->currentText(), QStringLiteral("LED 3"));
    QCOMPARE(e.cbFU(4)->currentText(), QStringLiteral("blinken 1"));
    QCOMPARE(actionOf(e.bytes(), 10, 4).OutTaskID, quint8(12));

    // The second undo returns row 4 to (0, 0): the interface shows "nicht belegt", the function
    // list is disabled and no step is left to undo.
    e.item("miUndo")->trigger();
    QCOMPARE(e.cbIF(4)->currentText(), QStringLiteral("nicht belegt"));
    QVERIFY(!e.cbFU(4)->isEnabled());
    QCOMPARE(actionOf(e.bytes(), 10, 4).OutTaskID, quint8(0));
    QVERIFY(!e.item("miUndo")->isEnabled());

    e.clickLeaf(11);
    // Both redos move back to event 10 from event 11 and end at (13, 12), after which redo is
    // disabled.
    e.item("miRedo")->trigger();
    e.item("miRedo")->trigger();
    QCOMPARE(e.window().currentEvent(), 10);
    QCOMPARE(e.cbIF(4)->currentText(), QStringLiteral("LED 4"));
    QCOMPARE(e.cbFU(4)->currentText(), QStringLiteral("blinken 1"));
    QCOMPARE(actionOf(e.bytes(), 10, 4).OutTaskID, quint8(13));
    QVERIFY(!e.item("miRedo")->isEnabled());
}

void TestEditorCommands::newWorkImageClearsHistory()
{
    Editor e;
    e.clickLeaf(10);
    Editor::choose(e.cbIF(1), QStringLiteral("Relais 1"));
    Editor::choose(e.cbFU(1), QStringLiteral("an"));
    // A step exists before the new image is set, so the disabled items afterwards show that the
    // history was cleared.
    QVERIFY(e.item("miUndo")->isEnabled());

    const TplimSuite1Image other = randomImage(3);
    e.window().NewWorkImage(other, QStringLiteral("neu"));
    QVERIFY(!e.item("miUndo")->isEnabled());
    QVERIFY(!e.item("miRedo")->isEnabled());
    QVERIFY(e.window().WorkImage == other);
}

void TestEditorCommands::copyPasteNeedAnEvent()
{
    Editor e(randomImage(4));
    // With no current event both items are disabled. Clicking event 60 enables paste as well,
    // without the test putting anything on the clipboard.
    QVERIFY(!e.item("miCopyActions")->isEnabled());
    QVERIFY(!e.item("miPasteActions")->isEnabled());
    e.clickLeaf(60);
    QVERIFY(e.item("miCopyActions")->isEnabled());
    QVERIFY(e.item("miPasteActions")->isEnabled());
}

void TestEditorCommands::copyPasteActions()
{
    Editor e(randomImage(7));
    e.clickLeaf(10);
    // All ten rows are cleared first, so event 10 holds only rows 1 and 3, whatever randomImage(7)
    // put there.
    for (int n = 1; n <= 10; ++n)
        Editor::choose(e.cbIF(n), QStringLiteral("nicht belegt"));
    Editor::choose(e.cbIF(1), QStringLiteral("LED 3"));
    Editor::choose(e.cbFU(1), QStringLiteral("blinken 1"));
    Editor::choose(e.cbIF(3), QStringLiteral("Relais 1"));
    Editor::choose(e.cbFU(3), QStringLiteral("an"));

    e.item("miCopyActions")->trigger();
    // The copied text equals what ImageReport::eventActionsText gives for event 10.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             ImageReport::eventActionsText(e.window().WorkImage, 10));

    e.clickLeaf(180);
    const QByteArray before = e.bytes();
    e.item("miPasteActions")->trigger();
    // Handler 180 holds handler 10's twenty bytes, nothing else changed
    QByteArray expected = before;
    // An event's ten actions take twenty consecutive bytes from actionOffset(k, 1), two per
    // action. Replacing them keeps the array's size, and every other byte must still match the
    // snapshot.
    expected.replace(actionOffset(180, 1), 20, before.mid(actionOffset(10, 1), 20));
    QCOMPARE(e.bytes(), expected);
    QCOMPARE(e.window().currentEvent(), 180);
    QCOMPARE(e.cbIF(1)->currentText(), QStringLiteral("LED 3"));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("blinken 1"));
    QCOMPARE(e.cbFU(3)->currentText(), QStringLiteral("an"));
    QCOMPARE(e.cbIF(2)->currentText(), QStringLiteral("nicht belegt"));
    // A successful paste shows no message box.
    QVERIFY(e.dialogs.boxes.isEmpty());

    // One step
    e.item("miUndo")->trigger();
    // A single undo restores all twenty bytes, so the paste was recorded as one step and not one
    // per row.
    QCOMPARE(e.bytes(), before);
    e.item("miRedo")->trigger();
    QCOMPARE(e.bytes(), expected);
}

void TestEditorCommands::pasteTextFromAMail()
{
    Editor e;
    e.clickLeaf(95);
    // The text is shaped as a mail program might pass it on: CRLF line endings, indented lines,
    // header lines without "Aktion n:", and trailing empty lines.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Zähler 1\r\n  Zähler auf  3 (92)\r\n    Aktion 2: Com 2 | Lautstärke 2\r\n"
                       "    Aktion 10: Macro | Macro 10 Trigger\r\n\r\n"));
    e.item("miPasteActions")->trigger();
    QVERIFY(e.dialogs.boxes.isEmpty());
    // Only the two "Aktion" lines are checked: row 2 gets (21, 56) and row 10 gets (40, 69).
    QCOMPARE(actionOf(e.bytes(), 95, 2).OutTaskID, quint8(21));
    QCOMPARE(actionOf(e.bytes(), 95, 2).OutTaskCmd, quint8(56));
    QCOMPARE(actionOf(e.bytes(), 95, 10).OutTaskID, quint8(40));
    QCOMPARE(actionOf(e.bytes(), 95, 10).OutTaskCmd, quint8(69));
    QCOMPARE(e.cbFU(10)->currentText(), QStringLiteral("Macro 10 Trigger"));
}

void TestEditorCommands::pasteRejectsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    // Reasons are matched with contains, so the short "keine Zeile" of the next row also matches a
    // longer message. An empty QString puts empty text on the clipboard.
    QTest::newRow("empty clipboard") << QString() << "keine Zeile „Aktion n: …“";
    QTest::newRow("a sentence") << "Bitte LED 3 an"
                                << "keine Zeile";
    // Row 1 is a pair the editor can write, so this text fails because of row 2 alone.
    QTest::newRow("a pair the editor cannot write")
        << "Aktion 1: LED 3 | blinken 1\nAktion 2: Relais 1 | blinken 1"
        << "Aktion 2: Relais 1 hat keine Funktion „blinken 1“";
}

void TestEditorCommands::pasteRejectsText()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Editor e(randomImage(9));
    e.clickLeaf(11);
    const QByteArray before = e.bytes();
    QGuiApplication::clipboard()->setText(text);
    e.item("miPasteActions")->trigger();
    // A rejected paste writes nothing, not even row 1 of a partly valid text, and it adds no undo
    // step.
    QCOMPARE(e.bytes(), before);
    QVERIFY(!e.item("miUndo")->isEnabled());
    // Exactly one warning must appear, starting with the shared sentence and containing this row's
    // reason; its text is printed on failure.
    QCOMPARE(e.dialogs.boxes.size(), 1);
    QCOMPARE(e.dialogs.boxes[0].kind, Dialogs::MsgKind::Warning);
    QVERIFY2(e.dialogs.boxes[0].text.startsWith(
                 QStringLiteral("Die Zwischenablage enthält keine Liste von Aktionen")),
             qPrintable(e.dialogs.boxes[0].text));
    QVERIFY2(e.dialogs.boxes[0].text.contains(reason), qPrintable(e.dialogs.boxes[0].text));
}

namespace {

// The tags of the leaves the tree shows, and the texts of its open groups
QList<int> shownLeaves(QTreeWidget *tree)
{
    QList<int> tags;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            // A leaf counts only when neither it nor its group is hidden, and leaves are listed in
            // tree order.
            if (!group->isHidden() && !group->child(i)->isHidden())
                tags << group->child(i)->data(0, Qt::UserRole).toInt();
        }
    }
    return tags;
}

QStringList openGroups(QTreeWidget *tree)
{
    QStringList texts;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        // A group counts only when it is both visible and expanded.
        if (!tree->topLevelItem(g)->isHidden() && tree->topLevelItem(g)->isExpanded())
            texts << tree->topLevelItem(g)->text(0);
    }
    return texts;
}

} // namespace

void TestEditorCommands::searchFieldOnlyWithEditor()
{
    Editor e(TplimSuite1Image {}, false);
    // While the editor is hidden, the search field is hidden too.
    QVERIFY(widget<QLineEdit>(&e.window(), "edSearch")->isHidden());
    e.window().setEditorShown(true);
    // The field is looked up again after the editor is shown.
    auto *search = widget<QLineEdit>(&e.window(), "edSearch");
    QVERIFY(!search->isHidden());
    // On the heading's line: beside "Funktionen", above the tree
    const QRect heading = widget<QLabel>(&e.window(), "Label2")->geometry();
    const QRect tree = e.tree()->geometry();
    // The field must not overlap the heading label, must lie wholly above the tree, must not reach
    // past the tree's right edge and must be at least 80 pixels wide.
    QVERIFY(!search->geometry().intersects(heading));
    QVERIFY(search->geometry().bottom() < tree.top());
    QVERIFY(search->geometry().right() <= tree.right());
    QVERIFY(search->width() >= 80);
}

void TestEditorCommands::searchFiltersTree()
{
    // Only two pairs hold LED 3: event 10's row 1 and event 36's row 4. Every other action is (0,
    // 0).
    TplimSuite1Image image {};
    image.action(10, 1) = {12, 12}; // LED 3 | blinken 1
    image.action(36, 4) = {12, 10}; // LED 3 | an
    Editor e(image);
    auto *search = widget<QLineEdit>(&e.window(), "edSearch");
    QList<int> all = shownLeaves(e.tree());
    // With no filter the tree shows 87 leaves, the same count EventSearch's test finds for an
    // empty query.
    QCOMPARE(all.size(), 87);

    search->setFocus();
    // keyClicks sends one key event per character, so the tree is filtered as the user types.
    QTest::keyClicks(search, QStringLiteral("LED 3"));
    QCOMPARE(shownLeaves(e.tree()), QList<int>({10, 36}));
    // Only the groups holding a found leaf are expanded: "Taste 1" for event 10 and "Taste 6" for
    // event 36.
    QCOMPARE(openGroups(e.tree()), QStringList({"Taste 1", "Taste 6"}));

    // A leaf found is clicked as any other
    e.clickLeaf(36);
    QCOMPARE(e.cbIF(4)->currentText(), QStringLiteral("LED 3"));

    // Typed on: the tree follows each keystroke
    QTest::keyClicks(search, QStringLiteral(" | an"));
    // Adding " | an" narrows the result to event 36, because event 10's LED 3 pair has the command
    // "blinken 1".
    QCOMPARE(shownLeaves(e.tree()), QList<int>({36}));
    search->clear();
    // Clearing shows all leaves again and collapses every group, while the event clicked during
    // the search stays current.
    QCOMPARE(shownLeaves(e.tree()), all);
    QVERIFY(openGroups(e.tree()).isEmpty());
    QCOMPARE(e.window().currentEvent(), 36);

    QTest::keyClicks(search, QStringLiteral("steuerung"));
    // The lower-case "steuerung" finds 100 and 101, so matching ignores case.
    QCOMPARE(shownLeaves(e.tree()), QList<int>({100, 101}));
    // Ctrl+A then Backspace empties the field by keys, with the same result as clear().
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(shownLeaves(e.tree()), all);
}

namespace {

// A controller answers discovery from loopback and is listed; then it is chosen in the list.
void listAndChooseController(Editor &e)
{
    // findChild without a name returns the window's first ControllerDiscovery descendant.
    auto *discovery = e.window().findChild<ControllerDiscovery *>();
    QVERIFY(discovery);
    // The signal is emitted directly, so no network traffic is needed; the list shows the answer
    // as coming from 127.0.0.1.
    emit discovery->datagramReceived(QByteArrayLiteral("plimControl 1\r\nV1.2 Testaufbau\r\n"),
                                     QHostAddress(QHostAddress::LocalHost));
    auto *list = widget<QTreeWidget>(&e.window(), "tvDiscover");
    // One answer yields one top-level entry.
    QCOMPARE(list->topLevelItemCount(), 1);
    // One of the controller's lines chosen counts as the controller
    list->setCurrentItem(list->topLevelItem(0)->child(1));
}

} // namespace

void TestEditorCommands::compareNeedsAChosenController()
{
    Editor e;
    // With no controller chosen, compare shows one information box and creates no compare dialog.
    e.item("miCompare")->trigger();
    QCOMPARE(e.dialogs.boxes.size(), 1);
    QCOMPARE(e.dialogs.boxes[0].kind, Dialogs::MsgKind::Information);
    QVERIFY(e.dialogs.boxes[0].text.contains(QStringLiteral("Steuerung aus")));
    QCOMPARE(e.window().findChild<QDialog *>(QStringLiteral("fCompare")), nullptr);
}

void TestEditorCommands::compareWithController()
{
    FakeController controller;
    QVERIFY(controller.listen());
    // The controller holds consistentImage(31) with three pairs changed. The work image differs
    // from it in exactly those three pairs and in CmdStack[0].
    controller.image = consistentImage(31);
    controller.image.action(10, 2) = {0, 0};
    controller.image.action(10, 5) = {20, 20};
    controller.image.action(180, 1) = {0, 0};
    TplimSuite1Image work = controller.image;
    work.action(10, 2) = {12, 12};
    work.action(10, 5) = {0, 0};
    // Event 10 differs in rows 2 and 5 and event 180 in row 1, so two events are expected in the
    // list.
    work.action(180, 1) = {50, 70};
    // Bytes outside the actions are not the editor's business
    work.CmdStack[0] = quint8(work.CmdStack[0] + 1);

    Editor e(work);
    // The port is set before comparing, so the editor's requests reach the fake controller
    // listening on it.
    e.window().setControllerPort(controller.port());
    listAndChooseController(e);
    e.item("miCompare")->trigger();
    // On failure the texts of all boxes are printed, joined with '|'.
    QVERIFY2(e.dialogs.boxes.isEmpty(), qPrintable(e.dialogs.boxTexts().join(u'|')));
    // The compare item stays enabled once the comparison has finished.
    QVERIFY(e.item("miCompare")->isEnabled());

    // The work image stays as it was; the controller was only read
    QVERIFY(e.window().WorkImage == work);
    // The fake counts requests by kind: no Snd request and exactly 96 Req requests.
    QCOMPARE(controller.count(FakeController::Request::Snd), 0);
    QCOMPARE(controller.count(FakeController::Request::Req), 96);

    auto *compare = widget<QDialog>(&e.window(), "fCompare");
    QVERIFY(compare->isVisible());
    auto *differences = widget<QTreeWidget>(compare, "tvDifferences");
    // One entry for each event that differs.
    QCOMPARE(differences->topLevelItemCount(), 2);
    QTreeWidgetItem *first = differences->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("Taste 1 / drücken (10)"));
    QTreeWidgetItem *fifth = nullptr;
    // Row 5 is found by its text among event 10's children, which also include row 2.
    for (int i = 0; i < first->childCount(); ++i) {
        if (first->child(i)->text(0) == QStringLiteral("Aktion 5"))
            fifth = first->child(i);
    }
    QVERIFY(fifth);
    // Column 1 holds the work image's side, here (0, 0) shown as "nicht belegt", and column 2
    // holds the controller's side, here (20, 20).
    QCOMPARE(fifth->text(1), QStringLiteral("nicht belegt"));
    QCOMPARE(fifth->text(2), QStringLiteral("Com 1 | Befehl 1"));
    QTreeWidgetItem *last = differences->topLevelItem(differences->topLevelItemCount() - 1);
    QCOMPARE(last->text(0), QStringLiteral("plimnet / Trigger 1 (180)"));
    // The work side of event 180's row 1 is (50, 70), shown as "Relais 1 | an".
    QCOMPARE(last->child(0)->text(1), QStringLiteral("Relais 1 | an"));

    // Choosing an entry shows its event in the editor
    differences->setCurrentItem(last->child(0));
    QCOMPARE(e.window().currentEvent(), 180);
    QCOMPARE(e.tree()->currentItem(), e.leaf(180));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("an"));
    // Choosing an event's own entry, not one of its rows, also shows that event, and neither
    // choice changes the work image.
    differences->setCurrentItem(first);
    QCOMPARE(e.window().currentEvent(), 10);
    QVERIFY(e.window().WorkImage == work);
}

void TestEditorCommands::compareFindsNoDifference()
{
    FakeController controller;
    QVERIFY(controller.listen());
    controller.image = consistentImage(32);
    Editor e(controller.image);
    e.window().setControllerPort(controller.port());
    listAndChooseController(e);
    // The images are equal, so the dialog lists no entry and its label names the address the
    // discovery answer came from.
    e.item("miCompare")->trigger();
    auto *compare = widget<QDialog>(&e.window(), "fCompare");
    QCOMPARE(widget<QTreeWidget>(compare, "tvDifferences")->topLevelItemCount(), 0);
    QCOMPARE(widget<QLabel>(compare, "lblCompare")->text(),
             QStringLiteral("Die Aktionen stimmen mit der Steuerung 127.0.0.1 überein."));
}

namespace {

// The page count a PDF's page tree states
int pdfPageCount(const QByteArray &pdf)
{
    // [^>]* keeps the match inside the first "/Type /Pages" dictionary up to its "/Count". Latin-1
    // maps each byte to one character, so binary stream data cannot break the conversion.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("/Type /Pages\\b[^>]*/Count (\\d+)"))
              .match(QString::fromLatin1(pdf));
    // Gives -1 when no such text is in the raw bytes, which fails every page check that uses it.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The PDF's text as poppler's pdftotext reads it; empty when pdftotext is not installed
// (poppler-utils)
QString pdfText(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The result is empty only when the tool is missing, which is the case the callers skip.
    if (tool.isEmpty())
        return QString();
    QProcess process;
    // -layout keeps each line of a page's columns together, and "-" sends the text to standard
    // output.
    process.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A failed run, or one longer than 30 seconds, gives a non-empty text, so the test does not
    // skip but fails on the missing content.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed");
    // Ligatures ("ﬁ") as the letters they join
    return QString::fromUtf8(process.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC);
}

} // namespace

void TestEditorCommands::saveReport()
{
    TplimSuite1Image image {};
    // All three identifier bytes are set to 7, and the report is expected to show that value as a
    // consistent mark.
    image.Identifier1[2] = image.Identifier2[2] = image.Identifier3[2] = 7;
    image.action(10, 1) = {12, 12};
    image.action(10, 4) = {50, 70};
    image.action(190, 2) = {21, 56};
    Editor e(image);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bericht.pdf"));
    // The fake save dialog answers with this path.
    e.dialogs.saveAnswers.enqueue(path);
    e.item("miReport")->trigger();
    QVERIFY2(e.dialogs.boxes.isEmpty(), qPrintable(e.dialogs.boxTexts().join(u'|')));
    QCOMPARE(e.dialogs.saveRequests.size(), 1);
    QCOMPARE(e.dialogs.saveRequests[0].filter, QStringLiteral("PDF-Dokument|*.pdf"));
    QCOMPARE(e.dialogs.saveRequests[0].defaultExtension, QStringLiteral("pdf"));
    // Showing nothing and saving a report leave the work image as it was
    QVERIFY(e.window().WorkImage == image);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // A PDF file begins with "%PDF-".
    QVERIFY(pdf.startsWith("%PDF-"));
    // The three pairs fit on one page.
    QCOMPARE(pdfPageCount(pdf), 1);

    const QString text = pdfText(path);
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed: the PDF's text is not checked");
    // simplified() collapses runs of blanks and line breaks, so the checks do not depend on the
    // layout's spacing. A pair therefore appears as "LED 3 blinken 1", with only blanks between
    // its columns.
    const QString simplified = text.simplified();
    for (const char *expected :
         {"test –", "Konfigurationsbericht", "Konsistenzmarke stimmig (7)", "Taste 1",
          "drücken (ID 10)", "Aktion 1 LED 3 blinken 1", "Aktion 4 Relais 1 an", "Macros",
          "Trigger 1 (ID 190)", "Aktion 2 Com 2 Lautstärke 2", "Seite 1 von 1"}) {
        QVERIFY2(simplified.contains(QString::fromUtf8(expected)), expected);
    }
}

void TestEditorCommands::saveReportOfFullImage()
{
    // Every event with all ten actions assigned: several pages, each with the header
    TplimSuite1Image image {};
    for (int id = 0; id < 200; ++id) {
        // The validity test sits in the inner loop's condition, so an id that IsValidInTaskID
        // rejects gets no action.
        for (int n = 1; n <= 10 && IsValidInTaskID(quint8(id)); ++n)
            image.action(quint8(id), n) = {quint8(9 + n % 8 + 1), 12};
    }
    Editor e(image);
    QTemporaryDir folder;
    // The answered name has no ".pdf", and the file is then opened at exactly that path.
    const QString path = folder.filePath(QStringLiteral("voll"));
    e.dialogs.saveAnswers.enqueue(path);
    e.item("miReport")->trigger();
    QVERIFY2(e.dialogs.boxes.isEmpty(), qPrintable(e.dialogs.boxTexts().join(u'|')));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int pages = pdfPageCount(file.readAll());
    // The page count is printed on failure.
    QVERIFY2(pages > 5, qPrintable(QString::number(pages)));

    const QString text = pdfText(path);
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed: the PDF's text is not checked");
    // Each page carries the header with the image name and its "von N" page number once, so both
    // counts equal the page count.
    QCOMPARE(text.count(QStringLiteral("test –")), pages);
    QCOMPARE(text.count(QStringLiteral("von %1").arg(pages)), pages);
    // One "Aktion 10 " appears per valid event, since every valid event now has all ten actions.
    QCOMPARE(text.count(QStringLiteral("Aktion 10 ")), 87);
}

QTEST_MAIN(TestEditorCommands)
#include "tst_editorcommands.moc"
