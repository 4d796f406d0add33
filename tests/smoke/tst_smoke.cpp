// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a user meets them, with work of real size against real servers: the
// application's window set with the program's own dialogs layer (boxes and file dialogs are
// answered on the screen by a script) and its own event processing, and plimsuite-cli, each
// through a bootloader update of 1 MiB into tftpd-hpa on port 69, an MPFS upload of 2 MiB to the
// firmware tests' web server, and an image transfer both ways with plimcontrol-sim.
//
// The window set broadcasts discovery from its start: the test runs only in a network namespace
// that holds nothing but loopback (the suite's test command makes one).

#include "core/image/imagefile.h"
#include "support/fakecontroller.h"
#include "support/tftpserverprocess.h"
#include "support/webserverprocess.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/firmware/tfmain.h"
#include "ui/support/qtdialogs.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The simulator binds to this loopback address, and both the transfer window and the command
// line's get and put reach it here.
const QString simAddress = QStringLiteral("127.0.0.30");
// The window script treats a recorded box containing this text as the end of the MPFS upload.
const QString replyText = QStringLiteral("Upload erfolgreich: Gerät startet neu");

// Byte i is (i*seed + i/509) & 0xFF. For seed 7 and i = 510: 3570 + 1 = 3571, and 3571 & 0xFF =
// 243. The i/509 term adds one every 509 bytes, so the bytes do not simply repeat every 256, and
// the two seeds give the boot and MPFS images different contents.
QByteArray pattern(qsizetype size, int seed)
{
    // Leaving the array uninitialised is harmless because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * seed + i / 509) & 0xFF);
    return bytes;
}

