// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/serial/inifile.h"
#include "core/serial/lumocomport.h"
#include "fakeserialdevice.h"
#include "support/testhelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Each test drives a TlumoComPort over a FakeSerialDevice and reads back the device calls from the
// shared log. The INI tests use IniFile on temporary files, or FailingIniFile where a failure at a
// chosen call is needed.
class TestLumoComPort : public QObject
{
    Q_OBJECT
private slots:
    void initialValues();
    void conversions_data();
    void conversions();
    void connectionAndModeStrings_data();
    void connectionAndModeStrings();
    void combinations_data();
    void combinations();
    void openAppliesFiveSteps();
    void openAndCloseTwice();
    void openDeviceFails();
    void applyStepFails_data();
    void applyStepFails();
    void closeFails();
    void destructionClosesAndSwallows();
    void activeProperty();
    void settingsOnOpenPort_data();
    void settingsOnOpenPort();
    void settingsOnClosedPortStayLocal();
    void moveClosedPort();
    void moveOpenPort();
    void moveOpenPortReopenFails();
    void sendAndReceive();
    void newComponentWritesInitialKeys();
    void iniRoundTrip_data();
    void iniRoundTrip();
    void iniReadTakesAnyPairAndLeavesDevice();
    void iniReadFallbacksAndDefaults();
    void iniWriteFailure();
    void iniReadFailure();
};

namespace {

// Every error message from the port starts with this prefix and uses CRLF between its lines, as
// these texts and the expected messages below show.
const QString prefix = QStringLiteral("lumoComPort Exception\r\n");
const QString oneAndHalfText = prefix
    + QStringLiteral("Invalid combination!\r\nYou can't use 1,5 stopbits with 6,7 or 8 databits!");
const QString twoStopText
    = prefix + QStringLiteral("Invalid combination!\r\nYou can't use 2 stopbits with 5 databits!");

// These are the device calls an open is expected to make after "open COMn", in this order. A
// settings change on an open port repeats them without the open. Here buildState carries the mode
// string of the default settings.
const QStringList fiveSteps = {
    QStringLiteral("setQueueSizes 10000 512"),
    QStringLiteral("readState"),
    QStringLiteral("buildState baud=9600 parity=N data=8 stop=1"),
    QStringLiteral("writeState"),
    QStringLiteral("setTimeouts 0 0 800 0 1000"),
};

// Each test builds its own fixture. The log is shared between the test and the fake device, so the
// test can still read calls, writes and state after the port, and the device it owns, have been
// destroyed.
struct Fixture
{
    std::shared_ptr<FakeSerialLog> log = std::make_shared<FakeSerialLog>();
    std::unique_ptr<TlumoComPort> port
        = std::make_unique<TlumoComPort>(std::make_unique<FakeSerialDevice>(log));
};

// Decodes the file as UTF-8 for comparison with the expected text. A file that cannot be opened
// yields a marker, so the comparison fails.
QString fileText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// An INI file whose reads or writes fail from the n-th on (counting from 1).
class FailingIniFile : public IniFile
{
public:
    // failingRead and failingWrite give the 1-based number of the first call that fails. A large
    // number such as 1000 keeps that kind of call working in these tests.
    FailingIniFile(const QString &fileName, int failingRead, int failingWrite)
        : IniFile(fileName)
        , m_failingRead(failingRead)
        , m_failingWrite(failingWrite)
    { }
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const override
    {
        // The count grows before the check, so with failingRead 3 the first two reads go to the
        // file, while the third and every later one throw. m_reads is mutable because readString
        // is const.
        if (++m_reads >= m_failingRead)
            throw PlimError(QStringLiteral("read failed"));
        return IniFile::readString(section, key, defaultValue);
    }
    void writeString(const QString &section, const QString &key, const QString &value) override
    {
        // Same rule for writes: with failingWrite 3, the third writeString and all later ones
        // throw before anything reaches the file.
        if (++m_writes >= m_failingWrite)
            throw PlimError(QStringLiteral("write failed"));
        IniFile::writeString(section, key, value);
    }

private:
    int m_failingRead;
    int m_failingWrite;
    mutable int m_reads = 0;
    int m_writes = 0;
};

} // namespace

