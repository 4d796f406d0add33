// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/imagereport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// One action in every event group, every interface kind among them, and invalid pairs of
// three sorts; a handler outside the input events holds bytes that are never shown.
TplimSuite1Image fixture()
{
    // Value-initialised, so every byte not set below is zero; the diff test relies on this, as
    // Res8's bytes 4094 and 4095 read 00 before the change.
    TplimSuite1Image image {};
    // The third byte of each identifier is the consistency mark, equal here in all three, which
    // the show text reports as "consistent (7)".
    const quint8 ids[3][3] = {{1, 2, 7}, {3, 4, 7}, {5, 6, 7}};
    std::copy(ids[0], ids[0] + 3, image.Identifier1);
    std::copy(ids[1], ids[1] + 3, image.Identifier2);
    std::copy(ids[2], ids[2] + 3, image.Identifier3);
    // action(event, action number) takes an {interface, command} pair; {10, 12} is shown as "LED 1
    // | blinken 1", and {99, 3} in action 10 as an invalid pair.
    image.action(10, 1) = {10, 12};
    image.action(10, 2) = {20, 56};
    image.action(10, 10) = {99, 3};
    image.action(16, 1) = {31, 54};
    image.action(22, 1) = {40, 69};
    image.action(28, 1) = {41, 90};
    image.action(34, 1) = {51, 71};
    image.action(35, 1) = {64, 78};
    image.action(41, 1) = {70, 82};
    image.action(49, 1) = {76, 87};
    image.action(69, 1) = {17, 16};
    image.action(80, 1) = {60, 77};
    image.action(94, 1) = {71, 80};
    image.action(95, 1) = {50, 70};
    image.action(101, 1) = {75, 85};
    image.action(180, 1) = {30, 20};
    // Interface 0 with a nonzero command is one of the invalid sorts; {10, 99} below is another,
    // with a known interface and an unknown command.
    image.action(190, 3) = {0, 5};
    image.action(199, 5) = {10, 99};
    // Event 5 belongs to no group, so this pair never appears in the show text or JSON; its 0x0C
    // is the byte that changedFixture turns into 0x2A at 8295.
    image.action(5, 1) = {12, 12};
    return image;
}

// Without the show-all flag, only events holding at least one set action appear: sixteen events,
// which is also the size of the JSON events array.
const char expectedShow[] = R"(Identifier1: 01 02 07
Identifier2: 03 04 07
Identifier3: 05 06 07
Consistency mark: consistent (7)
Taste 1
  drücken (10)
    Aktion 1: LED 1 | blinken 1
    Aktion 2: Com 1 | Lautstärke 2
    Aktion 10: invalid pair (99, 3)
Taste 2
  loslassen (16)
    Aktion 1: TCP 2 | Befehl 35
Taste 3
  halten (22)
    Aktion 1: Macro | Macro 10 Trigger
Taste 4
  1. Druck (28)
    Aktion 1: plimnet | plimnet 1 Trigger
Taste 5
  2. Druck (34)
    Aktion 1: Relais 2 | aus
Taste 6
  drücken (35)
    Aktion 1: Warten 5 | Auslösen
Taste 7
  loslassen (41)
    Aktion 1: Zähler 1 | Reset
Taste 8
  2. Druck (49)
    Aktion 1: Lautstärke-Steuerung 2 | 50%
Com 1
  Befehl 10 (69)
    Aktion 1: LED 8 | Alle aus
Warten
  Trigger 1 (80)
    Aktion 1: Warten 1 | Reset
Zähler 1
  Zähler auf  5 (94)
    Aktion 1: Zähler 2 | Addieren
Zähler 2
  Zähler auf  1 (95)
    Aktion 1: Relais 1 | an
Lautstärke-Steuerung
  Trigger 2 (101)
    Aktion 1: Lautstärke-Steuerung 1 | Lauter
plimnet
  Trigger 1 (180)
    Aktion 1: TCP 1 | Befehl 1
Macros
  Trigger 1 (190)
    Aktion 3: invalid pair (0, 5)
  Trigger 10 (199)
    Aktion 5: invalid pair (10, 99)
)";

