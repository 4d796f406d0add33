// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/image/actionlist.h"
#include "core/image/imagecodes.h"
#include "core/image/imagereport.h"
#include "support/testfiles.h"

#include <QTest>

#include <cstring>

// Registers the handler type with Qt's meta-type system so that parse_data can add a TplimHandler
// column and parse can read it back with QFETCH.
Q_DECLARE_METATYPE(TplimHandler)

namespace {

// Builds a handler from action numbers counted from 1, so {4, {21, 56}} lands in Actions[3].
// Actions not listed stay zero, which the tests treat as unassigned.
TplimHandler handlerOf(std::initializer_list<std::pair<int, TplimAction>> actions)
{
    TplimHandler handler {};
    for (const auto &[n, action] : actions)
        handler.Actions[n - 1] = action;
    return handler;
}

// Prints all ten pairs as "(id, cmd)" separated by spaces, so a failure shows the whole handler in
// readable form rather than raw bytes.
QString handlerText(const TplimHandler &handler)
{
    QStringList pairs;
    for (const TplimAction &action : handler.Actions)
        pairs << QStringLiteral("(%1, %2)").arg(action.OutTaskID).arg(action.OutTaskCmd);
    return pairs.join(u' ');
}

} // namespace

// Checks that ActionList::parse reads the event text that ImageReport writes, and that it refuses
// other text with a one-line reason.
class TestActionList : public QObject
{
    Q_OBJECT
private slots:
    void clipboardText();
    void readsBackEveryValidHandler();
    void parse_data();
    void parse();
    void rejects_data();
    void rejects();
};

// The clipboard holds the event as the tool's show --all prints it
void TestActionList::clipboardText()
{
    // Actions 1, 3 and 10 of event 12 are set. The pair (99, 3) is not a valid pair, so the
    // expected text below prints it as "invalid pair" with both numbers.
    TplimSuite1Image image {};
    image.action(12, 1) = {12, 12};
    image.action(12, 3) = {50, 70};
    image.action(12, 10) = {99, 3};
    QCOMPARE(ImageReport::eventActionsText(image, 12),
             QStringLiteral("Taste 1\n"
                            "  halten (12)\n"
                            "    Aktion 1: LED 3 | blinken 1\n"
                            "    Aktion 2: nicht belegt\n"
                            "    Aktion 3: Relais 1 | an\n"
                            "    Aktion 4: nicht belegt\n"
                            "    Aktion 5: nicht belegt\n"
                            "    Aktion 6: nicht belegt\n"
                            "    Aktion 7: nicht belegt\n"
                            "    Aktion 8: nicht belegt\n"
                            "    Aktion 9: nicht belegt\n"
                            "    Aktion 10: invalid pair (99, 3)\n"));
    // show --all prints the group once, before its first event
    const QString eventLines = ImageReport::eventActionsText(image, 12).section(u'\n', 1);
    // With true, the report holds event 10's heading even though only event 12 has actions in this
    // image.
    QVERIFY(ImageReport::showText(image, true).contains(QStringLiteral("drücken (10)\n")));
    // The lines of event 12 after its group line must appear as one unbroken block in the full
    // report.
    QVERIFY(ImageReport::showText(image, true).contains(eventLines));
    // Event 5 has no actions here, so its text is empty rather than a heading with ten unassigned
    // lines.
    QVERIFY(ImageReport::eventActionsText(image, 5).isEmpty());
}

// Every pair the editor can write comes back from its text, in every event and row
void TestActionList::readsBackEveryValidHandler()
{
    // Starts with {0, 0}, the unassigned pair, and then adds every valid pair found by trying all
    // 255 × 256 combinations.
    QList<TplimAction> pairs {{0, 0}};
    for (int id = 1; id < 256; ++id) {
        for (int cmd = 0; cmd < 256; ++cmd) {
            if (IsValidOutTaskCmd(quint8(id), quint8(cmd)))
                pairs.append({quint8(id), quint8(cmd)});
        }
    }
    TplimSuite1Image image {};
    int next = 0;
    // Only valid input events are filled. The counter next runs on across events, so the pair list
    // is used in rotation over the whole image rather than restarting for each event.
    for (int id = 0; id < HandlerCount; ++id) {
        if (!IsValidInTaskID(quint8(id)))
            continue;
        for (int n = 1; n <= ActionsPerHandler; ++n)
            image.action(quint8(id), n) = pairs[next++ % pairs.size()];
        const TplimHandler read
            = ActionList::parse(ImageReport::eventActionsText(image, quint8(id)));
        // Compares the two handlers byte for byte. On failure, the message shows the pairs that
        // were read.
        QVERIFY2(std::memcmp(&read, &image.Handlers[id], sizeof read) == 0,
                 qPrintable(handlerText(read)));
    }
    // Proves the list wrapped at least once, so every pair was written. The 87 valid events give
    // 870 actions, and the command ranges in tst_image add up to 408 valid pairs plus the
    // unassigned one, 409 in all.
    QVERIFY(next > int(pairs.size()));
}

