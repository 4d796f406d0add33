// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' own conventions, checked against what Windows itself answers (under Wine on the build
// machines): the blank template from %APPDATA%, "Neu" from the program's folder, paths with
// backslashes in messages, 8-bit text in the ANSI code page, the local address in the order
// Windows lists its adapters.

// The adapter list's types need winsock2.h first and no lean windows.h before it
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include "core/firmware/localaddress.h"
#include "core/firmware/xiffile.h"
#include "core/image/imagefile.h"
#include "core/protocol/discoveryreply.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

namespace {

// Window titles are compared against this text, with ": neu" appended once a blank template has
// been loaded.
const QString captionBase = QStringLiteral("plimSuite - Konfigurationssoftware");

// The system's environment, with discovery kept on loopback
SuiteEnvironment systemEnvironment()
{
    SuiteEnvironment environment = SuiteEnvironment::fromSystem();
    environment.discovery = DiscoverySettings();
    return environment;
}

// Every byte from 0x80 up, as the ANSI code page reads it
QString ansiHighHalf()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xff; ++b)
        bytes.append(char(b));
    wchar_t wide[256];
    const int count = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), bytes.size(), wide,
                                          int(std::size(wide)));
    return QString::fromWCharArray(wide, count);
}

} // namespace

class TestWindowsConventions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void templateFromAppData();
    void unreadableTemplateNamedWithBackslashes();
    void newFromProgramFolder();
    void eightBitTextInAnsiCodePage();
    void localAddressAsWindowsListsIt();

private:
    QByteArray m_appData;
};

void TestWindowsConventions::init()
{
    // The system's APPDATA is saved before each test so that cleanup can put it back after a test
    // has pointed it at a temporary folder.
    m_appData = qgetenv("APPDATA");
}

void TestWindowsConventions::cleanup()
{
    qputenv("APPDATA", m_appData);
}

void TestWindowsConventions::templateFromAppData()
{
    QTemporaryDir appData;
    QVERIFY(appData.isValid());
    const QString native = QDir::toNativeSeparators(appData.path());
    // This confirms the native form really uses backslashes, so the environment must handle
    // Windows separators rather than forward slashes.
    QVERIFY(native.contains(QLatin1Char('\\')));
    qputenv("APPDATA", native.toLocal8Bit());
    const TplimSuite1Image blank = randomImage(21);
    writeImageFile(appData.filePath(QStringLiteral("blank.plim1")), blank);

    // The environment reads APPDATA here, so qputenv above must come first for the temporary
    // folder to count as the application data folder.
    const SuiteEnvironment environment = systemEnvironment();
    QCOMPARE(environment.appDataDir, native);
    FakeDialogs dialogs;
    SuiteApp app(dialogs, environment);
    QCOMPARE(app.fSuite().windowTitle(), captionBase + QStringLiteral(": neu"));
    QVERIFY(app.fSuite().WorkImage == blank);
    // A good template loads without any message box.
    QVERIFY(dialogs.boxes.isEmpty());
}

void TestWindowsConventions::unreadableTemplateNamedWithBackslashes()
{
    QTemporaryDir appData;
    QVERIFY(appData.isValid());
    qputenv("APPDATA", QDir::toNativeSeparators(appData.path()).toLocal8Bit());
    // One hundred 'a' bytes are no valid image, so loading the template must report exactly one
    // error.
    QVERIFY(writeBytes(appData.filePath(QStringLiteral("blank.plim1")), QByteArray(100, 'a')));

    FakeDialogs dialogs;
    SuiteApp app(dialogs, systemEnvironment());
    QCOMPARE(dialogs.boxes.size(), 1);
    const QString text = dialogs.boxes[0].text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(appData.filePath("blank.plim1"))),
             qPrintable(text));
    // No forward slash may appear anywhere in the message, not even in the rest of the path.
    QVERIFY2(!text.contains(QLatin1Char('/')), qPrintable(text));
}

void TestWindowsConventions::newFromProgramFolder()
{
    // The folder Windows names for this program
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // Zero means the call failed, and a length of MAX_PATH means the path was cut off to fit the
    // buffer.
    QVERIFY(length > 0 && length < MAX_PATH);
    const QString programDir
        = QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(module, int(length))))
              .absolutePath();
    const SuiteEnvironment environment = systemEnvironment();
    // Windows compares paths without regard to case, so both sides are lowered before they are
    // compared.
    QCOMPARE(environment.programDir.toLower(), programDir.toLower());

    const QString templatePath = QDir(programDir).filePath(QStringLiteral("blank.plim1"));
    const TplimSuite1Image blank = randomImage(22);
    writeImageFile(templatePath, blank);
    QTemporaryDir emptyAppData;
    // An empty APPDATA folder holds no template, so at start no document is loaded and the title
    // has no suffix. Only "Neu" then reads the program folder's template.
    qputenv("APPDATA", QDir::toNativeSeparators(emptyAppData.path()).toLocal8Bit());
    {
        FakeDialogs dialogs;
        SuiteApp app(dialogs, systemEnvironment());
        QCOMPARE(app.fSuite().windowTitle(), captionBase);
        auto *item = widget<QAction>(&app.fSuite(), "miNew");
        QVERIFY(item);
        item->trigger();
        QCOMPARE(app.fSuite().windowTitle(), captionBase + QStringLiteral(": neu"));
        QVERIFY(app.fSuite().WorkImage == blank);
    }
    // The template is written into the program's own folder rather than a temporary one, so it
    // must be removed after the app in the block above has been destroyed.
    QVERIFY(QFile::remove(templatePath));
}

void TestWindowsConventions::eightBitTextInAnsiCodePage()
{
    const QString windows = ansiHighHalf();
    QVERIFY(!windows.isEmpty());
    QByteArray high;
    for (int b = 0x80; b <= 0xff; ++b)
        high.append(char(b));
    // Discovery lines
    QCOMPARE(decodeReplyLine(high), windows);
    // On code page 1252 the byte 0xfc must read as 'ü'.
    QCOMPARE(decodeReplyLine("K\xfc"
                             "che"),
             GetACP() == 1252 ? QString::fromUtf8("Küche")
                              : decodeReplyLine("K\xfc"
                                                "che"));
    // A firmware information file without a byte-order mark (its bytes are no valid UTF-8)
    const XifFile xif = XifFile::fromBytes("[Info]\r\nText=" + high + "\r\n");
    QCOMPARE(xif.value(QStringLiteral("Info"), QStringLiteral("Text")).value_or(QString()),
             windows);
}

void TestWindowsConventions::localAddressAsWindowsListsIt()
{
    QList<QHostAddress> listed;
    ULONG size = 16 * 1024;
    QByteArray buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW the call stores the size it needs in size. The loop retries with
    // that size, at most three times in all, in case adapters appear between calls.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(int(size));
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    QCOMPARE(result, ULONG(NO_ERROR));
    for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto *unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            // The cast holds because only AF_INET addresses were requested.
            const auto *in = reinterpret_cast<const sockaddr_in *>(unicast->Address.lpSockaddr);
            // ntohl turns the network-order address into the host-order value that QHostAddress
            // expects.
            listed << QHostAddress(ntohl(in->sin_addr.s_addr));
        }
    }
    // The application's own answer must equal the selection rule applied to the up adapters in
    // Windows' order.
    QCOMPARE(SystemLocalAddress().localAddress(), LocalAddressSource::choose(listed));
}

QTEST_MAIN(TestWindowsConventions)
#include "tst_windowsconventions.moc"
