// SPDX-License-Identifier: GPL-3.0-or-later
// The module test window: its controls, what it shows of the module test procedure and the
// clicks it hands on, driven through its controls against a fake controller on loopback, test
// events that controller sends to loopback and a pseudo-terminal as its serial ports. The
// procedure itself is tested without the window (tst_moduletestrun).

#include "core/moduletest/moduletestrun.h"
#include "core/moduletest/testeventlistener.h"
#include "core/serial/lumocomport.h"
#include "ptyanswerer.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/recordinglog.h"
#include "support/testfiles.h"
#include "support/testhelpers.h"
#include "support/testhost.h"
#include "support/widgets.h"
#include "support/windowtour.h"
#include "ui/moduletest/busyindicator.h"
#include "ui/moduletest/tftest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

using Phase = ModuleTestState::Phase;
using Request = FakeController::Request;

// Each private slot is one test, and QtTest runs init before and cleanup after every one, so each
// test gets a fresh controller, window and event port.
class TestTfTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialWindow();
    void comPortFollowsSerialChoice();
    void discoveredAddressesAreNotSelected();
    void connectAndDisconnect();
    void connectWithoutSelection();
    void connectFailuresShown();
    void typedAddressWins();
    void progressBarClickShowsLog();
    void button1StartsTimer();

    void keyTestShown();
    void serialTestShown();
    void abortClickShown();
    void keptApplicationShown();

private:
    void connectWindow();
    void typeAddress(const QString &address);
    void startKeyTest();
    // Typed lookups into the window by object name, so renaming a widget in the window means
    // renaming it in these tests too.
    QLabel *label(const QString &name) { return widget<QLabel>(m_window.get(), qPrintable(name)); }
    BusyIndicator *ani(const QString &name)
    {
        return widget<BusyIndicator>(m_window.get(), qPrintable(name));
    }
    QPushButton *button(const QString &name)
    {
        return widget<QPushButton>(m_window.get(), qPrintable(name));
    }
    QCheckBox *check(const QString &name)
    {
        return widget<QCheckBox>(m_window.get(), qPrintable(name));
    }
    QProgressBar *bar(const QString &name)
    {
        return widget<QProgressBar>(m_window.get(), qPrintable(name));
    }
    // Insists on an enabled button first, because a click on a disabled one is silently dropped
    // and the test would fail later with a less telling message. QVERIFY2 here only leaves this
    // helper, but QtTest still records the failure against the running test.
    void click(const QString &name)
    {
        QPushButton *b = button(name);
        QVERIFY2(b->isEnabled(), qPrintable(name + QStringLiteral(": expected enabled")));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Sends one key report from the fake controller to the window's event port; 4 is the byte
    // count of a key report, so a short or failed send shows here rather than as a label that
    // never changes.
    void sendKey(int key)
    {
        QCOMPARE(m_controller->sendTestEvent(FakeController::keyEvent(key), m_eventPort),
                 qint64(4));
    }
    void checkDisplays(const QString &keyText, const QString &comText);

    // Records every message box the window raises and hands out queued answers, as
    // keptApplicationShown does with Dialogs::No.
    FakeDialogs m_dialogs;
    // Collects the lines the window logs; tests check them by content and count.
    RecordingLog m_log;
    // Counted by the callback handed to the window in init; a click on the transfer bar should
    // raise it to 1.
    int m_logShown = 0;
    // The fake controller on loopback; cleanup destroys it only after the window.
    std::unique_ptr<FakeController> m_controller;
    std::unique_ptr<TfTest> m_window;
    // Picked afresh in each init by freeUdpPort; 0 would mean no free port was found, which init
    // rejects.
    quint16 m_eventPort = 0;
    // The image the controller holds before a test, compared with the controller's image
    // afterwards to prove the application was written back unchanged.
    TplimSuite1Image m_application {};
};