void TestActionList::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TplimHandler>("expected");
    // The group line and event line that the report writes before the actions are accepted and
    // skipped. Only action 4 is read.
    QTest::newRow("show without --all")
        << "Taste 2\n  drücken (15)\n    Aktion 4: Com 2 | Lautstärke 2\n"
        << handlerOf({{4, {21, 56}}});
    // Lines ending in CR LF are read the same as lines ending in LF.
    QTest::newRow("CR LF, as a mail may bring it")
        << "Taste 2\r\n  drücken (15)\r\n    Aktion 1: Macro | Macro 10 Trigger\r\n"
        << handlerOf({{1, {40, 69}}});
    // Shows that the words are matched without regard to case, that extra blanks around the colon
    // and the bar are allowed, and that actions may come in any order. "nicht belegt" reads as {0,
    // 0}.
    QTest::newRow("only action lines, other case and blanks")
        << "aktion 2 :  led 8   |  BLINKEN 1\nAktion 1: nicht belegt" << handlerOf({{2, {17, 12}}});
    // A single unassigned line is enough, and it gives an all-zero handler.
    QTest::newRow("all unassigned") << "Aktion 10: nicht belegt" << TplimHandler {};
}

void TestActionList::parse()
{
    QFETCH(QString, text);
    QFETCH(TplimHandler, expected);
    const TplimHandler read = ActionList::parse(text);
    // Compares the texts rather than the bytes, so a mismatch prints both handlers as lists of
    // pairs.
    QCOMPARE(handlerText(read), handlerText(expected));
}

void TestActionList::rejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    // In each row, reason only has to be a part of the error message, not the whole of it.
    QTest::newRow("empty") << ""
                           << "keine Zeile „Aktion n: …“";
    QTest::newRow("prose") << "Hallo,\nanbei die Liste.\nGruß"
                           << "keine Aktion";
    QTest::newRow("text after the actions") << "Aktion 1: LED 1 | an\nGruß"
                                            << "„Gruß“ ist keine";
    QTest::newRow("action 11") << "Aktion 11: LED 1 | an"
                               << "keine Aktion 11";
    QTest::newRow("action 0") << "Aktion 0: LED 1 | an"
                              << "keine Aktion 0";
    QTest::newRow("twice") << "Aktion 1: LED 1 | an\nAktion 1: nicht belegt"
                           << "zweimal";
    QTest::newRow("unknown interface") << "Aktion 1: LED 9 | an"
                                       << "keine Schnittstelle „LED 9“";
    QTest::newRow("command of another interface") << "Aktion 3: Relais 1 | blinken 1"
                                                  << "Aktion 3: Relais 1 hat keine Funktion";
    // The report writes "invalid pair" for pairs it cannot name, but such text is not read back.
    // Only valid or unassigned pairs therefore survive a round trip.
    QTest::newRow("invalid pair") << "Aktion 1: invalid pair (99, 3)"
                                  << "Aktion 1: „invalid pair";
    // An ESC in the input is shown in the message as the symbol U+241B, so the message carries no
    // control character.
    QTest::newRow("control characters shown as symbols") << "Aktion 1: LED\x1b[2J 1 | an"
                                                         << "LED\u241b[2J 1";
    // Text one character over ActionList::MaxTextLength is refused as too long.
    QTest::newRow("too long") << QString(ActionList::MaxTextLength + 1, u'x') << "zu lang";
}

void TestActionList::rejects()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    try {
        ActionList::parse(text);
        // This line is reached only if parse returned normally instead of throwing.
        QFAIL("accepted");
    } catch (const PlimError &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        // Each refusal must fit on one line.
        QVERIFY(!error.message().contains(u'\n'));
    }
}

QTEST_GUILESS_MAIN(TestActionList)
#include "tst_actionlist.moc"
