// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagecodes.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Offset of the interface byte of action n (1..10) of event k; the command byte follows.
int offsetOf(int k, int n)
{
    // Event k's ten two-byte actions start at 8193 + 20k + 2, so events sit back to back: for k =
    // 10, n = 1 this is 8395; for k = 199, n = 10 it is 12193, with the command byte at 12194.
    return 8193 + 20 * k + 2 * n;
}

// One stored action: id is the interface byte and cmd the command byte, both read as 0..255.
struct Pair
{
    int id;
    int cmd;
    bool operator==(const Pair &o) const { return id == o.id && cmd == o.cmd; }
};

// Found by QCOMPARE through argument lookup so a failed comparison of two Pair values prints as
// "(id, cmd)"; QTest frees the returned string.
char *toString(const Pair &p)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.id).arg(p.cmd));
}

// The main window with a work image of the test's choosing.
struct Editor
{
    // Both directories are declared before app, so they outlive it: members are destroyed in
    // reverse order.
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    std::unique_ptr<SuiteApp> app;

    // The defaulted image is an empty TplimSuite1Image; the given image becomes the window's work
    // image under the name "test".
    explicit Editor(const TplimSuite1Image &image = TplimSuite1Image {})
    {
        app = std::make_unique<SuiteApp>(
            dialogs, SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
        window().NewWorkImage(image, QStringLiteral("test"));
    }

    TfSuite &window() { return app->fSuite(); }
    // The whole work image as bytes; every test compares against this rather than single fields.
    QByteArray bytes() { return window().WorkImage.toByteArray(); }
    QTreeWidget *tree() { return widget<QTreeWidget>(&window(), "tvFunctions"); }
    QGroupBox *box() { return widget<QGroupBox>(&window(), "gbActions"); }
    QComboBox *list(const QString &name)
    {
        return widget<QComboBox>(&window(), name.toLatin1().constData());
    }
    QComboBox *cbIF(int n) { return list(QStringLiteral("cbIF%1").arg(n)); }
    QComboBox *cbFU(int n) { return list(QStringLiteral("cbFU%1").arg(n)); }

    // Reads both bytes of action n of event k from a fresh serialisation; the quint8 casts keep
    // bytes above 127 from turning negative.
    Pair action(int k, int n)
    {
        const QByteArray b = bytes();
        return {quint8(b[offsetOf(k, n)]), quint8(b[offsetOf(k, n) + 1])};
    }

    // Only second-level items are searched, matching on the tag in Qt::UserRole; groups hold no
    // tag, and nullptr means no leaf has it.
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

    // The tree is never shown, so a click is delivered as the view reports one.
    void click(QTreeWidgetItem *item) { emit tree()->itemClicked(item, 0); }
    // Returns false when the tag is missing, so QVERIFY around it fails instead of clicking a null
    // item.
    bool clickLeaf(int tag)
    {
        QTreeWidgetItem *item = leaf(tag);
        if (!item)
            return false;
        click(item);
        return true;
    }

    // Selects the entry with this text, as a person picking it from the list would.
    bool choose(QComboBox *combo, const QString &text)
    {
        // A null combo is handled like a missing entry and yields false with a warning.
        const int index = combo ? combo->findText(text) : -1;
        if (index < 0) {
            qWarning() << "no entry" << text;
            return false;
        }
        // A choice in the list's popup: the selection changes, then the list reports the choice
        // (also when the entry was shown already)
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        return true;
    }

    QStringList entries(QComboBox *combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
};

// The image as it must be after a change of action n of event k and nothing else
QByteArray withAction(QByteArray image, int k, int n, int id, int cmd)
{
    // The image is taken by value, so the caller's copy stays as it was; only the two bytes of
    // that action are set.
    image[offsetOf(k, n)] = char(id);
    image[offsetOf(k, n) + 1] = char(cmd);
    return image;
}

// Starts from a random image and clears all ten actions of event k to (0, 0), so every row of that
// event begins unassigned.
TplimSuite1Image imageWithZeroHandler(quint32 seed, int k)
{
    TplimSuite1Image image = randomImage(seed);
    for (int n = 1; n <= 10; ++n)
        image.action(quint8(k), n) = {0, 0};
    return image;
}

// The expected interface list of every row, in order; index 0 "nicht belegt" stands for interface
// byte 0.
const QStringList interfaceTexts = {"nicht belegt",
                                    "LED 1",
                                    "LED 2",
                                    "LED 3",
                                    "LED 4",
                                    "LED 5",
                                    "LED 6",
                                    "LED 7",
                                    "LED 8",
                                    "Com 1",
                                    "Com 2",
                                    "Com 3",
                                    "Com 4",
                                    "TCP 1",
                                    "TCP 2",
                                    "TCP 3",
                                    "TCP 4",
                                    "Macro",
                                    "plimnet",
                                    "Relais 1",
                                    "Relais 2",
                                    "Warten 1",
                                    "Warten 2",
                                    "Warten 3",
                                    "Warten 4",
                                    "Warten 5",
                                    "Zähler 1",
                                    "Zähler 2",
                                    "Lautstärke-Steuerung 1",
                                    "Lautstärke-Steuerung 2"};

} // namespace

class TestActionEditor : public QObject
{
    Q_OBJECT
private slots:
    void treeShape();
    void treeTexts();
    void rowsBeforeFirstClick();
    void rowLayout();
    void leafClick();
    void groupClickChangesNothing();
    void ledRelayExample();
    void notAssignedAndNoCommand();
    void lastCommands_data();
    void lastCommands();
    void functionListSizes_data();
    void functionListSizes();
    void comLedComYieldsComCodes();
    void changeWritesOnlyItsTwoBytes_data();
    void changeWritesOnlyItsTwoBytes();
    void showingValidPairs();
    void showingInvalidPairsKeepsImage();
    void showingEveryEventKeepsImage();
    void editingInvalidRow();
    void choosingShownNotAssigned();
    void newImageKeepsCurrentEvent();
};

// Checks fifteen groups with these child counts (8 × 5 + 10 + 3 × 5 + 2 + 10 + 10 = 87 leaves),
// none expanded and none tagged, and leaves whose tags are exactly the valid event ids in
// ascending order.
void TestActionEditor::treeShape()
{
    Editor e;
    QTreeWidget *tree = e.tree();
    QVERIFY(tree);
    QVERIFY(!tree->isVisible());
    QCOMPARE(tree->topLevelItemCount(), 15);

    const QStringList groups = {"Taste 1",
                                "Taste 2",
                                "Taste 3",
                                "Taste 4",
                                "Taste 5",
                                "Taste 6",
                                "Taste 7",
                                "Taste 8",
                                "Com 1",
                                "Warten",
                                "Zähler 1",
                                "Zähler 2",
                                "Lautstärke-Steuerung",
                                "plimnet",
                                "Macros"};
    const QList<int> counts = {5, 5, 5, 5, 5, 5, 5, 5, 10, 5, 5, 5, 2, 10, 10};
    QList<int> tags;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        QCOMPARE(group->text(0), groups[g]);
        QCOMPARE(group->childCount(), counts[g]);
        QVERIFY(!group->isExpanded());
        QVERIFY(!group->data(0, Qt::UserRole).isValid());
        for (int i = 0; i < group->childCount(); ++i) {
            QCOMPARE(group->child(i)->childCount(), 0);
            tags << group->child(i)->data(0, Qt::UserRole).toInt();
        }
    }
    // Every valid event once, in ascending order
    QList<int> valid;
    // Collects every byte value accepted by IsValidInTaskID, to compare against the leaf tags read
    // from the tree.
    for (int id = 0; id < 256; ++id) {
        if (IsValidInTaskID(quint8(id)))
            valid << id;
    }
    QCOMPARE(tags.size(), 87);
    QCOMPARE(tags, valid);
}