void TestLumoComPort::initialValues()
{
    Fixture f;
    QVERIFY(!f.port->Active());
    QCOMPARE(f.port->cpComPort(), cpCOM1);
    QCOMPARE(f.port->cpBaudRate(), br9600);
    QCOMPARE(f.port->cpParity(), pNone);
    QCOMPARE(f.port->cpDataBits(), db8);
    QCOMPARE(f.port->cpStopBits(), sb1);
    const TlumoComPortChars chars = f.port->cpChars();
    QCOMPARE(int(chars.XonChar), 11);
    QCOMPARE(int(chars.XoffChar), 13);
    QCOMPARE(int(chars.ErrorChar), 0);
    QCOMPARE(int(chars.EofChar), 0);
    QCOMPARE(int(chars.EvtChar), 0);
    const TlumoComPortOptions o = f.port->cpOptions();
    // Every option flag starts off, with DTR and RTS control disabled.
    QVERIFY(!o.ParityCheck && !o.OutXCtsFlow && !o.OutXDsrFlow && !o.DsrSensivity
            && !o.TXContinueOnXoff && !o.OutX && !o.InX && !o.ErrorChar && !o.Null
            && !o.AbortOnError);
    QCOMPARE(o.DtrControl, dtrDisable);
    QCOMPARE(o.RtsControl, rtsDisable);
    QCOMPARE(int(o.XonLim), 80);
    QCOMPARE(int(o.XoffLim), 200);
    // The connection string lists port, then baud, data bits, parity and stop bits.
    QCOMPARE(f.port->GetConnectionString(), QStringLiteral("COM1 (9600,8,N,1)"));
    // Creating opens nothing
    QVERIFY(f.log->calls.isEmpty());
}

void TestLumoComPort::conversions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Whether the value's own text is the given one (false: the text falls back)
    QTest::addColumn<bool>("exact");

    // Each list is in enum order, so a text's index is its enum value: "COM10" converts to 9,
    // "115200" to 11, and "15", for one and a half stop bits, to 1.
    const QStringList ports = {"COM1", "COM2", "COM3",  "COM4",  "COM5",  "COM6",  "COM7",
                               "COM8", "COM9", "COM10", "COM11", "COM12", "COM13", "COM14"};
    for (int i = 0; i < ports.size(); ++i)
        QTest::addRow("port %s", qPrintable(ports[i])) << "port" << ports[i] << i << true;
    const QStringList bauds = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
                               "14400", "19200", "38400", "57600", "115200", "128000", "256000"};
    for (int i = 0; i < bauds.size(); ++i)
        QTest::addRow("baud %s", qPrintable(bauds[i])) << "baud" << bauds[i] << i << true;
    const QStringList parities = {"N", "E", "O", "M", "S"};
    for (int i = 0; i < parities.size(); ++i)
        QTest::addRow("parity %s", qPrintable(parities[i])) << "parity" << parities[i] << i << true;
    const QStringList dataBits = {"8", "7", "6", "5"};
    for (int i = 0; i < dataBits.size(); ++i)
        QTest::addRow("data %s", qPrintable(dataBits[i])) << "data" << dataBits[i] << i << true;
    const QStringList stopBits = {"1", "15", "2"};
    for (int i = 0; i < stopBits.size(); ++i)
        QTest::addRow("stop %s", qPrintable(stopBits[i])) << "stop" << stopBits[i] << i << true;

    // Matching is exact. Lower case, a trailing blank, a leading zero, an unknown number or a word
    // all convert to the fallback: index 0 for port, parity, data and stop bits, and 9600 for
    // baud. The fallback's own text then differs from the input.
    QTest::newRow("port lower case") << "port"
                                     << "com3" << int(cpCOM1) << false;
    QTest::newRow("port COM15") << "port"
                                << "COM15" << int(cpCOM1) << false;
    QTest::newRow("port blank") << "port"
                                << "COM3 " << int(cpCOM1) << false;
    QTest::newRow("port empty") << "port"
                                << "" << int(cpCOM1) << false;
    QTest::newRow("baud 9601") << "baud"
                               << "9601" << int(br9600) << false;
    QTest::newRow("baud empty") << "baud"
                                << "" << int(br9600) << false;
    QTest::newRow("baud leading zero") << "baud"
                                       << "0110" << int(br9600) << false;
    QTest::newRow("parity lower case") << "parity"
                                       << "e" << int(pNone) << false;
    QTest::newRow("parity word") << "parity"
                                 << "Even" << int(pNone) << false;
    QTest::newRow("data 9") << "data"
                            << "9" << int(db8) << false;
    QTest::newRow("data empty") << "data"
                                << "" << int(db8) << false;
    QTest::newRow("stop 1.5") << "stop"
                              << "1.5" << int(sb1) << false;
    QTest::newRow("stop 1,5") << "stop"
                              << "1,5" << int(sb1) << false;
    QTest::newRow("stop empty") << "stop"
                                << "" << int(sb1) << false;
}

