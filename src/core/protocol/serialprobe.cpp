// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/protocol/serialprobe.h"

// The partial line lives in m_line between calls, so a reply split over several reads still
// completes; a CR LF pair also closes an empty line, which names no port and is skipped.
QList<int> SerialProbe::feed(const QString &received)
{
    QList<int> ports;
    for (const QChar c : received) {
        if (c == u'\r' || c == u'\n') {
            if (const int port = portOfLine(m_line))
                ports.append(port);
            m_line.clear();
        } else if (m_line.size() < MaxLineLength) {
            m_line.append(c);
        }
    }
    return ports;
}

int SerialProbe::portOfLine(const QString &line)
{
    const QString text = line.trimmed();
    // "COM" n " OK" with a single digit 1 to 4
    if (text.size() != 7 || !text.startsWith(QLatin1String("COM"))
        || !text.endsWith(QLatin1String(" OK")))
        return 0;
    const QChar digit = text.at(3);
    // With PortCount 4 the accepted digits are '1' to '4': "COM3 OK" yields 3, "COM5 OK" yields 0.
    if (digit < u'1' || digit > QChar(u'0' + PortCount))
        return 0;
    return digit.unicode() - u'0';
}