// Spot checks of leaf texts and tags: the first key runs from 10 to 14, the eighth from 45 to 49,
// the second counter from 95 to 99, volume control 100 and 101, and the macros 190 to 199.
void TestActionEditor::treeTexts()
{
    Editor e;
    QTreeWidget *tree = e.tree();
    const auto childTexts = [](QTreeWidgetItem *group) {
        QStringList texts;
        for (int i = 0; i < group->childCount(); ++i)
            texts << group->child(i)->text(0);
        return texts;
    };
    const auto childTags = [](QTreeWidgetItem *group) {
        QList<int> tags;
        for (int i = 0; i < group->childCount(); ++i)
            tags << group->child(i)->data(0, Qt::UserRole).toInt();
        return tags;
    };

    QTreeWidgetItem *key1 = tree->topLevelItem(0);
    QCOMPARE(childTexts(key1),
             QStringList({"drücken", "loslassen", "halten", "1. Druck", "2. Druck"}));
    QCOMPARE(childTags(key1), QList<int>({10, 11, 12, 13, 14}));
    QCOMPARE(childTags(tree->topLevelItem(7)), QList<int>({45, 46, 47, 48, 49}));

    QTreeWidgetItem *counter2 = tree->topLevelItem(11);
    QCOMPARE(counter2->text(0), QStringLiteral("Zähler 2"));
    // The double space in "Zähler auf  1" is part of the expected text.
    QCOMPARE(childTexts(counter2),
             QStringList({"Zähler auf  1", "Zähler auf  2", "Zähler auf  3", "Zähler auf  4",
                          "Zähler auf  5"}));
    QCOMPARE(childTags(counter2), QList<int>({95, 96, 97, 98, 99}));

    QCOMPARE(childTexts(tree->topLevelItem(8)).first(), QStringLiteral("Befehl 1"));
    QCOMPARE(childTexts(tree->topLevelItem(8)).last(), QStringLiteral("Befehl 10"));
    QCOMPARE(childTexts(tree->topLevelItem(12)), QStringList({"Trigger 1", "Trigger 2"}));
    QCOMPARE(childTags(tree->topLevelItem(12)), QList<int>({100, 101}));

    QTreeWidgetItem *macros = tree->topLevelItem(14);
    QStringList triggers;
    QList<int> macroTags;
    for (int i = 1; i <= 10; ++i) {
        triggers << QStringLiteral("Trigger %1").arg(i);
        macroTags << 189 + i;
    }
    QCOMPARE(childTexts(macros), triggers);
    QCOMPARE(childTags(macros), macroTags);
}