// Builds a fresh fixture for each test: the fake controller starts with m_application and the
// greeting the window shows as image version. The window is pointed at that controller's port and
// at a free loopback UDP port for test events. The 5000 ms limit bounds the run's waits;
// connectFailuresShown lowers it to 300 ms where a greeting never comes.
void TestTfTest::init()
{
    m_dialogs.clear();
    m_log.lines.clear();
    m_logShown = 0;
    m_application = consistentImage(7);
    m_controller = std::make_unique<FakeController>();
    m_controller->image = m_application;
    m_controller->greeting = "plimControl V1.0";
    QVERIFY(m_controller->listen());
    m_window = std::make_unique<TfTest>(m_dialogs, m_log, [this] { ++m_logShown; });
    m_window->setControllerPort(m_controller->port());
    m_eventPort = freeUdpPort();
    QVERIFY(m_eventPort != 0);
    m_window->run().setTestEventBinding(QHostAddress::LocalHost, m_eventPort);
    m_window->run().setTimeLimit(5000);
    m_window->show();
}

// Destroys the window before the controller, the reverse of the order init creates them.
// PLIMSUITE_COM3 is set by serialTestShown; cleanup runs even after a failed test, so that mapping
// never reaches the next one.
void TestTfTest::cleanup()
{
    m_window.reset();
    m_controller.reset();
    qunsetenv("PLIMSUITE_COM3");
}

// Selects the typed-address mode and types into eIP key by key, so the window receives the address
// as user input. Clearing first keeps an earlier address from being added to.
void TestTfTest::typeAddress(const QString &address)
{
    widget<QRadioButton>(m_window.get(), "rbEdit")->setChecked(true);
    auto *edit = widget<QLineEdit>(m_window.get(), "eIP");
    edit->clear();
    QTest::keyClicks(edit, address);
}

// A plain QCOMPARE rather than QTRY: the connection and the greeting are expected to be handled
// before the click returns.
void TestTfTest::connectWindow()
{
    typeAddress(QStringLiteral("127.0.0.1"));
    click(QStringLiteral("btnConnect"));
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Image-Version: plimControl V1.0"));
}

// Unchecks the serial-port test so a start runs only the key test; the phase is Keys as soon as
// the start click returns.
void TestTfTest::startKeyTest()
{
    check(QStringLiteral("cbSerial"))->setChecked(false);
    connectWindow();
    click(QStringLiteral("btnStart"));
    QCOMPARE(m_window->run().testState().phase(), Phase::Keys);
}

// Expects each key label to read keyText plus its number and each port label comText plus its
// number, with an indicator shown only while its prefix is "Test ", that is while the item is
// under test. For example checkDisplays("OK ", "Com ") wants lblBtn1 to read "OK 1", lblCom1 "Com
// 1" and all twelve indicators hidden.
void TestTfTest::checkDisplays(const QString &keyText, const QString &comText)
{
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(label(QStringLiteral("lblBtn%1").arg(k))->text(), keyText + QString::number(k));
        QCOMPARE(ani(QStringLiteral("aniBtn%1").arg(k))->isVisible(),
                 keyText == QStringLiteral("Test "));
    }
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(label(QStringLiteral("lblCom%1").arg(n))->text(), comText + QString::number(n));
        QCOMPARE(ani(QStringLiteral("aniCom%1").arg(n))->isVisible(),
                 comText == QStringLiteral("Test "));
    }
}