// One dispatch on kind converts the text to a value and the row's value back to text, so each row
// tests both directions.
void TestLumoComPort::conversions()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, exact);

    // -1 is no valid enum index, so a kind that converted nothing fails the comparison.
    int converted = -1;
    QString back;
    if (kind == QLatin1String("port")) {
        converted = StrToPort(text);
        back = PortToStr(TlumoComPortPort(value));
    } else if (kind == QLatin1String("baud")) {
        converted = StrToBaudRate(text);
        back = BaudRateToStr(TlumoComPortBaudrate(value));
    } else if (kind == QLatin1String("parity")) {
        converted = StrToParity(text);
        back = ParityToStr(TlumoComPortParity(value));
    } else if (kind == QLatin1String("data")) {
        converted = StrToDataBits(text);
        back = DataBitsToStr(TlumoComPortDatabits(value));
    } else {
        converted = StrToStopBits(text);
        back = StopBitsToStr(TlumoComPortStopbits(value));
    }
    QCOMPARE(converted, value);
    // back == text holds only when turning the value back into text reproduces the input. That is
    // the case for every exact row and for none of the fallback rows.
    QCOMPARE(back == text, exact);
}

void TestLumoComPort::connectionAndModeStrings_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("mode");

    QTest::newRow("initial") << int(cpCOM1) << int(br9600) << int(pNone) << int(db8) << int(sb1)
                             << "COM1 (9600,8,N,1)"
                             << "baud=9600 parity=N data=8 stop=1";
    QTest::newRow("COM14 even 7 2") << int(cpCOM14) << int(br115200) << int(pEven) << int(db7)
                                    << int(sb2) << "COM14 (115200,7,E,2)"
                                    << "baud=115200 parity=E data=7 stop=2";
    // The connection string writes one and a half stop bits as "15", while the mode string sent to
    // the device writes "1.5".
    QTest::newRow("one and a half")
        << int(cpCOM3) << int(br110) << int(pSpace) << int(db5) << int(sb15) << "COM3 (110,5,S,15)"
        << "baud=110 parity=S data=5 stop=1.5";
}

void TestLumoComPort::connectionAndModeStrings()
{
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(QString, connection);
    QFETCH(QString, mode);

    Fixture f;
    f.port->setCpComPort(TlumoComPortPort(port));
    f.port->setCpBaudRate(TlumoComPortBaudrate(baud));
    f.port->setCpParity(TlumoComPortParity(parity));
    f.port->setCpDataBits(TlumoComPortDatabits(dataBits));
    f.port->setCpStopBits(TlumoComPortStopbits(stopBits));
    QCOMPARE(f.port->GetConnectionString(), connection);
    QCOMPARE(f.port->modeString(), mode);

    f.port->Open();
    // Index 3, because calls starts with "open COM1" before the five steps. value() returns an
    // empty string instead of failing when fewer calls were made.
    QCOMPARE(f.log->calls.value(3), QStringLiteral("buildState ") + mode);
}

void TestLumoComPort::combinations_data()
{
    QTest::addColumn<int>("startData");
    QTest::addColumn<int>("startStop");
    // "data" or "stop": which property is written
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("endData");
    QTest::addColumn<int>("endStop");

    // An empty error text means the assignment is expected to succeed.
    const QString none;
    // The rows show the rules: 1.5 stop bits go only with 5 data bits, and 2 stop bits never go
    // with 5 data bits. A refused assignment throws and leaves both values as they were.
    QTest::newRow("1.5 with 8") << int(db8) << int(sb1) << "stop" << int(sb15) << oneAndHalfText
                                << int(db8) << int(sb1);
    QTest::newRow("1.5 with 7") << int(db7) << int(sb1) << "stop" << int(sb15) << oneAndHalfText
                                << int(db7) << int(sb1);
    QTest::newRow("1.5 with 6") << int(db6) << int(sb2) << "stop" << int(sb15) << oneAndHalfText
                                << int(db6) << int(sb2);
    QTest::newRow("1.5 with 5") << int(db5) << int(sb1) << "stop" << int(sb15) << none << int(db5)
                                << int(sb15);
    QTest::newRow("8 with 1.5") << int(db5) << int(sb15) << "data" << int(db8) << oneAndHalfText
                                << int(db5) << int(sb15);
    QTest::newRow("6 with 1.5") << int(db5) << int(sb15) << "data" << int(db6) << oneAndHalfText
                                << int(db5) << int(sb15);
    QTest::newRow("5 with 1.5") << int(db5) << int(sb15) << "data" << int(db5) << none << int(db5)
                                << int(sb15);
    QTest::newRow("2 with 5") << int(db5) << int(sb1) << "stop" << int(sb2) << twoStopText
                              << int(db5) << int(sb1);
    QTest::newRow("5 with 2") << int(db8) << int(sb2) << "data" << int(db5) << twoStopText
                              << int(db8) << int(sb2);
    QTest::newRow("2 with 8") << int(db8) << int(sb1) << "stop" << int(sb2) << none << int(db8)
                              << int(sb2);
    QTest::newRow("7 with 2") << int(db8) << int(sb2) << "data" << int(db7) << none << int(db7)
                              << int(sb2);
    QTest::newRow("1 with 5") << int(db5) << int(sb15) << "stop" << int(sb1) << none << int(db5)
                              << int(sb1);
}