// Gives false if the file cannot be opened or the write is short. Truncate makes a file that
// already exists hold exactly these bytes.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, so a comparison with the expected bytes fails rather
// than aborting.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An interface counts against the namespace only if it is not loopback and carries at least one
// address. Interfaces with no address are ignored.
bool onlyLoopback()
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        if (!(i.flags() & QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return false;
    return true;
}

// plimcontrol-sim serving an image file on its own loopback address
class Simulator
{
public:
    // Gives an empty string once the process has printed "listening on", and otherwise a reason
    // that includes everything it printed. It polls the output in 100 ms slices for up to 30 s.
    QString start(const QString &imageFile)
    {
        m_process.setProgram(QStringLiteral(PLIM_SIM_PATH));
        m_process.setArguments({"--bind", simAddress, "--image", imageFile});
        // With the channels merged, the ready line is found whichever stream the simulator writes
        // it to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted())
            return QStringLiteral("plimcontrol-sim does not start");
        QElapsedTimer clock;
        clock.start();
        while (!m_output.contains("listening on") && clock.elapsed() < 30000) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
        }
        return m_output.contains("listening on")
            ? QString()
            : QStringLiteral("plimcontrol-sim: ") + QString::fromUtf8(m_output);
    }
    // Killing the process here means the simulator ends when the test function returns, including
    // after a failed QVERIFY.
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Answers the program's modal boxes and file dialogs on the screen, as a person would: every
// box is recorded and closed with its first button of Ok, Yes, No, Cancel; a file dialog gets
// the next file name and is accepted.
class ScreenAnswerer : public QObject
{
public:
    // Holds the text of each answered message box in order. Files is a queue: each file dialog
    // takes the front name.
    QStringList boxes;
    QStringList files;

    // This is a substring match against every recorded box, so a caller can look for part of a
    // longer message.
    bool shown(const QString &text) const
    {
        for (const QString &box : boxes)
            if (box.contains(text))
                return true;
        return false;
    }

    // The 20 ms timer also fires inside a modal window's own exec loop, which is how boxes opened
    // by the program get answered while it waits on them.
    ScreenAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(20);
    }

private:
    void answer()
    {
        // With no modal widget there is nothing to do. Only the top modal widget is handled on
        // each tick.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // This widget has already been answered and its click or close is still pending, so it is
        // not answered twice. Only after 5 s is it rejected.
        if (modal == m_answered) {
            // Still open long after its answer: closed, so that no nested loop waits for good
            if (m_since.elapsed() > 5000) {
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            }
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            remember(modal);
            boxes << box->text();
            // The buttons are tried in this order, so a Yes/No box gets Yes and an Ok/Cancel box
            // gets Ok.
            for (QMessageBox::StandardButton b :
                 {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
                if (QAbstractButton *button = box->button(b)) {
                    // The click is deferred with the button as context, so it runs outside this
                    // timeout and is dropped if the box is deleted first.
                    QTimer::singleShot(0, button, [button] { button->click(); });
                    return;
                }
            }
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            remember(modal);
            // When the queue is empty the name is empty, and the dialog is rejected as if
            // cancelled.
            const QString file = files.isEmpty() ? QString() : files.takeFirst();
            QTimer::singleShot(0, dialog, [dialog, file] {
                if (file.isEmpty()) {
                    dialog->reject();
                    return;
                }
                // Typed into the name field, as a person would
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                // If no field has that name, the dialog is still accepted, just without the name.
                if (name)
                    name->setText(file);
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            });
        }
    }
    // Marks the modal as answered and starts the 5 s clock used above.
    void remember(QWidget *modal)
    {
        m_answered = modal;
        m_since.start();
    }

    // QPointer becomes null when the answered dialog is destroyed, so a later modal that reuses
    // its address is not taken for it.
    QPointer<QWidget> m_answered;
    QElapsedTimer m_since;
    QTimer m_timer;
};

// Steps run one after the other from the event loop that runs at the time (also inside a modal
// window's loop): each step is tried until it reports that it is done.
class Script : public QObject
{
public:
    // Stays empty while all goes well. It holds the name of the step that timed out.
    QString failure;

    // Steps run strictly in the order added. The predicate is called once per 10 ms tick until it
    // returns true. Adding to an idle script starts the timer and that step's clock.
    void step(const QString &name, std::function<bool()> done)
    {
        m_steps.append({name, std::move(done)});
        if (!m_timer.isActive()) {
            m_clock.start();
            m_timer.start(10);
        }
    }
    // Clicks later, from the event loop, so that a click that waits does not hold up the script
    void clickLater(QWidget *button)
    {
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    // Pumps events in 20 ms waits until every step is done, a step fails, or ms passes (120 s by
    // default). Each step also has its own 60 s limit, enforced in the timer. The result is true
    // only if no failure was recorded.
    bool finish(int ms = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_steps.isEmpty() && failure.isEmpty() && clock.elapsed() < ms)
            QTest::qWait(20);
        if (!m_steps.isEmpty() && failure.isEmpty())
            failure = QStringLiteral("step \"%1\" did not end").arg(m_steps.first().first);
        return failure.isEmpty();
    }

    Script()
    {
        // A finished step is removed and the next step's 60 s clock starts. A timeout clears the
        // queue, so finish stops at once.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_steps.isEmpty()) {
                m_timer.stop();
                return;
            }
            if (m_steps.first().second()) {
                m_steps.removeFirst();
                m_clock.start();
            } else if (m_clock.elapsed() > 60000) {
                failure = QStringLiteral("step \"%1\" did not end").arg(m_steps.first().first);
                m_steps.clear();
            }
        });
    }

private:
    QList<QPair<QString, std::function<bool()>>> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

QByteArray releaseFile(quint16 httpPort)
{
    return QStringLiteral("[FWINFO]\r\nVersion=2.1\r\nProduct=plimControl\r\n"
                          "[BOOTLOADER]\r\nEnable=1\r\nMethod=POR\r\nIP=127.0.0.1\r\n"
                          "Filename=boot.bin\r\n"
                          "[APPLICATION]\r\nIP=127.0.0.1:%1\r\n"
                          "[MPFS]\r\nEnable=1\r\nUser=admin\r\nPass=geheim\r\n"
                          "Filename=mpfs.bin\r\n")
        .arg(httpPort)
        .toUtf8();
}

} // namespace

class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windows();
    void commandLine();

private:
    QString prepare(TftpServerProcess &tftpd, WebServerProcess &web, QTemporaryDir &dir);
    // 1 << 20 is 1 MiB with seed 7, and 2 << 20 is 2 MiB with seed 11.
    QByteArray m_boot = pattern(1 << 20, 7);
    QByteArray m_mpfs = pattern(2 << 20, 11);
};

void TestSmoke::initTestCase()
{
    if (!onlyLoopback())
        QSKIP("runs only in a network namespace that holds nothing but loopback "
              "(scripts/test.sh)");
}

