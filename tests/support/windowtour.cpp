// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/windowtour.h"

#include "core/firmware/localaddress.h"
#include "core/moduletest/moduletestrun.h"
#include "support/fakedialogs.h"
#include "support/fixedlocaladdress.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfabout.h"
#include "ui/editor/tfsuite.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"
#include "ui/moduletest/busyindicator.h"
#include "ui/moduletest/tftest.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

// The longest addresses there are
const QString longAddress = QStringLiteral("192.168.100.200");
// Given to the firmware tool as its computer's address through FixedLocalAddress, so any display
// of the local address gets its widest text.
const QString longLocalAddress = QStringLiteral("192.168.200.100");

// A release whose device is out of reach and whose images are missing: every check fails, and
// its labels show their longest texts in bold.
QByteArray unreachableRelease()
{
    // Both %1 placeholders take the long address. The text becomes Latin-1 bytes with CR LF line
    // ends, which firmware() writes to a temporary file for the tool to open.
    return QStringLiteral("[FWINFO]\r\nVersion=2.1\r\nDate=2014-03-01\r\nProduct=plimControl\r\n"
                          "HWVersion=B\r\n[BOOTLOADER]\r\nEnable=1\r\nMethod=POR\r\nIP=%1\r\n"
                          "MAC=00:04:A3:00:00:01\r\nVersion=1.0\r\nFilename=boot.bin\r\n"
                          "[APPLICATION]\r\nHostname=plim\r\nIP=%1\r\nSubnet=255.255.255.0\r\n"
                          "DHCP=0\r\n[MPFS]\r\nEnable=1\r\nPath=web\r\nUser=admin\r\n"
                          "Pass=geheim\r\nVersion=3\r\nFilename=mpfs.bin\r\n")
        .arg(longAddress)
        .toLatin1();
}

#ifdef Q_OS_UNIX
// A pseudo-terminal whose far end serves as the module test's serial port: nobody answers the
// probes, so the serial-port phase goes on until it is aborted.
class TestSerialPort
{
public:
    // If opening, granting or unlocking fails, m_path stays empty. A descriptor opened before a
    // later step failed stays in m_master for the destructor to close. Opening with O_NOCTTY keeps
    // the test process from taking the terminal as its controlling terminal.
    TestSerialPort()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        if (const char *name = ptsname(m_master))
            m_path = QString::fromLocal8Bit(name);
    }
    // Closing the master end takes the serial port away, so the object must live until the
    // serial-port phase has been aborted and has ended.
    ~TestSerialPort()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    // Not copyable, since a copy would close the same descriptor a second time.
    TestSerialPort(const TestSerialPort &) = delete;
    TestSerialPort &operator=(const TestSerialPort &) = delete;

    // Empty when the pseudo-terminal could not be set up.
    QString path() const { return m_path; }

private:
    // Stays -1 while no master end is open; the destructor closes only non-negative descriptors.
    int m_master = -1;
    QString m_path;
};
#endif

} // namespace

// Collects one message for each fault instead of stopping at the first, so a caller sees every
// misplaced indicator of the window at once.
QStringList misplacedIndicators(QWidget *window)
{
    QStringList found;
    for (const BusyIndicator *ani : window->findChildren<BusyIndicator *>()) {
        const QString name = ani->objectName();
        QWidget *area = ani->parentWidget();
        // The label's name is the indicator's name with its first three characters replaced by
        // "lbl", and it must be a direct child of the indicator's own parent.
        const auto *label = area->findChild<QLabel *>(QStringLiteral("lbl") + name.mid(3),
                                                      Qt::FindDirectChildrenOnly);
        if (!label) {
            found << name + QStringLiteral(": no label beside it");
            continue;
        }
        const QRect a = ani->geometry();
        const QRect l = label->geometry();
        // Twice the middle line, to stay in whole pixels
        const int aMiddle = 2 * a.top() + a.height();
        const int lMiddle = 2 * l.top() + l.height();
        // The left edges must be exactly 16 pixels apart. Doubled middles may differ by at most 2,
        // which is one real pixel.
        if (a.left() != l.left() - 16 || std::abs(aMiddle - lMiddle) > 2)
            found << QStringLiteral("%1 at (%2, %3) %4x%5 is not beside %6 at (%7, %8) %9x%10")
                         .arg(name)
                         .arg(a.x())
                         .arg(a.y())
                         .arg(a.width())
                         .arg(a.height())
                         .arg(label->objectName())
                         .arg(l.x())
                         .arg(l.y())
                         .arg(l.width())
                         .arg(l.height());
        // Only direct siblings are compared, so widgets nested inside a sibling are not checked
        // against the indicator.
        for (const QWidget *other : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other == ani || other == label)
                continue;
            if (other->geometry().intersects(a))
                found << name + QStringLiteral(" lies over ") + other->objectName();
        }
    }
    return found;
}

