// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/imagetransfer.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/testhelpers.h"
#include "support/transferwindow.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/transfer/progressbarsink.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace {

// Shown for a frame whose checksum fails. The ToControl "W" row expects the same box.
const QString checksumBox = QStringLiteral(
    "plimSuite Übertragungsfehler\r\nChecksumme der Übertragung fehlerhaft. Bitte versuchen Sie "
    "es erneut.");
const QString closedText = QStringLiteral("The remote host closed the connection");
// Passed to each Program's TransferWindow. The "stalls" rows wait for it to run out, so it is kept
// short.
constexpr int testTimeLimitMs = 300;

// The whole program's windows with a fake controller on loopback.
struct Program : TransferWindow
{
    Program()
        : TransferWindow(testTimeLimitMs)
    { }
};

// Reference enable states of every transfer control, compared with enabledState() after each step.
const EnabledStates notConnected = TransferWindow::notConnected();
const EnabledStates connected = TransferWindow::connected();

// One line per segment, numbered 0 to 95. That makes 96 lines, matching the progress bar's maximum
// of 96.
QStringList checksumOkLines()
{
    QStringList lines;
    for (int n = 0; n < 96; ++n)
        lines << QStringLiteral("ToSuite: Checksum of Byte #%1 is OK").arg(n);
    return lines;
}

// After a failed exchange: a controller that stopped answering (its late answer would be taken
// for the next one's) or a connection that broke leaves the window disconnected, so that a new
// attempt starts on a new connection; any other failure keeps the connection.
void checkConnectionAfterFailure(Program &p, bool closed)
{
    // Only a closed or stalled exchange drops the connection; here the window must still be
    // connected with the connected enable state.
    if (!closed) {
        QVERIFY(p.window().isConnected());
        QCOMPARE(p.enabledState(), connected);
        return;
    }
    QVERIFY(!p.window().isConnected());
    QCOMPARE(p.enabledState(), notConnected);
    // A dropped connection clears the version label back to its bare prefix and logs
    // "OnDisconnect" last.
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));
    QCOMPARE(p.logLines().last(), QStringLiteral("OnDisconnect"));
    // QTRY because the fake controller notices its peer leaving only once the event loop has
    // handled the socket close.
    QTRY_VERIFY(!p.controller.hasPeer());
}

} // namespace

// Counts the events of one type that reach the object it filters
class EventCounter : public QObject
{
public:
    // Keeps a reference to the caller's counter, so that int must outlive the filter.
    EventCounter(QEvent::Type type, int &count)
        : m_type(type)
        , m_count(count)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++m_count;
        // Returning false lets the event go on to its object, so counting never swallows a paint.
        return false;
    }

private:
    QEvent::Type m_type;
    int &m_count;
};

class TestTfTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initialWindow();
    void discoveredAddresses();
    void connectWithoutSelection();
    void session();
    void typedAddressWins();
    void connectRefused();
    void greetingMissing();
    void greetingShownAsText();
    void greetingTooLong();
    void toSuiteFailureKeepsWorkImage_data();
    void toSuiteFailureKeepsWorkImage();
    void toControlFailures_data();
    void toControlFailures();
    void progressBarShowsLog();
    void heldBackCountIsPainted();
};