// The servers, and a release whose images they are to get
QString TestSmoke::prepare(TftpServerProcess &tftpd, WebServerProcess &web, QTemporaryDir &dir)
{
    // Any problem is returned as text so the callers skip. The TFTP server is on the standard port
    // 69.
    QString problem = tftpd.start(69);
    if (!problem.isEmpty())
        return problem;
    if (!writeBytes(dir.filePath("expected-mpfs"), m_mpfs))
        return QStringLiteral("cannot write the release");
    // In "verify" mode the server checks uploads against expected-mpfs, which is why that file
    // must be written first.
    problem = web.start(QStringLiteral("verify"), {dir.filePath("expected-mpfs")});
    if (!problem.isEmpty())
        return problem;
    // The release is written last because it needs web.port(), which is only known after the
    // server has started.
    if (!writeBytes(dir.filePath("boot.bin"), m_boot)
        || !writeBytes(dir.filePath("mpfs.bin"), m_mpfs)
        || !writeBytes(dir.filePath("r.xif"), releaseFile(web.port())))
        return QStringLiteral("cannot write the release");
    return {};
}

void TestSmoke::windows()
{
    TftpServerProcess tftpd;
    WebServerProcess web;
    QTemporaryDir dir;
    const QString problem = prepare(tftpd, web, dir);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    // The two seeds give different images, so each check shows which way an image went.
    const TplimSuite1Image simImage = consistentImage(21);
    const TplimSuite1Image fileImage = consistentImage(22);
    writeImageFile(dir.filePath("sim.plim1"), simImage);
    writeImageFile(dir.filePath("project.plim1"), fileImage);
    Simulator sim;
    const QString simProblem = sim.start(dir.filePath("sim.plim1"));
    QVERIFY2(simProblem.isEmpty(), qPrintable(simProblem));

    // The program's window set, its dialogs layer and its event processing
    QtDialogs dialogs;
    ScreenAnswerer screen;
    QTemporaryDir appData;
    // Both of the program's data paths point into a temporary directory, so the test does not
    // touch the user's settings.
    SuiteApp app(dialogs, SuiteEnvironment {appData.path(), appData.path(), DiscoverySettings {}});
    TfSuite &suite = app.fSuite();
    TfMain &tool = app.fMain();
    TfTransfer &transfer = app.fTransfer();
    suite.show();
    Script script;

    // Firmware: the tool opens its file dialog when shown; the release is chosen there
    screen.files << dir.filePath("r.xif");
    tool.show();
    script.step("release loaded", [&] { return tool.xifLoaded; });
    script.step("bootloader update", [&] {
        QPushButton *start = widget<QPushButton>(&tool, "btnBootload");
        if (!start->isEnabled())
            return false;
        script.clickLater(start);
        return true;
    });
    // The update counts as ended only when the step label shows the bootloader step and the MPFS
    // button is enabled again.
    script.step("bootloader update ends", [&] {
        return widget<QLabel>(&tool, "lblStep")->text()
            == QStringLiteral("Schritt (1/1) - Firmware-Update mit Bootloader")
            && widget<QWidget>(&tool, "btnMPFS")->isEnabled();
    });
    script.step("MPFS update", [&] {
        script.clickLater(widget<QWidget>(&tool, "btnMPFS"));
        return true;
    });
    script.step("MPFS update ends", [&] { return screen.shown(replyText); });
    QVERIFY2(script.finish(), qPrintable(script.failure));
    // The button becomes enabled again only after the answered box has closed, so this waits for
    // it.
    QTRY_VERIFY(widget<QWidget>(&tool, "btnMPFS")->isEnabled());
    QCOMPARE(readBytes(tftpd.dir.filePath("boot.bin")), m_boot);
    const QList<WebServerProcess::Request> requests = web.requests();
    // Exactly one upload arrived, and its body matched expected-mpfs.
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0].verified);

    // Transfer: the controller's image into the suite, then a project file's image into it
    const auto openTransfer = [&] {
        QTimer::singleShot(0, &suite,
                           [&suite] { widget<QAction>(&suite, "miTransfer")->trigger(); });
    };
    openTransfer();
    script.step("transfer window open", [&] { return transfer.isVisible(); });
    script.step("connect", [&] {
        widget<QRadioButton>(&transfer, "rbEdit")->setChecked(true);
        widget<QLineEdit>(&transfer, "eIP")->setText(simAddress);
        script.clickLater(widget<QWidget>(&transfer, "btnConnect"));
        return true;
    });
    script.step("connected", [&] { return widget<QWidget>(&transfer, "btnToSuite")->isEnabled(); });
    script.step("to the suite", [&] {
        script.clickLater(widget<QWidget>(&transfer, "btnToSuite"));
        return true;
    });
    // The image must equal the simulator's image, and the button is enabled again once the
    // transfer is over.
    script.step("image received", [&] {
        return suite.WorkImage == simImage && widget<QWidget>(&transfer, "btnToSuite")->isEnabled();
    });
    script.step("close", [&] {
        script.clickLater(widget<QWidget>(&transfer, "btnClose"));
        return true;
    });
    QVERIFY2(script.finish(), qPrintable(script.failure));
    QTRY_VERIFY(!transfer.isVisible());

    screen.files << dir.filePath("project.plim1");
    // The trigger runs synchronously. The file dialog's loop is served by the answerer, so
    // WorkImage can be checked right after it returns.
    widget<QAction>(&suite, "miLoad")->trigger();
    QVERIFY(suite.WorkImage == fileImage);
    openTransfer();
    script.step("transfer window open again", [&] {
        return transfer.isVisible() && widget<QWidget>(&transfer, "btnToControl")->isEnabled();
    });
    script.step("to the controller", [&] {
        script.clickLater(widget<QWidget>(&transfer, "btnToControl"));
        return true;
    });
    script.step("image sent", [&] {
        return screen.shown(QStringLiteral("erfolgreich in die plimControl übertragen"))
            && widget<QWidget>(&transfer, "btnToControl")->isEnabled();
    });
    script.step("close again", [&] {
        script.clickLater(widget<QWidget>(&transfer, "btnClose"));
        return true;
    });
    QVERIFY2(script.finish(), qPrintable(script.failure));
    // The simulator's image file now holds the project image, so the send reached the device.
    QVERIFY(readImageFile(dir.filePath("sim.plim1")) == fileImage);
}

