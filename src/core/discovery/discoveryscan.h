// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

// Discovery for the command-line tool: for a given time it sends the request again and again
// to the limited broadcast address and to the directed broadcast address of every IPv4
// interface that is up (255.255.255.255 leaves through the one interface the routing table
// picks), and collects every controller that answers, once, in the order of first answers.
// Replies are read by the same rules as the window's (DiscoveryReply).
class DiscoveryScan
{
public:
    struct Controller
    {
        QHostAddress address;
        QString firstLine;
        QString secondLine;
    };
    struct Target
    {
        QString interfaceName; // empty for the limited broadcast
        QHostAddress address;
    };

    static constexpr int DefaultWaitMs = 5000;
    // Requests are repeated this often during the wait, in case one is lost.
    static constexpr int RepeatIntervalMs = 1000;

    // The limited broadcast and every up interface's directed broadcast; with an interface name
    // only that interface's. Throws PlimError when the interface does not exist or has no
    // IPv4 address.
    static QList<Target> broadcastTargets(const QString &interfaceName = QString());

    explicit DiscoveryScan(const QList<Target> &targets);

    // Called for each controller when its first reply arrives.
    std::function<void(const Controller &controller)> onFound;
    // Notes on how the scan goes (the port it listens on), for standard error.
    std::function<void(const QString &note)> onNote;

    // Sends and listens for waitMs. Listens on the discovery port when it can (shared with
    // simulated controllers on this machine), else, and when another program on this machine
    // receives on that port, on any free port (with a note). Throws PlimError when no socket
    // can be bound at all.
    QList<Controller> run(int waitMs, quint16 port);

private:
    QList<Target> m_targets;
};
