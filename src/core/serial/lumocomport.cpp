// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial/lumocomport.h"

#include "core/common/plimerror.h"
#include "core/serial/inifile.h"
#include "core/serial/serialdevice.h"

#include <QPointer>

#include <array>

namespace {

// Every PlimError this port throws starts with this line, followed by the specific message.
const QString exceptionPrefix = QStringLiteral("lumoComPort Exception\r\n");

// What the port asks of the platform
constexpr int inputQueueBytes = 10000;
// These values go to the device in ApplySettings (queue sizes, constant total read and write times
// with zero multipliers and interval) and to ReadText (the most bytes one read may return).
constexpr int outputQueueBytes = 512;
constexpr quint32 readTotalMs = 800;
constexpr quint32 writeTotalMs = 1000;
constexpr int readBufferBytes = 160;

// A text's position in each table is the numeric value of its enum member: toText indexes by the
// value and fromText builds the enum from the index, so each table must follow its enum's
// declaration order.
const std::array<const char *, 14> portTexts
    = {"COM1", "COM2", "COM3",  "COM4",  "COM5",  "COM6",  "COM7",
       "COM8", "COM9", "COM10", "COM11", "COM12", "COM13", "COM14"};
const std::array<const char *, 14> baudTexts
    = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
       "14400", "19200", "38400", "57600", "115200", "128000", "256000"};
const std::array<const char *, 5> parityTexts = {"N", "E", "O", "M", "S"};
const std::array<const char *, 4> dataBitsTexts = {"8", "7", "6", "5"};
// One and a half stop bits are stored and shown as "15"; only modeString turns them into "1.5".
const std::array<const char *, 3> stopBitsTexts = {"1", "15", "2"};

// A value outside its table, such as a cast integer, gives an empty string rather than a failure.
template<typename Enum, std::size_t N>
QString toText(const std::array<const char *, N> &texts, Enum value)
{
    const auto index = std::size_t(value);
    return index < N ? QString::fromLatin1(texts[index]) : QString();
}

// Matching is exact and case-sensitive: "com3" or " COM3" is not found and yields the fallback.
template<typename Enum, std::size_t N>
Enum fromText(const std::array<const char *, N> &texts, const QString &text, Enum fallback)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(texts[i]))
            return Enum(i);
    }
    return fallback;
}

} // namespace

QString PortToStr(TlumoComPortPort value)
{
    return toText(portTexts, value);
}

QString BaudRateToStr(TlumoComPortBaudrate value)
{
    return toText(baudTexts, value);
}

QString ParityToStr(TlumoComPortParity value)
{
    return toText(parityTexts, value);
}

QString DataBitsToStr(TlumoComPortDatabits value)
{
    return toText(dataBitsTexts, value);
}

QString StopBitsToStr(TlumoComPortStopbits value)
{
    return toText(stopBitsTexts, value);
}

// Unknown texts fall back to COM1 here, and below to 9600 baud, no parity, 8 data bits and 1 stop
// bit, whatever the port held before.
TlumoComPortPort StrToPort(const QString &text)
{
    return fromText(portTexts, text, cpCOM1);
}

TlumoComPortBaudrate StrToBaudRate(const QString &text)
{
    return fromText(baudTexts, text, br9600);
}

TlumoComPortParity StrToParity(const QString &text)
{
    return fromText(parityTexts, text, pNone);
}

TlumoComPortDatabits StrToDataBits(const QString &text)
{
    return fromText(dataBitsTexts, text, db8);
}

TlumoComPortStopbits StrToStopBits(const QString &text)
{
    return fromText(stopBitsTexts, text, sb1);
}

TlumoComPort::TlumoComPort(QObject *AOwner)
    : TlumoComPort(createSerialDevice(), AOwner)
{ }

// The port owns the device for its lifetime; opening, configuring, reading and writing all go
// through it.
TlumoComPort::TlumoComPort(std::unique_ptr<SerialDevice> device, QObject *AOwner)
    : QObject(AOwner)
    , ComPortHandle(std::move(device))
{ }

TlumoComPort::~TlumoComPort()
{
    // A destructor cannot pass a failure on; the device layer releases the device anyway.
    try {
        setActive(false);
    } catch (const std::exception &) { }
}

