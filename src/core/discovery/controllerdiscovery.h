// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/protocol/discoveryrequest.h"

#include <QHostAddress>
#include <QObject>

class QTimer;
class QUdpSocket;

// Where discovery listens and where its requests go. The defaults keep everything on loopback
// (an ephemeral port, requests to 127.0.0.1); only network() reaches the LAN.
struct DiscoverySettings
{
    static constexpr int RequestIntervalMs = 5000;

    QHostAddress bindAddress {QHostAddress::LocalHost};
    quint16 bindPort = 0;
    QHostAddress target {QHostAddress::LocalHost};
    quint16 targetPort = DiscoveryRequest::Port;
    int requestIntervalMs = RequestIntervalMs;
    // Shares the port with other sockets (the window or the command-line tool beside simulated
    // controllers that listen on the same port of their own addresses), but not with another
    // program that would take the replies: then the socket is not bound (otherReceiver()).
    bool sharePort = false;

    // The program's own: every IPv4 interface on the discovery port, shared with other programs,
    // requests to the limited broadcast address.
    static DiscoverySettings network();
};

// The discovery socket and its request timer. The socket is bound for broadcast and sends the
// request (DiscoveryRequest) when asked to; every datagram that arrives is handed on as it is, with
// its sender, on the thread that owns this object, one at a time and in order of arrival.
// Interpreting the datagrams (DiscoveryReply) is up to the owner.
class ControllerDiscovery : public QObject
{
    Q_OBJECT
public:
    explicit ControllerDiscovery(QObject *parent = nullptr);
    ~ControllerDiscovery() override;

    // Binds the socket and starts the timer. The timer runs even when binding failed, so that
    // requestDue keeps its rhythm; sendRequest then does nothing. Returns whether the socket is
    // bound; errorString() tells why not.
    bool start(const DiscoverySettings &settings);
    bool isActive() const;
    QString errorString() const;
    // Why a shared socket was not bound: the address of this computer at which another program
    // already receives the datagrams sent to the port, so that it would take our replies (or
    // we its). Null when that was not the reason.
    QHostAddress otherReceiver() const;
    quint16 localPort() const;

    // Sends the request to the target. A request that cannot leave (no interface, no route) is
    // dropped without a word: the next tick tries again.
    void sendRequest();
    // Sends the request to another target, from the same socket.
    void sendRequestTo(const QHostAddress &target);

signals:
    // The timer's tick: time to send a request
    void requestDue();
    // Another program that came later now receives the datagrams sent to this computer's
    // address on the port, so that replies no longer reach us. Said once; the socket stays.
    void repliesTaken(const QHostAddress &receiver);
    void datagramReceived(const QByteArray &data, const QHostAddress &sender);

private:
    void readPending();
    void tick();
    void sendProbe();

    QUdpSocket *m_socket;
    QTimer *m_timer;
    DiscoverySettings m_settings;
    QString m_errorString;
    QHostAddress m_otherReceiver;
    bool m_active = false;
    // On the shared port, a datagram of our own to 127.0.0.1 at every tick tells whether the
    // replies to this computer still reach us. Shorter than any reply, so no suite lists it.
    QUdpSocket *m_probeSocket = nullptr;
    QByteArray m_probe;
    bool m_probeReturned = false;
    int m_probesMissed = 0;
    bool m_takenReported = false;
};
