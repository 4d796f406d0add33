// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QSet>
#include <QString>

// Which senders of discovery replies are listed. Anyone on the network can answer discovery,
// from as many addresses as he likes, so the list is bounded: it takes the first MaxControllers
// addresses; further ones are counted (up to MaxCounted), not listed. Every lookup takes
// constant time, however many replies arrive.
class DiscoveryList
{
public:
    static constexpr int MaxControllers = 4096;
    static constexpr int MaxCounted = 65536;

    enum class Outcome {
        Added, // a new address, now listed
        Known, // listed before
        Unlisted, // the list is full; counted before, or counted now
        FirstUnlisted // the list is full, and this is the first address it turns away
    };

    Outcome offer(const QHostAddress &sender);

    int size() const { return int(m_listed.size()); }
    bool contains(const QHostAddress &sender) const;
    // Further addresses that answered while the list was full (at most MaxCounted)
    int unlisted() const { return int(m_unlisted.size()); }

    // The one line that reports a full list
    static QString fullText();

private:
    static quint32 key(const QHostAddress &sender);

    QSet<quint32> m_listed;
    QSet<quint32> m_unlisted;
};
