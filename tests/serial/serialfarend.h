// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class TlumoComPort;

// The far end of the serial line behind COM3, where a test reads what the serial component sent
// and sends what it is to receive. On Unix a pseudo-terminal that the test makes for each case
// (the component finds it through PLIMSUITE_COM3); on Windows the pseudo-terminal that Wine
// shows as COM3, relayed to a loopback TCP port (tests/serial/ptybridge.py runs the test so).
class SerialFarEnd
{
public:
    // The line's settings as far as the far end can see them
    enum class Parity { Unseen, NoneOrEven, Odd, Mark, Space };
    struct Line
    {
        quint32 baudRate = 0;
        int stopBits = 0;
        int dataBits = 0;
        Parity parity = Parity::Unseen;
        bool handshake = false;
        // Whether the line passes bytes unchanged (no line-end or flow-control translation)
        bool raw = false;
    };
    // How a port name becomes a device path: port, PLIMSUITE_COM3's value (null: unset), path
    struct DevicePath
    {
        const char *row;
        QString port;
        QByteArray mapping;
        QString path;
    };

    SerialFarEnd();
    ~SerialFarEnd();
    SerialFarEnd(const SerialFarEnd &) = delete;
    SerialFarEnd &operator=(const SerialFarEnd &) = delete;

    // Once for the test program: empty, or why the line that was announced cannot be reached
    QString start();
    // Makes the line ready for one case, with nothing left on it from an earlier one: empty, or
    // why the case cannot run here.
    QString prepare();

    bool send(const QByteArray &bytes);
    // Sends from another thread after ms, while this one may be blocked in a read
    void sendLater(int ms, const QByteArray &bytes);
    // Whether the bytes of sendLater have gone out
    bool sentLater() const { return m_sentLater; }
    // Waits until they have gone out and reached the line
    void finishSendLater();
    // Reads until count bytes have come or nothing more comes within a few seconds
    QByteArray receive(int count);
    // Whether anything the component sent is waiting to be read
    bool hasPending();

    // A component on COM3 whose line settings readLine() can see
    std::unique_ptr<TlumoComPort> makePort();
    bool readLine(Line &line);

    // Why a device held by one opener can be opened by another here; empty where it cannot
    QString sharedPortsReason() const;
    // Holds the device as another program does, until releaseOtherProgram()
    bool holdAsOtherProgram();
    void releaseOtherProgram();

    // Sets port up so that the device refuses its settings when it opens
    void setUpRefusedPort(TlumoComPort &port);
    QString refusedOpenFailure() const;
    // Whether the device of the refused port is free again
    bool refusedDeviceIsFree();

    // A device path that names no device
    static QByteArray missingDevicePath();
    static QList<DevicePath> devicePaths();
    // Whether a read runs an event loop (the Unix layer) rather than blocking the thread (Win32)
    static bool readRunsEventLoop();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::thread m_later;
    std::atomic<bool> m_sentLater {false};
};