// The fixture with three actions and four byte ranges changed
TplimSuite1Image changedFixture()
{
    // Event 180's action 2 was unset and now reads "Com 4 | Lautstärke 1"; the other two actions
    // go back to unset.
    TplimSuite1Image b = fixture();
    b.action(10, 1) = {0, 0};
    b.action(180, 2) = {23, 55};
    b.action(199, 5) = {0, 0};
    // Raw writes reach fields that have no accessor and show how changed bytes are grouped into
    // runs.
    char *bytes = b.data();
    // Adjacent changed bytes form one run even across a field boundary; byte 4097 is unchanged, so
    // 4098 starts a run of its own.
    bytes[4094] = 0x11; // Res8 and Identifier2 in one run
    bytes[4095] = 0x22;
    bytes[4096] = 0x33;
    bytes[4098] = 0x08; // the consistency mark, a run of its own
    // Forty bytes, a run long enough that the report gives only its place and count, not its
    // bytes.
    for (int i = 5000; i < 5040; ++i)
        bytes[i] = char(0xAA);
    bytes[8295] = 0x2A; // handler 5, no input event
    return b;
}

} // namespace

class TestImageReport : public QObject
{
    Q_OBJECT

private slots:
    void showText()
    {
        // With no set action, an event is left out entirely, group heading included.
        QCOMPARE(ImageReport::showText(fixture(), false), QString::fromUtf8(expectedShow));
        // Same image, same bytes
        QCOMPARE(ImageReport::showText(fixture(), false), ImageReport::showText(fixture(), false));
    }

    void showInconsistent()
    {
        TplimSuite1Image image = fixture();
        // Only one mark byte differs, and the text then lists all three in identifier order.
        image.Identifier2[2] = 8;
        const QString text = ImageReport::showText(image, false);
        QVERIFY(text.contains(QStringLiteral("\nConsistency mark: inconsistent (7, 8, 7)\n")));
    }

    void showAll()
    {
        // An all-zero image with the show-all flag lists every event and every action slot, each
        // reading "nicht belegt".
        const QStringList lines
            = ImageReport::showText(TplimSuite1Image {}, true).split(u'\n', Qt::SkipEmptyParts);
        // 4 header lines, 15 groups, 87 events with 10 actions each
        QCOMPARE(lines.size(), 4 + 15 + 87 * 11);
        QCOMPARE(lines.at(4), QStringLiteral("Taste 1"));
        QCOMPARE(lines.at(5), QStringLiteral("  drücken (10)"));
        QCOMPARE(lines.at(6), QStringLiteral("    Aktion 1: nicht belegt"));
        QCOMPARE(lines.last(), QStringLiteral("    Aktion 10: nicht belegt"));
        QVERIFY(lines.contains(QStringLiteral("Lautstärke-Steuerung")));
    }