// Only references to app and dialogs are kept, so both must outlive the tour.
WindowTour::WindowTour(SuiteApp &app, FakeDialogs &dialogs, const QString &host, quint16 port)
    : m_app(app)
    , m_dialogs(dialogs)
    , m_host(host)
    , m_port(port)
{ }

WindowTour::~WindowTour() = default;

// Raising and activating come before the exposure wait. The final processEvents lets pending
// layout and paint events run before the visitor looks at the window. A window that is never
// exposed is recorded as a failure, and the tour goes on.
void WindowTour::show(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    expect(QTest::qWaitForWindowExposed(window), window->objectName() + QStringLiteral(" shown"));
    QCoreApplication::processEvents();
}

// A failure is recorded instead of aborting, so one unreached state does not keep the later
// windows from their visits.
void WindowTour::expect(bool reached, const QString &what)
{
    if (!reached)
        m_failures << what;
}

// Failures from all four parts collect in one list, and a failure in one part does not skip the
// parts after it.
void WindowTour::run(const Visit &visit)
{
    mainWindow(visit);
    transfer(visit);
    moduleTest(visit);
    firmware(visit);
}

void WindowTour::mainWindow(const Visit &visit)
{
    // The main window is left shown after this part; only the about window is hidden again.
    TfSuite &suite = m_app.fSuite();
    show(&suite);
    visit(&suite, QStringLiteral("Steuerungen"));

    show(&m_app.fAbout());
    visit(&m_app.fAbout(), QStringLiteral("Über"));
    m_app.fAbout().hide();

    // The editing area with an event chosen: its action rows are filled
    suite.setEditorShown(true);
    // Lets the editor's layout settle before the tree's item rectangles are read.
    QCoreApplication::processEvents();
    auto *tree = widget<QTreeWidget>(&suite, "tvFunctions");
    // The click selects the first child of the first group through the viewport, the way a user
    // does. With no tree, an empty tree or an empty group, the Editor visit shows no chosen event.
    if (tree && tree->topLevelItemCount() > 0) {
        QTreeWidgetItem *group = tree->topLevelItem(0);
        group->setExpanded(true);
        if (group->childCount() > 0) {
            QTreeWidgetItem *leaf = group->child(0);
            // Scrolling first puts the item's rectangle inside the viewport, so the click at its
            // centre lands on it.
            tree->scrollToItem(leaf);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(leaf).center());
        }
    }
    visit(&suite, QStringLiteral("Editor"));
}

void WindowTour::transfer(const Visit &visit)
{
    TfTransfer &window = m_app.fTransfer();
    // Set before the window is shown, so a connection goes to the port the tour was given.
    window.setControllerPort(m_port);
    show(&window);
    visit(&window, QStringLiteral("getrennt"));
    // Without a host only the disconnected state is visited.
    if (m_host.isEmpty()) {
        window.hide();
        return;
    }
    auto *address = widget<QLineEdit>(&window, "eIP");
    clickWidget(&window, "rbEdit");
    address->setText(m_host);
    clickWidget(&window, "btnConnect");
    // btnDisconnect becoming enabled counts as connected. After 5 seconds the failure is recorded,
    // and the visit happens in whatever state the window has reached.
    expect(QTest::qWaitFor([&] { return widget<QWidget>(&window, "btnDisconnect")->isEnabled(); },
                           5000),
           QStringLiteral("fTransfer connected"));
    visit(&window, QStringLiteral("verbunden"));

    // Once read from the controller, the log window holds the exchange
    clickWidget(&window, "btnToSuite");
    // Waits up to 10 seconds for btnToSuite to be enabled again before the log window is shown.
    expect(
        QTest::qWaitFor([&] { return widget<QWidget>(&window, "btnToSuite")->isEnabled(); }, 10000),
        QStringLiteral("fTransfer image read"));
    show(&m_app.fLog());
    visit(&m_app.fLog(), QStringLiteral("Protokoll"));
    m_app.fLog().hide();
    // Disconnects before the module test window, which connects next, opens its own connection.
    clickWidget(&window, "btnDisconnect");
    window.hide();
}

