// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"

#include <QtTest>

#include <stdexcept>

// Checks that errorText gives the message unchanged, both for the program's own PlimError with
// non-ASCII text and for a standard runtime_error.
class TestCommon : public QObject
{
    Q_OBJECT
private slots:
    void errorTexts();
};

void TestCommon::errorTexts()
{
    QCOMPARE(errorText(PlimError(QStringLiteral("Übertragung"))), QStringLiteral("Übertragung"));
    QCOMPARE(errorText(std::runtime_error("plain")), QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