void TestLumoComPort::combinations()
{
    QFETCH(int, startData);
    QFETCH(int, startStop);
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(QString, error);
    QFETCH(int, endData);
    QFETCH(int, endStop);

    Fixture f;
    // Reach the starting pair in an order the rules allow
    if (startData == db5) {
        f.port->setCpStopBits(sb1);
        f.port->setCpDataBits(db5);
        f.port->setCpStopBits(TlumoComPortStopbits(startStop));
    } else {
        f.port->setCpStopBits(TlumoComPortStopbits(startStop));
        f.port->setCpDataBits(TlumoComPortDatabits(startData));
    }
    QCOMPARE(int(f.port->cpDataBits()), startData);
    QCOMPARE(int(f.port->cpStopBits()), startStop);

    // The message thrown by the single assignment is compared with the row's text, which is empty
    // for an allowed change.
    const QString thrown = thrownText([&] {
        if (property == QLatin1String("data"))
            f.port->setCpDataBits(TlumoComPortDatabits(value));
        else
            f.port->setCpStopBits(TlumoComPortStopbits(value));
    });
    QCOMPARE(thrown, error);
    QCOMPARE(int(f.port->cpDataBits()), endData);
    QCOMPARE(int(f.port->cpStopBits()), endStop);
}

void TestLumoComPort::openAppliesFiveSteps()
{
    Fixture f;
    // The device starts out with settings of its own, flow control included
    f.log->deviceState.baudRate = 1200;
    f.log->deviceState.parity = SerialLineState::Parity::Odd;
    f.log->deviceState.dataBits = 7;
    f.log->deviceState.stopBits = SerialLineState::StopBits::Two;
    f.log->deviceState.flowControl = SerialLineState::FlowControl::Hardware;

    // The single written state must match the component's settings field by field, with no flow
    // control. So none of the device's earlier settings, read in readState, survives into
    // writeState.
    QVERIFY(f.port->Open());
    QVERIFY(f.port->Active());
    QCOMPARE(f.log->calls, QStringList {"open COM1"} + fiveSteps);
    QCOMPARE(f.log->writtenStates.size(), 1);
    SerialLineState expected;
    expected.baudRate = 9600;
    expected.parity = SerialLineState::Parity::None;
    expected.dataBits = 8;
    expected.stopBits = SerialLineState::StopBits::One;
    expected.flowControl = SerialLineState::FlowControl::None;
    QVERIFY(f.log->writtenStates.first() == expected);
}

void TestLumoComPort::openAndCloseTwice()
{
    Fixture f;
    QVERIFY(f.port->Open());
    // Calls are cleared so the test can show that a second Open on an open port makes no device
    // call at all.
    f.log->calls.clear();
    QVERIFY(f.port->Open());
    QVERIFY(f.log->calls.isEmpty());

    QVERIFY(f.port->Close());
    QVERIFY(!f.port->Active());
    QCOMPARE(f.log->calls, QStringList {"close"});
    // Closing a closed port succeeds without another device call, so the log still holds only the
    // first "close".
    QVERIFY(f.port->Close());
    QCOMPARE(f.log->calls, QStringList {"close"});
}

void TestLumoComPort::openDeviceFails()
{
    Fixture f;
    f.port->setCpComPort(cpCOM3);
    // With "open" in failing, the fake device refuses to open, and the message names the chosen
    // port.
    f.log->failing.insert(QStringLiteral("open"));
    QCOMPARE(thrownText([&] { f.port->Open(); }),
             prefix + QStringLiteral("Unable to open the ComPort COM3"));
    QVERIFY(!f.port->Active());
    // No settings for a device that is not there
    QCOMPARE(f.log->calls, QStringList {"open COM3"});
}