void TestTfTransfer::initialWindow()
{
    Program p;
    TfTransfer &w = p.window();
    QCOMPARE(w.windowTitle(), QStringLiteral("plimSuite - Image Transfer"));
    QVERIFY_GROWN_FROM(w.size(), QSize(510, 286));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!w.isVisible());

    struct Control
    {
        const char *name;
        QString text;
        QRect geometry;
    };
    const Control controls[] = {
        {"rbCombo", "Verbindung zu vorhandener plimControl", {8, 8, 241, 19}},
        {"rbEdit", "Verbindung zu folgender plimControl", {272, 8, 265, 19}},
        {"btnConnect", "Verbindung herstellen", {8, 64, 161, 22}},
        {"btnDisconnect", "Verbindung trennen", {176, 64, 161, 22}},
        {"btnToSuite", "Image von plimControl in plimSuite überspielen", {75, 112, 177, 81}},
        {"btnToControl", "Image von plimSuite in plimControl überspielen", {259, 112, 177, 81}},
        {"btnClose", "Schließen", {8, 256, 161, 22}},
    };
    for (const Control &control : controls) {
        auto *button = p.widget<QAbstractButton>(control.name);
        QCOMPARE(button->text(), control.text);
        QVERIFY_GROWN_FROM(button->geometry(), control.geometry);
    }
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));
    QVERIFY_GROWN_FROM(p.widget<QLabel>("lblVersion")->geometry(), QRect(8, 96, 337, 15));
    QCOMPARE(p.widget<QLabel>("Label1")->text(), QStringLiteral("Fortschritt"));
    QVERIFY_GROWN_FROM(p.widget<QLabel>("Label1")->geometry(), QRect(8, 210, 120, 15));
    QVERIFY_GROWN_FROM(p.widget<QComboBox>("cbIP")->geometry(), QRect(32, 24, 200, 22));
    QVERIFY_GROWN_FROM(p.widget<QLineEdit>("eIP")->geometry(), QRect(296, 24, 200, 22));
    auto *bar = p.widget<QProgressBar>("ProgressBar1");
    QVERIFY_GROWN_FROM(bar->geometry(), QRect(8, 224, 489, 20));
    // One progress step per segment of the 96-segment image.
    QCOMPARE(bar->maximum(), 96);
    QCOMPARE(bar->value(), 0);

    // rbCombo is checked first, so a connect uses the combo's selection unless rbEdit is picked.
    QVERIFY(p.widget<QRadioButton>("rbCombo")->isChecked());
    QVERIFY(!p.widget<QRadioButton>("rbEdit")->isChecked());
    QCOMPARE(p.widget<QComboBox>("cbIP")->count(), 0);
    QCOMPARE(p.widget<QComboBox>("cbIP")->currentIndex(), -1);
    QVERIFY(p.widget<QLineEdit>("eIP")->text().isEmpty());
    QCOMPARE(p.enabledState(), notConnected);
    QVERIFY(p.widget<QPushButton>("btnClose")->isEnabled());
}

void TestTfTransfer::discoveredAddresses()
{
    Program p;
    auto *cbIP = p.widget<QComboBox>("cbIP");
    p.window().addDiscoveredAddress("192.168.0.20");
    p.window().addDiscoveredAddress("192.168.0.21");
    QCOMPARE(cbIP->count(), 2);
    // Adding addresses never selects one; the index stays -1 until the user picks an entry.
    QCOMPARE(cbIP->currentIndex(), -1);
    cbIP->setCurrentIndex(1);
    p.window().addDiscoveredAddress("192.168.0.22");
    // A later address is appended without moving the user's selection from index 1.
    QCOMPARE(cbIP->currentIndex(), 1);
    QCOMPARE(cbIP->itemText(2), QStringLiteral("192.168.0.22"));

    // The program feeds the list from the main window's discovery.
    emit p.suite().controllerFound(QStringLiteral("192.168.0.23"));
    // The suite's controllerFound signal appends to the same combo and still leaves the selection
    // alone.
    QCOMPARE(cbIP->count(), 4);
    QCOMPARE(cbIP->itemText(3), QStringLiteral("192.168.0.23"));
    QCOMPARE(cbIP->currentIndex(), 1);
}

void TestTfTransfer::connectWithoutSelection()
{
    Program p;
    p.open();
    p.window().addDiscoveredAddress("127.0.0.1");
    p.click("btnConnect");

    // Without a selection the window only shows a box. It makes no connection attempt (connections
    // stays 0) and logs nothing.
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"plimSuite Verbindung\r\nBitte wählen Sie zuerst eine plimControl aus "
                          "der Liste aus."});
    QCOMPARE(p.enabledState(), notConnected);
    QVERIFY(!p.window().isConnected());
    QVERIFY(p.logLines().isEmpty());
    QCOMPARE(p.controller.connections, 0);
}

