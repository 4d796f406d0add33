// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/controllerdiscovery.h"
#include "support/testhost.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Discovery on loopback with a fast timer, so that a test sees several ticks.
DiscoverySettings loopback(quint16 targetPort, quint16 bindPort = 0)
{
    DiscoverySettings settings;
    settings.bindPort = bindPort;
    settings.targetPort = targetPort;
    settings.requestIntervalMs = 20;
    return settings;
}

struct Received
{
    QByteArray data;
    QString sender;
};

} // namespace

class TestControllerDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void settings();
    void timerSendsRequestToTarget();
    void datagramsInOrderOfArrival();
    void bindFailure();
    void sharedOnlyBesideOwnAddresses_data();
    void sharedOnlyBesideOwnAddresses();
    void laterReceiverIsReported();
    void unsendableRequestIsSkipped();
};

void TestControllerDiscovery::settings()
{
    const DiscoverySettings lan = DiscoverySettings::network();
    QCOMPARE(lan.bindAddress, QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(lan.bindPort, quint16(30303));
    QCOMPARE(lan.target, QHostAddress("255.255.255.255"));
    QCOMPARE(lan.targetPort, quint16(30303));
    QCOMPARE(lan.requestIntervalMs, 5000);

    // Anything built without network() stays on loopback
    const DiscoverySettings plain;
    QCOMPARE(plain.bindAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(plain.target, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(plain.bindPort, quint16(0));
}

void TestControllerDiscovery::timerSendsRequestToTarget()
{
    QUdpSocket controller;
    QVERIFY(controller.bind(QHostAddress::LocalHost, 0));

    ControllerDiscovery discovery;
    connect(&discovery, &ControllerDiscovery::requestDue, &discovery,
            &ControllerDiscovery::sendRequest);
    QVERIFY(discovery.start(loopback(controller.localPort())));
    QVERIFY(discovery.isActive());
    QVERIFY(discovery.errorString().isEmpty());
    QVERIFY(discovery.localPort() != 0);

    // Two ticks, two requests, each the single byte "D" from the listening port itself
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY(controller.hasPendingDatagrams());
        const QNetworkDatagram request = controller.receiveDatagram();
        QCOMPARE(request.data(), QByteArray("D"));
        QCOMPARE(request.senderPort(), int(discovery.localPort()));
        QCOMPARE(request.senderAddress(), QHostAddress(QHostAddress::LocalHost));
    }
}

void TestControllerDiscovery::datagramsInOrderOfArrival()
{
    if (!loopbackKeepsSenders())
        QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
    ControllerDiscovery discovery;
    QVERIFY(discovery.start(loopback(0)));
    QList<Received> received;
    connect(&discovery, &ControllerDiscovery::datagramReceived, &discovery,
            [&](const QByteArray &data, const QHostAddress &sender) {
                received.append({data, sender.toString()});
            });

    // Three hosts of the loopback net, taking turns; everything is queued before the event loop
    // runs, so the discovery socket reads all of it in one go.
    QUdpSocket hosts[3];
    for (int i = 0; i < 3; ++i)
        QVERIFY(hosts[i].bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)), 0));
    QList<Received> sent;
    for (int n = 0; n < 30; ++n) {
        QUdpSocket &host = hosts[(n * 7) % 3];
        const QByteArray data = QByteArray::number(n) + (n % 5 == 0 ? QByteArray() : "\r\nx");
        QCOMPARE(host.writeDatagram(data, QHostAddress::LocalHost, discovery.localPort()),
                 qint64(data.size()));
        sent.append({data, host.localAddress().toString()});
    }
    // An empty datagram is a datagram too
    QCOMPARE(hosts[0].writeDatagram(QByteArray(), QHostAddress::LocalHost, discovery.localPort()),
             qint64(0));
    sent.append({QByteArray(), hosts[0].localAddress().toString()});

    QTRY_COMPARE(received.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(received[i].data, sent[i].data);
        QCOMPARE(received[i].sender, sent[i].sender);
    }
}

void TestControllerDiscovery::bindFailure()
{
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    QUdpSocket controller;
    QVERIFY(controller.bind(QHostAddress::LocalHost, 0));

    ControllerDiscovery discovery;
    connect(&discovery, &ControllerDiscovery::requestDue, &discovery,
            &ControllerDiscovery::sendRequest);
    QSignalSpy ticks(&discovery, &ControllerDiscovery::requestDue);
    QVERIFY(ticks.isValid());
    QVERIFY(!discovery.start(loopback(controller.localPort(), other.localPort())));
    QVERIFY(!discovery.isActive());
    QVERIFY(!discovery.errorString().isEmpty());

    // The timer goes on ticking, but nothing is sent
    QTRY_VERIFY(ticks.size() >= 3);
    discovery.sendRequest();
    QVERIFY(!controller.hasPendingDatagrams());
}