// Before any leaf click, currentEvent is 0 and every row is disabled, with a filled interface list
// and an empty function list.
void TestActionEditor::rowsBeforeFirstClick()
{
    const TplimSuite1Image image = randomImage(3);
    Editor e(image);
    QCOMPARE(e.window().currentEvent(), 0);
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen"));
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(e.cbIF(n) && e.cbFU(n));
        QVERIFY(!e.cbIF(n)->isEnabled());
        QVERIFY(!e.cbFU(n)->isEnabled());
        QCOMPARE(e.entries(e.cbIF(n)), interfaceTexts);
        QCOMPARE(e.cbFU(n)->count(), 0);
    }
    // With no event chosen there is nothing to write to
    QVERIFY(e.choose(e.cbIF(1), "LED 1"));
    QVERIFY(!e.cbFU(1)->isEnabled());
    QCOMPARE(e.bytes(), image.toByteArray());
}

// The group is never shown, but positions still come from its layout: row n sits at y = 40 + 24(n
// - 1), so row 10 is at 256, and both combos of row n carry n in their "Tag" property.
void TestActionEditor::rowLayout()
{
    Editor e;
    QGroupBox *box = e.box();
    QVERIFY(!box->isVisible());
    const auto label = [&](const QString &text) -> QLabel * {
        for (QLabel *l : box->findChildren<QLabel *>()) {
            if (l->text() == text)
                return l;
        }
        return nullptr;
    };
    QLabel *interfaceHeading = label("Schnittstelle");
    QLabel *functionHeading = label("Funktion");
    QVERIFY(interfaceHeading && functionHeading);
    QCOMPARE(interfaceHeading->pos(), QPoint(136, 20));
    QCOMPARE(functionHeading->pos(), QPoint(376, 20));
    QVERIFY(interfaceHeading->font().bold());
    QVERIFY(functionHeading->font().bold());
    for (int n = 1; n <= 10; ++n) {
        const int y = 40 + 24 * (n - 1);
        QLabel *row = label(QStringLiteral("Aktion %1").arg(n));
        QVERIFY(row);
        QCOMPARE(row->pos(), QPoint(40, y));
        QVERIFY(row->font().bold());
        QCOMPARE(e.cbIF(n)->parentWidget(), box);
        QCOMPARE(e.cbIF(n)->pos(), QPoint(136, y));
        QCOMPARE(e.cbIF(n)->width(), 233);
        QCOMPARE(e.cbFU(n)->pos(), QPoint(376, y));
        QCOMPARE(e.cbFU(n)->width(), 233);
        QCOMPARE(e.cbIF(n)->property("Tag").toInt(), n);
        QCOMPARE(e.cbFU(n)->property("Tag").toInt(), n);
    }
}

