// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/discoveryscan.h"

#include "core/common/boundedwait.h"
#include "core/common/plimerror.h"
#include "core/discovery/controllerdiscovery.h"
#include "core/discovery/discoverylist.h"
#include "core/protocol/discoveryreply.h"
#include "core/protocol/discoveryrequest.h"

#include <QNetworkInterface>

// With an empty name, the list starts with the limited broadcast and adds every up interface. With
// a name, only that interface is used.
QList<DiscoveryScan::Target> DiscoveryScan::broadcastTargets(const QString &interfaceName)
{
    QList<Target> targets;
    if (interfaceName.isEmpty())
        targets.append({QString(), QHostAddress(QHostAddress::Broadcast)});

    bool interfaceFound = false;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interfaceName.isEmpty() && interface.name() != interfaceName)
            continue;
        // This is set before the IsUp check, so a named interface that is down gets the "down or
        // has no IPv4 address" error, not "no network interface".
        interfaceFound = true;
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // Loopback names no broadcast address, yet its network has one.
            QHostAddress broadcast = entry.broadcast();
            if (broadcast.isNull())
                broadcast = DiscoveryRequest::directedBroadcast(entry.ip(), entry.netmask());
            // Entries whose network gives no broadcast address, even after deriving one, get no
            // request.
            if (broadcast.isNull())
                continue;
            // An address is listed once even when several entries lead to it. The first interface
            // found keeps its name, so each round sends one request per address.
            const bool known = std::any_of(targets.cbegin(), targets.cend(),
                                           [&](const Target &t) { return t.address == broadcast; });
            if (!known)
                targets.append({interface.name(), broadcast});
        }
    }
    if (!interfaceName.isEmpty() && !interfaceFound)
        throw PlimError(QStringLiteral("keine Netzwerkschnittstelle '%1'").arg(interfaceName),
                        QStringLiteral("no network interface '%1'").arg(interfaceName));
    if (!interfaceName.isEmpty() && targets.isEmpty())
        throw PlimError(
            QStringLiteral("Netzwerkschnittstelle '%1' ist nicht aktiv oder hat keine IPv4-Adresse")
                .arg(interfaceName),
            QStringLiteral("network interface '%1' is down or has no IPv4 address")
                .arg(interfaceName));
    return targets;
}

DiscoveryScan::DiscoveryScan(const QList<Target> &targets)
    : m_targets(targets)
{ }

// The requested port is tried first, shared. If that fails, the scan falls back to a port the
// system picks.
QList<DiscoveryScan::Controller> DiscoveryScan::run(int waitMs, quint16 port)
{
    ControllerDiscovery discovery;
    DiscoverySettings settings;
    settings.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    settings.bindPort = port;
    settings.targetPort = port;
    settings.requestIntervalMs = RepeatIntervalMs;
    settings.sharePort = true;
    // start also fails without binding when another program already receives on the port
    // (otherReceiver), so this covers both a taken port and a refused share.
    if (!discovery.start(settings)) {
        // Controllers answer to the port the request came from, so any port will do; and on a
        // port of our own we take no replies from another program that listens on the
        // discovery port (a window), nor it ours.
        const QString reason = discovery.errorString();
        // With port 0, start skips the other-receiver check and the probe, so the retry can only
        // fail if binding itself fails.
        settings.bindPort = 0;
        if (!discovery.start(settings))
            throw PlimError(
                QStringLiteral("cannot open a UDP socket: %1").arg(discovery.errorString()));
        if (onNote) {
            onNote(QStringLiteral("UDP port %1 is taken (%2); listening on port %3 instead")
                       .arg(port)
                       .arg(reason)
                       .arg(discovery.localPort()));
        }
    }

    QList<Controller> found;
    DiscoveryList listed;
    // Every target gets its request from the one socket, so all replies come back to the same
    // port.
    const auto sendAll = [&] {
        for (const Target &target : std::as_const(m_targets))
            discovery.sendRequestTo(target.address);
    };
    // requestDue comes every RepeatIntervalMs (1000 ms) from the timer that start began, repeating
    // the full round about once a second during the wait.
    QObject::connect(&discovery, &ControllerDiscovery::requestDue, &discovery, sendAll);
    // repliesTaken is only emitted when the socket is bound on the shared port with a probe. After
    // the fallback to port 0 it never comes.
    QObject::connect(&discovery, &ControllerDiscovery::repliesTaken, &discovery,
                     [&](const QHostAddress &receiver) {
                         if (onNote) {
                             onNote(QStringLiteral("another program on this computer now "
                                                   "receives the datagrams sent to %1, UDP port "
                                                   "%2; controllers may be missing")
                                        .arg(receiver.toString())
                                        .arg(port));
                         }
                     });
    QObject::connect(&discovery, &ControllerDiscovery::datagramReceived, &discovery,
                     [&](const QByteArray &data, const QHostAddress &sender) {
                         const auto reply = DiscoveryReply::parse(data);
                         // offer is called only for datagrams that parse as replies, so other
                         // datagrams do not fill the list. A later reply from a listed address
                         // returns Known and is dropped, so the lines of the first reply are the
                         // ones kept.
                         if (!reply || listed.offer(sender) != DiscoveryList::Outcome::Added)
                             return;
                         found.append({sender, reply->firstLine, reply->secondLine});
                         if (onFound)
                             onFound(found.last());
                     });

    BoundedWait listening {QDeadlineTimer(waitMs)};
    // The first round goes out at once instead of waiting a full interval for the first tick.
    sendAll();
    // The condition given is always false, so no reply ends the wait on its own.
    listening.run([] { return false; });
    if (listed.unlisted() > 0 && onNote) {
        onNote(QStringLiteral("%1 controllers listed; %2%3 further addresses answered and are not "
                              "listed")
                   .arg(DiscoveryList::MaxControllers)
                   .arg(listed.unlisted() >= DiscoveryList::MaxCounted ? QStringLiteral("at least ")
                                                                       : QString())
                   .arg(listed.unlisted()));
    }
    return found;
}