bool TlumoComPort::OpenDevice()
{
    // ComPortOpened follows the device's answer, so a failed open leaves the port marked closed.
    ComPortOpened = ComPortHandle->open(PortToStr(ComPort));
    return ComPortOpened;
}

bool TlumoComPort::CloseDevice()
{
    // On a failed close the flag stays set, so the port still counts as open and Close can be
    // tried again.
    const bool closed = ComPortHandle->close();
    if (closed)
        ComPortOpened = false;
    return closed;
}

// For 9600 baud, no parity, 8 data bits and 1 stop bit this gives "baud=9600 parity=N data=8
// stop=1".
QString TlumoComPort::modeString() const
{
    // The mode syntax writes one and a half stop bits as 1.5, unlike the setting's own text.
    const QString stop = StopBits == sb15 ? QStringLiteral("1.5") : StopBitsToStr(StopBits);
    return QStringLiteral("baud=") + BaudRateToStr(BaudRate) + QStringLiteral(" parity=")
        + ParityToStr(Parity) + QStringLiteral(" data=") + DataBitsToStr(DataBits)
        + QStringLiteral(" stop=") + stop;
}

bool TlumoComPort::ApplySettings()
{
    // Every step runs even after one has failed, so the device gets as much as it accepts.
    bool ok = ComPortHandle->setQueueSizes(inputQueueBytes, outputQueueBytes);
    // The mode string is built into the state just read from the device, and that state is then
    // written back.
    SerialLineState state;
    ok = ComPortHandle->readState(state) && ok;
    ok = ComPortHandle->buildState(modeString(), state) && ok;
    ok = ComPortHandle->writeState(state) && ok;
    SerialTimeouts timeouts;
    timeouts.readInterval = 0;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = readTotalMs;
    timeouts.writeTotalMultiplier = 0;
    timeouts.writeTotalConstant = writeTotalMs;
    ok = ComPortHandle->setTimeouts(timeouts) && ok;
    return ok;
}

// Opening an already open port does nothing; otherwise the result is true or a PlimError, never
// false.
bool TlumoComPort::Open()
{
    if (ComPortOpened)
        return true;
    bool ok = OpenDevice();
    if (ok) {
        ok = ApplySettings();
        // A port that raised on Open is closed for its user, so it must not keep the device:
        // held, it would block every later open of the same port.
        if (!ok)
            CloseDevice();
    }
    // A failed ApplySettings is reported with the same message as a failed open.
    if (!ok)
        throw PlimError(exceptionPrefix + QStringLiteral("Unable to open the ComPort ")
                        + PortToStr(ComPort));
    return true;
}

bool TlumoComPort::Close()
{
    if (!ComPortOpened)
        return true;
    if (!CloseDevice())
        throw PlimError(exceptionPrefix + QStringLiteral("Unable to close the ComPort ")
                        + PortToStr(ComPort));
    return true;
}

void TlumoComPort::setActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

// While closed, only the field changes; the new port is used at the next Open.
void TlumoComPort::setCpComPort(TlumoComPortPort value)
{
    if (!ComPortOpened) {
        ComPort = value;
        return;
    }
    // Moving an open port reports nothing; a failed reopen leaves the port closed.
    CloseDevice();
    ComPort = value;
    if (OpenDevice())
        ApplySettings();
}

void TlumoComPort::settingChanged()
{
    // The device keeps its previous settings when it refuses new ones; nobody is told.
    if (ComPortOpened)
        ApplySettings();
}

void TlumoComPort::setCpBaudRate(TlumoComPortBaudrate value)
{
    BaudRate = value;
    settingChanged();
}

void TlumoComPort::setCpParity(TlumoComPortParity value)
{
    Parity = value;
    settingChanged();
}

// Called before either setter stores its value, so a refused combination leaves both fields as
// they were.
void TlumoComPort::checkCombination(TlumoComPortDatabits dataBits,
                                    TlumoComPortStopbits stopBits) const
{
    if (stopBits == sb15 && dataBits != db5)
        throw PlimError(exceptionPrefix
                        + QStringLiteral("Invalid combination!\r\nYou can't use 1,5 stopbits "
                                         "with 6,7 or 8 databits!"));
    if (stopBits == sb2 && dataBits == db5)
        throw PlimError(exceptionPrefix
                        + QStringLiteral("Invalid combination!\r\nYou can't use 2 stopbits with "
                                         "5 databits!"));
}

