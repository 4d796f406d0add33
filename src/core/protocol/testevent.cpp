// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/testevent.h"

// Every failed check returns 0, which is never a valid key; byte 3 is read unsigned, so 0xFF gives
// 255 and is refused rather than read as -1.
int TestEvent::keyNumber(const QByteArray &datagram)
{
    if (datagram.size() != Size)
        return 0;
    if (static_cast<quint8>(datagram.at(2)) != KeyReport)
        return 0;
    const int key = static_cast<quint8>(datagram.at(3));
    return key >= 1 && key <= KeyCount ? key : 0;
}

QByteArray TestEvent::keyReport(int key, char first, char second)
{
    QByteArray datagram(Size, '\0');
    datagram[0] = first;
    datagram[1] = second;
    datagram[2] = char(KeyReport);
    datagram[3] = char(key);
    return datagram;
}
