// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class QSocketNotifier;

// Lets one program simulate a fleet of controllers with thousands of sockets that wait idle:
// every pass of an event loop looks at each socket it watches, which costs a thousand idle
// sockets milliseconds per pass. The idle ones wait here instead, in one kernel set watched by
// one notifier, and a socket that becomes readable is handed back to its owner once. Where the
// platform has no such set, available() is false and the owners keep their own notifiers.
class SimIdleSockets : public QObject
{
    Q_OBJECT
public:
    explicit SimIdleSockets(QObject *parent = nullptr);
    ~SimIdleSockets() override;

    bool available() const { return m_set >= 0; }
    // Calls onReadable once, on this thread, when the socket has something to read; false when
    // it cannot be watched (then nothing is called).
    bool watchOnce(qintptr descriptor, std::function<void()> onReadable);

    // Sends a datagram through a UDP socket with another local address as its source (a fleet's
    // controllers answer discovery through the sockets they share); false where that is not
    // possible.
    static bool sendFrom(qintptr descriptor, const QByteArray &datagram, const QHostAddress &from,
                         const QHostAddress &to, quint16 port);

private:
    void dispatch();

    int m_set = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<qintptr, std::function<void()>> m_waiting;
};
