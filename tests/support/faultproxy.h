// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A relay on loopback between a client under test and its server that spoils the traffic at one
// chosen point. Each direction's traffic is counted in units: a TCP stream is cut into units by
// a framer (a request, a reply line, a frame), a UDP exchange counts datagrams. When the chosen
// unit of the chosen direction comes by, the fault hits it once; everything else passes as it
// came. Unit counts start again with every client connection, so that a client can reconnect
// through the proxy after the fault and find it clean.
class FaultProxy : public QObject
{
    Q_OBJECT
public:
    enum class Direction { ToServer, ToClient };
    enum class Fault {
        None,
        Close, // TCP: both connections closed instead of the unit; UDP: the peer falls silent
        Stall, // this unit and everything after it in its direction held back for good
        Truncate, // the first half of the unit only; TCP: then both connections closed
        Duplicate, // the unit goes out twice, in one piece
        Corrupt, // one byte of the unit inverted (the middle one unless told otherwise)
    };
    // Length of the complete unit at the head of the bytes; 0 while it is incomplete.
    using Framer = std::function<qsizetype(const QByteArray &pending)>;

    explicit FaultProxy(QObject *parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1 (port chosen by the system) and relays to 127.0.0.1:serverPort.
    bool listenTcp(quint16 serverPort);
    bool listenUdp(quint16 serverPort);
    quint16 port() const;

    void setFramer(Direction direction, Framer framer);
    void setFault(Direction direction, int unit, Fault fault);
    // Which byte of the unit Corrupt inverts; -1 for the middle one.
    void setCorruptOffset(int offset) { m_corruptOffset = offset; }
    // TCP: once the fault has hit, a new client connection is closed at once, so that a client
    // that reconnects on its own (HTTP resends a request whose connection broke) meets the fault's
    // outcome every time instead of a clean path.
    void setRefuseAfterFault(bool refuse) { m_refuseAfterFault = refuse; }
    // TCP: ends the relayed connections, as a peer that gives up would (the way out of a stall).
    void closeConnections() { closeTcp(); }

    bool faultHit() const { return m_hit; }
    int units(Direction direction) const { return m_units[index(direction)]; }

    // Units that end with CR LF (the terminator belongs to the unit).
    static qsizetype lineLength(const QByteArray &pending);
    // HTTP/1.1 messages: a head up to its blank line is one unit, then its body (as long as
    // Content-Length says) in pieces of at most `piece` bytes. Starts over with each connection
    // the proxy relays.
    static Framer httpFramer(const FaultProxy &proxy, Direction direction, qsizetype piece);
    static const char *faultName(Fault fault);

private:
    static int index(Direction direction) { return direction == Direction::ToServer ? 0 : 1; }
    void acceptClient();
    void readTcp(Direction direction);
    void relayTcp(Direction direction);
    void upstreamEnded();
    void closeTcp();
    void readUdpClient();
    void readUdpServer();
    // Sends one unit on, spoiled when it is the chosen one. Returns false once the relay
    // should close (TCP).
    bool pass(Direction direction, const QByteArray &unit,
              const std::function<void(const QByteArray &)> &send);

    quint16 m_serverPort = 0;
    Framer m_framers[2];
    Direction m_faultDirection = Direction::ToServer;
    int m_faultUnit = -1;
    Fault m_fault = Fault::None;
    int m_corruptOffset = -1;
    bool m_hit = false;
    bool m_refuseAfterFault = false;
    bool m_stalled[2] = {false, false};
    int m_units[2] = {0, 0};

    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    QByteArray m_pending[2];
    // Bytes of the client that arrived before the server's connection was made.
    QByteArray m_early;

    QUdpSocket *m_udpClientSide = nullptr;
    QUdpSocket *m_udpServerSide = nullptr;
    QHostAddress m_udpClient;
    quint16 m_udpClientPort = 0;
    quint16 m_udpServerTid = 0;
};