void TestTfTransfer::session()
{
    Program p;
    p.controller.image = consistentImage(21);
    p.open();
    QVERIFY(p.window().isVisible());

    // Connect to a discovered controller.
    p.window().addDiscoveredAddress("127.0.0.2");
    p.window().addDiscoveredAddress("127.0.0.1");
    p.widget<QComboBox>("cbIP")->setCurrentIndex(1);
    p.click("btnConnect");
    QVERIFY(p.dialogs.boxes.isEmpty());
    QVERIFY(p.window().isConnected());
    QCOMPARE(p.controller.connections, 1);
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(),
             QStringLiteral("Image-Version: plimControl Image V1.2"));
    QCOMPARE(p.enabledState(), connected);
    QCOMPARE(p.logLines(), QStringList {"OnConnect"});

    // Closing keeps the connection and the window's state for the next opening.
    p.click("btnClose");
    // Close only hides the window; the socket, the version label and the combo's choice survive
    // until it is opened again.
    QVERIFY(!p.window().isVisible());
    p.open();
    QVERIFY(p.window().isVisible());
    QVERIFY(p.window().isConnected());
    QVERIFY(p.controller.hasPeer());
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(),
             QStringLiteral("Image-Version: plimControl Image V1.2"));
    QCOMPARE(p.enabledState(), connected);
    QCOMPARE(p.widget<QComboBox>("cbIP")->currentText(), QStringLiteral("127.0.0.1"));

    // While an exchange runs, nothing can start another one or disconnect.
    QList<EnabledStates> statesDuringExchange;
    // The hook sees every request. Returning false lets the fake answer normally. Segment 40 is
    // hit once in each exchange, so two states are recorded in all.
    p.controller.onRequest = [&](const FakeController::Request &request) {
        if (request.segment == 40)
            statesDuringExchange << p.enabledState();
        return false;
    };

    // The controller's image into the suite.
    const QDateTime before = QDateTime::currentDateTime();
    p.click("btnToSuite");
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(p.suite().WorkImage.toByteArray(), p.controller.image.toByteArray());
    const QString name = p.suite().imageName();
    QVERIFY2(name == receivedImageName("127.0.0.1", before)
                 || name == receivedImageName("127.0.0.1", after),
             qPrintable(name));
    QCOMPARE(p.suite().windowTitle(), "plimSuite - Konfigurationssoftware: " + name);
    // A received image has no file behind it.
    QVERIFY(!p.suite().fileKnown());
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"Die Daten wurden erfolgreich in den Arbeitsspeicher übertragen."});
    QCOMPARE(p.widget<QProgressBar>("ProgressBar1")->value(), 96);
    QCOMPARE(p.logLines(), QStringList {"OnConnect"} + checksumOkLines());
    QCOMPARE(p.enabledState(), connected);

    // The work image to the controller.
    const TplimSuite1Image sent = consistentImage(22);
    p.suite().NewWorkImage(sent, "edited");
    p.dialogs.clear();
    p.click("btnToControl");
    QVERIFY(p.controller.image == sent);
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"Die Daten wurden erfolgreich in die plimControl übertragen."});
    // 1 "OnConnect" line, 96 ToSuite lines, one more line and 96 ToPlim lines make 194 in all.
    QCOMPARE(p.logLines().size(), 1 + 96 + 1 + 96);
    QCOMPARE(p.logLines().last(), QStringLiteral("ToPlim: Successful Byte #95"));
    QCOMPARE(p.enabledState(), connected);
    QCOMPARE(p.suite().imageName(), QStringLiteral("edited"));

    const EnabledStates allLocked = enabledOnly(TransferWindow::controls(), {});
    // At segment 40 of both exchanges every control, Close included, was disabled.
    QCOMPARE(statesDuringExchange, (QList<EnabledStates> {allLocked, allLocked}));

    // Disconnect.
    p.click("btnDisconnect");
    QVERIFY(!p.window().isConnected());
    QCOMPARE(p.logLines().last(), QStringLiteral("OnDisconnect"));
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));
    QCOMPARE(p.enabledState(), notConnected);
    // The fake learns of the closed socket only after the event loop runs, hence the retrying
    // check.
    QTRY_VERIFY(!p.controller.hasPeer());
    // Disconnecting keeps both discovered addresses.
    QCOMPARE(p.widget<QComboBox>("cbIP")->count(), 2);

    // And connect again.
    p.click("btnConnect");
    QVERIFY(p.window().isConnected());
    // The reconnect opens a new connection, so the fake counts a second one.
    QCOMPARE(p.controller.connections, 2);
    QCOMPARE(p.enabledState(), connected);
}