// Pins the window as first shown: title, sizes, captions, the enabled set, the port list, both
// bars and the state of every indicator.
void TestTfTest::initialWindow()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("plimSuite - Baugruppentest"));
    QVERIFY_GROWN_FROM(m_window->size(), QSize(750, 450));
    // Like the transfer window's bar: no percentage
    for (const char *name : {"ProgressBar1", "pbTestProgress"})
        QVERIFY2(!widget<QProgressBar>(m_window.get(), name)->isTextVisible(), name);

    QLabel *label1 = label(QStringLiteral("Label1"));
    QCOMPARE(label1->text(),
             QStringLiteral("Während des Baugruppentests wird zuerst die aktuelle Applikation von "
                            "der plimControl in die plimSuite geladen. Anschließend wird ein "
                            "spezielles Test-Programm in die plimControl übertragen. Alle weiteren "
                            "Anweisungen entnehmen Sie den entsprechenden Anzeigen. Abschlißend "
                            "wird die Applikation wieder zurückgespielt."));
    QVERIFY(label1->font().bold());
    QCOMPARE(label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY_GROWN_FROM(label1->geometry(), QRect(8, 120, 489, 65));

    QCOMPARE(button(QStringLiteral("btnStart"))->text(), QStringLiteral("Test &starten"));
    QCOMPARE(button(QStringLiteral("btnAbort"))->text(), QStringLiteral("Test &abbrechen"));
    QVERIFY_GROWN_FROM(button(QStringLiteral("btnStart"))->geometry(), QRect(8, 296, 121, 33));
    QVERIFY_GROWN_FROM(button(QStringLiteral("btnAbort"))->geometry(), QRect(136, 296, 121, 33));
    // Before a connection only the address controls, the test choices and Button1 are usable;
    // start, abort and disconnect wait for a connection.
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", true}, {"btnDisconnect", false},
                     {"btnStart", false}, {"btnAbort", false}, {"Button1", true}, {"cbIP", true},
                     {"eIP", true}, {"rbCombo", true}, {"rbEdit", true}, {"cbTasten", true},
                     {"cbSerial", true}, {"cbComPort", true});
    QVERIFY(check(QStringLiteral("cbTasten"))->isChecked());
    QVERIFY(check(QStringLiteral("cbSerial"))->isChecked());
    QCOMPARE(label(QStringLiteral("lblTest"))->text(), QStringLiteral("Lokale Prüf-Schnittstelle"));
    QCOMPARE(label(QStringLiteral("Label4"))->text(), QStringLiteral("Übertragungs-Fortschritt"));
    QCOMPARE(label(QStringLiteral("Label3"))->text(), QStringLiteral("Test-Fortschritt"));

    auto *ports = widget<QComboBox>(m_window.get(), "cbComPort");
    QStringList entries;
    for (int i = 0; i < ports->count(); ++i)
        entries << ports->itemText(i);
    QCOMPARE(entries, (QStringList {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"}));
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));

    // Both bars start with a range of 96, the image's segment count; pbTestProgress gets its own
    // maximum once a test starts, 11 or 7 in the tests below.
    QCOMPARE(bar(QStringLiteral("ProgressBar1"))->maximum(), 96);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->maximum(), 96);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 0);

    auto *gbTasten = widget<QGroupBox>(m_window.get(), "gbTasten");
    QCOMPARE(gbTasten->title(), QStringLiteral("Test: Tasten / LEDs"));
    QVERIFY_GROWN_FROM(gbTasten->geometry(), QRect(512, 8, 233, 129));
    QCOMPARE(label(QStringLiteral("lblBtn4"))->parent(), gbTasten);
    QVERIFY_GROWN_FROM(label(QStringLiteral("lblBtn4"))->geometry(), QRect(132, 48, 80, 17));
    QVERIFY_GROWN_FROM(ani(QStringLiteral("aniBtn4"))->geometry(), QRect(116, 48, 17, 17));
    QVERIFY_GROWN_FROM(label(QStringLiteral("lblCom3"))->geometry(), QRect(36, 72, 80, 17));
    QCOMPARE(label(QStringLiteral("lblCom3"))->font().pointSize(), 16);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Com "));
    // The key indicators already run while hidden, but the port indicators don't; serialTestShown
    // checks that they stay still even once shown.
    for (int k = 1; k <= 8; ++k) {
        QVERIFY(ani(QStringLiteral("aniBtn%1").arg(k))->isHidden());
        QVERIFY(ani(QStringLiteral("aniBtn%1").arg(k))->isRunning());
    }
    for (int n = 1; n <= 4; ++n) {
        QVERIFY(ani(QStringLiteral("aniCom%1").arg(n))->isHidden());
        QVERIFY(!ani(QStringLiteral("aniCom%1").arg(n))->isRunning());
    }
}

