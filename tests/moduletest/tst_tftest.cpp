// The module test window, driven through its controls against a fake controller on loopback,
// test events sent to loopback and a pseudo-terminal as the controller's serial ports.

#include "fakecontroller.h"
#include "ptyanswerer.h"

#include "core/moduletest/testeventlistener.h"
#include "core/transfer/transferlog.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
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
#include <QSerialPort>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include "support/testhelpers.h"

#include <memory>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

class RecordingLog final : public TransferLog
{
public:
    void Log(const QString &s) override { lines.append(s); }
    QStringList lines;
};

TplimSuite1Image consistentImage(quint32 seed)
{
    TplimSuite1Image image = randomImage(seed);
    image.data()[TplimSuite1Image::BlockSize + 2] = image.data()[2];
    image.data()[2 * TplimSuite1Image::BlockSize + 2] = image.data()[2];
    return image;
}

QByteArray keyEvent(int key, char first = 0, char second = 0)
{
    QByteArray datagram(4, 0);
    datagram[0] = first;
    datagram[1] = second;
    datagram[2] = 1;
    datagram[3] = char(key);
    return datagram;
}

// A free UDP port on loopback for the window's listener
quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

QStringList completeKeyTestLog(const QString &remReply)
{
    QStringList lines;
    for (int n = 0; n < 96; ++n)
        lines << QStringLiteral("ToSuite: Checksum of Byte #%1 is OK").arg(n);
    for (int round = 0; round < 2; ++round) {
        lines << remReply;
        for (int n = 0; n < 96; ++n)
            lines << QStringLiteral("ToPlim: Successful Byte #%1").arg(n);
    }
    return lines;
}

} // namespace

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
    void typedAddressWins();
    void progressBarClickShowsLog();
    void button1StartsTimer();

    void completeKeyTest();
    void keysInAnyOrder();
    void badEventsChangeNothing_data();
    void badEventsChangeNothing();
    void eventsDuringTransfersChangeNothing();
    void eventsFromOtherHostsIgnored();
    void waitingEventsBounded();
    void noTestSelected();
    void serialTestOnly();
    void keyAndSerialTest();
    void serialPortHeld();
    void listenerBindFailureClosesSerialPort();
    void inconsistentApplication();
    void abortAndSecondTest();
    void writeBackFailureKeepsApplication();
    void keptApplicationGoesOnlyToItsController();
    void connectButtonOffWhileConnecting();

private:
    void connectWindow();
    void startKeyTest();
    QLabel *label(const QString &name) { return m_window->findChild<QLabel *>(name); }
    BusyIndicator *ani(const QString &name) { return m_window->findChild<BusyIndicator *>(name); }
    QPushButton *button(const QString &name) { return m_window->findChild<QPushButton *>(name); }
    QCheckBox *check(const QString &name) { return m_window->findChild<QCheckBox *>(name); }
    QProgressBar *bar(const QString &name) { return m_window->findChild<QProgressBar *>(name); }
    void click(const QString &name)
    {
        QPushButton *b = button(name);
        QVERIFY2(b && b->isEnabled(), qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void send(const QByteArray &datagram)
    {
        QCOMPARE(m_sender.writeDatagram(datagram, QHostAddress::LocalHost, m_eventPort),
                 qint64(datagram.size()));
    }
    void selectComPort(const QString &text)
    {
        auto *combo = m_window->findChild<QComboBox *>(QStringLiteral("cbComPort"));
        combo->setCurrentIndex(combo->findText(text));
    }
    void checkDisplays(const QString &keyText, const QString &comText);

    FakeDialogs m_dialogs;
    RecordingLog m_log;
    int m_logShown = 0;
    std::unique_ptr<FakeController> m_controllerStorage;
    std::unique_ptr<TfTest> m_window;
    QUdpSocket m_sender;
    quint16 m_eventPort = 0;
    TplimSuite1Image m_application {};
};

void TestTfTest::init()
{
    m_dialogs.clear();
    m_log.lines.clear();
    m_logShown = 0;
    m_application = consistentImage(7);
    m_controllerStorage = std::make_unique<FakeController>();
    m_controllerStorage->image = m_application;
    QVERIFY(m_controllerStorage->listen());
    m_window = std::make_unique<TfTest>(m_dialogs, m_log, [this] { ++m_logShown; });
    m_window->setControllerPort(m_controllerStorage->port());
    m_eventPort = freeUdpPort();
    QVERIFY(m_eventPort != 0);
    m_window->setTestEventBinding(QHostAddress::LocalHost, m_eventPort);
    m_window->setTimeLimit(5000);
    m_window->show();
}

void TestTfTest::cleanup()
{
    m_window.reset();
    m_controllerStorage.reset();
    qunsetenv("PLIMSUITE_COM3");
}

void TestTfTest::connectWindow()
{
    m_window->findChild<QRadioButton *>(QStringLiteral("rbEdit"))->setChecked(true);
    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("eIP"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("127.0.0.1"));
    click(QStringLiteral("btnConnect"));
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Image-Version: plimControl V1.0"));
}

void TestTfTest::startKeyTest()
{
    check(QStringLiteral("cbSerial"))->setChecked(false);
    connectWindow();
    click(QStringLiteral("btnStart"));
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Keys);
}