void TestTfTransfer::typedAddressWins()
{
    Program p;
    p.open();
    // Nothing listens on 127.0.0.2 at the fake's port; the typed address is taken.
    p.window().addDiscoveredAddress("127.0.0.2");
    p.widget<QComboBox>("cbIP")->setCurrentIndex(0);
    p.connectTyped();
    QVERIFY(p.window().isConnected());
    QCOMPARE(p.window().host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(p.enabledState(), connected);
}

void TestTfTransfer::connectRefused()
{
    Program p;
    quint16 freePort = 0;
    {
        // Listening on port 0 lets the system choose a free port. The probe is destroyed at the
        // end of the block, leaving a port that nobody listens on, so the connect is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    p.window().setControllerPort(freePort);
    p.open();
    p.connectTyped();
    // German words around the system's reason
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"plimSuite Verbindung\r\nDie Verbindung zur plimControl 127.0.0.1 "
                          "konnte nicht hergestellt werden.\r\n(Connection refused)"});
    // A refused connection is reported as an error box.
    QCOMPARE(p.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY(!p.window().isConnected());
    QCOMPARE(p.enabledState(), notConnected);
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));
    // Nothing is logged, because "OnConnect" is written only once a socket has connected.
    QVERIFY(p.logLines().isEmpty());
}

void TestTfTransfer::greetingMissing()
{
    Program p;
    // The fake accepts the connection but never sends a version line, so the window waits out the
    // read time limit.
    p.controller.sendGreeting = false;
    p.open();
    p.connectTyped();
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"plimSuite Verbindung\r\nDie plimControl 127.0.0.1 hat keine "
                          "Image-Version gemeldet.\r\n("
                          "Zeitüberschreitung beim Lesen.)"});
    // The socket did connect, so "OnConnect" is logged even though the greeting never came.
    QCOMPARE(p.logLines(), QStringList {"OnConnect"});
    // Connected without a greeting: only a disconnect leads back.
    QCOMPARE(p.enabledState(),
             enabledOnly(TransferWindow::controls(),
                         {"btnDisconnect", "cbIP", "eIP", "rbCombo", "rbEdit"}));
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));

    p.click("btnDisconnect");
    QCOMPARE(p.enabledState(), notConnected);
    QCOMPARE(p.logLines(), (QStringList {"OnConnect", "OnDisconnect"}));
}

// A greeting is the controller's text: never rich text, its control characters as symbols.
void TestTfTransfer::greetingShownAsText()
{
    Program p;
    // HTML tags, an ESC and a BEL byte. The plain-text label shows the tags literally, and ESC and
    // BEL become the control pictures U+241B and U+2407.
    p.controller.greeting = QByteArray("<b>V1</b><img src=\"x.png\">\x1b[31m\x07");
    p.open();
    p.connectTyped();
    auto *label = p.widget<QLabel>("lblVersion");
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(),
             QStringLiteral("Image-Version: <b>V1</b><img src=\"x.png\">\u241b[31m\u2407"));
}

// A greeting longer than any controller's ends the connection at once, not after a time-out.
void TestTfTransfer::greetingTooLong()
{
    Program p;
    // A 64 KiB line with no line feed. The read fails with "Zeile zu lang." rather than waiting
    // out the time limit.
    p.controller.greeting = QByteArray(64 * 1024, 'v');
    p.open();
    p.connectTyped();
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"plimSuite Verbindung\r\nDie plimControl 127.0.0.1 hat keine "
                          "Image-Version gemeldet.\r\n("
                          "Zeile zu lang.)"});
    QCOMPARE(p.widget<QLabel>("lblVersion")->text(), QStringLiteral("Image-Version: "));
}

