// SPDX-License-Identifier: GPL-3.0-or-later
// A box text as the command-line tool prints it: one clean line.
#include "cli/recordingdialogs.h"

#include <QTest>

// Table-driven check of RecordingDialogs::oneLine: each row gives a box text with line breaks and
// the single line the tool is expected to print for it.
class TestBoxLine : public QObject
{
    Q_OBJECT
private slots:
    void oneLine_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("line");
        // A first line without closing punctuation reads as a heading and is joined to the rest by
        // a colon.
        QTest::newRow("heading") << "plimSuite Verbindung\r\nConnection refused"
                                 << "plimSuite Verbindung: Connection refused";
        QTest::newRow("sentence, then reason")
            << "Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht werden!\r\nTimeout"
            << "Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht werden! Timeout";
        // A later line without closing punctuation gains a full stop before the next line, while
        // one ending in "!" or "." is joined with a blank only.
        QTest::newRow("heading, reason, sentence")
            << "plimSuite Übertragungsfehler\r\nThe remote host closed the connection\r\nBitte "
               "erneut versuchen."
            << "plimSuite Übertragungsfehler: The remote host closed the connection. Bitte "
               "erneut versuchen.";
        QTest::newRow("sentences") << "Erster Satz.\nZweiter Satz.\n"
                                   << "Erster Satz. Zweiter Satz.";
        // Surrounding blanks are trimmed, empty lines are dropped and a trailing break adds
        // nothing.
        QTest::newRow("blank lines and blanks") << "  Kopf \r\n\r\n  Text  \r\n"
                                                << "Kopf: Text";
        QTest::newRow("one line") << "Nur eine Zeile"
                                  << "Nur eine Zeile";
    }
    void oneLine()
    {
        QFETCH(QString, box);
        QTEST(RecordingDialogs::oneLine(box), "line");
    }
};

// No application object is created, since oneLine needs no event loop.
QTEST_APPLESS_MAIN(TestBoxLine)
#include "tst_boxline.moc"