// Uses real mouse clicks so the check box's own signals fire; the port list is enabled exactly
// while cbSerial is checked.
void TestTfTest::comPortFollowsSerialChoice()
{
    auto *ports = widget<QComboBox>(m_window.get(), "cbComPort");
    QVERIFY(ports->isEnabled());
    QTest::mouseClick(check(QStringLiteral("cbSerial")), Qt::LeftButton);
    QVERIFY(!check(QStringLiteral("cbSerial"))->isChecked());
    QVERIFY(!ports->isEnabled());
    QTest::mouseClick(check(QStringLiteral("cbSerial")), Qt::LeftButton);
    QVERIFY(ports->isEnabled());
}

// Found addresses are only listed: currentIndex stays -1, which is why connecting needs an
// explicit choice (see connectWithoutSelection). Entries keep the order they arrived in.
void TestTfTest::discoveredAddressesAreNotSelected()
{
    auto *list = widget<QComboBox>(m_window.get(), "cbIP");
    m_window->addDiscoveredAddress(QStringLiteral("192.168.1.20"));
    m_window->addDiscoveredAddress(QStringLiteral("192.168.1.21"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->itemText(1), QStringLiteral("192.168.1.21"));
}

// The fake counts connections on its own side, which may lag behind the click, hence QTRY for the
// count.
void TestTfTest::connectAndDisconnect()
{
    m_window->addDiscoveredAddress(QStringLiteral("127.0.0.1"));
    widget<QComboBox>(m_window.get(), "cbIP")->setCurrentIndex(0);
    click(QStringLiteral("btnConnect"));
    QTRY_COMPARE(m_controller->connections, 1);
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Image-Version: plimControl V1.0"));
    // While connected the address controls are locked and start is offered; abort stays off until
    // a test runs.
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", false}, {"btnDisconnect", true},
                     {"btnStart", true}, {"btnAbort", false}, {"cbIP", false}, {"eIP", false},
                     {"rbCombo", false}, {"rbEdit", false}, {"cbTasten", true}, {"cbSerial", true});

    click(QStringLiteral("btnDisconnect"));
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(), QStringLiteral("Image-Version: "));
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", true}, {"btnDisconnect", false},
                     {"btnStart", false}, {"btnAbort", false}, {"cbIP", true}, {"eIP", true},
                     {"rbCombo", true}, {"rbEdit", true});
    // A clean connect and disconnect raise no message box at all.
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// An address that is listed but not selected gives one information box and no connection attempt,
// and the window stays ready to connect.
void TestTfTest::connectWithoutSelection()
{
    m_window->addDiscoveredAddress(QStringLiteral("127.0.0.1"));
    click(QStringLiteral("btnConnect"));
    // Word for word the transfer window's box
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes.first().kind, Dialogs::MsgKind::Information);
    QCOMPARE(m_dialogs.boxes.first().buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {"plimSuite Verbindung\r\nBitte wählen Sie zuerst eine plimControl aus "
                          "der Liste aus."});
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", true}, {"btnDisconnect", false});
    QCOMPARE(m_controller->connections, 0);
}

void TestTfTest::typedAddressWins()
{
    m_window->addDiscoveredAddress(QStringLiteral("127.0.0.2"));
    widget<QComboBox>(m_window.get(), "cbIP")->setCurrentIndex(0);
    connectWindow();
    QCOMPARE(m_controller->connections, 1);
}

// A click on the transfer bar calls the show-log callback given in init, exactly once.
void TestTfTest::progressBarClickShowsLog()
{
    QTest::mouseClick(bar(QStringLiteral("ProgressBar1")), Qt::LeftButton);
    QCOMPARE(m_logShown, 1);
}