void TestTfTransfer::toSuiteFailureKeepsWorkImage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box");

    // %1 takes either the socket's error text or the read time-out text.
    const QString connectionBox
        = QStringLiteral("plimSuite Übertragungsfehler\r\n%1\r\nBitte erneut versuchen.");
    QTest::newRow("checksum") << "checksum" << checksumBox;
    QTest::newRow("closes") << "closes" << connectionBox.arg(closedText);
    QTest::newRow("stalls") << "stalls" << connectionBox.arg("Zeitüberschreitung beim Lesen.");
    QTest::newRow("inconsistent")
        << "inconsistent"
        << "plimSuite Übertragungsfehler\r\nInkonsistente Daten wurden empfangen.";
}

void TestTfTransfer::toSuiteFailureKeepsWorkImage()
{
    QFETCH(QString, fault);
    QFETCH(QString, box);

    Program p;
    p.suite().NewWorkImage(consistentImage(30), "before");
    const QByteArray imageBefore = p.suite().WorkImage.toByteArray();
    const QString captionBefore = p.suite().windowTitle();
    p.controller.image = consistentImage(31);
    // Flipping one bit makes the controller's image inconsistent. The transfer then runs through
    // all 96 segments before the data is rejected.
    if (fault == "inconsistent")
        p.controller.image.Identifier3[2] ^= 1;
    // Only the Req for segment 50 is touched; any other request gets its normal answer. "checksum"
    // sends that segment's real frame with byte 20 flipped. "closes" drops the socket. "stalls"
    // claims the request without answering. "inconsistent" answers normally.
    p.controller.onRequest = [&](const FakeController::Request &request) {
        if (request.kind != FakeController::Request::Req || request.segment != 50)
            return false;
        if (fault == "checksum") {
            QByteArray frame = p.controller.datFrame(50);
            frame[20] = char(frame[20] ^ 1);
            p.controller.reply(frame);
            return true;
        }
        if (fault == "closes") {
            p.controller.closeConnection();
            return true;
        }
        return fault == "stalls";
    };
    p.open();
    p.connectTyped();
    QVERIFY(p.window().isConnected());

    p.click("btnToSuite");

    QCOMPARE(p.dialogs.boxTexts(), QStringList {box});
    QCOMPARE(p.suite().WorkImage.toByteArray(), imageBefore);
    QCOMPARE(p.suite().imageName(), QStringLiteral("before"));
    QCOMPARE(p.suite().windowTitle(), captionBefore);
    // Segments 0 to 49 were received before the failure at 50. The inconsistent image fails only
    // after segment 95, so the bar is at 96.
    QCOMPARE(p.widget<QProgressBar>("ProgressBar1")->value(), fault == "inconsistent" ? 96 : 50);
    checkConnectionAfterFailure(p, fault == "closes" || fault == "stalls");
    // A failed QVERIFY inside the helper returns only from the helper, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;

    // "Bitte erneut versuchen": the next attempt goes through
    p.controller.onRequest = nullptr;
    // Restores a consistent image, since the "inconsistent" row spoiled the one set above.
    p.controller.image = consistentImage(31);
    p.dialogs.clear();
    // Reconnect only where the failure dropped the connection.
    if (!p.window().isConnected())
        p.click("btnConnect");
    p.click("btnToSuite");
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"Die Daten wurden erfolgreich in den Arbeitsspeicher übertragen."});
    QCOMPARE(p.suite().WorkImage.toByteArray(), consistentImage(31).toByteArray());
}

void TestTfTransfer::toControlFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box");

    QTest::newRow("W") << "W" << checksumBox;
    // A broken or stalled ToControl exchange shows the bare reason, unlike ToSuite's framed box.
    QTest::newRow("closes") << "closes" << closedText;
    QTest::newRow("stalls") << "stalls"
                            << "Zeitüberschreitung beim Lesen.";
    QTest::newRow("inconsistent") << "inconsistent"
                                  << "plimSuite Übertragungsfehler\r\nInkonsistente Daten im "
                                     "Speicher.";
}

