// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting to a controller and reading its greeting, as the transfer window, the module test
// window and the command-line tool all do it, against a peer on loopback.
#include "core/transfer/controllerconnect.h"
#include "core/transfer/socketwaiter.h"
#include "support/testhelpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestControllerConnect : public QObject
{
    Q_OBJECT
private slots:
    void greeting_data();
    void greeting();
    void silentController();
    void nobodyListening();
};

void TestControllerConnect::greeting_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("version") << QByteArray("plimControl V1.0\r\n") << "plimControl V1.0";
    QTest::newRow("in two pieces") << QByteArray("plim") << "plimControl";
    QTest::newRow("8-bit bytes") << QByteArray("V\xe4\x01\r\n") << "V?\x01";
}

// The connection is IPv4 also for a name that has an IPv6 address too, sends at once, and the
// greeting is the first line as ASCII text.
void TestControllerConnect::greeting()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0))
        QVERIFY(server.listen(QHostAddress::AnyIPv4, 0));
    QList<QTcpSocket *> peers;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        peers << peer;
        peer->write(sent);
        if (sent == "plim")
            QTimer::singleShot(50, peer, [peer] { peer->write("Control\r\nRest"); });
    });

    QTcpSocket socket;
    int connectedCalls = 0;
    const QString greeting = ControllerConnect::open(
        socket, QStringLiteral("localhost"), server.serverPort(), 5000, [&] { ++connectedCalls; });
    QCOMPARE(greeting, shown);
    QCOMPARE(connectedCalls, 1);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(socket.peerAddress().protocol(), QAbstractSocket::IPv4Protocol);
    QCOMPARE(socket.socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    QCOMPARE(peers.size(), 1);
}

// A controller that takes the connection but never greets: the wait ends at the time limit, the
// connection stays for the caller to close.
void TestControllerConnect::silentController()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    bool connected = false;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(thrownText([&] {
                 ControllerConnect::open(socket, QStringLiteral("127.0.0.1"), server.serverPort(),
                                         300, [&] { connected = true; });
             }),
             QStringLiteral("Zeitüberschreitung beim Lesen."));
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(connected);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void TestControllerConnect::nobodyListening()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QTcpSocket socket;
    bool connected = false;
    const QString failure = thrownText([&] {
        ControllerConnect::open(socket, QStringLiteral("127.0.0.1"), port, 2000,
                                [&] { connected = true; });
    });
    QVERIFY(!failure.isEmpty());
    QVERIFY(!connected);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(TestControllerConnect)
#include "tst_controllerconnect.moc"