// To go from 8 data bits with 1 stop bit to 5 with 1.5, set the data bits first: setting sb15
// while db8 is stored throws.
void TlumoComPort::setCpDataBits(TlumoComPortDatabits value)
{
    checkCombination(value, StopBits);
    DataBits = value;
    settingChanged();
}

void TlumoComPort::setCpStopBits(TlumoComPortStopbits value)
{
    checkCombination(DataBits, value);
    StopBits = value;
    settingChanged();
}

void TlumoComPort::setCpChars(const TlumoComPortChars &value)
{
    Chars = value;
    settingChanged();
}

void TlumoComPort::setCpOptions(const TlumoComPortOptions &value)
{
    Options = value;
    settingChanged();
}

bool TlumoComPort::WriteText(const QString &s)
{
    return ComPortHandle->write(s.toLatin1());
}

bool TlumoComPort::ReadText(QString &s)
{
    // The read runs the event loop; nothing of this object is touched after it.
    QByteArray bytes;
    const bool ok = ComPortHandle->read(bytes, readBufferBytes);
    // The text is capped at readBufferBytes characters even if the device hands back more; each
    // byte maps to one Latin-1 character.
    s = QString::fromLatin1(bytes.left(readBufferBytes));
    return ok;
}

// Both send variants ignore whether the write succeeded.
void TlumoComPort::SendString(const QString &s)
{
    WriteText(s + QStringLiteral("\r\n"));
}

void TlumoComPort::SendStringUT(const QString &s)
{
    WriteText(s);
}

// A failed read is not reported; the caller gets whatever text arrived, possibly none.
QString TlumoComPort::ReceiveString()
{
    QString s;
    ReadText(s);
    return s;
}

// For COM1 at 9600 baud, 8 data bits, no parity and 1 stop bit this reads "COM1 (9600,8,N,1)";
// data bits come before parity, and one and a half stop bits show as "15".
QString TlumoComPort::GetConnectionString() const
{
    return PortToStr(ComPort) + QStringLiteral(" (") + BaudRateToStr(BaudRate) + QLatin1Char(',')
        + DataBitsToStr(DataBits) + QLatin1Char(',') + ParityToStr(Parity) + QLatin1Char(',')
        + StopBitsToStr(StopBits) + QLatin1Char(')');
}

// Each key is a separate file write, so a failure after PORT leaves the earlier keys saved while
// the method returns false.
bool TlumoComPort::SaveToINI(IniFile &IniFile, const QString &Section)
{
    try {
        IniFile.writeString(Section, QStringLiteral("PORT"), PortToStr(ComPort));
        IniFile.writeString(Section, QStringLiteral("BAUDRATE"), BaudRateToStr(BaudRate));
        IniFile.writeString(Section, QStringLiteral("PARITY"), ParityToStr(Parity));
        IniFile.writeString(Section, QStringLiteral("DATABITS"), DataBitsToStr(DataBits));
        IniFile.writeString(Section, QStringLiteral("STOPBITS"), StopBitsToStr(StopBits));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// A read that throws leaves the fields read before it already changed and the rest as they were.
bool TlumoComPort::ReadFromINI(IniFile &IniFile, const QString &Section)
{
    // Straight into the fields: a file may hold any pair, and an open device is left as it is.
    try {
        // The current value is the default, so a missing key keeps it; a present but unknown text
        // gets the converter's fallback instead, so BAUDRATE=9601 gives 9600.
        ComPort
            = StrToPort(IniFile.readString(Section, QStringLiteral("PORT"), PortToStr(ComPort)));
        BaudRate = StrToBaudRate(
            IniFile.readString(Section, QStringLiteral("BAUDRATE"), BaudRateToStr(BaudRate)));
        Parity = StrToParity(
            IniFile.readString(Section, QStringLiteral("PARITY"), ParityToStr(Parity)));
        DataBits = StrToDataBits(
            IniFile.readString(Section, QStringLiteral("DATABITS"), DataBitsToStr(DataBits)));
        StopBits = StrToStopBits(
            IniFile.readString(Section, QStringLiteral("STOPBITS"), StopBitsToStr(StopBits)));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}
