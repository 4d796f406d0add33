// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/editor/eventsearch.h"
#include "core/image/imagecodes.h"

#include <QTest>

namespace {

// Five events hold one action each; every other action is (0, 0).
TplimSuite1Image fixture()
{
    TplimSuite1Image image {};
    image.action(10, 1) = {12, 12}; // LED 3 | blinken 1
    image.action(36, 4) = {12, 10}; // LED 3 | an
    image.action(60, 2) = {10, 10}; // LED 1 | an
    image.action(190, 1) = {50, 70}; // Relais 1 | an
    image.action(81, 1) = {12, 99}; // not a pair of LED 3: found by nothing but its event
    return image;
}

// Builds the search from query and runs it over the fixture for every id from 0 to 255 that
// IsValidInTaskID accepts, giving the matching ids in ascending order.
QList<int> found(const QString &query)
{
    const TplimSuite1Image image = fixture();
    const EventSearch search(query);
    QList<int> ids;
    for (int id = 0; id < 256; ++id) {
        if (IsValidInTaskID(quint8(id)) && search.matches(image, quint8(id)))
            ids << id;
    }
    return ids;
}

} // namespace

class TestEventSearch : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void emptyFindsEverything();
};

// Each row gives a query and the exact ids it must find, in ascending order. The rows vary case
// and blanks and look in interfaces, commands, event groups and event names.
void TestEventSearch::matches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("interface") << "LED 3" << QList<int> {10, 36};
    QTest::newRow("interface, other case and blanks") << "  led   3 " << QList<int> {10, 36};
    QTest::newRow("number not a prefix") << "LED 1" << QList<int> {60};
    QTest::newRow("interface and command") << "LED 3 | an" << QList<int> {36};
    QTest::newRow("command") << "blinken 1" << QList<int> {10};
    QTest::newRow("event group") << "Zähler 2" << QList<int> {95, 96, 97, 98, 99};
    QTest::newRow("group and event") << "Taste 1 drücken" << QList<int> {10};
    QTest::newRow("event as the tool names it") << "Taste 2 / halten" << QList<int> {17};
    QTest::newRow("trigger 1, not 10") << "Macros Trigger 1" << QList<int> {190};
    QTest::newRow("relay") << "Relais" << QList<int> {190};
    QTest::newRow("nothing") << "Tür" << QList<int> {};
}

void TestEventSearch::matches()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, ids);
    QCOMPARE(found(query), ids);
}

// An empty query and one of blanks alone both find all 87 valid events, and a query of a single
// blank counts as empty.
void TestEventSearch::emptyFindsEverything()
{
    QCOMPARE(found(QString()).size(), 87);
    QCOMPARE(found(QStringLiteral("   ")).size(), 87);
    QVERIFY(EventSearch(QStringLiteral(" ")).isEmpty());
}

QTEST_GUILESS_MAIN(TestEventSearch)
#include "tst_eventsearch.moc"