// Button1 starts something that writes "." to the log repeatedly; two such lines within 5 s show
// that it repeats, and no box appears.
void TestTfTest::button1StartsTimer()
{
    click(QStringLiteral("Button1"));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.lines.size() >= 2, 5000);
    QCOMPARE(m_log.lines.first(), QStringLiteral("."));
    QCOMPARE(m_log.lines.at(1), QStringLiteral("."));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestTfTest::connectFailuresShown()
{
    // Nothing listens: the controller is not reached.
    quint16 closedPort = 0;
    {
        // Listening on port 0 gets a free port from the system; leaving the block closes the
        // server, so the remembered port then has no listener and the connect fails.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    m_window->setControllerPort(closedPort);
    typeAddress(QStringLiteral("127.0.0.1"));
    click(QStringLiteral("btnConnect"));
    // One error box whose text starts with the fixed message and "(", followed by details that
    // vary, hence startsWith; the controls are back where they started.
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY2(m_dialogs.boxes[0].text.startsWith(
                 QStringLiteral("plimSuite Verbindung\r\nDie Verbindung zur plimControl 127.0.0.1 "
                                "konnte nicht hergestellt werden.\r\n(")),
             qPrintable(m_dialogs.boxes[0].text));
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", true}, {"btnDisconnect", false},
                     {"btnStart", false});

    // Reached, but no greeting: the connection stays open and only a disconnect leads back.
    m_dialogs.clear();
    // The fake now accepts the connection but never sends its greeting; the 300 ms limit keeps the
    // wait for it short.
    m_controller->sendGreeting = false;
    m_window->setControllerPort(m_controller->port());
    m_window->run().setTimeLimit(300);
    click(QStringLiteral("btnConnect"));
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY2(m_dialogs.boxes[0].text.startsWith(
                 QStringLiteral("plimSuite Verbindung\r\nDie plimControl 127.0.0.1 hat keine "
                                "Image-Version gemeldet.\r\n(")),
             qPrintable(m_dialogs.boxes[0].text));
    // No version is shown, yet connect stays off and disconnect on, because the connection is
    // still open.
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(), QStringLiteral("Image-Version: "));
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", false}, {"btnDisconnect", true},
                     {"btnStart", false});
}

// Walks a key test from start to end: progress, displays, animation, locked controls and the
// write-back.
void TestTfTest::keyTestShown()
{
    startKeyTest();
    QProgressBar *progress = bar(QStringLiteral("pbTestProgress"));
    // 11 steps: 2 done by the start click, one per key for 8 keys, and one more reached by the
    // time the run is back at Idle, after the application is written back.
    QCOMPARE(progress->maximum(), 11);
    QCOMPARE(progress->value(), 2);
    // The transfer bar is already full when the key test begins, so the transfers the start needs
    // ran within the click.
    QCOMPARE(bar(QStringLiteral("ProgressBar1"))->value(), 96);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    // Each indicator beside its own label, however the texts were fitted
    QVERIFY2(misplacedIndicators(m_window.get()).isEmpty(),
             qPrintable(misplacedIndicators(m_window.get()).join('\n')));
    // The key indicators animate.
    QVERIFY(ani(QStringLiteral("aniBtn1"))->isRunning());
    // Reading step() again under QTRY shows the animation really advances through the event loop,
    // not just that it was started.
    const int step = ani(QStringLiteral("aniBtn1"))->step();
    QTRY_VERIFY(ani(QStringLiteral("aniBtn1"))->step() != step);
    QCOMPARE_ENABLED(m_window.get(), {"btnAbort", true}, {"btnStart", false},
                     {"btnDisconnect", false}, {"cbTasten", false}, {"cbSerial", false});
    // The port choice stays with the serial-port test's check mark, also while that is locked.
    QVERIFY(!widget<QComboBox>(m_window.get(), "cbComPort")->isEnabled());

    // Test events arrive as UDP datagrams handled in the event loop, hence QTRY for the label; the
    // matching indicator hides and progress goes from 2 to 3.
    sendKey(3);
    QTRY_COMPARE(label(QStringLiteral("lblBtn3"))->text(), QStringLiteral("OK 3"));
    QVERIFY(ani(QStringLiteral("aniBtn3"))->isHidden());
    QCOMPARE(progress->value(), 3);

    // Sends all eight keys, key 3 again among them; the run then ends at Idle with progress at its
    // maximum of 11.
    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    QTRY_COMPARE(m_window->run().testState().phase(), Phase::Idle);
    QTRY_COMPARE(label(QStringLiteral("lblBtn8"))->text(), QStringLiteral("OK 8"));
    QCOMPARE(progress->value(), 11);
    QCOMPARE(progress->maximum(), 11);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("Com "));
    // The controller ends with the image it started with, so the application went back unchanged.
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(m_dialogs.boxes.isEmpty());
    // The locked controls are free again for a second test.
    QCOMPARE_ENABLED(m_window.get(), {"btnStart", true}, {"btnDisconnect", true},
                     {"cbTasten", true}, {"cbSerial", true}, {"btnAbort", false});
}

