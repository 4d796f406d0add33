// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial/serialdevice.h"

#include <QRegularExpression>
#include <QStringList>

QString serialDevicePath(const QString &portText)
{
    // The override is looked up by the exact port text, so "COM3" reads PLIMSUITE_COM3. An unset
    // or empty variable falls through to the platform mapping.
    QString mapped = qEnvironmentVariable(qPrintable(QLatin1String("PLIMSUITE_") + portText));
    if (!mapped.isEmpty())
        return mapped;
#ifdef Q_OS_WIN
    // The device namespace reaches COM10 and above too, which "COM10:" does not
    return QStringLiteral("\\\\.\\") + portText;
#else
    // Only "COM" followed by a number without a leading zero matches; "COM0", "COM03" and "com3"
    // are returned unchanged as device paths.
    static const QRegularExpression comPort(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch match = comPort.match(portText);
    if (!match.hasMatch())
        return portText;
    // Ports count from one and ttyS devices from zero: "COM3" gives /dev/ttyS2 and "COM10" gives
    // /dev/ttyS9.
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
}

bool applySerialMode(const QString &mode, SerialLineState &state)
{
    // Works on a copy so that a rejected text leaves the caller's state as it was.
    SerialLineState result = state;
    // Words are split on spaces, runs of spaces included. An empty text sets nothing but flow
    // control and succeeds.
    const QStringList words = mode.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        // A word without "=" or with nothing before it is rejected. A repeated key keeps its last
        // value.
        if (equals <= 0)
            return false;
        // Keys and parity letters ignore case; stop-bit values must match exactly.
        const QString key = word.left(equals).toLower();
        const QString value = word.mid(equals + 1);
        if (key == QLatin1String("baud")) {
            bool ok = false;
            // "baud=0" and non-numbers fail; any other positive rate is accepted here.
            const uint baud = value.toUInt(&ok);
            if (!ok || baud == 0)
                return false;
            result.baudRate = baud;
        } else if (key == QLatin1String("parity")) {
            const QString letter = value.toUpper();
            if (letter == QLatin1String("N"))
                result.parity = SerialLineState::Parity::None;
            else if (letter == QLatin1String("E"))
                result.parity = SerialLineState::Parity::Even;
            else if (letter == QLatin1String("O"))
                result.parity = SerialLineState::Parity::Odd;
            else if (letter == QLatin1String("M"))
                result.parity = SerialLineState::Parity::Mark;
            else if (letter == QLatin1String("S"))
                result.parity = SerialLineState::Parity::Space;
            else
                return false;
        } else if (key == QLatin1String("data")) {
            bool ok = false;
            const int bits = value.toInt(&ok);
            if (!ok || bits < 5 || bits > 8)
                return false;
            result.dataBits = bits;
        } else if (key == QLatin1String("stop")) {
            if (value == QLatin1String("1"))
                result.stopBits = SerialLineState::StopBits::One;
            else if (value == QLatin1String("1.5"))
                result.stopBits = SerialLineState::StopBits::OneAndHalf;
            else if (value == QLatin1String("2"))
                result.stopBits = SerialLineState::StopBits::Two;
            else
                return false;
        } else {
            return false;
        }
    }
    // A mode text that asks for no handshake means none.
    result.flowControl = SerialLineState::FlowControl::None;
    // The caller's state changes only once every word has been accepted.
    state = result;
    return true;
}
