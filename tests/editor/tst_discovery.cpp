// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/controllerdiscovery.h"
#include "support/fakedialogs.h"
#include "support/manysenders.h"
#include "support/testhost.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QComboBox>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Tests the editor window's controller discovery over UDP without leaving the computer. A Suite
// builds the application around temporary data and program directories, fake dialogs and
// adjustable DiscoverySettings, and Controller sockets bound to chosen 127.0.0.x addresses send
// replies to the port of the window's discovery socket. Tests set s.discovery before start(),
// because start() hands the settings to SuiteApp. Results are read back through the tree of
// controllers, the controllerFound and discoveryNote signals, discoveredAddresses and the boxes
// recorded by the fake dialogs. Tests that need distinct sender addresses, or a particular
// system's socket behaviour, skip elsewhere.
const QByteArray replyA = "plimControl\r\nV 1.02 Halle\r\n";
const QByteArray replyB = "plimControl\r\nV 1.03 Foyer\r\n";
// Ends its lines with bare line feeds; duplicates expects it listed with the same two lines as the
// CR LF replies.
const QByteArray replyC = "plimControl\nV 0.99 Keller\n";

// The program with discovery on loopback.
struct Suite
{
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    // Read only when start() builds the application, so changes after that have no effect on the
    // window.
    DiscoverySettings discovery;
    // Empty until start(), which lets each test adjust discovery first.
    std::unique_ptr<SuiteApp> app;

    void start()
    {
        app = std::make_unique<SuiteApp>(
            dialogs, SuiteEnvironment {appData.path(), programDir.path(), discovery});
    }
    TfSuite &window() { return app->fSuite(); }
    QTreeWidget *list() { return widget<QTreeWidget>(&window(), "tvDiscover"); }
    // Controller replies are aimed at this port, wherever the window's socket ended up bound.
    quint16 port() { return widget<QUdpSocket>(&window(), "mcpDiscover")->localPort(); }

    // What the controller list shows: each entry with its lines, "address|line|line"
    QStringList entries()
    {
        QStringList result;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *entry = list()->topLevelItem(i);
            QStringList texts {entry->text(0)};
            for (int j = 0; j < entry->childCount(); ++j) {
                texts << entry->child(j)->text(0);
                // A child below a line adds a marker text, so any comparison fails if lines ever
                // nest deeper than one level.
                if (entry->child(j)->childCount() != 0)
                    texts << "(children below a line)";
            }
            result << texts.join('|');
        }
        return result;
    }
};

// A controller at one address of the loopback net.
struct Controller
{
    QUdpSocket socket;
    explicit Controller(int host)
    {
        // Port 0 lets the system pick a free port; if the bind fails, QtTest records the failure
        // and the constructor returns with the socket unbound.
        QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)), 0));
    }
    // Its address as the list shows it (Wine gives every loopback sender as 127.0.0.1)
    QString shown() const
    {
        return loopbackKeepsSenders() ? socket.localAddress().toString()
                                      : QStringLiteral("127.0.0.1");
    }
    void reply(Suite &suite, const QByteArray &data)
    {
        QCOMPARE(socket.writeDatagram(data, QHostAddress::LocalHost, suite.port()),
                 qint64(data.size()));
    }
};

// Stands in for a window with an address list (transfer, module test).
class AddressListWindow : public QObject
{
public:
    // Records each address in the order it arrives, which addressFeed compares.
    void addDiscoveredAddress(const QString &address) { addresses << address; }
    QStringList addresses;
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void listsController();
    void replyRules_data();
    void replyRules();
    void duplicates();
    void orderOfArrival();
    void zeroByteCut();
    void linesShownAsText();
    void ownRequestIsDropped();
    void timerSendsRequest();
    void realSettings();
    void bindFailure();
    void sharesPortWithSimulator();
    void tellsOfLaterReceiver();
    void addressFeed();
    void listIsBounded();
};