void WindowTour::moduleTest(const Visit &visit)
{
    TfTest &window = m_app.fTest();
    window.setControllerPort(m_port);
    show(&window);
    visit(&window, QStringLiteral("getrennt"));
    // As in transfer(), the connected state and the running test are visited only when a host was
    // given.
    if (!m_host.isEmpty()) {
        clickWidget(&window, "rbEdit");
        widget<QLineEdit>(&window, "eIP")->setText(m_host);
        clickWidget(&window, "btnConnect");
        expect(QTest::qWaitFor(
                   [&] { return widget<QWidget>(&window, "btnDisconnect")->isEnabled(); }, 5000),
               QStringLiteral("fTest connected"));
        visit(&window, QStringLiteral("verbunden"));
        runningTest(window, visit);
        clickWidget(&window, "btnDisconnect");
    }
    window.hide();
}

// Each phase is started with only its own check box set, and the phase is checked straight after
// btnStart with no wait. It is then visited, aborted and awaited. Both check boxes end checked.
void WindowTour::runningTest(TfTest &window, const Visit &visit)
{
    // Test events go to a port of their own: nothing here sends one, and the port the program
    // listens on may be taken by another program.
    window.run().setTestEventBinding(QHostAddress::LocalHost, 0);
    auto *keys = widget<QCheckBox>(&window, "cbTasten");
    auto *serial = widget<QCheckBox>(&window, "cbSerial");
    // Used by both phases: a phase counts as ended once btnStart is enabled again, within 10
    // seconds.
    const auto ended = [&] {
        return QTest::qWaitFor([&] { return widget<QWidget>(&window, "btnStart")->isEnabled(); },
                               10000);
    };

    // The key phase: every key under test, each with its indicator
    keys->setChecked(true);
    serial->setChecked(false);
    clickWidget(&window, "btnStart");
    expect(window.run().testState().phase() == ModuleTestState::Phase::Keys,
           QStringLiteral("fTest key phase"));
    visit(&window, QStringLiteral("Tastentest"));
    clickWidget(&window, "btnAbort");
    expect(ended(), QStringLiteral("fTest key phase aborted"));

#ifdef Q_OS_UNIX
    // The serial-port phase, on a pseudo-terminal as the computer's serial port
    TestSerialPort port;
    // The variable is set to the pseudo-terminal's path before COM7 is chosen. Its earlier value
    // is kept so it can be put back after the phase.
    const QByteArray variable = QByteArrayLiteral("PLIMSUITE_COM7");
    const QByteArray before = qgetenv(variable.constData());
    qputenv(variable.constData(), port.path().toLocal8Bit());
    keys->setChecked(false);
    serial->setChecked(true);
    auto *ports = widget<QComboBox>(&window, "cbComPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM7")));
    clickWidget(&window, "btnStart");
    expect(window.run().testState().phase() == ModuleTestState::Phase::SerialPorts,
           QStringLiteral("fTest serial-port phase"));
    visit(&window, QStringLiteral("Schnittstellentest"));
    clickWidget(&window, "btnAbort");
    expect(ended(), QStringLiteral("fTest serial-port phase aborted"));
    // A null earlier value means the variable was not set, so it is removed instead of being set
    // to an empty value.
    if (before.isNull())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), before);
    // Goes back to the first entry so the window does not keep COM7 selected.
    ports->setCurrentIndex(0);
#endif
    keys->setChecked(true);
    serial->setChecked(true);
}

// A TfMain of its own is built instead of one from the app, so the fixed local address reaches
// only this window. The window is destroyed when the function returns.
void WindowTour::firmware(const Visit &visit)
{
    // A tool of its own, whose computer has a long address
    FirmwareEnvironment environment;
    environment.localAddresses = std::make_shared<FixedLocalAddress>(longLocalAddress);
    TfMain window(m_dialogs, environment);
    // The dialog comes from the app, so it is the same dialog that is shown at the end of this
    // part.
    window.setMPFSipDialog(&m_app.fMPFSip());
    show(&window);
    visit(&window, QStringLiteral("ohne Datei"));

    // The folder and its file are removed when the function returns, after the reload has read
    // them.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("plimcontrol.xif"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(unreachableRelease());
    file.close();
    // The queued path answers the next open-file dialog through FakeDialogs, which the btnReload
    // click is expected to raise.
    m_dialogs.openAnswers.enqueue(path);
    clickWidget(&window, "btnReload");
    // One pass of event processing lets the window show the loaded release before the visit.
    QCoreApplication::processEvents();
    visit(&window, QStringLiteral("nicht erreichbar"));
    window.hide();

    TfMPFSip &dialog = m_app.fMPFSip();
    // The address is set before the dialog is shown, so the dialog appears with its widest text.
    dialog.eIP()->setText(longAddress);
    show(&dialog);
    visit(&dialog, QStringLiteral("Adresse"));
    dialog.hide();
}
