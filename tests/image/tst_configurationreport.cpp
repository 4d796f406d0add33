// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/image/configurationreport.h"

#include <QTest>

namespace {

// All three identifiers end in 7, so the consistency mark matches. Actions go to events 10, 95 and
// 199, one each in the key, counter and macro groups.
TplimSuite1Image fixture()
{
    TplimSuite1Image image {};
    const quint8 ids[3][3] = {{1, 2, 7}, {3, 4, 7}, {5, 6, 7}};
    std::copy(ids[0], ids[0] + 3, image.Identifier1);
    std::copy(ids[1], ids[1] + 3, image.Identifier2);
    std::copy(ids[2], ids[2] + 3, image.Identifier3);
    image.action(10, 1) = {12, 12};
    image.action(10, 4) = {50, 70};
    image.action(10, 10) = {99, 3};
    image.action(95, 2) = {21, 56};
    image.action(199, 3) = {40, 69};
    // Not an input event: never reported
    image.action(5, 1) = {12, 12};
    return image;
}

} // namespace

// Checks the HTML configuration report built from an image, a file name and a time text, in both
// its table form and its tabbed-line form.
class TestConfigurationReport : public QObject
{
    Q_OBJECT
private slots:
    void html();
    void order();
    void tabbedLines();
    void textsFromOutsideAreEscaped();
    void inconsistentMark();
};

void TestConfigurationReport::html()
{
    const TplimSuite1Image image = fixture();
    // The header joins the file name and the time with " – ", as the first comparison shows.
    const ConfigurationReport report(image, QStringLiteral("halle.plim1"),
                                     QStringLiteral("13.12.26 22:40"));
    QCOMPARE(report.header(), QStringLiteral("halle.plim1 – 13.12.26 22:40"));
    // Events 10, 95 and 199 count, but event 5 does not, even though it has an action, so the
    // count is 3.
    QCOMPARE(report.eventCount(), 3);
    const QString html = report.html();
    // The identifiers are printed as two-digit hex bytes. The invalid pair (99, 3) is shown as two
    // separate "ungültig" cells, one per number.
    for (const char *expected :
         {"<p class=\"header\">halle.plim1 – 13.12.26 22:40</p>",
          "<tr><td>Kennung Block 1</td><td>01 02 07</td></tr>",
          "<tr><td>Kennung Block 3</td><td>05 06 07</td></tr>",
          "<tr><td>Konsistenzmarke</td><td>stimmig (7)</td></tr>",
          "<p>Ereignisse mit Aktionen: 3</p>", "<h2>Taste 1</h2>", "<h3>drücken (ID 10)</h3>",
          "<tr><td>Aktion 1</td><td>LED 3</td><td>blinken 1</td></tr>",
          "<tr><td>Aktion 4</td><td>Relais 1</td><td>an</td></tr>",
          "<tr><td>Aktion 10</td><td>ungültig (99)</td><td>ungültig (3)</td></tr>",
          "<h2>Zähler 2</h2>", "<h3>Zähler auf  1 (ID 95)</h3>",
          "<tr><td>Aktion 2</td><td>Com 2</td><td>Lautstärke 2</td></tr>", "<h2>Macros</h2>",
          "<h3>Trigger 10 (ID 199)</h3>"}) {
        QVERIFY2(html.contains(QString::fromUtf8(expected)), expected);
    }
    // Unassigned actions and events without actions are left out
    QVERIFY(!html.contains(QStringLiteral("Aktion 2</td><td>nicht belegt")));
    QVERIFY(!html.contains(QStringLiteral("<h2>Taste 2</h2>")));
    // There are exactly three event headings, one for each event with actions.
    QCOMPARE(html.count(QStringLiteral("<h3>")), 3);
}

void TestConfigurationReport::order()
{
    const QString html
        = ConfigurationReport(fixture(), QStringLiteral("a"), QStringLiteral("b")).html();
    const qsizetype key = html.indexOf(QStringLiteral("<h2>Taste 1</h2>"));
    const qsizetype counter = html.indexOf(QStringLiteral("<h2>Zähler 2</h2>"));
    const qsizetype macros = html.indexOf(QStringLiteral("<h2>Macros</h2>"));
    // Checks that the keys section comes before the counters section, which comes before the
    // macros section. key > 0 also shows the first heading is not at the very start of the HTML.
    QVERIFY(key > 0 && key < counter && counter < macros);
}

// The PDF's form: the same content, each action one line of three tab-separated parts
void TestConfigurationReport::tabbedLines()
{
    const ConfigurationReport report(fixture(), QStringLiteral("a"), QStringLiteral("b"));
    // In the tabbed form, each action is a pre-formatted paragraph with parts separated by tabs,
    // and the column headings are one bold line.
    const QString lines = report.html(ConfigurationReport::Form::TabbedLines);
    QVERIFY(lines.contains(QStringLiteral("<p style=\"white-space: pre; margin: 0\">"
                                          "<b>Aktion\tSchnittstelle\tFunktion</b></p>")));
    QVERIFY(lines.contains(
        QStringLiteral("<p style=\"white-space: pre; margin: 0\">Aktion 4\tRelais 1\tan</p>")));
    QVERIFY(lines.contains(QStringLiteral("<h3>Trigger 10 (ID 199)</h3>")));
    // Only the identifiers stay a table
    QCOMPARE(lines.count(QStringLiteral("<table>")), 1);
    // The default form has 4 tables: one for the identifiers and one for each of the 3 events. The
    // tabbed form keeps only the first of these.
    QCOMPARE(report.html().count(QStringLiteral("<table>")), 4);
}

void TestConfigurationReport::textsFromOutsideAreEscaped()
{
    // The file name carries HTML tags, an ampersand and an ESC sequence. It is text from outside,
    // so it must appear only in escaped form.
    const ConfigurationReport report(fixture(), QStringLiteral("<b>a&b</b>\x1b[2J.plim1"),
                                     QStringLiteral("heute"));
    const QString html = report.html();
    // Markup characters become entities, and the ESC becomes the visible symbol U+241B.
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;a&amp;b&lt;/b&gt;\u241b[2J.plim1")));
    // No raw tag is left from the name, and the default form adds no bold of its own.
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    QVERIFY(!html.contains(QChar(0x1b)));
}

void TestConfigurationReport::inconsistentMark()
{
    TplimSuite1Image image = fixture();
    // Changing the third byte of block 2 to 8 breaks the mark. The report then lists all three
    // bytes in block order: 7, 8, 7.
    image.Identifier2[2] = 8;
    const QString html
        = ConfigurationReport(image, QStringLiteral("a"), QStringLiteral("b")).html();
    QVERIFY(html.contains(QStringLiteral("<td>nicht stimmig (7, 8, 7)</td>")));
    // In a zeroed image no event has actions, so the report says that instead of listing events.
    TplimSuite1Image empty {};
    QVERIFY(ConfigurationReport(empty, QStringLiteral("a"), QStringLiteral("b"))
                .html()
                .contains(QStringLiteral("Keinem Ereignis sind Aktionen zugeordnet.")));
}

QTEST_GUILESS_MAIN(TestConfigurationReport)
#include "tst_configurationreport.moc"