void TestTfTest::serialTestShown()
{
    // PtyAnswerer provides a pseudo-terminal; PLIMSUITE_COM3 points the window's COM3 at its slave
    // side, so choosing COM3 opens it.
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    // Two replies: the first reports only COM2, so the test can see a middle state with COM2 done
    // and COM1 still under test; the second reports the other three ports.
    pty.replies << QByteArray("COM2 OK\r\n") << QByteArray("COM1 OK\r\nCOM3 OK\r\nCOM4 OK\r\n");
    // Key test off, so only the serial-port test runs.
    check(QStringLiteral("cbTasten"))->setChecked(false);
    auto *ports = widget<QComboBox>(m_window.get(), "cbComPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM3")));
    connectWindow();
    click(QStringLiteral("btnStart"));

    // The port chosen in the window is the one opened.
    QCOMPARE(m_window->run().testSerialPort()->GetConnectionString(),
             QStringLiteral("COM3 (9600,8,N,1)"));
    QProgressBar *progress = bar(QStringLiteral("pbTestProgress"));
    // 7 steps: 2 at start, one per port for 4 ports, and one more by Idle; COM2's report takes it
    // to 3 and the end to 7.
    QCOMPARE(progress->maximum(), 7);
    QCOMPARE(progress->value(), 2);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Test "));
    QVERIFY2(misplacedIndicators(m_window.get()).isEmpty(),
             qPrintable(misplacedIndicators(m_window.get()).join('\n')));
    // The serial-port indicators show without animation.
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!ani(QStringLiteral("aniCom%1").arg(n))->isRunning());

    // The answers come back over the pseudo-terminal, so these two waits allow 10 s rather than
    // QTRY's default 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("lblCom2"))->text(), QStringLiteral("OK 2"),
                              10000);
    QVERIFY(ani(QStringLiteral("aniCom2"))->isHidden());
    QVERIFY(ani(QStringLiteral("aniCom1"))->isVisible());
    QCOMPARE(progress->value(), 3);

    QTRY_COMPARE_WITH_TIMEOUT(m_window->run().testState().phase(), Phase::Idle, 10000);
    QCOMPARE(progress->value(), 7);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("OK "));
    QVERIFY(m_dialogs.boxes.isEmpty());
    QCOMPARE_ENABLED(m_window.get(), {"btnStart", true}, {"btnDisconnect", true},
                     {"cbTasten", true}, {"cbSerial", true}, {"btnAbort", false});
}