    void showJson()
    {
        const QJsonObject json = ImageReport::showJson(fixture(), false);
        QCOMPARE(json.value(QStringLiteral("consistent")).toBool(), true);
        QCOMPARE(json.value(QStringLiteral("identifiers")).toArray().at(1).toString(),
                 QStringLiteral("03 04 07"));
        const QJsonArray events = json.value(QStringLiteral("events")).toArray();
        QCOMPARE(events.size(), 16);
        const QJsonObject first = events.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("group")).toString(), QStringLiteral("Taste 1"));
        QCOMPARE(first.value(QStringLiteral("event")).toString(), QStringLiteral("drücken"));
        const QJsonArray actions = first.value(QStringLiteral("actions")).toArray();
        // Only Taste 1's three set actions are listed, in action-number order, so the invalid
        // action 10 sits at index 2.
        QCOMPARE(actions.size(), 3);
        const QJsonObject valid = actions.at(0).toObject();
        QCOMPARE(valid.value(QStringLiteral("interfaceText")).toString(), QStringLiteral("LED 1"));
        QCOMPARE(valid.value(QStringLiteral("commandText")).toString(),
                 QStringLiteral("blinken 1"));
        const QJsonObject invalid = actions.at(2).toObject();
        QCOMPARE(invalid.value(QStringLiteral("action")).toInt(), 10);
        QCOMPARE(invalid.value(QStringLiteral("valid")).toBool(), false);
        QCOMPARE(invalid.value(QStringLiteral("interface")).toInt(), 99);
        QCOMPARE(invalid.value(QStringLiteral("command")).toInt(), 3);
        // An invalid pair keeps its raw numbers but gets no interfaceText, so a reader can tell it
        // apart from a valid one by this field alone.
        QVERIFY(!invalid.contains(QStringLiteral("interfaceText")));
    }

    // Identical images give an empty string, not a line saying they are equal.
    void diffEqual() { QCOMPARE(ImageReport::diffText(fixture(), fixture()), QString()); }

    void diffText()
    {
        const TplimSuite1Image a = fixture();
        const TplimSuite1Image b = changedFixture();
        // Action changes come first, in event order, then byte runs by address. The changed
        // actions of events 10, 180 and 199 appear only as action lines, while handler 5, which
        // has no input event, appears as a byte run.
        const QString expected = QStringLiteral(
            "Taste 1 / drücken (10) / Aktion 1: LED 1 | blinken 1 -> nicht belegt\n"
            "plimnet / Trigger 1 (180) / Aktion 2: nicht belegt -> Com 4 | Lautstärke 1\n"
            "Macros / Trigger 10 (199) / Aktion 5: invalid pair (10, 99) -> nicht belegt\n"
            "Bytes 4094..4096 (Res8, Identifier2): 00 00 03 -> 11 22 33\n"
            "Byte 4098 (Identifier2): 07 -> 08\n"
            "Bytes 5000..5039 (CmdStack): 40 bytes differ\n"
            "Byte 8295 (Handlers): 0C -> 2A\n");
        QCOMPARE(ImageReport::diffText(a, b), expected);
    }

    // The same differences as the text lists, as values
    void diffJson()
    {
        // Even for equal images, both arrays are present and empty, so a reader needs no check for
        // missing keys.
        QCOMPARE(ImageReport::diffJson(fixture(), fixture()),
                 QJsonObject({{QStringLiteral("equal"), true},
                              {QStringLiteral("actions"), QJsonArray()},
                              {QStringLiteral("bytes"), QJsonArray()}}));

        const QJsonObject json = ImageReport::diffJson(fixture(), changedFixture());
        QCOMPARE(json.value(QStringLiteral("equal")).toBool(), false);
        const QJsonArray actions = json.value(QStringLiteral("actions")).toArray();
        QCOMPARE(actions.size(), 3);
        const QJsonObject second = actions.at(1).toObject();
        QCOMPARE(second.value(QStringLiteral("id")).toInt(), 180);
        QCOMPARE(second.value(QStringLiteral("group")).toString(), QStringLiteral("plimnet"));
        QCOMPARE(second.value(QStringLiteral("event")).toString(), QStringLiteral("Trigger 1"));
        QCOMPARE(second.value(QStringLiteral("action")).toInt(), 2);
        // An unset action's "from" is built by the same actionJson as any other, so both sides of
        // a change have one shape.
        QCOMPARE(second.value(QStringLiteral("from")).toObject(),
                 ImageReport::actionJson({0, 0}, 2));
        QCOMPARE(second.value(QStringLiteral("to")).toObject(),
                 ImageReport::actionJson({23, 55}, 2));
        QCOMPARE(second.value(QStringLiteral("to")).toObject().value(QStringLiteral("commandText")),
                 QJsonValue(QStringLiteral("Lautstärke 1")));

        const QJsonArray bytes = json.value(QStringLiteral("bytes")).toArray();
        // Builds one expected byte run; a null from leaves out both from and to, as for the
        // 40-byte run.
        const auto range = [](int first, int last, const QStringList &fields, const char *from,
                              const char *to) {
            QJsonObject object {{QStringLiteral("first"), first},
                                {QStringLiteral("last"), last},
                                {QStringLiteral("fields"), QJsonArray::fromStringList(fields)}};
            if (from) {
                object.insert(QStringLiteral("from"), QLatin1String(from));
                object.insert(QStringLiteral("to"), QLatin1String(to));
            }
            return object;
        };
        // A long range gives only its place, as the text gives only its length
        QCOMPARE(bytes,
                 QJsonArray({range(4094, 4096, {"Res8", "Identifier2"}, "00 00 03", "11 22 33"),
                             range(4098, 4098, {"Identifier2"}, "07", "08"),
                             range(5000, 5039, {"CmdStack"}, nullptr, nullptr),
                             range(8295, 8295, {"Handlers"}, "0C", "2A")}));
    }
};

// Qt Test's entry point with a QCoreApplication, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestImageReport)
#include "tst_imagereport.moc"