void TestLumoComPort::applyStepFails_data()
{
    QTest::addColumn<QString>("step");
    for (const char *step :
         {"setQueueSizes", "readState", "buildState", "writeState", "setTimeouts"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

void TestLumoComPort::applyStepFails()
{
    QFETCH(QString, step);
    Fixture f;
    // Each row makes exactly one of the five steps fail.
    f.log->failing.insert(step);
    QCOMPARE(thrownText([&] { f.port->Open(); }),
             prefix + QStringLiteral("Unable to open the ComPort COM1"));
    // All five steps run despite the failure, and the device is released again, so that the
    // port is not held by a component its user takes for closed
    QCOMPARE(f.log->calls, QStringList {"open COM1"} + fiveSteps + QStringList {"close"});
    QVERIFY(!f.port->Active());
    QVERIFY(!f.log->open);

    // Once the device accepts the settings, the same component opens
    f.log->failing.clear();
    // The failed open leaves nothing behind that stops a later Open on the same object.
    QVERIFY(f.port->Open());
    QVERIFY(f.port->Active());
}

void TestLumoComPort::closeFails()
{
    Fixture f;
    f.port->setCpComPort(cpCOM2);
    f.port->Open();
    // A close the device refuses throws, names the port and leaves the component active. Once the
    // device accepts, Close succeeds and the port is inactive.
    f.log->failing.insert(QStringLiteral("close"));
    QCOMPARE(thrownText([&] { f.port->Close(); }),
             prefix + QStringLiteral("Unable to close the ComPort COM2"));
    QVERIFY(f.port->Active());
    f.log->failing.clear();
    QVERIFY(f.port->Close());
    QVERIFY(!f.port->Active());
}

void TestLumoComPort::destructionClosesAndSwallows()
{
    Fixture f;
    f.port->Open();
    // Destroying an open component closes the device.
    f.port.reset();
    QCOMPARE(f.log->calls.constLast(), QStringLiteral("close"));
    QVERIFY(!f.log->open);

    Fixture g;
    g.port->Open();
    g.log->failing.insert(QStringLiteral("close"));
    // Close fails during destruction. The test going on past reset shows the exception does not
    // leave the destructor, which would end the program, since destructors are noexcept by
    // default.
    g.port.reset();
    QCOMPARE(g.log->calls.constLast(), QStringLiteral("close"));

    // A closed component leaves the device alone
    Fixture h;
    h.port.reset();
    QVERIFY(h.log->calls.isEmpty());
}

void TestLumoComPort::activeProperty()
{
    Fixture f;
    f.port->setActive(true);
    QVERIFY(f.port->Active());
    // Six calls: "open COM1" followed by the five steps.
    QCOMPARE(f.log->calls.size(), 6);
    f.port->setActive(false);
    QVERIFY(!f.port->Active());
    QCOMPARE(f.log->calls.constLast(), QStringLiteral("close"));

    // setActive(true) reports a failed open with the same message as Open.
    f.log->failing.insert(QStringLiteral("open"));
    QCOMPARE(thrownText([&] { f.port->setActive(true); }),
             prefix + QStringLiteral("Unable to open the ComPort COM1"));
}

void TestLumoComPort::settingsOnOpenPort_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("mode");
    QTest::newRow("baud") << "baud"
                          << "baud=57600 parity=N data=8 stop=1";
    QTest::newRow("parity") << "parity"
                            << "baud=9600 parity=M data=8 stop=1";
    QTest::newRow("data bits") << "data"
                               << "baud=9600 parity=N data=6 stop=1";
    QTest::newRow("stop bits") << "stop"
                               << "baud=9600 parity=N data=8 stop=2";
    // Stored and applied, though the device never sees them
    QTest::newRow("chars") << "chars"
                           << "baud=9600 parity=N data=8 stop=1";
    QTest::newRow("options") << "options"
                             << "baud=9600 parity=N data=8 stop=1";
}

void TestLumoComPort::settingsOnOpenPort()
{
    QFETCH(QString, property);
    QFETCH(QString, mode);

    // Each row runs twice, once with the device accepting writeState and once refusing it. Both
    // runs must give the same calls, no exception, and the new value held by the component.
    for (const bool deviceRefuses : {false, true}) {
        Fixture f;
        f.port->Open();
        f.log->calls.clear();
        if (deviceRefuses)
            f.log->failing.insert(QStringLiteral("writeState"));

        TlumoComPortChars chars;
        chars.EvtChar = 42;
        TlumoComPortOptions options;
        options.OutX = true;
        options.XoffLim = 7;
        // A refused setting is not reported
        QCOMPARE(thrownText([&] {
                     if (property == QLatin1String("baud"))
                         f.port->setCpBaudRate(br57600);
                     else if (property == QLatin1String("parity"))
                         f.port->setCpParity(pMark);
                     else if (property == QLatin1String("data"))
                         f.port->setCpDataBits(db6);
                     else if (property == QLatin1String("stop"))
                         f.port->setCpStopBits(sb2);
                     else if (property == QLatin1String("chars"))
                         f.port->setCpChars(chars);
                     else
                         f.port->setCpOptions(options);
                 }),
                 QString());

        QStringList expected = fiveSteps;
        // Index 2 of fiveSteps is buildState, which now carries the changed mode. Chars and
        // options leave it at the defaults.
        expected[2] = QStringLiteral("buildState ") + mode;
        QCOMPARE(f.log->calls, expected);
        QVERIFY(f.port->Active());
        // The component holds the new value in either case
        if (property == QLatin1String("chars"))
            QVERIFY(f.port->cpChars() == chars);
        else if (property == QLatin1String("options"))
            QVERIFY(f.port->cpOptions() == options);
        else
            QCOMPARE(f.port->modeString(), mode);
    }
}

void TestLumoComPort::settingsOnClosedPortStayLocal()
{
    Fixture f;
    // Stop bits are set to 2 while data bits are still 8, before the switch to 7, so neither
    // assignment is refused.
    f.port->setCpBaudRate(br300);
    f.port->setCpParity(pOdd);
    f.port->setCpDataBits(db7);
    f.port->setCpStopBits(sb2);
    f.port->setCpChars(TlumoComPortChars());
    f.port->setCpOptions(TlumoComPortOptions());
    // Settings on a closed port make no device calls and reach the device only at Open.
    QVERIFY(f.log->calls.isEmpty());
    f.port->Open();
    QCOMPARE(f.log->calls.value(3), QStringLiteral("buildState baud=300 parity=O data=7 stop=2"));
}

void TestLumoComPort::moveClosedPort()
{
    Fixture f;
    // On a closed component the new port is only stored, and the device sees it at the next Open.
    f.port->setCpComPort(cpCOM4);
    QVERIFY(f.log->calls.isEmpty());
    QCOMPARE(f.port->cpComPort(), cpCOM4);
    f.port->Open();
    QCOMPARE(f.log->calls.first(), QStringLiteral("open COM4"));
}

void TestLumoComPort::moveOpenPort()
{
    Fixture f;
    f.port->Open();
    f.log->calls.clear();
    // Changing the port of an open component closes the device and opens the new port with all
    // five steps again.
    f.port->setCpComPort(cpCOM7);
    QCOMPARE(f.log->calls, QStringList({"close", "open COM7"}) + fiveSteps);
    QVERIFY(f.port->Active());
    QCOMPARE(f.port->cpComPort(), cpCOM7);
}

void TestLumoComPort::moveOpenPortReopenFails()
{
    Fixture f;
    f.port->Open();
    f.log->calls.clear();
    f.log->failing.insert(QStringLiteral("open"));
    // A failed reopen during the move is not reported: the component ends up closed but keeps the
    // new port.
    QCOMPARE(thrownText([&] { f.port->setCpComPort(cpCOM2); }), QString());
    QCOMPARE(f.log->calls, QStringList({"close", "open COM2"}));
    QVERIFY(!f.port->Active());
    QCOMPARE(f.port->cpComPort(), cpCOM2);
}

void TestLumoComPort::sendAndReceive()
{
    Fixture f;
    f.port->Open();
    f.log->calls.clear();

    // SendString appends CRLF while SendStringUT sends the text alone, so an empty SendString
    // still sends the CRLF.
    f.port->SendString(QStringLiteral("ABC"));
    f.port->SendStringUT(QStringLiteral("ABC"));
    f.port->SendString(QString());
    // One byte per character
    f.port->SendStringUT(QStringLiteral("\u00c4\u20ac"));
    QCOMPARE(f.log->writes,
             QList<QByteArray>({"ABC\r\n", "ABC", "\r\n", QByteArray::fromHex("c43f")}));

    // A failed write is not reported: the call returns without an exception.
    f.log->failing.insert(QStringLiteral("write"));
    f.port->SendString(QStringLiteral("lost"));

    // Ten bytes, the last one outside ASCII; it comes back as the character with the same code,
    // one character per byte.
    f.log->incoming = QByteArray("COM2 OK\r\n\xe4", 10);
    QCOMPARE(f.port->ReceiveString(), QStringLiteral("COM2 OK\r\n\u00e4"));
    QCOMPARE(f.log->calls.constLast(), QStringLiteral("read 160"));
    // Nothing more is incoming, so the result is an empty string.
    QCOMPARE(f.port->ReceiveString(), QString());

    // A failed read still hands over what arrived
    f.log->failing.insert(QStringLiteral("read"));
    f.log->incoming = "partial";
    QCOMPARE(f.port->ReceiveString(), QStringLiteral("partial"));
}

void TestLumoComPort::newComponentWritesInitialKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    IniFile ini(fileName);
    Fixture f;
    // A new file gets the section, with its non-ASCII name in UTF-8, and the five keys in this
    // order, with CRLF line ends.
    QVERIFY(f.port->SaveToINI(ini, QStringLiteral("Prüfport")));
    QCOMPARE(fileText(fileName),
             QStringLiteral("[Prüfport]\r\nPORT=COM1\r\nBAUDRATE=9600\r\nPARITY=N\r\nDATABITS=8\r\n"
                            "STOPBITS=1\r\n"));
}

void TestLumoComPort::iniRoundTrip_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("keys");

    QTest::newRow("COM14 256000 S 5 15")
        << int(cpCOM14) << int(br256000) << int(pSpace) << int(db5) << int(sb15)
        << "PORT=COM14\r\nBAUDRATE=256000\r\nPARITY=S\r\nDATABITS=5\r\nSTOPBITS=15\r\n";
    QTest::newRow("COM2 110 E 7 2")
        << int(cpCOM2) << int(br110) << int(pEven) << int(db7) << int(sb2)
        << "PORT=COM2\r\nBAUDRATE=110\r\nPARITY=E\r\nDATABITS=7\r\nSTOPBITS=2\r\n";
    QTest::newRow("COM9 14400 O 6 1")
        << int(cpCOM9) << int(br14400) << int(pOdd) << int(db6) << int(sb1)
        << "PORT=COM9\r\nBAUDRATE=14400\r\nPARITY=O\r\nDATABITS=6\r\nSTOPBITS=1\r\n";
}