// Event 180 has only action 3 set, to (41, 95); plimnet command 90 is "plimnet 1 Trigger", so 95
// is shown as "plimnet 6 Trigger".
void TestActionEditor::leafClick()
{
    TplimSuite1Image image = imageWithZeroHandler(4, 180);
    image.action(180, 3) = {41, 95};
    Editor e(image);
    QVERIFY(e.clickLeaf(180));
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen, ID: 180"));
    QCOMPARE(e.window().currentEvent(), 180);
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(e.cbIF(n)->isEnabled());
        // Every interface list is enabled once an event is chosen, but only rows with a non-zero
        // interface get an enabled function list.
        QCOMPARE(e.cbFU(n)->isEnabled(), n == 3);
    }
    QCOMPARE(e.cbIF(3)->currentText(), QStringLiteral("plimnet"));
    QCOMPARE(e.cbFU(3)->currentText(), QStringLiteral("plimnet 6 Trigger"));
    QCOMPARE(e.cbIF(1)->currentText(), QStringLiteral("nicht belegt"));
    QCOMPARE(e.cbFU(1)->count(), 0);
    QCOMPARE(e.bytes(), image.toByteArray());
}

// A click on a group item neither chooses an event nor changes what the rows show, both before and
// after a leaf was chosen.
void TestActionEditor::groupClickChangesNothing()
{
    TplimSuite1Image image = imageWithZeroHandler(5, 10);
    image.action(10, 1) = {12, 12};
    Editor e(image);

    // Before any event was chosen
    e.click(e.tree()->topLevelItem(0));
    QCOMPARE(e.window().currentEvent(), 0);
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen"));
    QVERIFY(!e.cbIF(1)->isEnabled());

    QVERIFY(e.clickLeaf(10));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("blinken 1"));
    e.click(e.tree()->topLevelItem(13)); // "plimnet"
    QCOMPARE(e.window().currentEvent(), 10);
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen, ID: 10"));
    QCOMPARE(e.cbIF(1)->currentText(), QStringLiteral("LED 3"));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("blinken 1"));
    QCOMPARE(e.bytes(), image.toByteArray());
}

// Walks one row through LED and relay choices and checks the whole image after each step.
void TestActionEditor::ledRelayExample()
{
    const TplimSuite1Image image = imageWithZeroHandler(6, 10);
    Editor e(image);
    QVERIFY(e.clickLeaf(10));
    QByteArray expected = image.toByteArray();

    QVERIFY(e.choose(e.cbIF(4), "LED 3"));
    QVERIFY(e.cbFU(4)->isEnabled());
    QCOMPARE(e.cbFU(4)->currentText(), QStringLiteral("bitte auswählen"));
    // Choosing an interface alone leaves the list on "bitte auswählen", which is written as (0,
    // 0).
    QCOMPARE(e.bytes(), expected); // (0, 0) until a command is chosen

    QVERIFY(e.choose(e.cbFU(4), "blinken 1"));
    expected = withAction(expected, 10, 4, 12, 12);
    QCOMPARE(e.bytes(), expected);

    // From LED 3 to LED 4 the same eight-entry list stays and "blinken 1" is kept, so the pair
    // goes from (12, 12) to (13, 12).
    QVERIFY(e.choose(e.cbIF(4), "LED 4"));
    QCOMPARE(e.entries(e.cbFU(4)).size(), 8);
    QCOMPARE(e.cbFU(4)->currentText(), QStringLiteral("blinken 1"));
    expected = withAction(expected, 10, 4, 13, 12);
    QCOMPARE(e.bytes(), expected);

    // The relay list has no "blinken 1", so it falls back to index 0 and the action becomes (0,
    // 0).
    QVERIFY(e.choose(e.cbIF(4), "Relais 1"));
    QCOMPARE(e.entries(e.cbFU(4)), QStringList({"bitte auswählen", "an", "aus"}));
    QCOMPARE(e.cbFU(4)->currentIndex(), 0);
    expected = withAction(expected, 10, 4, 0, 0);
    QCOMPARE(e.bytes(), expected);

    QVERIFY(e.choose(e.cbFU(4), "an"));
    expected = withAction(expected, 10, 4, 50, 70);
    QCOMPARE(e.bytes(), expected);
    QCOMPARE(e.action(10, 4), (Pair {50, 70}));
}