void TestTfTest::checkDisplays(const QString &keyText, const QString &comText)
{
    for (int k = 1; k <= 8; ++k)
        QCOMPARE(label(QStringLiteral("lblBtn%1").arg(k))->text(), keyText + QString::number(k));
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(label(QStringLiteral("lblCom%1").arg(n))->text(), comText + QString::number(n));
}

void TestTfTest::initialWindow()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("plimSuite - Baugruppentest"));
    QVERIFY_GROWN_FROM(m_window->size(), QSize(750, 450));
    // Like the transfer window's bar: no percentage
    for (const char *name : {"ProgressBar1", "pbTestProgress"})
        QVERIFY2(!bar(QLatin1String(name))->isTextVisible(), name);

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
    QVERIFY(button(QStringLiteral("btnConnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnDisconnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnStart"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());
    QVERIFY(button(QStringLiteral("Button1"))->isEnabled());
    QVERIFY(check(QStringLiteral("cbTasten"))->isChecked());
    QVERIFY(check(QStringLiteral("cbSerial"))->isChecked());
    QCOMPARE(label(QStringLiteral("lblTest"))->text(), QStringLiteral("Lokale Prüf-Schnittstelle"));
    QCOMPARE(label(QStringLiteral("Label4"))->text(), QStringLiteral("Übertragungs-Fortschritt"));
    QCOMPARE(label(QStringLiteral("Label3"))->text(), QStringLiteral("Test-Fortschritt"));

    auto *ports = m_window->findChild<QComboBox *>(QStringLiteral("cbComPort"));
    QStringList entries;
    for (int i = 0; i < ports->count(); ++i)
        entries << ports->itemText(i);
    QCOMPARE(entries, (QStringList {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"}));
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));

    QCOMPARE(bar(QStringLiteral("ProgressBar1"))->maximum(), 96);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->maximum(), 96);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 0);

    auto *gbTasten = m_window->findChild<QGroupBox *>(QStringLiteral("gbTasten"));
    QCOMPARE(gbTasten->title(), QStringLiteral("Test: Tasten / LEDs"));
    QVERIFY_GROWN_FROM(gbTasten->geometry(), QRect(512, 8, 233, 129));
    QCOMPARE(label(QStringLiteral("lblBtn4"))->parent(), gbTasten);
    QVERIFY_GROWN_FROM(label(QStringLiteral("lblBtn4"))->geometry(), QRect(132, 48, 80, 17));
    QVERIFY_GROWN_FROM(ani(QStringLiteral("aniBtn4"))->geometry(), QRect(116, 48, 17, 17));
    QVERIFY_GROWN_FROM(label(QStringLiteral("lblCom3"))->geometry(), QRect(36, 72, 80, 17));
    QCOMPARE(label(QStringLiteral("lblCom3"))->font().pointSize(), 16);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Com "));
    for (int k = 1; k <= 8; ++k) {
        QVERIFY(ani(QStringLiteral("aniBtn%1").arg(k))->isHidden());
        QVERIFY(ani(QStringLiteral("aniBtn%1").arg(k))->isRunning());
    }
    for (int n = 1; n <= 4; ++n) {
        QVERIFY(ani(QStringLiteral("aniCom%1").arg(n))->isHidden());
        QVERIFY(!ani(QStringLiteral("aniCom%1").arg(n))->isRunning());
    }
}