void TestLumoComPort::iniRoundTrip()
{
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(QString, keys);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Content before the new section that SaveToINI must keep.
        file.write("; kept\r\n[Other]\r\nPORT=COM5\r\n");
    }
    Fixture f;
    f.port->setCpComPort(TlumoComPortPort(port));
    f.port->setCpBaudRate(TlumoComPortBaudrate(baud));
    f.port->setCpParity(TlumoComPortParity(parity));
    // With 5 data bits, data bits are set first, since 1.5 stop bits are refused while data bits
    // are 8. Otherwise the stop bits are set first, while data bits are still the default 8, which
    // allows both 1 and 2.
    if (dataBits == db5) {
        f.port->setCpDataBits(db5);
        f.port->setCpStopBits(TlumoComPortStopbits(stopBits));
    } else {
        f.port->setCpStopBits(TlumoComPortStopbits(stopBits));
        f.port->setCpDataBits(TlumoComPortDatabits(dataBits));
    }
    IniFile ini(fileName);
    QVERIFY(f.port->SaveToINI(ini, QStringLiteral("Test")));
    // The new section is appended after a blank line, with its keys in a fixed order.
    QCOMPARE(fileText(fileName),
             QStringLiteral("; kept\r\n[Other]\r\nPORT=COM5\r\n\r\n[Test]\r\n") + keys);

    Fixture g;
    QVERIFY(g.port->ReadFromINI(ini, QStringLiteral("Test")));
    QCOMPARE(int(g.port->cpComPort()), port);
    QCOMPARE(int(g.port->cpBaudRate()), baud);
    QCOMPARE(int(g.port->cpParity()), parity);
    QCOMPARE(int(g.port->cpDataBits()), dataBits);
    QCOMPARE(int(g.port->cpStopBits()), stopBits);
    QCOMPARE(g.port->GetConnectionString(), f.port->GetConnectionString());

    // Saving again changes nothing
    QVERIFY(g.port->SaveToINI(ini, QStringLiteral("test")));
    QCOMPARE(fileText(fileName),
             QStringLiteral("; kept\r\n[Other]\r\nPORT=COM5\r\n\r\n[Test]\r\n") + keys);
}

