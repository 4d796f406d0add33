// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside as the program shows it: the symbols that stand for control characters, the
// terminal and JSON filters, the message box that shows such text, and the file dialogs' filters.

#include "core/common/showntext.h"
#include "ui/support/qtdialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Checks ShownText's line, lines and terminal filters and its JSON escaper against fixed strings,
// then a real QtDialogs message box and qtFileFilter. Each filters row holds one input and the
// expected output of all three filters side by side, so the rows show where the filters differ.
class TestShownText : public QObject
{
    Q_OBJECT
private slots:
    void filters_data();
    void filters();
    void jsonEscapes();
    void messageBoxIsPlainText();
    void fileFilter_data();
    void fileFilter();
};

void TestShownText::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("terminal");

    QTest::newRow("plain") << "V 1.02 Halle"
                           << "V 1.02 Halle"
                           << "V 1.02 Halle"
                           << "V 1.02 Halle";
    QTest::newRow("escape sequence") << "a\x1b[2Jb"
                                     << "a\u241b[2Jb"
                                     << "a\u241b[2Jb"
                                     << "a\u241b[2Jb";
    // fromLatin1 with length 6 keeps the NUL, which would end a plain literal; the tab passes
    // every filter unchanged, while the bell and the NUL become symbols.
    QTest::newRow("bell, tab, zero") << QString::fromLatin1("a\x07\tb\0c", 6) << "a\u2407\tb\u2400c"
                                     << "a\u2407\tb\u2400c"
                                     << "a\u2407\tb\u2400c";
    // Here the filters part: line shows CR and LF as symbols, lines makes CRLF, a lone CR and a
    // lone LF each one line break, and terminal keeps LF but shows each CR as a symbol.
    QTest::newRow("line ends") << "a\r\nb\rc\nd"
                               << "a\u240d\u240ab\u240dc\u240ad"
                               << "a\nb\nc\nd"
                               << "a\u240d\nb\u240dc\nd";
    // The literal is split so that b is not read into the hex escape \x7f; the C1 character 0x9b
    // is replaced, not given a symbol.
    QTest::newRow("DEL and C1 (CSI)") << QString("a\x7f"
                                                 "b")
            + QChar(0x9b) + "c"
                                      << "a\u2421b\ufffdc"
                                      << "a\u2421b\ufffdc"
                                      << "a\u2421b\ufffdc";
    // Only terminal replaces the right-to-left override.
    QTest::newRow("reordering") << "a\u202eb"
                                << "a\u202eb"
                                << "a\u202eb"
                                << "a\ufffdb";
    QTest::newRow("markup stays as it is") << "<b>x</b>"
                                           << "<b>x</b>"
                                           << "<b>x</b>"
                                           << "<b>x</b>";
}

void TestShownText::filters()
{
    QFETCH(QString, text);
    QTEST(ShownText::line(text), "line");
    QTEST(ShownText::lines(text), "lines");
    QTEST(ShownText::terminal(text), "terminal");
}

void TestShownText::jsonEscapes()
{
    const QByteArray json = QString("{\"a\":\"x\x7fy").toUtf8() + QString(QChar(0x9b)).toUtf8()
        + QString(QChar(0x85)).toUtf8() + "\u00e4\u202e\u2069\u2014\u20ac\"}";
    QCOMPARE(ShownText::escapeJsonControls(json),
             QByteArray("{\"a\":\"x\\u007fy\\u009b\\u0085\xc3\xa4\\u202e\\u2069"
                        "\xe2\x80\x94\xe2\x82\xac\"}"));
}

// The box shows a web server's reply as it is: its markup as text, its control characters as
// symbols, its line ends as line breaks.
void TestShownText::messageBoxIsPlainText()
{
    QtDialogs dialogs;
    QMessageBox *seen = nullptr;
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    // The zero timer fires inside messageBox's modal loop; it records the box and clicks Ok so
    // that messageBox returns. Without a modal widget, seen stays null and the check below fails.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        shownText = seen->text();
        format = seen->textFormat();
        seen->button(QMessageBox::Ok)->click();
    });
    dialogs.messageBox(Dialogs::MsgKind::Plain,
                       QStringLiteral("<img src=\"http://example.invalid/x.png\">OK\x1b[1m\r\nB"),
                       Dialogs::Ok);
    QVERIFY(seen);
    QCOMPARE(format, Qt::PlainText);
    // ESC becomes its symbol and CRLF one line break.
    QCOMPARE(shownText, QStringLiteral("<img src=\"http://example.invalid/x.png\">OK\u241b[1m\nB"));
}

void TestShownText::fileFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qtFilter");
    QTest::newRow("plain") << "plimSuite1-Image|*.plim1"
                           << "plimSuite1-Image (*.plim1)";
    QTest::newRow("named patterns") << "korvalis Firmware Information File (*.xif)|*.xif"
                                    << "korvalis Firmware Information File (*.xif)";
    // Names and patterns alternate; patterns split at ';' are joined by blanks, and the filters by
    // ';;'.
    QTest::newRow("two filters") << "A|*.a;*.b|B|*.c"
                                 << "A (*.a *.b);;B (*.c)";
    QTest::newRow("empty") << ""
                           << "";
}

void TestShownText::fileFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qtFilter);
    QCOMPARE(qtFileFilter(filter), qtFilter);
}

QTEST_MAIN(TestShownText)
#include "tst_showntext.moc"