// One reply gives one entry, one controllerFound carrying the shown address, the same address and
// lines through the window's accessors, and no box.
void TestDiscovery::listsController()
{
    Suite s;
    s.start();
    // The spy is set up before any reply is sent, so an early signal cannot be missed.
    QSignalSpy found(&s.window(), &TfSuite::controllerFound);
    QVERIFY(found.isValid());
    QCOMPARE(s.list()->topLevelItemCount(), 0);

    Controller c(2);
    c.reply(s, replyA);
    // QTRY_COMPARE keeps the event loop running until the datagram has been read or the timeout
    // ends.
    QTRY_COMPARE(s.entries(), QStringList {c.shown() + "|plimControl|V 1.02 Halle"});
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0][0].toString(), c.shown());
    QCOMPARE(s.window().discoveredAddresses(), QStringList {c.shown()});
    QCOMPARE(s.window().controllerLines(c.shown()), QStringList({"plimControl", "V 1.02 Halle"}));
    QVERIFY(s.dialogs.boxes.isEmpty());
}

// An empty entry means the datagram must not be listed at all.
void TestDiscovery::replyRules_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("entry");
    // Seven bytes, CR LF and six bytes make 15; the next row adds one byte to reach 16 and is
    // listed, so the length alone decides between them.
    QTest::newRow("15 bytes") << QByteArray("abcdefg\r\nhijklm") << QString();
    QTest::newRow("16 bytes") << QByteArray("abcdefg\r\nhijklmn")
                              << QStringLiteral("127.0.0.2|abcdefg|hijklmn");
    // Without a line break there is only one line, and the reply is dropped.
    QTest::newRow("one line") << QByteArray("plimControl V 1.02 Halle\r\n") << QString();
    // A third line, even an empty one, causes the reply to be dropped.
    QTest::newRow("empty third line")
        << QByteArray("plimControl\r\nV 1.02 Halle\r\n\r\n") << QString();
    // A carriage return alone counts as a line end.
    QTest::newRow("lone CR ends") << QByteArray("plimControl\rV 1.02 Halle\r")
                                  << QStringLiteral("127.0.0.2|plimControl|V 1.02 Halle");
}

void TestDiscovery::replyRules()
{
    if (!loopbackKeepsSenders())
        QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
    QFETCH(QByteArray, datagram);
    QFETCH(QString, entry);
    Suite s;
    s.start();
    Controller c(2);
    Controller marker(9);
    c.reply(s, datagram);
    // Datagrams are taken in order: once the marker is listed, the first one has been handled.
    marker.reply(s, replyB);
    // One entry means only the marker was listed, two means the datagram under test was listed as
    // well.
    QTRY_COMPARE(s.list()->topLevelItemCount(), entry.isEmpty() ? 1 : 2);
    QStringList expected;
    if (!entry.isEmpty())
        expected << entry;
    expected << "127.0.0.9|plimControl|V 1.03 Foyer";
    QCOMPARE(s.entries(), expected);
}

// Repeated replies from one address give a single entry and a single signal, and later lines never
// replace the first ones.
void TestDiscovery::duplicates()
{
    if (!loopbackKeepsSenders())
        QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
    Suite s;
    s.start();
    QSignalSpy found(&s.window(), &TfSuite::controllerFound);
    Controller c(2);
    Controller other(3);
    c.reply(s, replyA);
    c.reply(s, replyA);
    c.reply(s, replyB); // other lines: the first reply's lines stay
    other.reply(s, replyC);
    c.reply(s, replyC);
    // Two entries can show up while c's last reply is still unread, hence the marker below.
    QTRY_COMPARE(s.list()->topLevelItemCount(), 2);
    // The last reply arrived after the second controller's: wait for it through a marker
    Controller marker(9);
    marker.reply(s, replyB);
    QTRY_COMPARE(s.list()->topLevelItemCount(), 3);
    QCOMPARE(
        s.entries(),
        QStringList({"127.0.0.2|plimControl|V 1.02 Halle", "127.0.0.3|plimControl|V 0.99 Keller",
                     "127.0.0.9|plimControl|V 1.03 Foyer"}));
    QCOMPARE(found.size(), 3);
}