void TestLumoComPort::iniReadTakesAnyPairAndLeavesDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    IniFile ini(fileName);
    // Section S holds 5 data bits with 2 stop bits and T holds 8 with 1.5, both pairs that the
    // setters refuse.
    ini.writeString(QStringLiteral("S"), QStringLiteral("DATABITS"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("S"), QStringLiteral("STOPBITS"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("T"), QStringLiteral("DATABITS"), QStringLiteral("8"));
    ini.writeString(QStringLiteral("T"), QStringLiteral("STOPBITS"), QStringLiteral("15"));

    Fixture f;
    f.port->Open();
    f.log->calls.clear();
    // ReadFromINI takes both pairs as they are. On an open port it makes no device call and leaves
    // the port active.
    QVERIFY(f.port->ReadFromINI(ini, QStringLiteral("S")));
    QCOMPARE(f.port->cpDataBits(), db5);
    QCOMPARE(f.port->cpStopBits(), sb2);
    QVERIFY(f.port->ReadFromINI(ini, QStringLiteral("T")));
    QCOMPARE(f.port->cpDataBits(), db8);
    QCOMPARE(f.port->cpStopBits(), sb15);
    QVERIFY(f.log->calls.isEmpty());
    QVERIFY(f.port->Active());
}

void TestLumoComPort::iniReadFallbacksAndDefaults()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has lower-case section and key names, blanks around '=', a port text that does
        // not match, and an unknown baud rate. DATABITS and STOPBITS are absent.
        file.write("[serial]\nport=com3\nBaudRate = 9601\nPARITY=E\n");
    }
    IniFile ini(fileName);
    Fixture f;
    f.port->setCpComPort(cpCOM5);
    f.port->setCpBaudRate(br300);
    f.port->setCpStopBits(sb2);
    f.port->setCpDataBits(db6);
    // "SERIAL" matches [serial]. "com3" and "9601" fall back to COM1 and 9600, and PARITY=E is
    // taken. db6 and sb2 stay because their keys are absent.
    QVERIFY(f.port->ReadFromINI(ini, QStringLiteral("SERIAL")));
    // Unmatched texts fall back; missing keys keep the current settings
    QCOMPARE(f.port->cpComPort(), cpCOM1);
    QCOMPARE(f.port->cpBaudRate(), br9600);
    QCOMPARE(f.port->cpParity(), pEven);
    QCOMPARE(f.port->cpDataBits(), db6);
    QCOMPARE(f.port->cpStopBits(), sb2);

    // A missing file is a file without keys
    IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    QVERIFY(f.port->ReadFromINI(missing, QStringLiteral("serial")));
    QCOMPARE(f.port->GetConnectionString(), QStringLiteral("COM1 (9600,6,E,2)"));
    // Reading does not create the file.
    QVERIFY(!QFile::exists(missing.fileName()));
}