// Event 33 has (30, 40) in row 2 and (64, 76) in row 7.
void TestActionEditor::notAssignedAndNoCommand()
{
    TplimSuite1Image image = imageWithZeroHandler(7, 33);
    image.action(33, 2) = {30, 40};
    image.action(33, 7) = {64, 76};
    Editor e(image);
    QVERIFY(e.clickLeaf(33));
    const QByteArray before = e.bytes();

    // "bitte auswählen" clears the pair to (0, 0) but keeps the interface shown and its list
    // enabled.
    QVERIFY(e.choose(e.cbFU(2), "bitte auswählen"));
    QCOMPARE(e.bytes(), withAction(before, 33, 2, 0, 0));
    QCOMPARE(e.cbIF(2)->currentText(), QStringLiteral("TCP 1"));
    QVERIFY(e.cbFU(2)->isEnabled());

    // "nicht belegt" empties and disables the function list and also writes (0, 0).
    QVERIFY(e.choose(e.cbIF(7), "nicht belegt"));
    QCOMPARE(e.cbFU(7)->count(), 0);
    QVERIFY(!e.cbFU(7)->isEnabled());
    QCOMPARE(e.bytes(), withAction(withAction(before, 33, 2, 0, 0), 33, 7, 0, 0));
}

// Last or edge entries of each interface's list with the pair they must store; from these rows,
// Com 2 numbers "Befehl n" as command 19 + n, so "Befehl 35" is 54.
void TestActionEditor::lastCommands_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("cmd");
    QTest::newRow("Com 2, last numbered") << "Com 2"
                                          << "Befehl 35" << 21 << 54;
    QTest::newRow("Com 2, second volume") << "Com 2"
                                          << "Lautstärke 2" << 21 << 56;
    QTest::newRow("TCP 4, first") << "TCP 4"
                                  << "Befehl 1" << 33 << 20;
    QTest::newRow("Macro, last") << "Macro"
                                 << "Macro 10 Trigger" << 40 << 69;
    QTest::newRow("plimnet, first") << "plimnet"
                                    << "plimnet 1 Trigger" << 41 << 90;
    QTest::newRow("LED 8, last") << "LED 8"
                                 << "Alle aus" << 17 << 16;
    QTest::newRow("Relais 2, aus") << "Relais 2"
                                   << "aus" << 51 << 71;
    QTest::newRow("Warten 5, last") << "Warten 5"
                                    << "Auslösen" << 64 << 78;
    QTest::newRow("Zähler 2, last") << "Zähler 2"
                                    << "Reset" << 71 << 82;
    QTest::newRow("volume 2, last") << "Lautstärke-Steuerung 2"
                                    << "50%" << 76 << 87;
}

void TestActionEditor::lastCommands()
{
    QFETCH(QString, interface);
    QFETCH(QString, command);
    QFETCH(int, id);
    QFETCH(int, cmd);
    // Event 199, row 10 is the last action of the table, so an offset error would reach past the
    // checked bytes.
    const TplimSuite1Image image = imageWithZeroHandler(8, 199);
    Editor e(image);
    QVERIFY(e.clickLeaf(199));
    QVERIFY(e.choose(e.cbIF(10), interface));
    QVERIFY(e.choose(e.cbFU(10), command));
    QCOMPARE(e.bytes(), withAction(image.toByteArray(), 199, 10, id, cmd));
}

// Each list starts with "bitte auswählen": a Com or TCP list is that entry plus 35 numbered
// commands plus two volume entries, 38 in all.
void TestActionEditor::functionListSizes_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("last");
    QTest::newRow("LED") << "LED 1" << 8 << "Alle aus";
    QTest::newRow("Com") << "Com 4" << 38 << "Lautstärke 2";
    QTest::newRow("TCP") << "TCP 2" << 38 << "Lautstärke 2";
    QTest::newRow("Macro") << "Macro" << 11 << "Macro 10 Trigger";
    QTest::newRow("plimnet") << "plimnet" << 11 << "plimnet 10 Trigger";
    QTest::newRow("relay") << "Relais 2" << 3 << "aus";
    QTest::newRow("wait") << "Warten 3" << 5 << "Auslösen";
    QTest::newRow("counter") << "Zähler 1" << 4 << "Reset";
    QTest::newRow("volume") << "Lautstärke-Steuerung 1" << 4 << "50%";
}