void TestTfTest::comPortFollowsSerialChoice()
{
    auto *ports = m_window->findChild<QComboBox *>(QStringLiteral("cbComPort"));
    QVERIFY(ports->isEnabled());
    QTest::mouseClick(check(QStringLiteral("cbSerial")), Qt::LeftButton);
    QVERIFY(!check(QStringLiteral("cbSerial"))->isChecked());
    QVERIFY(!ports->isEnabled());
    QTest::mouseClick(check(QStringLiteral("cbSerial")), Qt::LeftButton);
    QVERIFY(ports->isEnabled());
}

void TestTfTest::discoveredAddressesAreNotSelected()
{
    auto *list = m_window->findChild<QComboBox *>(QStringLiteral("cbIP"));
    m_window->addDiscoveredAddress(QStringLiteral("192.168.1.20"));
    m_window->addDiscoveredAddress(QStringLiteral("192.168.1.21"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->itemText(1), QStringLiteral("192.168.1.21"));
}

void TestTfTest::connectAndDisconnect()
{
    m_window->addDiscoveredAddress(QStringLiteral("127.0.0.1"));
    m_window->findChild<QComboBox *>(QStringLiteral("cbIP"))->setCurrentIndex(0);
    click(QStringLiteral("btnConnect"));
    QTRY_COMPARE(m_controllerStorage->connections, 1);
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Image-Version: plimControl V1.0"));
    QVERIFY(!button(QStringLiteral("btnConnect"))->isEnabled());
    QVERIFY(button(QStringLiteral("btnDisconnect"))->isEnabled());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());
    for (const char *name : {"cbIP", "eIP", "rbCombo", "rbEdit"})
        QVERIFY2(!m_window->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);

    click(QStringLiteral("btnDisconnect"));
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(), QStringLiteral("Image-Version: "));
    QVERIFY(button(QStringLiteral("btnConnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnDisconnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnStart"))->isEnabled());
    for (const char *name : {"cbIP", "eIP", "rbCombo", "rbEdit"})
        QVERIFY2(m_window->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(m_dialogs.boxes.isEmpty());
}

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
    QVERIFY(button(QStringLiteral("btnConnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnDisconnect"))->isEnabled());
    QCOMPARE(m_controllerStorage->connections, 0);
}

void TestTfTest::typedAddressWins()
{
    m_window->addDiscoveredAddress(QStringLiteral("127.0.0.2"));
    m_window->findChild<QComboBox *>(QStringLiteral("cbIP"))->setCurrentIndex(0);
    connectWindow();
    QCOMPARE(m_controllerStorage->connections, 1);
}

void TestTfTest::progressBarClickShowsLog()
{
    QTest::mouseClick(bar(QStringLiteral("ProgressBar1")), Qt::LeftButton);
    QCOMPARE(m_logShown, 1);
}

void TestTfTest::button1StartsTimer()
{
    click(QStringLiteral("Button1"));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.lines.size() >= 2, 5000);
    QCOMPARE(m_log.lines.first(), QStringLiteral("."));
    QCOMPARE(m_log.lines.at(1), QStringLiteral("."));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestTfTest::completeKeyTest()
{
    startKeyTest();
    QProgressBar *progress = bar(QStringLiteral("pbTestProgress"));
    QCOMPARE(progress->maximum(), 11);
    QCOMPARE(progress->value(), 2);
    QCOMPARE(bar(QStringLiteral("ProgressBar1"))->value(), 96);
    QCOMPARE(m_window->SavedAppImage(), m_application);
    QVERIFY(m_window->plimNet().isActive());
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    for (int k = 1; k <= 8; ++k) {
        BusyIndicator *indicator = ani(QStringLiteral("aniBtn%1").arg(k));
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->isRunning());
    }
    // The key indicators animate.
    const int step = ani(QStringLiteral("aniBtn1"))->step();
    QTRY_VERIFY(ani(QStringLiteral("aniBtn1"))->step() != step);
    QVERIFY(button(QStringLiteral("btnAbort"))->isEnabled());
    for (const char *name : {"btnStart", "btnDisconnect", "cbTasten", "cbSerial"})
        QVERIFY2(!m_window->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);

    send(keyEvent(3));
    QTRY_COMPARE(label(QStringLiteral("lblBtn3"))->text(), QStringLiteral("OK 3"));
    QVERIFY(ani(QStringLiteral("aniBtn3"))->isHidden());
    QCOMPARE(progress->value(), 3);

    for (int k = 1; k <= 7; ++k)
        send(keyEvent(k, char(0xAA), char(0x55)));
    QTRY_COMPARE(m_window->testState().BtnTestState(7), 2);
    QCOMPARE(progress->value(), 9);
    QCOMPARE(m_controllerStorage->sndCount, 96);

    send(keyEvent(8));
    QTRY_COMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QTRY_COMPARE(label(QStringLiteral("lblBtn8"))->text(), QStringLiteral("OK 8"));
    QCOMPARE(progress->value(), 11);
    QCOMPARE(progress->maximum(), 11);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("Com "));
    QCOMPARE(m_controllerStorage->image, m_application);
    QCOMPARE(m_controllerStorage->sndCount, 192);
    QCOMPARE(m_controllerStorage->remCount, 2);
    QCOMPARE(m_controllerStorage->reqCount, 96);
    QVERIFY(!m_window->plimNet().isActive());
    QCOMPARE(m_log.lines, completeKeyTestLog(QStringLiteral("Rem accepted")));
    QVERIFY(m_dialogs.boxes.isEmpty());
    // The locked controls are free again for a second test.
    for (const char *name : {"btnStart", "btnDisconnect", "cbTasten", "cbSerial"})
        QVERIFY2(m_window->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());
}