void TestLumoComPort::iniWriteFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    // Writes 1 and 2 succeed and the third throws, so PORT and BAUDRATE reach the file before
    // saving stops.
    FailingIniFile ini(fileName, 1000, 3);
    Fixture f;
    // SaveToINI reports the failure by returning false instead of throwing.
    QVERIFY(!f.port->SaveToINI(ini, QStringLiteral("P")));
    QCOMPARE(fileText(fileName), QStringLiteral("[P]\r\nPORT=COM1\r\nBAUDRATE=9600\r\n"));

    // A file that cannot be written at all: its folder is a file
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // blocker is a plain file, so no file can be created beneath it, and SaveToINI again returns
    // false.
    IniFile unwritable(dir.filePath(QStringLiteral("blocker/port.ini")));
    QVERIFY(!f.port->SaveToINI(unwritable, QStringLiteral("P")));
}

void TestLumoComPort::iniReadFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("port.ini"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[P]\r\nPORT=COM6\r\nBAUDRATE=300\r\nPARITY=O\r\nDATABITS=7\r\nSTOPBITS=2\r\n");
    }
    // Reads 1 and 2, PORT and BAUDRATE, succeed and the third, PARITY, throws. ReadFromINI then
    // returns false with COM6 and 300 taken and the rest left at the defaults.
    FailingIniFile ini(fileName, 3, 1000);
    Fixture f;
    QVERIFY(!f.port->ReadFromINI(ini, QStringLiteral("P")));
    // What was read before the failure stays
    QCOMPARE(f.port->GetConnectionString(), QStringLiteral("COM6 (300,8,N,1)"));

    // A path that cannot be read as a file
    IniFile folder(dir.path());
    Fixture g;
    // A folder path fails on the first read, so every setting keeps its default.
    QVERIFY(!g.port->ReadFromINI(folder, QStringLiteral("P")));
    QCOMPARE(g.port->GetConnectionString(), QStringLiteral("COM1 (9600,8,N,1)"));
}

QTEST_GUILESS_MAIN(TestLumoComPort)
#include "tst_lumocomport.moc"