// Entries, signals and discoveredAddresses all follow arrival order (4, 2, 7), not the order of
// the addresses.
void TestDiscovery::orderOfArrival()
{
    if (!loopbackKeepsSenders())
        QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
    Suite s;
    s.start();
    QSignalSpy found(&s.window(), &TfSuite::controllerFound);
    Controller c4(4), c2(2), c7(7);
    c4.reply(s, replyB);
    c2.reply(s, replyA);
    c7.reply(s, replyC);
    QTRY_COMPARE(s.list()->topLevelItemCount(), 3);
    QCOMPARE(
        s.entries(),
        QStringList({"127.0.0.4|plimControl|V 1.03 Foyer", "127.0.0.2|plimControl|V 1.02 Halle",
                     "127.0.0.7|plimControl|V 0.99 Keller"}));
    QCOMPARE(found.size(), 3);
    QCOMPARE(found[0][0].toString(), QStringLiteral("127.0.0.4"));
    QCOMPARE(found[1][0].toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(found[2][0].toString(), QStringLiteral("127.0.0.7"));
    QCOMPARE(s.window().discoveredAddresses(),
             QStringList({"127.0.0.4", "127.0.0.2", "127.0.0.7"}));
}

void TestDiscovery::zeroByteCut()
{
    Suite s;
    s.start();
    Controller c(2);
    // The size is given explicitly, so the zero byte and everything after it stay in the datagram;
    // the listed second line ends at that byte and nothing after it is shown.
    c.reply(s, QByteArray("plimControl\r\nV 1.02\0 Halle\r\nthird\r\n", 34));
    QTRY_COMPARE(s.entries(), QStringList {c.shown() + "|plimControl|V 1.02"});
}

void TestDiscovery::linesShownAsText()
{
    Suite s;
    s.start();
    Controller c(2);
    // Escape and bell are control characters, the tags are markup and the tab is plain whitespace.
    c.reply(s, "plim\x1b[2J<b>x</b>\r\nline\x07\ttwo\r\n");
    // Each control character appears as its Unicode control picture, the tab is kept, and the
    // markup stays literal text.
    QTRY_COMPARE(
        s.entries(),
        QStringList {c.shown() + QStringLiteral("|plim\u241b[2J<b>x</b>|line\u2407\ttwo")});
}

void TestDiscovery::ownRequestIsDropped()
{
    // Requests aimed at our own port come straight back, as a broadcast does
    Suite s;
    // The probe only finds a free port and is closed before start(), so the window can bind that
    // port itself.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    s.discovery.bindPort = probe.localPort();
    // With bind and target port equal, each request the window sends arrives back at its own
    // socket.
    s.discovery.targetPort = probe.localPort();
    s.discovery.requestIntervalMs = 20;
    probe.close();
    s.start();
    auto *discovery = s.window().findChild<ControllerDiscovery *>();
    QVERIFY(discovery);
    QSignalSpy received(discovery, &ControllerDiscovery::datagramReceived);
    QVERIFY(received.isValid());
    // At least two datagrams arrive, the first being the window's own request "D", yet nothing is
    // listed.
    QTRY_VERIFY(received.size() >= 2);
    QCOMPARE(received[0][0].toByteArray(), QByteArray("D"));
    QCOMPARE(s.list()->topLevelItemCount(), 0);
}

void TestDiscovery::timerSendsRequest()
{
    Suite s;
    QUdpSocket controller;
    QVERIFY(controller.bind(QHostAddress::LocalHost, 0));
    s.discovery.targetPort = controller.localPort();
    s.discovery.requestIntervalMs = 50;
    s.start();
    auto *timer = widget<QTimer>(&s.window(), "timerDiscover");
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 50);
    // No request goes out at start-up; the first one waits for a timer tick.
    QVERIFY(!controller.hasPendingDatagrams());

    QTRY_VERIFY(controller.hasPendingDatagrams());
    const QNetworkDatagram request = controller.receiveDatagram();
    QCOMPARE(request.data(), QByteArray("D"));
    // The request leaves from the discovery socket itself, so an answer sent back to its sender
    // port reaches the window.
    QCOMPARE(request.senderPort(), int(s.port()));

    // The controller's answer to that request gets listed
    controller.writeDatagram(replyA, request.senderAddress(), quint16(request.senderPort()));
    QTRY_COMPARE(s.entries(), QStringList {"127.0.0.1|plimControl|V 1.02 Halle"});
}