void TestSmoke::commandLine()
{
    TftpServerProcess tftpd;
    WebServerProcess web;
    QTemporaryDir dir;
    const QString problem = prepare(tftpd, web, dir);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    const TplimSuite1Image simImage = consistentImage(23);
    const TplimSuite1Image fileImage = consistentImage(24);
    writeImageFile(dir.filePath("sim.plim1"), simImage);
    writeImageFile(dir.filePath("project.plim1"), fileImage);
    Simulator sim;
    const QString simProblem = sim.start(dir.filePath("sim.plim1"));
    QVERIFY2(simProblem.isEmpty(), qPrintable(simProblem));

    // Gives the exit code, or -1 after a crash or a kill, together with all the output. Closing
    // stdin means a prompt sees end of input instead of waiting. A run longer than 120 s is
    // killed.
    const auto cli = [](const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(PLIM_CLI_PATH), arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return qMakePair(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         QString::fromUtf8(process.readAll()));
    };

    // The --yes flag answers the confirmations that the window test answered on the screen.
    auto result = cli({"bootload", "--yes", dir.filePath("r.xif")});
    QVERIFY2(result.first == 0, qPrintable(result.second));
    QCOMPARE(readBytes(tftpd.dir.filePath("boot.bin")), m_boot);

    result = cli({"mpfs", "--yes", dir.filePath("r.xif")});
    QVERIFY2(result.first == 0, qPrintable(result.second));
    QVERIFY2(result.second.contains(QStringLiteral("Upload erfolgreich")),
             qPrintable(result.second));
    const QList<WebServerProcess::Request> requests = web.requests();
    // Each test starts its own web server, so this count covers only this test's upload.
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0].verified);

    // The get direction is checked against the simulator's image, and the put against its file
    // afterwards.
    result = cli({"get", simAddress, dir.filePath("got.plim1")});
    QVERIFY2(result.first == 0, qPrintable(result.second));
    QVERIFY(readImageFile(dir.filePath("got.plim1")) == simImage);
    result = cli({"put", simAddress, dir.filePath("project.plim1")});
    QVERIFY2(result.first == 0, qPrintable(result.second));
    QVERIFY(readImageFile(dir.filePath("sim.plim1")) == fileImage);
}

// A full application object is needed because windows() creates widgets.
QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