void TestTfTest::keysInAnyOrder()
{
    startKeyTest();
    for (int k = 8; k >= 1; --k)
        send(keyEvent(k));
    QTRY_COMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 11);
    QCOMPARE(m_controllerStorage->image, m_application);
}

void TestTfTest::badEventsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("3 bytes") << QByteArray::fromHex("000001");
    QTest::newRow("5 bytes") << QByteArray::fromHex("0000010200");
    QTest::newRow("kind 2") << QByteArray::fromHex("00000202");
    QTest::newRow("kind 0") << QByteArray::fromHex("00000002");
    QTest::newRow("key 0") << QByteArray::fromHex("00000100");
    QTest::newRow("key 9") << QByteArray::fromHex("00000109");
    QTest::newRow("key 255") << QByteArray::fromHex("000001ff");
    QTest::newRow("duplicate of key 1") << QByteArray::fromHex("00000101");
    QTest::newRow("long") << QByteArray(1400, char(1));
}

void TestTfTest::badEventsChangeNothing()
{
    QFETCH(QByteArray, datagram);
    startKeyTest();
    send(keyEvent(1));
    QTRY_COMPARE(m_window->testState().BtnTestState(1), 2);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 3);

    // A burst of the bad datagram, then key 2 as a marker: events are handled in order, so when
    // key 2 has passed, the burst has been handled.
    for (int i = 0; i < 20; ++i)
        send(datagram);
    send(keyEvent(2));
    QTRY_COMPARE(m_window->testState().BtnTestState(2), 2);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 4);
    for (int k = 3; k <= 8; ++k)
        QCOMPARE(m_window->testState().BtnTestState(k), 1);
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Keys);
}

void TestTfTest::eventsDuringTransfersChangeNothing()
{
    // Every key is reported while the application is read and while the test image is written.
    m_controllerStorage->onRequest = [this](const QByteArray &kind) {
        if ((kind == "Req" && m_controllerStorage->reqCount == 40)
            || (kind == "Snd" && m_controllerStorage->sndCount == 50)) {
            for (int k = 1; k <= 8; ++k)
                send(keyEvent(k));
        }
    };
    startKeyTest();
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    m_controllerStorage->onRequest = nullptr;

    // Events are handled in order of arrival: once this one has counted, all those sent during
    // the transfers have been handled, and none of them may have counted.
    send(keyEvent(5));
    QTRY_COMPARE(label(QStringLiteral("lblBtn5"))->text(), QStringLiteral("OK 5"));
    for (int k : {1, 2, 3, 4, 6, 7, 8})
        QCOMPARE(m_window->testState().BtnTestState(k), 1);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 3);
}