void TestDiscovery::realSettings()
{
    // The program itself discovers on the LAN every five seconds; checked without starting it
    const SuiteEnvironment real = SuiteEnvironment::fromSystem();
    // Only the settings object is checked here, so nothing is bound on the LAN.
    QCOMPARE(real.discovery.bindAddress, QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(real.discovery.bindPort, quint16(30303));
    QCOMPARE(real.discovery.target, QHostAddress("255.255.255.255"));
    QCOMPARE(real.discovery.targetPort, quint16(30303));
    QVERIFY(real.discovery.sharePort);
    QCOMPARE(real.discovery.requestIntervalMs, 5000);

    // A window built from the plain settings stays on loopback with the real rhythm
    Suite s;
    s.start();
    auto *timer = widget<QTimer>(&s.window(), "timerDiscover");
    QVERIFY(timer && timer->isActive());
    // The default Suite settings keep the five-second interval but bind the socket to 127.0.0.1.
    QCOMPARE(timer->interval(), 5000);
    QCOMPARE(widget<QUdpSocket>(&s.window(), "mcpDiscover")->localAddress(),
             QHostAddress(QHostAddress::LocalHost));
}

void TestDiscovery::bindFailure()
{
    QUdpSocket other;
    // DontShareAddress makes the port unusable for any later bind that also refuses sharing.
    QVERIFY(other.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    QUdpSocket sameFailure;
    // This bind fails the way the window's will, so its error text is the one the box has to
    // quote.
    QVERIFY(!sameFailure.bind(QHostAddress::LocalHost, other.localPort(),
                              QAbstractSocket::DontShareAddress));
    QUdpSocket controller;
    QVERIFY(controller.bind(QHostAddress::LocalHost, 0));

    Suite s;
    s.discovery.bindPort = other.localPort();
    s.discovery.targetPort = controller.localPort();
    s.discovery.requestIntervalMs = 20;
    s.start();

    // The box waits for the window, so that it stands over it
    QCOMPARE(s.dialogs.boxes.size(), 0);
    s.window().show();
    QTRY_COMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QCOMPARE(s.dialogs.boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(s.dialogs.boxes[0].text,
             QStringLiteral("plimSuite AutoDiscovery\r\nPort konnte nicht geöffnet werden. Bitte "
                            "überprüfen Sie, ob ein anderes Programm den UDP Port 30303 blockiert "
                            "oder die Firewall den Zugriff verhindert.\r\n(")
                 + sameFailure.errorString() + ")");
    QVERIFY(!sameFailure.errorString().isEmpty());
    // Start-up went on: the caption is set, the window works
    QCOMPARE(s.window().windowTitle(), QStringLiteral("plimSuite - Konfigurationssoftware"));

    // The timer ticks, no request goes out, the box is not shown again, the list stays empty
    auto *timer = widget<QTimer>(&s.window(), "timerDiscover");
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // At 20 ms the timer keeps ticking after the failure, but no request reaches the controller.
    QTRY_VERIFY(ticks.size() >= 3);
    QVERIFY(!controller.hasPendingDatagrams());
    s.window().hide();
    s.window().show();
    QCoreApplication::processEvents();
    // Hiding and showing again does not bring the box back.
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.list()->topLevelItemCount(), 0);
    QVERIFY(s.window().discoveredAddresses().isEmpty());
}

void TestDiscovery::sharesPortWithSimulator()
{
    if (runsUnderWine())
        QSKIP("Wine does not hand a datagram to the socket bound to its address when another "
              "shares the port on every address");
    // A simulated controller holds the discovery port on an address of its own, as
    // plimcontrol-sim does; the window binds the same port on every address beside it.
    QUdpSocket simulator;
    // The simulated controller shares its port so the window can bind that port as well.
    QVERIFY(simulator.bind(QHostAddress("127.0.0.2"), 0,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    Suite s;
    // Network settings bind on every address; only the port, target and interval are changed here.
    s.discovery = DiscoverySettings::network();
    s.discovery.bindPort = simulator.localPort();
    s.discovery.target = QHostAddress("127.0.0.2");
    s.discovery.targetPort = simulator.localPort();
    s.discovery.requestIntervalMs = 20;
    s.start();
    s.window().show();
    // The window bound the simulator's port beside it instead of moving to another one.
    QCOMPARE(s.port(), simulator.localPort());

    QTRY_VERIFY(simulator.hasPendingDatagrams());
    const QNetworkDatagram request = simulator.receiveDatagram();
    QCOMPARE(request.data(), QByteArray("D"));
    simulator.writeDatagram(replyA, request.senderAddress(), quint16(request.senderPort()));
    QTRY_COMPARE(s.window().discoveredAddresses(), QStringList {"127.0.0.2"});
    QCoreApplication::processEvents();
    // Sharing the port is no failure, so no box is shown.
    QVERIFY(s.dialogs.boxes.isEmpty());
}

// A program that binds the port on every address after the window takes the replies to this
// computer from then on: the window's box says so, once.
void TestDiscovery::tellsOfLaterReceiver()
{
#ifdef Q_OS_WIN
    QSKIP("which of the sockets sharing a port gets a datagram is Windows' own choice");
#else
    // Binding and releasing a socket in this scope finds a port that is free when the window
    // starts.
    quint16 port = 0;
    {
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress::AnyIPv4, 0));
        port = free.localPort();
    }
    Suite s;
    s.discovery = DiscoverySettings::network();
    s.discovery.bindPort = port;
    s.discovery.target = QHostAddress::LocalHost;
    s.discovery.targetPort = port;
    s.discovery.requestIntervalMs = 20;
    s.start();
    s.window().show();
    QCOMPARE(s.port(), port);
    auto *timer = widget<QTimer>(&s.window(), "timerDiscover");
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Five quiet ticks show that the window works normally before a competing socket appears.
    QTRY_VERIFY(ticks.size() >= 5);
    QVERIFY(s.dialogs.boxes.isEmpty());

    QUdpSocket later;
    // The later socket shares the port on every address and from then on takes the window's
    // replies.
    QVERIFY(later.bind(QHostAddress::AnyIPv4, port,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QTRY_COMPARE(s.dialogs.boxes.size(), 1);
    QCOMPARE(s.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QCOMPARE(s.dialogs.boxes[0].text,
             QStringLiteral("plimSuite AutoDiscovery\r\nPort konnte nicht geöffnet werden. Bitte "
                            "überprüfen Sie, ob ein anderes Programm den UDP Port 30303 blockiert "
                            "oder die Firewall den Zugriff verhindert.\r\n(ein anderes Programm "
                            "auf diesem Computer empfängt, was an 127.0.0.1, UDP Port %1 gesendet "
                            "wird)")
                 .arg(port));
    // Five further ticks bring no second box and no listed controller.
    ticks.clear();
    QTRY_VERIFY(ticks.size() >= 5);
    QCOMPARE(s.dialogs.boxes.size(), 1);
    QVERIFY(s.window().discoveredAddresses().isEmpty());
#endif
}

void TestDiscovery::addressFeed()
{
    if (!loopbackKeepsSenders())
        QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
    Suite s;
    s.start();
    Controller c2(2), c3(3), c4(4);
    c2.reply(s, replyA);
    c3.reply(s, replyB);
    QTRY_COMPARE(s.list()->topLevelItemCount(), 2);

    // A window created after two controllers were found gets both, then each new one
    AddressListWindow late;
    // Addresses found so far are delivered at once, in list order, and each new one follows.
    SuiteApp::feedDiscoveredAddresses(s.window(), &late);
    QCOMPARE(late.addresses, QStringList({"127.0.0.2", "127.0.0.3"}));
    c4.reply(s, replyC);
    c2.reply(s, replyB);
    QTRY_COMPARE(late.addresses, QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));

    // At the moment the address reaches the window, its entry is in the controller list
    QStringList listedThen;
    // The lambda records the listed addresses at the moment the signal fires; late is its context
    // object.
    connect(&s.window(), &TfSuite::controllerFound, &late,
            [&] { listedThen = s.window().discoveredAddresses(); });
    Controller c5(5);
    c5.reply(s, replyA);
    QTRY_COMPARE(late.addresses.size(), 4);
    QCOMPARE(late.addresses.last(), QStringLiteral("127.0.0.5"));
    // The new address is already listed when controllerFound reaches the later window.
    QCOMPARE(listedThen.last(), QStringLiteral("127.0.0.5"));
    QCOMPARE(s.list()->topLevelItemCount(), 4);
}

// Anyone can answer from as many addresses as he likes: the list takes 4096 controllers, the
// address lists as many, and the rest are counted and reported once in the log.
void TestDiscovery::listIsBounded()
{
#ifndef Q_OS_LINUX
    QSKIP("sends from many loopback addresses through one socket (Linux)");
#else
    Suite s;
    s.start();
    QSignalSpy notes(&s.window(), &TfSuite::discoveryNote);
    QVERIFY(notes.isValid());
    ManySenders senders;
    constexpr int further = 10;
    // Ten addresses more than the list can hold.
    constexpr int total = DiscoveryList::MaxControllers + further;
    const auto address = [](int i) { return (127u << 24) | (2u << 16) | quint32(i + 1); };
    // In rounds small enough for the socket's receive buffer, each one waited for; every
    // address answers twice.
    int sent = 0;
    while (sent < total) {
        // At most 100 addresses, 200 datagrams, are sent before waiting for them to be handled.
        const int round = qMin(100, total - sent);
        for (int i = sent; i < sent + round; ++i) {
            for (int twice = 0; twice < 2; ++twice)
                QVERIFY(senders.send(address(i), s.port(), replyA));
        }
        sent += round;
        const int expected = qMin(sent, int(DiscoveryList::MaxControllers));
        // Every distinct address is either listed or counted, and each is counted once although it
        // answered twice.
        QTRY_COMPARE(s.list()->topLevelItemCount() + s.window().unlistedControllers(), sent);
        QCOMPARE(s.list()->topLevelItemCount(), expected);
    }
    QCOMPARE(s.window().unlistedControllers(), further);
    // The full list is reported once, not for each controller left out.
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(), DiscoveryList::fullText());
    // The last address in discoveredAddresses is the last one accepted, index MaxControllers - 1.
    QCOMPARE(s.window().discoveredAddresses().last(),
             QHostAddress(address(DiscoveryList::MaxControllers - 1)).toString());
    auto *transferList = widget<QComboBox>(&s.app->fTransfer(), "cbIP");
    QVERIFY(transferList);
    // The transfer window's address combo holds as many entries as the controller list.
    QCOMPARE(transferList->count(), int(DiscoveryList::MaxControllers));
#endif
}

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