void TestTfTransfer::toControlFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, box);

    Program p;
    TplimSuite1Image image = consistentImage(40);
    // A bit flipped in the work image makes it inconsistent. It is refused before any segment is
    // sent, so the bar stays at 0.
    if (fault == "inconsistent")
        image.Identifier2[2] ^= 1;
    p.suite().NewWorkImage(image, "work");
    // Acts only on the Snd of segment 10. "W" gets a "W:" reply, shown as the checksum box.
    // "closes" drops the socket. The other rows claim the request without answering, so "stalls"
    // waits out the time limit.
    p.controller.onRequest = [&](const FakeController::Request &request) {
        if (request.kind != FakeController::Request::Snd || request.segment != 10)
            return false;
        if (fault == "W")
            p.controller.reply(QByteArray("W:\n\r\n"));
        else if (fault == "closes")
            p.controller.closeConnection();
        return true;
    };
    p.open();
    p.connectTyped();
    p.click("btnToControl");

    QCOMPARE(p.dialogs.boxTexts(), QStringList {box});
    QCOMPARE(p.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    // Segments 0 to 9 went through before the fault at segment 10.
    QCOMPARE(p.widget<QProgressBar>("ProgressBar1")->value(), fault == "inconsistent" ? 0 : 10);
    checkConnectionAfterFailure(p, fault == "closes" || fault == "stalls");
    if (QTest::currentTestFailed())
        return;

    // Sent again, on the connection left or on a new one, the image arrives whole
    p.controller.onRequest = nullptr;
    p.suite().NewWorkImage(consistentImage(41), "work");
    p.dialogs.clear();
    if (!p.window().isConnected())
        p.click("btnConnect");
    p.click("btnToControl");
    QCOMPARE(p.dialogs.boxTexts(),
             QStringList {"Die Daten wurden erfolgreich in die plimControl übertragen."});
    QCOMPARE(p.controller.image.toByteArray(), consistentImage(41).toByteArray());
}

void TestTfTransfer::progressBarShowsLog()
{
    Program p;
    p.open();
    // The application's single log window, the same one the transfer lines are written to.
    TfLog &log = p.app->fLog();
    QVERIFY(!log.isVisible());
    auto *bar = p.widget<QProgressBar>("ProgressBar1");

    // Not connected.
    QTest::mouseDClick(bar, Qt::LeftButton);
    QVERIFY(log.isVisible());
    QVERIFY(!log.isModal());
    QVERIFY(p.logLines().isEmpty());
    // The transfer window is modal; the log takes input as its transient child.
    QCOMPARE(log.windowHandle()->transientParent(), p.window().windowHandle());
    log.close();
    QVERIFY(!log.isVisible());

    // Connected, with lines logged while the log was hidden.
    p.connectTyped();
    p.click("btnToSuite");
    // The lines logged while the log was hidden, "OnConnect" and the 96 checksum lines, are all
    // there when it opens.
    QTest::mouseDClick(bar, Qt::LeftButton);
    QVERIFY(log.isVisible());
    QCOMPARE(p.logLines(), QStringList {"OnConnect"} + checksumOkLines());
}

void TestTfTransfer::heldBackCountIsPainted()
{
    // A bare bar, outside any Program, so only the sink and the test touch it.
    QProgressBar bar;
    bar.setRange(0, 96);
    bar.show();
    // Waits until the bar is on screen, so that it can get paint events at all.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    int paints = 0;
    EventCounter counter(QEvent::Paint, paints);
    bar.installEventFilter(&counter);

    ProgressBarSink sink(bar);
    // Segments in quick succession: one of them comes within the frame of the last paint
    int done = 0;
    // Quick setProgress calls make the sink turn updates off on the bar to hold back repaints. The
    // loop stops there, or at 90 at the latest.
    while (done < 90 && bar.updatesEnabled())
        sink.setProgress(++done);
    QVERIFY(!bar.updatesEnabled());
    const int paintsBefore = paints;

    // Then the controller is slow to answer: the bar shows the held-back count all the same
    QTRY_VERIFY(bar.updatesEnabled());
    QTRY_VERIFY(paints > paintsBefore);
    QCOMPARE(bar.value(), done);
}

QTEST_MAIN(TestTfTransfer)
#include "tst_tftransfer.moc"