void TestActionEditor::functionListSizes()
{
    QFETCH(QString, interface);
    QFETCH(int, size);
    QFETCH(QString, last);
    Editor e(imageWithZeroHandler(9, 60));
    QVERIFY(e.clickLeaf(60));
    QVERIFY(e.choose(e.cbIF(5), interface));
    const QStringList entries = e.entries(e.cbFU(5));
    QCOMPARE(entries.size(), size);
    QCOMPARE(entries.first(), QStringLiteral("bitte auswählen"));
    QCOMPARE(entries.last(), last);
    QVERIFY(e.cbFU(5)->isEnabled());
}

// Switching Com to LED resets the row to index 0 and (0, 0); returning to Com restores the full 38
// entries.
void TestActionEditor::comLedComYieldsComCodes()
{
    const TplimSuite1Image image = imageWithZeroHandler(10, 90);
    Editor e(image);
    QVERIFY(e.clickLeaf(90));
    QVERIFY(e.choose(e.cbIF(1), "Com 1"));
    QVERIFY(e.choose(e.cbFU(1), "Befehl 1"));
    QCOMPARE(e.action(90, 1), (Pair {20, 20}));
    QVERIFY(e.choose(e.cbIF(1), "LED 1"));
    QCOMPARE(e.cbFU(1)->currentIndex(), 0);
    QCOMPARE(e.action(90, 1), (Pair {0, 0}));
    QVERIFY(e.choose(e.cbIF(1), "Com 1"));
    QCOMPARE(e.cbFU(1)->count(), 38);

    // Every position yields the command shown there
    for (int p = 1; p < e.cbFU(1)->count(); ++p) {
        e.cbFU(1)->setCurrentIndex(p);
        const Pair stored = e.action(90, 1);
        QCOMPARE(stored.id, 20);
        QCOMPARE(outTaskCmdText(20, quint8(stored.cmd)), e.cbFU(1)->itemText(p));
    }
    // The loop ends on index 37, "Lautstärke 2", stored as (20, 56).
    QCOMPARE(e.action(90, 1), (Pair {20, 56}));
    e.cbFU(1)->setCurrentIndex(1);
    QCOMPARE(e.action(90, 1), (Pair {20, 20}));
    QCOMPARE(e.bytes(), withAction(image.toByteArray(), 90, 1, 20, 20));
}

// The first and last rows hit the lowest and highest action bytes of the table: offsets 8395 and
// 12193 to 12194.
void TestActionEditor::changeWritesOnlyItsTwoBytes_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("row");
    QTest::newRow("first action of the first event") << 10 << 1;
    QTest::newRow("middle") << 97 << 6;
    QTest::newRow("last bytes of the table") << 199 << 10;
}

void TestActionEditor::changeWritesOnlyItsTwoBytes()
{
    QFETCH(int, event);
    QFETCH(int, row);
    // Every byte random, the handler's other actions mostly invalid pairs
    const TplimSuite1Image image = randomImage(quint32(1000 + event));
    Editor e(image);
    QVERIFY(e.clickLeaf(event));
    QCOMPARE(e.bytes(), image.toByteArray());

    // Each step is compared against the whole image
    QByteArray expected = image.toByteArray();
    QVERIFY(e.choose(e.cbIF(row), "Warten 2"));
    expected = withAction(expected, event, row, 0, 0);
    // Switching to "Warten 2" (interface 61) keeps the row's old command byte when it is valid for
    // interface 61; otherwise the row becomes (0, 0).
    const int stored = quint8(image.toByteArray()[offsetOf(event, row) + 1]);
    if (IsValidOutTaskCmd(61, quint8(stored)))
        expected = withAction(expected, event, row, 61, stored);
    QCOMPARE(e.bytes(), expected);

    QVERIFY(e.choose(e.cbFU(row), "Stop"));
    expected = withAction(expected, event, row, 61, 76);
    QCOMPARE(e.bytes(), expected);

    QVERIFY(e.choose(e.cbIF(row), "nicht belegt"));
    expected = withAction(expected, event, row, 0, 0);
    QCOMPARE(e.bytes(), expected);
}