void TestTfTest::eventsFromOtherHostsIgnored()
{
    startKeyTest();
    // Another host on the network reports every key, twice.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    for (int round = 0; round < 2; ++round) {
        for (int k = 1; k <= 8; ++k)
            stranger.writeDatagram(keyEvent(k), QHostAddress::LocalHost, m_eventPort);
    }
    send(keyEvent(5));
    QTRY_COMPARE(label(QStringLiteral("lblBtn5"))->text(), QStringLiteral("OK 5"));
    for (int k : {1, 2, 3, 4, 6, 7, 8})
        QCOMPARE(m_window->testState().BtnTestState(k), 1);
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Keys);
    QCOMPARE(m_log.lines.count(QStringLiteral("Test event from another host ignored: 127.0.0.2")),
             1);
}

void TestTfTest::waitingEventsBounded()
{
    // While the application is read, a flood of reports arrives; only the first 64 may wait.
    m_controllerStorage->onRequest = [this](const QByteArray &kind) {
        if (kind == "Req" && m_controllerStorage->reqCount == 40) {
            for (int i = 0; i < 200; ++i)
                send(keyEvent(1 + i % 8));
        }
    };
    startKeyTest();
    m_controllerStorage->onRequest = nullptr;
    QCOMPARE(m_log.lines.count(QStringLiteral("Test events dropped (too many waiting): 136")), 1);
    // None of them counted, and the key phase works as always.
    send(keyEvent(5));
    QTRY_COMPARE(label(QStringLiteral("lblBtn5"))->text(), QStringLiteral("OK 5"));
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 3);
}

void TestTfTest::noTestSelected()
{
    check(QStringLiteral("cbTasten"))->setChecked(false);
    check(QStringLiteral("cbSerial"))->setChecked(false);
    connectWindow();
    int barRuns = 0;
    connect(bar(QStringLiteral("ProgressBar1")), &QProgressBar::valueChanged, this,
            [&barRuns](int value) {
                if (value == 96)
                    ++barRuns;
            });
    click(QStringLiteral("btnStart"));
    QCOMPARE(barRuns, 3);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->maximum(), 3);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 3);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Com "));
    QVERIFY(!m_window->plimNet().isActive());
    QCOMPARE(m_controllerStorage->sndCount, 192);
    QCOMPARE(m_controllerStorage->image, m_application);
    QVERIFY(m_dialogs.boxes.isEmpty());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
}

void TestTfTest::serialTestOnly()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    // Nothing for the first probe; then a line split over two reads, noise, a port twice and
    // a port the controller does not have.
    pty.replies << QByteArray() << QByteArray("COM2 OK\r\nCO")
                << QByteArray("M4 OK\r\n\x01garbage\r\nCOM2 OK\r\nCOM5 OK\r\n")
                << QByteArray("  COM1 OK  \r\nCOM3 OK\r\n");
    check(QStringLiteral("cbTasten"))->setChecked(false);
    selectComPort(QStringLiteral("COM3"));
    connectWindow();
    click(QStringLiteral("btnStart"));

    QProgressBar *progress = bar(QStringLiteral("pbTestProgress"));
    QCOMPARE(progress->maximum(), 7);
    QCOMPARE(progress->value(), 2);
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::SerialPorts);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("Test "));
    for (int n = 1; n <= 4; ++n) {
        QVERIFY(ani(QStringLiteral("aniCom%1").arg(n))->isVisible());
        QVERIFY(!ani(QStringLiteral("aniCom%1").arg(n))->isRunning());
    }
    QVERIFY(m_window->testSerialPort()->Active());
    QCOMPARE(m_window->testSerialPort()->GetConnectionString(),
             QStringLiteral("COM3 (9600,8,N,1)"));

    QTRY_COMPARE_WITH_TIMEOUT(m_window->testState().ComTestState(2), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->testState().ComTestState(4), 2, 10000);
    QCOMPARE(m_window->testState().ComTestState(1), 1);
    QCOMPARE(label(QStringLiteral("lblCom4"))->text(), QStringLiteral("OK 4"));
    QVERIFY(ani(QStringLiteral("aniCom4"))->isHidden());
    QCOMPARE(progress->value(), 4);

    QTRY_COMPARE_WITH_TIMEOUT(m_window->testState().phase(), ModuleTestState::Phase::Idle, 10000);
    QCOMPARE(progress->value(), 7);
    checkDisplays(QStringLiteral("Taste "), QStringLiteral("OK "));
    QCOMPARE(m_controllerStorage->image, m_application);
    QVERIFY(!m_window->testSerialPort()->Active());
    QVERIFY(!m_window->plimNet().isActive());
    QVERIFY(pty.received.startsWith("TEST\r\nTEST\r\n"));
    QCOMPARE(pty.received.count("TEST\r\n"), pty.probes);
    QCOMPARE(pty.probes, 4);

    QStringList passes = m_log.lines.filter(QStringLiteral("ComTest: "));
    QCOMPARE(passes,
             (QStringList {"ComTest: COM2 OK", "ComTest: COM4 OK", "ComTest: COM1 OK",
                           "ComTest: COM3 OK"}));
    QVERIFY(m_log.lines.count(QStringLiteral(".")) >= 4);
    QVERIFY(m_dialogs.boxes.isEmpty());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
}