// An aborted test writes the application back and shows that it was aborted: its progress stays
// where the user ended it, and the caption and the log say so until the next start.
void TestTfTest::abortClickShown()
{
    startKeyTest();
    sendKey(2);
    QTRY_COMPARE(label(QStringLiteral("lblBtn2"))->text(), QStringLiteral("OK 2"));
    click(QStringLiteral("btnAbort"));
    QTRY_COMPARE(m_window->run().testState().phase(), Phase::Idle);
    QCOMPARE(m_controller->image, m_application);
    // 3 = the 2 steps of the start plus key 2; the abort moves the bar no further and the maximum
    // stays 11.
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 3);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->maximum(), 11);
    QCOMPARE(label(QStringLiteral("Label3"))->text(),
             QStringLiteral("Test-Fortschritt (abgebrochen)"));
    // The abort is logged exactly once.
    QCOMPARE(m_log.lines.count(QStringLiteral("Test aborted: writing the application back")), 1);
    QCOMPARE(label(QStringLiteral("lblBtn2"))->text(), QStringLiteral("OK 2"));
    // A key that was never pressed goes back to its plain caption, with its indicator hidden.
    QCOMPARE(label(QStringLiteral("lblBtn1"))->text(), QStringLiteral("Taste 1"));
    QVERIFY(ani(QStringLiteral("aniBtn1"))->isHidden());
    QVERIFY(m_dialogs.boxes.isEmpty());
    QCOMPARE_ENABLED(m_window.get(), {"btnAbort", false}, {"btnStart", true},
                     {"btnDisconnect", true});

    // The next test starts with the plain caption
    click(QStringLiteral("btnStart"));
    QCOMPARE(m_window->run().testState().phase(), Phase::Keys);
    QCOMPARE(label(QStringLiteral("Label3"))->text(), QStringLiteral("Test-Fortschritt"));
    // The bar starts again from 2, as at any start.
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 2);
}

// After a failed write-back the window offers no new test; the abort button retries the write
// while connected to the controller the application came from, and connecting to another
// controller asks first.
void TestTfTest::keptApplicationShown()
{
    // Breaks the connection on the Snd request at which the fake has counted 96 + 40 of them: past
    // one whole image of 96 segments and 40 segments into the next, so the write-back fails
    // partway.
    m_controller->onRequest = [this](const Request &request) {
        if (request.kind != Request::Snd || m_controller->count(Request::Snd) != 96 + 40)
            return false;
        m_controller->abortConnection();
        return true;
    };
    startKeyTest();
    for (int k = 1; k <= 8; ++k)
        sendKey(k);
    // writeBackPending reports that the run still holds the application after the failed write.
    QTRY_VERIFY(m_window->run().writeBackPending());
    // No new test, and no abort while the write can't reach the controller; disconnect is the way
    // on.
    QCOMPARE_ENABLED(m_window.get(), {"btnStart", false}, {"btnDisconnect", true},
                     {"btnAbort", false});

    // Reconnecting to the same controller turns abort into the retry of the write and still offers
    // no start.
    click(QStringLiteral("btnDisconnect"));
    connectWindow();
    QCOMPARE_ENABLED(m_window.get(), {"btnStart", false}, {"btnAbort", true});

    // Connecting elsewhere, and keeping the application: nothing connects.
    click(QStringLiteral("btnDisconnect"));
    m_dialogs.clear();
    // The queued No answers the discard question, so the application is kept and the window stays
    // disconnected.
    m_dialogs.answers.enqueue(Dialogs::No);
    typeAddress(QStringLiteral("127.0.0.2"));
    click(QStringLiteral("btnConnect"));
    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {ModuleTestRun::discardQuestion().arg(QStringLiteral("127.0.0.1"))});
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(), QStringLiteral("Image-Version: "));
    QCOMPARE_ENABLED(m_window.get(), {"btnConnect", true}, {"btnDisconnect", false},
                     {"btnAbort", false});

    // Back at its own controller, the abort button writes it.
    m_controller->onRequest = nullptr;
    m_dialogs.clear();
    connectWindow();
    click(QStringLiteral("btnAbort"));
    // writeBackPending is false right after the click: the retry finishes within it.
    QVERIFY(!m_window->run().writeBackPending());
    QCOMPARE(m_controller->image, m_application);
    QVERIFY(m_dialogs.boxes.isEmpty());
    QCOMPARE_ENABLED(m_window.get(), {"btnStart", true}, {"btnDisconnect", true},
                     {"cbTasten", true}, {"cbSerial", true}, {"btnAbort", false});
}

QTEST_MAIN(TestTfTest)
#include "tst_tftest.moc"