// Row n of event 46 holds pairs[n - 1]; all are valid, including one (0, 0), so every row must
// show the texts of its stored pair.
void TestActionEditor::showingValidPairs()
{
    TplimSuite1Image image = randomImage(11);
    const Pair pairs[10] = {{10, 10}, {21, 54}, {0, 0},   {40, 69}, {50, 71},
                            {62, 75}, {71, 81}, {76, 87}, {33, 56}, {41, 99}};
    for (int n = 1; n <= 10; ++n)
        image.action(46, n) = {quint8(pairs[n - 1].id), quint8(pairs[n - 1].cmd)};
    Editor e(image);
    QVERIFY(e.clickLeaf(46));
    // A second click on the same leaf must show the same rows and still write nothing.
    QVERIFY(e.clickLeaf(46));
    for (int n = 1; n <= 10; ++n) {
        QCOMPARE(e.cbIF(n)->currentText(), outTaskText(quint8(pairs[n - 1].id)));
        if (pairs[n - 1].id == 0) {
            QVERIFY(!e.cbFU(n)->isEnabled());
            QCOMPARE(e.cbFU(n)->count(), 0);
        } else {
            QVERIFY(e.cbFU(n)->isEnabled());
            QCOMPARE(e.cbFU(n)->currentText(),
                     outTaskCmdText(quint8(pairs[n - 1].id), quint8(pairs[n - 1].cmd)));
        }
    }
    QCOMPARE(e.bytes(), image.toByteArray());

    // Another event replaces what the rows show
    QVERIFY(e.clickLeaf(47));
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen, ID: 47"));
    QCOMPARE(e.bytes(), image.toByteArray());
}

// Rows that cannot be shown are displayed as a fallback without any byte being written.
void TestActionEditor::showingInvalidPairsKeepsImage()
{
    TplimSuite1Image image = randomImage(12);
    image.action(61, 1) = {5, 7}; // no interface
    image.action(61, 2) = {12, 50}; // a command LEDs do not have
    image.action(61, 3) = {0, 9}; // no interface, but a command
    image.action(61, 4) = {21, 54}; // valid
    image.action(61, 5) = {0, 0}; // unassigned
    image.action(61, 6) = {255, 255}; // beyond every table
    image.action(61, 7) = {40, 12}; // Macro with an LED command
    image.action(61, 8) = {201, 0};
    image.action(61, 9) = {50, 0}; // relay without a command
    image.action(61, 10) = {17, 17};
    Editor e(image);
    QVERIFY(e.clickLeaf(61));
    QCOMPARE(e.bytes(), image.toByteArray());

    const QStringList onlyNoCommand = {"bitte auswählen"};
    const auto expectRow = [&](int n, const QString &interface, const QString &command) {
        QCOMPARE(e.cbIF(n)->currentText(), interface);
        QCOMPARE(e.cbFU(n)->currentText(), command);
    };
    // An interface byte that is not in the list shows "nicht belegt" with a list holding only
    // "bitte auswählen", while interface 0 gets an empty, disabled list whatever its command.
    expectRow(1, "nicht belegt", "bitte auswählen");
    QCOMPARE(e.entries(e.cbFU(1)), onlyNoCommand);
    // A known interface with a command it lacks shows the full list left on "bitte auswählen".
    expectRow(2, "LED 3", "bitte auswählen");
    QCOMPARE(e.cbFU(2)->count(), 8);
    expectRow(3, "nicht belegt", QString());
    QVERIFY(!e.cbFU(3)->isEnabled());
    QCOMPARE(e.cbFU(3)->count(), 0);
    expectRow(4, "Com 2", "Befehl 35");
    expectRow(5, "nicht belegt", QString());
    expectRow(6, "nicht belegt", "bitte auswählen");
    QCOMPARE(e.entries(e.cbFU(6)), onlyNoCommand);
    expectRow(7, "Macro", "bitte auswählen");
    expectRow(8, "nicht belegt", "bitte auswählen");
    expectRow(9, "Relais 1", "bitte auswählen");
    expectRow(10, "LED 8", "bitte auswählen");

    // Showing again, or showing another event and coming back, still writes nothing
    QVERIFY(e.clickLeaf(61));
    QVERIFY(e.clickLeaf(62));
    QVERIFY(e.clickLeaf(61));
    QCOMPARE(e.bytes(), image.toByteArray());
}

