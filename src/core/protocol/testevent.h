// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// A test event: the 4-byte UDP datagram a controller under test sends to port 30304 of the
// computer for every key the user operates. Byte 2 is the event kind (1 = key report), byte 3
// the key number 1 to 8; bytes 0 and 1 carry nothing the suite looks at.
class TestEvent
{
public:
    static constexpr quint16 Port = 30304;
    static constexpr int Size = 4;
    static constexpr quint8 KeyReport = 1;
    static constexpr int KeyCount = 8;

    // The key a datagram reports, or 0 when it is no key report (wrong length, other kind, key
    // number outside 1 to 8).
    static int keyNumber(const QByteArray &datagram);
    // The key report a controller sends for a key, bytes 0 and 1 as given.
    static QByteArray keyReport(int key, char first = 0, char second = 0);
};
