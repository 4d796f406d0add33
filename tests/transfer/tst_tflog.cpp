// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/widgets.h"
#include "ui/transfer/tflog.h"

#include <QPlainTextEdit>
#include <QtTest>

namespace {

// Reads the log window's text through its "mLog" plain-text child and splits it at line feeds. An
// empty memo gives one empty string, not an empty list.
QStringList lines(TfLog &log)
{
    return widget<QPlainTextEdit>(&log, "mLog")->toPlainText().split(u'\n');
}

} // namespace

class TestTfLog : public QObject
{
    Q_OBJECT
private slots:
    void window();
    void linesKeptWhileHidden();
    void oneLinePerCall();
};

void TestTfLog::window()
{
    TfLog log;
    QCOMPARE(log.windowTitle(), QStringLiteral("plimSuite - Log"));
    QCOMPARE(log.size(), QSize(640, 480));
    log.showLog();
    QVERIFY(log.isVisible());
    QVERIFY(!log.isModal());
    auto *memo = widget<QPlainTextEdit>(&log, "mLog");
    QVERIFY(memo);
    QCOMPARE(memo->geometry(), log.rect());
}

void TestTfLog::linesKeptWhileHidden()
{
    TfLog log;
    log.Log("first");
    log.Log("ToSuite: Checksum of Byte #0 is OK");
    log.showLog();
    QCOMPARE(lines(log), (QStringList {"first", "ToSuite: Checksum of Byte #0 is OK"}));

    // Closing only hides the log; the next Log call is kept and appears when showLog runs again.
    log.close();
    QVERIFY(!log.isVisible());
    log.Log("while hidden");
    log.showLog();
    QCOMPARE(lines(log),
             (QStringList {"first", "ToSuite: Checksum of Byte #0 is OK", "while hidden"}));
}

void TestTfLog::oneLinePerCall()
{
    TfLog log;
    log.Log(QStringLiteral("V\r1\n2"));
    log.Log(QString());
    log.Log(QStringLiteral("last"));
    // The carriage return and line feed inside one call become the control pictures U+240D and
    // U+240A, so each Log call stays exactly one line. An empty string stays as an empty line.
    const QStringList expected {QStringLiteral("V\u240D1\u240A2"), QString(), "last"};
    QCOMPARE(log.lines(), expected);
    log.showLog();
    QCOMPARE(lines(log), expected);
    // Shown, the memo takes each line at once
    log.Log(QStringLiteral("more"));
    QCOMPARE(lines(log), expected + QStringList {"more"});
    QCOMPARE(log.lines(), lines(log));
}

QTEST_MAIN(TestTfLog)
#include "tst_tflog.moc"