// Clicks every group and then each of its leaves; every leaf becomes the current event, and
// showing all 87 must leave the image byte for byte unchanged.
void TestActionEditor::showingEveryEventKeepsImage()
{
    // Random handlers hold mostly pairs the lists cannot show
    const TplimSuite1Image image = randomImage(13);
    Editor e(image);
    int leaves = 0;
    for (int g = 0; g < e.tree()->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = e.tree()->topLevelItem(g);
        e.click(group);
        for (int i = 0; i < group->childCount(); ++i) {
            e.click(group->child(i));
            QCOMPARE(e.window().currentEvent(), group->child(i)->data(0, Qt::UserRole).toInt());
            ++leaves;
        }
    }
    QCOMPARE(leaves, 87);
    QCOMPARE(e.bytes(), image.toByteArray());
}

// Rows shown with invalid pairs are only written once the user changes them.
void TestActionEditor::editingInvalidRow()
{
    TplimSuite1Image image = randomImage(14);
    image.action(80, 1) = {12, 50};
    image.action(80, 2) = {5, 7};
    Editor e(image);
    QVERIFY(e.clickLeaf(80));

    // The user's change is what writes the row
    QVERIFY(e.choose(e.cbFU(1), "blinken 1"));
    QByteArray expected = withAction(image.toByteArray(), 80, 1, 12, 12);
    QCOMPARE(e.bytes(), expected);

    // An LED list does not hold command 7, so the row becomes (0, 0) until one is chosen
    QVERIFY(e.choose(e.cbIF(2), "LED 1"));
    expected = withAction(expected, 80, 2, 0, 0);
    QCOMPARE(e.bytes(), expected);
    QVERIFY(e.choose(e.cbFU(2), "An/Grp. aus"));
    expected = withAction(expected, 80, 2, 10, 14);
    QCOMPARE(e.bytes(), expected);
}

// A stored pair the lists cannot show is shown as "nicht belegt"; choosing "nicht belegt" there
// is the user's change all the same and makes the action (0, 0).
void TestActionEditor::choosingShownNotAssigned()
{
    // Row 1 holds an unknown interface and row 2 a pair beyond every table; both are shown as
    // "nicht belegt".
    TplimSuite1Image image = randomImage(17);
    image.action(80, 1) = {5, 7};
    image.action(80, 2) = {255, 255};
    Editor e(image);
    QVERIFY(e.clickLeaf(80));
    QCOMPARE(e.cbIF(1)->currentText(), QStringLiteral("nicht belegt"));
    QCOMPARE(e.bytes(), image.toByteArray());

    // choose emits activated even though "nicht belegt" is already shown, and that alone must
    // write (0, 0).
    QVERIFY(e.choose(e.cbIF(1), "nicht belegt"));
    QByteArray expected = withAction(image.toByteArray(), 80, 1, 0, 0);
    QCOMPARE(e.bytes(), expected);
    QVERIFY(!e.cbFU(1)->isEnabled());
    QCOMPARE(e.cbFU(1)->count(), 0);

    QVERIFY(e.choose(e.cbIF(2), "nicht belegt"));
    QCOMPARE(e.bytes(), withAction(expected, 80, 2, 0, 0));
}

// Installing a new work image keeps the chosen event, and later changes go into the new image.
void TestActionEditor::newImageKeepsCurrentEvent()
{
    TplimSuite1Image first = imageWithZeroHandler(15, 100);
    first.action(100, 1) = {75, 85};
    Editor e(first);
    QVERIFY(e.clickLeaf(100));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("Lauter"));

    // This image has event 100 all (0, 0), yet row 1 is expected to keep showing "Lauter" from the
    // first image.
    const TplimSuite1Image second = imageWithZeroHandler(16, 100);
    e.window().NewWorkImage(second, QStringLiteral("zweites"));
    QCOMPARE(e.window().currentEvent(), 100);
    QCOMPARE(e.box()->title(), QStringLiteral("Aktionen, ID: 100"));
    QCOMPARE(e.cbFU(1)->currentText(), QStringLiteral("Lauter"));

    // A change now goes into the installed image
    QVERIFY(e.choose(e.cbFU(1), "Leiser"));
    // The row still shows interface 75, so "Leiser" writes (75, 86) into the second image and
    // nothing else changes.
    QCOMPARE(e.bytes(), withAction(second.toByteArray(), 100, 1, 75, 86));
}

// QTEST_MAIN creates the application object that the widgets need before the tests run.
QTEST_MAIN(TestActionEditor)
#include "tst_actioneditor.moc"
