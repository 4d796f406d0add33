// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The serial-port test's exchange with the controller's test firmware. Every second the suite
// sends the probe line "TEST" (CR LF added) on its test serial port; the controller answers on
// whichever of its serial ports received the probe with the line "COM" + n + " OK", n being
// that port's number 1 to 4. The reader collects what arrives, which may come in pieces over
// several reads, and names the ports of the complete reply lines.
class SerialProbe
{
public:
    static constexpr int PortCount = 4;
    // A line longer than this is noise; it is dropped without waiting for its end.
    static constexpr int MaxLineLength = 64;

    static QString probeLine() { return QStringLiteral("TEST"); }

    // Takes the next text read from the port and returns the port numbers named by the reply
    // lines completed by it, in order. Lines that name no port (noise, other text) are skipped.
    QList<int> feed(const QString &received);
    // Forgets a partly received line (a new test begins).
    void reset() { m_line.clear(); }

    // The port a single reply line names, or 0. Blanks around the line do not matter.
    static int portOfLine(const QString &line);

private:
    QString m_line;
};