void TestTfTest::keyAndSerialTest()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    pty.replies << QByteArray("COM1 OK\r\nCOM2 OK\r\nCOM3 OK\r\nCOM4 OK\r\n");
    selectComPort(QStringLiteral("COM3"));
    connectWindow();
    click(QStringLiteral("btnStart"));
    QProgressBar *progress = bar(QStringLiteral("pbTestProgress"));
    QCOMPARE(progress->maximum(), 15);
    QCOMPARE(progress->value(), 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));

    for (int k = 1; k <= 8; ++k)
        send(keyEvent(k));
    QTRY_COMPARE(m_window->testState().phase(), ModuleTestState::Phase::SerialPorts);
    QCOMPARE(progress->value(), 10);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("Test "));
    QVERIFY(!ani(QStringLiteral("aniCom1"))->isRunning());
    QVERIFY(ani(QStringLiteral("aniCom1"))->isVisible());
    // No probe before the key phase has ended.
    QCOMPARE(pty.probes, 0);

    QTRY_COMPARE_WITH_TIMEOUT(m_window->testState().phase(), ModuleTestState::Phase::Idle, 10000);
    QCOMPARE(progress->value(), 15);
    checkDisplays(QStringLiteral("OK "), QStringLiteral("OK "));
    QCOMPARE(m_controllerStorage->image, m_application);
    QVERIFY(!m_window->testSerialPort()->Active());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestTfTest::serialPortHeld()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM5", pty.slave().toLocal8Bit());
    QSerialPort other(pty.slave());
    QVERIFY(other.open(QIODevice::ReadWrite));
    selectComPort(QStringLiteral("COM5"));
    connectWindow();
    click(QStringLiteral("btnStart"));
    qunsetenv("PLIMSUITE_COM5");

    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {QStringLiteral(
                 "plimSuite Comport\r\nPort konnte nicht geöffnet werden. Bitte überprüfen Sie, "
                 "ob ein anderes Programm den COM Port COM5 blockiert.\r\n(lumoComPort "
                 "Exception\r\nUnable to open the ComPort COM5)")});
    QCOMPARE(m_dialogs.boxes.first().buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->maximum(), 11);
    QCOMPARE(m_controllerStorage->reqCount + m_controllerStorage->remCount
                 + m_controllerStorage->sndCount,
             0);
    QVERIFY(!m_window->plimNet().isActive());
    for (const char *name : {"btnStart", "btnDisconnect", "cbTasten", "cbSerial"})
        QVERIFY2(m_window->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
}

void TestTfTest::listenerBindFailureClosesSerialPort()
{
    PtyAnswerer pty;
    QVERIFY(pty.isValid());
    qputenv("PLIMSUITE_COM3", pty.slave().toLocal8Bit());
    selectComPort(QStringLiteral("COM3"));
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, m_eventPort, QAbstractSocket::DontShareAddress));
    connectWindow();
    click(QStringLiteral("btnStart"));

    QCOMPARE(m_dialogs.boxes.size(), 1);
    const QString text = m_dialogs.boxes.first().text;
    QVERIFY2(text.startsWith(QStringLiteral(
                 "plimSuite plimNet\r\nPort konnte nicht geöffnet werden. Bitte überprüfen Sie, "
                 "ob ein anderes Programm den UDP Port 30304 blockiert oder die Firewall den "
                 "Zugriff verhindert.\r\n(")),
             qPrintable(text));
    QVERIFY(text.endsWith(QLatin1Char(')')) && text.size() > 200);
    QVERIFY(!m_window->testSerialPort()->Active());
    QCOMPARE(m_controllerStorage->reqCount, 0);
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());

    // The port is free again: once the listener can bind, the next start opens it.
    holder.close();
    m_dialogs.clear();
    pty.replies << QByteArray("COM1 OK\r\nCOM2 OK\r\nCOM3 OK\r\nCOM4 OK\r\n");
    check(QStringLiteral("cbTasten"))->setChecked(false);
    click(QStringLiteral("btnStart"));
    QVERIFY(m_dialogs.boxes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->testState().phase(), ModuleTestState::Phase::Idle, 10000);
    QCOMPARE(m_controllerStorage->image, m_application);
}

