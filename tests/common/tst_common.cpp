// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/dialogs.h"
#include "core/common/plimerror.h"

#include <QtTest>

#include <stdexcept>

class TestCommon : public QObject
{
    Q_OBJECT
private slots:
    void fileFilter_data();
    void fileFilter();
    void errorTexts();
};

void TestCommon::fileFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qtFilter");
    QTest::newRow("plain") << "plimSuite1-Image|*.plim1"
                           << "plimSuite1-Image (*.plim1)";
    QTest::newRow("named patterns") << "korvalis Firmware Information File (*.xif)|*.xif"
                                    << "korvalis Firmware Information File (*.xif)";
    QTest::newRow("two filters") << "A|*.a;*.b|B|*.c"
                                 << "A (*.a *.b);;B (*.c)";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCommon::fileFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qtFilter);
    QCOMPARE(qtFileFilter(filter), qtFilter);
}

void TestCommon::errorTexts()
{
    QCOMPARE(errorText(PlimError(QStringLiteral("Übertragung"))), QStringLiteral("Übertragung"));
    QCOMPARE(errorText(std::runtime_error("plain")), QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
