// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/discovery/discoverylist.h"

quint32 DiscoveryList::key(const QHostAddress &sender)
{
    // Discovery is IPv4 only; anything else shares one key and is listed at most once.
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    return isIPv4 ? ipv4 : 0;
}

bool DiscoveryList::contains(const QHostAddress &sender) const
{
    return m_listed.contains(key(sender));
}

DiscoveryList::Outcome DiscoveryList::offer(const QHostAddress &sender)
{
    const quint32 k = key(sender);
    if (m_listed.contains(k))
        return Outcome::Known;
    // The first 4096 distinct keys are listed. The 4097th new key goes to the unlisted set
    // instead.
    if (m_listed.size() < MaxControllers) {
        m_listed.insert(k);
        return Outcome::Added;
    }
    // first is read before inserting, so only the first address turned away gets FirstUnlisted.
    // Once 65536 are counted, new addresses still return Unlisted but are no longer stored.
    const bool first = m_unlisted.isEmpty();
    if (m_unlisted.size() < MaxCounted)
        m_unlisted.insert(k);
    return first ? Outcome::FirstUnlisted : Outcome::Unlisted;
}

QString DiscoveryList::fullText()
{
    return QStringLiteral("Discovery: %1 controllers listed; replies from further addresses are "
                          "not listed.")
        .arg(MaxControllers);
}