void TestTfTest::inconsistentApplication()
{
    TplimSuite1Image broken = m_application;
    broken.data()[TplimSuite1Image::BlockSize + 2] = char(broken.data()[2] + 1);
    m_controllerStorage->image = broken;
    check(QStringLiteral("cbSerial"))->setChecked(false);
    connectWindow();
    click(QStringLiteral("btnStart"));
    QCOMPARE(m_dialogs.boxTexts(),
             QStringList {QStringLiteral(
                 "plimSuite Übertragungsfehler\r\nInkonsistente Daten wurden empfangen.")});
    QCOMPARE(
        m_log.lines.mid(96),
        (QStringList {"ToSuite: Inconsistent image data!",
                      QStringLiteral("ToSuite:  Block1: %1").arg(quint8(broken.data()[2])),
                      QStringLiteral("ToSuite:  Block2: %1").arg(quint8(broken.data()[4098])),
                      QStringLiteral("ToSuite:  Block3: %1").arg(quint8(broken.data()[8194]))}));
    QCOMPARE(m_window->SavedAppImage(), TplimSuite1Image {});
    QCOMPARE(m_controllerStorage->remCount + m_controllerStorage->sndCount, 0);
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QVERIFY(!m_window->plimNet().isActive());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
}

void TestTfTest::abortAndSecondTest()
{
    startKeyTest();
    send(keyEvent(2));
    send(keyEvent(6));
    QTRY_COMPARE(m_window->testState().BtnTestState(6), 2);
    click(QStringLiteral("btnAbort"));
    QTRY_COMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QCOMPARE(m_controllerStorage->image, m_application);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 11);
    QCOMPARE(label(QStringLiteral("lblBtn2"))->text(), QStringLiteral("OK 2"));
    QCOMPARE(label(QStringLiteral("lblBtn1"))->text(), QStringLiteral("Taste 1"));
    QVERIFY(ani(QStringLiteral("aniBtn1"))->isHidden());
    QVERIFY(!m_window->plimNet().isActive());
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());

    // A second test in the same run, against a controller with another application
    const TplimSuite1Image second = consistentImage(99);
    m_controllerStorage->image = second;
    m_log.lines.clear();
    click(QStringLiteral("btnStart"));
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Keys);
    QCOMPARE(bar(QStringLiteral("pbTestProgress"))->value(), 2);
    checkDisplays(QStringLiteral("Test "), QStringLiteral("Com "));
    QCOMPARE(m_window->SavedAppImage(), second);
    for (int k = 1; k <= 8; ++k)
        send(keyEvent(k));
    QTRY_COMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QCOMPARE(m_controllerStorage->image, second);
    QCOMPARE(m_log.lines, completeKeyTestLog(QStringLiteral("Rem accepted")));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestTfTest::writeBackFailureKeepsApplication()
{
    // The connection breaks in the middle of writing the application back.
    m_controllerStorage->dropAtSnd = 96 + 40;
    startKeyTest();
    for (int k = 1; k <= 8; ++k)
        send(keyEvent(k));
    QTRY_VERIFY(m_window->writeBackPending());
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_window->SavedAppImage(), m_application);
    QVERIFY(m_window->plimNet().isActive());
    QVERIFY(!button(QStringLiteral("btnStart"))->isEnabled());

    // A new connection, and the abort button writes the application again.
    click(QStringLiteral("btnDisconnect"));
    connectWindow();
    QVERIFY(!button(QStringLiteral("btnStart"))->isEnabled());
    m_dialogs.clear();
    click(QStringLiteral("btnAbort"));
    QVERIFY(!m_window->writeBackPending());
    QCOMPARE(m_controllerStorage->image, m_application);
    QVERIFY(!m_window->plimNet().isActive());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// After a failed write-back the application may go back only into the controller it was read