// The port is shared with sockets that take none of our replies (simulated controllers on
// addresses of their own, broadcast addresses), never with one on the wildcard address or on an
// address of this computer: there a datagram to this computer goes to one of the two only.
void TestControllerDiscovery::sharedOnlyBesideOwnAddresses_data()
{
    QTest::addColumn<QString>("other"); // address of the other socket, empty for none
    QTest::addColumn<bool>("shared");
    QTest::newRow("alone") << QString() << false;
    QTest::newRow("wildcard") << "0.0.0.0" << false;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false;
    QTest::newRow("127.0.0.2 (a simulator's own)") << "127.0.0.2" << true;
    QTest::newRow("loopback broadcast") << "127.255.255.255" << true;
    QTest::newRow("limited broadcast") << "255.255.255.255" << true;
}

void TestControllerDiscovery::sharedOnlyBesideOwnAddresses()
{
#ifdef Q_OS_WIN
    QSKIP("Windows shares the port with every socket that asks");
#else
    QFETCH(QString, other);
    QFETCH(bool, shared);
    // A free port, the same for every socket of the row
    quint16 port = 0;
    {
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress::AnyIPv4, 0));
        port = free.localPort();
    }
    QUdpSocket otherSocket;
    if (!other.isEmpty()) {
        QVERIFY2(
            otherSocket.bind(QHostAddress(other), port,
                             QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint),
            qPrintable(otherSocket.errorString()));
    }

    DiscoverySettings settings = loopback(port, port);
    settings.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    settings.sharePort = true;
    ControllerDiscovery discovery;
    QCOMPARE(discovery.start(settings), other.isEmpty() || shared);
    QCOMPARE(discovery.isActive(), other.isEmpty() || shared);
    if (!discovery.isActive()) {
        QCOMPARE(discovery.otherReceiver(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(discovery.errorString(),
                 QStringLiteral("another program on this computer receives the datagrams sent to "
                                "127.0.0.1, UDP port %1")
                     .arg(port));
        QCOMPARE(discovery.localPort(), quint16(0));
        return;
    }
    QVERIFY(discovery.otherReceiver().isNull());

    // A reply to this computer reaches us, not the other socket
    QSignalSpy spy(&discovery, &ControllerDiscovery::datagramReceived);
    QVERIFY(spy.isValid());
    QUdpSocket controller;
    const QByteArray reply = "plimControl\r\nHalle\r\n";
    QCOMPARE(controller.writeDatagram(reply, QHostAddress::LocalHost, port), qint64(reply.size()));
    QVERIFY(spy.wait());
    if (!other.isEmpty())
        QVERIFY(!otherSocket.hasPendingDatagrams());
#endif
}

// Bound first, the socket still loses the replies to a program that binds the port on every
// address later; it tells, once, and hands on none of its own probes.
void TestControllerDiscovery::laterReceiverIsReported()
{
#ifdef Q_OS_WIN
    QSKIP("which of the sockets sharing a port gets a datagram is Windows' own choice");
#else
    quint16 port = 0;
    {
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress::AnyIPv4, 0));
        port = free.localPort();
    }
    DiscoverySettings settings = loopback(port, port);
    settings.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    settings.sharePort = true;
    ControllerDiscovery discovery;
    QSignalSpy taken(&discovery, &ControllerDiscovery::repliesTaken);
    QSignalSpy ticks(&discovery, &ControllerDiscovery::requestDue);
    QSignalSpy received(&discovery, &ControllerDiscovery::datagramReceived);
    QVERIFY(taken.isValid() && ticks.isValid() && received.isValid());
    QVERIFY(discovery.start(settings));
    QTRY_VERIFY(ticks.size() >= 5);
    QCOMPARE(taken.size(), 0);

    QUdpSocket later;
    QVERIFY(later.bind(QHostAddress::AnyIPv4, port,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QTRY_COMPARE(taken.size(), 1);
    QCOMPARE(taken[0][0].value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
    ticks.clear();
    QTRY_VERIFY(ticks.size() >= 5);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(received.size(), 0);
    QVERIFY(later.hasPendingDatagrams()); // our probes, taken by the other
#endif
}

void TestControllerDiscovery::unsendableRequestIsSkipped()
{
    // A target without a route. Only where nothing but loopback exists, so that the request
    // cannot leave this machine even if the assumption about routes were wrong.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack)
            && (interface.flags() & QNetworkInterface::IsUp)) {
            QSKIP("needs a network namespace with only loopback (scripts/test.sh)");
        }
    }
    ControllerDiscovery discovery;
    DiscoverySettings settings = loopback(DiscoveryRequest::Port);
    settings.target = QHostAddress(QStringLiteral("192.0.2.1"));
    QVERIFY(discovery.start(settings));
    discovery.sendRequest();
    discovery.sendRequest();
    QVERIFY(discovery.isActive());

    // The socket still listens
    QSignalSpy spy(&discovery, &ControllerDiscovery::datagramReceived);
    QVERIFY(spy.isValid());
    QUdpSocket controller;
    controller.writeDatagram("plimControl\r\nV 1.02 Halle\r\n", QHostAddress::LocalHost,
                             discovery.localPort());
    QVERIFY(spy.wait());
    QCOMPARE(spy.size(), 1);
}

QTEST_GUILESS_MAIN(TestControllerDiscovery)
#include "tst_controllerdiscovery.moc"
