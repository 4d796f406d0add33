// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class IniFile;
class SerialDevice;

// Settings of a serial port; their texts (PortToStr ...) double as INI values and appear in the
// connection string.
enum TlumoComPortPort {
    cpCOM1,
    cpCOM2,
    cpCOM3,
    cpCOM4,
    cpCOM5,
    cpCOM6,
    cpCOM7,
    cpCOM8,
    cpCOM9,
    cpCOM10,
    cpCOM11,
    cpCOM12,
    cpCOM13,
    cpCOM14
};
enum TlumoComPortBaudrate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TlumoComPortParity { pNone, pEven, pOdd, pMark, pSpace };
enum TlumoComPortDatabits { db8, db7, db6, db5 };
// sb15: one and a half stop bits
enum TlumoComPortStopbits { sb1, sb15, sb2 };
enum TlumoComPortDTR { dtrDisable, dtrEnable, dtrHandshake };
enum TlumoComPortRTS { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

struct TlumoComPortChars
{
    char16_t XonChar = 11;
    char16_t XoffChar = 13;
    char16_t ErrorChar = 0;
    char16_t EofChar = 0;
    char16_t EvtChar = 0;

    bool operator==(const TlumoComPortChars &o) const
    {
        return XonChar == o.XonChar && XoffChar == o.XoffChar && ErrorChar == o.ErrorChar
            && EofChar == o.EofChar && EvtChar == o.EvtChar;
    }
};

struct TlumoComPortOptions
{
    bool ParityCheck = false;
    bool OutXCtsFlow = false;
    bool OutXDsrFlow = false;
    TlumoComPortDTR DtrControl = dtrDisable;
    bool DsrSensivity = false;
    bool TXContinueOnXoff = false;
    bool OutX = false;
    bool InX = false;
    bool ErrorChar = false;
    bool Null = false;
    TlumoComPortRTS RtsControl = rtsDisable;
    bool AbortOnError = false;
    quint16 XonLim = 80;
    quint16 XoffLim = 200;

    bool operator==(const TlumoComPortOptions &o) const
    {
        return ParityCheck == o.ParityCheck && OutXCtsFlow == o.OutXCtsFlow
            && OutXDsrFlow == o.OutXDsrFlow && DtrControl == o.DtrControl
            && DsrSensivity == o.DsrSensivity && TXContinueOnXoff == o.TXContinueOnXoff
            && OutX == o.OutX && InX == o.InX && ErrorChar == o.ErrorChar && Null == o.Null
            && RtsControl == o.RtsControl && AbortOnError == o.AbortOnError && XonLim == o.XonLim
            && XoffLim == o.XoffLim;
    }
};

// Texts of the settings, and back. A text that names no value (the comparison is exact and
// case-sensitive) gives COM1, 9600 baud, no parity, 8 data bits, 1 stop bit.
QString PortToStr(TlumoComPortPort value);
QString BaudRateToStr(TlumoComPortBaudrate value);
QString ParityToStr(TlumoComPortParity value);
QString DataBitsToStr(TlumoComPortDatabits value);
QString StopBitsToStr(TlumoComPortStopbits value);
TlumoComPortPort StrToPort(const QString &text);
TlumoComPortBaudrate StrToBaudRate(const QString &text);
TlumoComPortParity StrToParity(const QString &text);
TlumoComPortDatabits StrToDataBits(const QString &text);
TlumoComPortStopbits StrToStopBits(const QString &text);

// One serial port of this computer: opens it exclusively, sets its line settings, writes and
// reads text, describes its settings, and keeps them in a section of an INI file. Failures of
// Open, Close and of forbidden settings are thrown as PlimError, with texts that begin
// "lumoComPort Exception\r\n".
//
// Text goes to the line one byte per character (Latin-1; other characters become "?"), and
// bytes come back the same way.
//
// ReceiveString waits up to 800 ms. On Unix it waits in a local event loop (see QtSerialDevice):
// timers and other events of the GUI thread may run before it returns, so callers guard their
// own handlers against re-entry. Closing the port during that wait ends the wait; the component
// must not be deleted directly then (deleteLater is safe). On Windows the Win32 read blocks the
// thread for those 800 ms at most (see WinSerialDevice), and nothing runs meanwhile.
class TlumoComPort : public QObject
{
public:
    // A component on the machine's serial devices
    explicit TlumoComPort(QObject *AOwner = nullptr);
    // A component on the given device layer
    explicit TlumoComPort(std::unique_ptr<SerialDevice> device, QObject *AOwner = nullptr);
    // Closes an open device. A failing close is not reported from here.
    ~TlumoComPort() override;

    bool Open();
    bool Close();

    // Writes s and CR LF; the outcome is not reported.
    void SendString(const QString &s);
    // Writes s as it is; the outcome is not reported.
    void SendStringUT(const QString &s);
    // One read of at most 160 bytes that ends after 800 ms; what arrived, possibly nothing.
    QString ReceiveString();

    // For example "COM1 (9600,8,N,1)"
    QString GetConnectionString() const;

    // Write and read the keys PORT, BAUDRATE, PARITY, DATABITS, STOPBITS of the section. Never
    // throw; false when a write or read failed (the keys or settings after it are left).
    bool SaveToINI(IniFile &IniFile, const QString &Section);
    bool ReadFromINI(IniFile &IniFile, const QString &Section);

    bool Active() const { return ComPortOpened; }
    void setActive(bool value);
    TlumoComPortPort cpComPort() const { return ComPort; }
    void setCpComPort(TlumoComPortPort value);
    TlumoComPortBaudrate cpBaudRate() const { return BaudRate; }
    void setCpBaudRate(TlumoComPortBaudrate value);
    TlumoComPortParity cpParity() const { return Parity; }
    void setCpParity(TlumoComPortParity value);
    TlumoComPortDatabits cpDataBits() const { return DataBits; }
    void setCpDataBits(TlumoComPortDatabits value);
    TlumoComPortStopbits cpStopBits() const { return StopBits; }
    void setCpStopBits(TlumoComPortStopbits value);
    // Chars and Options are kept for the component's users; the device never sees them.
    TlumoComPortChars cpChars() const { return Chars; }
    void setCpChars(const TlumoComPortChars &value);
    TlumoComPortOptions cpOptions() const { return Options; }
    void setCpOptions(const TlumoComPortOptions &value);

    // What the settings ask of the device, for example "baud=9600 parity=N data=8 stop=1"
    QString modeString() const;

private:
    bool OpenDevice();
    bool CloseDevice();
    bool ApplySettings();
    bool WriteText(const QString &s);
    bool ReadText(QString &s);
    void checkCombination(TlumoComPortDatabits dataBits, TlumoComPortStopbits stopBits) const;
    void settingChanged();

    bool ComPortOpened = false;
    TlumoComPortPort ComPort = cpCOM1;
    TlumoComPortBaudrate BaudRate = br9600;
    TlumoComPortParity Parity = pNone;
    TlumoComPortDatabits DataBits = db8;
    TlumoComPortStopbits StopBits = sb1;
    TlumoComPortChars Chars;
    TlumoComPortOptions Options;
    // The device layer; it holds the platform's handle while the port is open.
    std::unique_ptr<SerialDevice> ComPortHandle;
};