// from: the abort button is offered only while connected to that one, and connecting to another
// asks whether the application is to be given up.
void TestTfTest::keptApplicationGoesOnlyToItsController()
{
    m_controllerStorage->dropAtSnd = 96 + 40;
    startKeyTest();
    for (int k = 1; k <= 8; ++k)
        send(keyEvent(k));
    QTRY_VERIFY(m_window->writeBackPending());
    click(QStringLiteral("btnDisconnect"));
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());

    FakeController other;
    const TplimSuite1Image otherImage = consistentImage(31);
    other.image = otherImage;
    QVERIFY(other.listen());
    m_window->setControllerPort(other.port());
    const QString question = TfTest::discardQuestion().arg(QStringLiteral("127.0.0.1"));

    // No: the application is kept and nothing connects
    m_dialogs.clear();
    m_dialogs.answers.enqueue(Dialogs::No);
    m_window->findChild<QRadioButton *>(QStringLiteral("rbEdit"))->setChecked(true);
    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("eIP"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("127.0.0.1"));
    click(QStringLiteral("btnConnect"));
    QCOMPARE(m_dialogs.boxTexts(), QStringList {question});
    QCOMPARE(m_dialogs.boxes[0].kind, Dialogs::MsgKind::Confirmation);
    QCOMPARE(m_dialogs.boxes[0].buttons, Dialogs::Yes | Dialogs::No);
    QCOMPARE(other.connections, 0);
    QVERIFY(m_window->writeBackPending());
    QVERIFY(button(QStringLiteral("btnConnect"))->isEnabled());
    QCOMPARE(label(QStringLiteral("lblVersion"))->text(), QStringLiteral("Image-Version: "));

    // Yes: the application is given up; the other controller keeps its own
    m_dialogs.clear();
    m_dialogs.answers.enqueue(Dialogs::Yes);
    click(QStringLiteral("btnConnect"));
    QCOMPARE(m_dialogs.boxTexts(), QStringList {question});
    QTRY_COMPARE(other.connections, 1);
    QVERIFY(!m_window->writeBackPending());
    QVERIFY(!button(QStringLiteral("btnAbort"))->isEnabled());
    QVERIFY(button(QStringLiteral("btnStart"))->isEnabled());
    QVERIFY(check(QStringLiteral("cbTasten"))->isEnabled());
    QVERIFY(!m_window->plimNet().isActive());
    QCOMPARE(m_window->testState().phase(), ModuleTestState::Phase::Idle);
    QCOMPARE(other.sndCount, 0);
    QCOMPARE(other.image, otherImage);
}

// While a connection is being made, the connect button is off, so that a second click cannot
// start a second attempt; a failed attempt gives it back.
void TestTfTest::connectButtonOffWhileConnecting()
{
#ifndef Q_OS_UNIX
    QSKIP("a listener with a full queue is made with POSIX sockets");
#else
    // A listener whose queue is full and that accepts nothing: the kernel leaves a further
    // connection attempt waiting
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
        fillers.back()->waitForConnected(200);
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(300))
        QSKIP("the system completes connections beyond a listener's queue");
    probe.abort();

    m_window->setControllerPort(port);
    m_window->setTimeLimit(1500);
    m_window->findChild<QRadioButton *>(QStringLiteral("rbEdit"))->setChecked(true);
    QTest::keyClicks(m_window->findChild<QLineEdit *>(QStringLiteral("eIP")),
                     QStringLiteral("127.0.0.1"));
    bool enabledMeanwhile = true;
    bool disconnectMeanwhile = true;
    QTimer::singleShot(300, this, [&] {
        enabledMeanwhile = button(QStringLiteral("btnConnect"))->isEnabled();
        disconnectMeanwhile = button(QStringLiteral("btnDisconnect"))->isEnabled();
    });
    click(QStringLiteral("btnConnect"));
    QVERIFY(!enabledMeanwhile);
    QVERIFY(!disconnectMeanwhile);
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY(button(QStringLiteral("btnConnect"))->isEnabled());
    QVERIFY(!button(QStringLiteral("btnDisconnect"))->isEnabled());
#endif
}

QTEST_MAIN(TestTfTest)
#include "tst_tftest.moc"
