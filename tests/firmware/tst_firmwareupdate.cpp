// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakedialogs.h"
#include "support/faketftppeer.h"
#include "support/faultproxy.h"
#include "support/fixedlocaladdress.h"
#include "support/testfiles.h"
#include "support/widgets.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

namespace {

// The start buttons and "Neue Firmware öffnen"
const QStringList startButtons {"btnBootload", "btnMPFS", "btnReload"};

const QString bootText1 = QStringLiteral(
    "Trennen Sie das Gerät von der Stromversorgung und verbinden Sie es über einen "
    "Netzwerkswitch mit diesem Computer.\r\nBitte bestätigen Sie mit OK.");
const QString bootText2 = QStringLiteral(
    "WICHTIG: Wenn Sie das Gerät wieder mit der Stromversorgung verbinden, drücken Sie bitte "
    "zeitgleich die OK Taste dieser Meldung, um die  Übertragung zu starten.\r\n\r\nVerbinden "
    "Sie das Gerät nun mit der Stromversorgung.");
const QString methodText = QStringLiteral(
    "Für diese Aufrufmethodik ist kein Übertragungsprofil hinterlegt. Bitte wenden Sie sich an "
    "den Support und hängen Sie Ihre Firmware-Datei an. Überprüfen Sie, ob Sie die aktuelle "
    "Version des Firmware-Update-Tools installiert haben.");
const QString stepBoot0 = QStringLiteral("Schritt (0/1) - Firmware-Update mit Bootloader");
const QString stepBoot1 = QStringLiteral("Schritt (1/1) - Firmware-Update mit Bootloader");
const QString stepBootFailed
    = QStringLiteral("Schritt (0/1) - Firmware-Update mit Bootloader fehlgeschlagen");
const QString stepMpfs = QStringLiteral("Schritt (0/1) - MPFS-Update");

QByteArray xifText(const QString &method, const QString &bootIp, const QString &appIp)
{
    return QStringLiteral("[BOOTLOADER]\r\nEnable=1\r\nMethod=%1\r\nIP=%2\r\nFilename=boot.bin\r\n"
                          "[APPLICATION]\r\nIP=%3\r\n"
                          "[MPFS]\r\nEnable=1\r\nUser=admin\r\nPass=geheim\r\n"
                          "Filename=web\\mpfs.bin\r\n")
        .arg(method, bootIp, appIp)
        .toUtf8();
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// A device's web server on loopback: records each request and answers from a script.
class FakeWebServer : public QObject
{
public:
    struct Request
    {
        QByteArray head;
        QByteArray body;
    };
    QList<Request> requests;
    QList<QByteArray> replies; // one per request; the last one repeats
    std::function<void()> onRequest;
    // When set, answers each request instead of the replies
    std::function<QByteArray(const Request &)> answer;

    FakeWebServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // A request broken off must not be taken up by a later connection
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length)
            return;
        requests.append({head, buffer.mid(headEnd + 4, length)});
        m_buffers.remove(socket);
        if (onRequest)
            onRequest();
        QByteArray reply = replies.isEmpty()
            ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            : replies.value(requests.size() - 1, replies.last());
        if (answer)
            reply = answer(requests.last());
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

QByteArray httpReply(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: text/html"
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
        + body;
}

// Whether a request carries the upload form with exactly this file, as a device that checks
// what it got would judge it
bool wholeForm(const FakeWebServer::Request &request, const QByteArray &content)
{
    const qsizetype at = request.head.indexOf("boundary=");
    if (at < 0)
        return false;
    const QByteArray boundary = request.head.mid(at + 9).split('\r').first().trimmed();
    const QByteArray end = "\r\n--" + boundary + "--\r\n";
    const QByteArray &body = request.body;
    const qsizetype headEnd = body.indexOf("\r\n\r\n");
    return body.startsWith("--" + boundary + "\r\n") && headEnd >= 0
        && body.size() == headEnd + 4 + content.size() + end.size()
        && body.mid(headEnd + 4, content.size()) == content && body.endsWith(end);
}

// Far beyond any exchange on loopback: only a wait that would never end takes this long.
constexpr int hangMs = 10000;

// The tool with a loaded release whose images lie in a temporary folder; its clients are aimed
// at the fake peers.
struct Tool
{
    QTemporaryDir dir;
    FakeDialogs dialogs;
    FakeTftpPeer tftp;
    FakeWebServer web;
    // Between the window and the peers when asked for
    FaultProxy tftpProxy;
    FaultProxy webProxy;
    TfMPFSip ipDialog;
    std::unique_ptr<TfMain> window;
    QByteArray bootImage = pattern(1300);
    QByteArray mpfsImage = pattern(5000);

    explicit Tool(const QString &method = QStringLiteral("POR"),
                  const QString &appIp = QStringLiteral("127.0.0.1"), bool throughProxies = false)
    {
        FirmwareEnvironment environment;
        environment.tftpPort = tftp.port();
        environment.httpPort = web.port();
        if (throughProxies) {
            QVERIFY(tftpProxy.listenUdp(tftp.port()));
            QVERIFY(webProxy.listenTcp(web.port()));
            environment.tftpPort = tftpProxy.port();
            environment.httpPort = webProxy.port();
        }
        environment.localAddresses = std::make_shared<FixedLocalAddress>("127.0.0.5");
        window = std::make_unique<TfMain>(dialogs, environment);
        window->setMPFSipDialog(&ipDialog);
        QVERIFY(QDir(dir.path()).mkdir("web"));
        QVERIFY(writeBytes(dir.filePath("boot.bin"), bootImage));
        QVERIFY(writeBytes(dir.filePath("web/mpfs.bin"), mpfsImage));
        QVERIFY(writeBytes(dir.filePath("r.xif"), xifText(method, "127.0.0.1", appIp)));
        dialogs.openAnswers.enqueue(dir.filePath("r.xif"));
        window->xifOpenDialog();
        QVERIFY(window->xifLoaded);
        dialogs.clear();
    }
    template<typename T = QWidget>
    T *get(const char *name)
    {
        return widget<T>(window.get(), name);
    }
    QString text(const char *label) { return get<QLabel>(label)->text(); }
    EnabledStates usable() { return enabledStates(window.get(), startButtons); }
    void click(const char *button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // Records the progress text each time the window lets events run
    QStringList progressTexts;
    void recordProgress()
    {
        dialogs.onProcessEvents = [this] {
            progressTexts << text("lblProgress");
            // One update at a time
            QVERIFY(!get("btnBootload")->isEnabled());
            QVERIFY(!get("btnMPFS")->isEnabled());
            QVERIFY(!get("btnReload")->isEnabled());
        };
    }
};

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT
private slots:
    void bootloadOtherMethod_data();
    void bootloadOtherMethod();
    void bootloadImageGone();
    void bootloadSilentDevice();
    void bootloadRefusedTellsLastReason();
    void bootloadAnswerOnThirdAttempt();
    void bootloadCancelled_data();
    void bootloadCancelled();
    void mpfsImageGone();
    void mpfsReachable();
    void mpfsUnreachableCancelled_data();
    void mpfsUnreachableCancelled();
    void mpfsRetryAtTypedAddress();
    void mpfsRetryFails();
    void mpfsRetryFailsInGerman();
    void mpfsRefusedCredentialsLeadToDialog();
    void bootloadFaults_data();
    void bootloadFaults();
    void mpfsFaults_data();
    void mpfsFaults();
};

void TestFirmwareUpdate::bootloadOtherMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("lower case") << "por";
    QTest::newRow("other") << "JTAG";
    QTest::newRow("empty") << "";
}

void TestFirmwareUpdate::bootloadOtherMethod()
{
    QFETCH(QString, method);
    Tool t(method);
    QVERIFY(t.get("btnBootload")->isEnabled());
    t.click("btnBootload");
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QCOMPARE(t.dialogs.boxes[0].text, methodText);
    QCOMPARE(t.dialogs.boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(t.text("lblStep"), QStringLiteral("Schritt (0/0)"));
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (0/0)"));
    QTest::qWait(20);
    QVERIFY(t.tftp.requests.isEmpty());
    QVERIFY(t.get("btnBootload")->isEnabled());
}

void TestFirmwareUpdate::bootloadImageGone()
{
    Tool t;
    QVERIFY(QFile::remove(t.dir.filePath("boot.bin")));
    t.click("btnBootload");
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QVERIFY(t.dialogs.boxes[0].text.contains("boot.bin"));
    QCOMPARE(t.text("lblStep"), stepBoot0);
    QVERIFY(t.tftp.requests.isEmpty());
    // The run is over: the buttons are back
    QVERIFY(t.get("btnBootload")->isEnabled());
    QVERIFY(t.get("btnReload")->isEnabled());
}

void TestFirmwareUpdate::bootloadSilentDevice()
{
    Tool t;
    t.recordProgress();
    t.dialogs.answers << Dialogs::Ok << Dialogs::Ok;
    t.click("btnBootload");

    const auto &boxes = t.dialogs.boxes;
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[0].kind, Dialogs::MsgKind::Information);
    QCOMPARE(boxes[0].text, bootText1);
    QCOMPARE(boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(boxes[1].kind, Dialogs::MsgKind::Information);
    QCOMPARE(boxes[1].text, bootText2);
    QCOMPARE(boxes[1].buttons, Dialogs::Ok | Dialogs::Cancel);
    // The failure is told, with the reason of the last attempt
    QCOMPARE(boxes[2].kind, Dialogs::MsgKind::Error);
    QCOMPARE(boxes[2].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(boxes[2].text,
             QStringLiteral("Bootloader-Update fehlgeschlagen: Das Gerät hat das Firmware-Image in "
                            "5 Versuchen nicht angenommen.\r\n(TFTP: keine Antwort von 127.0.0.1 "
                            "Port %1 auf die Schreibanfrage innerhalb von 1000 ms)")
                 .arg(t.tftp.port()));

    QStringList expected;
    for (int n = 1; n <= 5; ++n)
        expected << QStringLiteral("Fortschritt (Versuch %1)").arg(n)
                 << QStringLiteral("Fortschritt (Fehler)");
    QCOMPARE(t.progressTexts, expected);
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (Fehler)"));
    // Nothing was written: the step is not done
    QCOMPARE(t.text("lblStep"), stepBootFailed);
    QCOMPARE(t.get<QProgressBar>("pbStep")->maximum(), 1);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 0);
    QVERIFY(t.get("btnBootload")->isEnabled());
    QVERIFY(t.get("btnReload")->isEnabled());
    QVERIFY(!t.get("btnAutomatic")->isEnabled());

    // Five write requests, each from a socket of its own
    QCOMPARE(t.tftp.requests.size(), 5);
    QCOMPARE(QSet<quint16>(t.tftp.requestPorts.begin(), t.tftp.requestPorts.end()).size(), 5);
    const QByteArray request = QByteArray("\0\2boot.bin\0octet\0blksize\0"
                                          "1500\0tsize\0"
                                          "1300\0",
                                          41);
    for (const QByteArray &r : t.tftp.requests)
        QCOMPARE(r, request);
}

// A device that refuses every write request: the window tells the reason of the last attempt,
// and a later update that goes through fills the step display again.
void TestFirmwareUpdate::bootloadRefusedTellsLastReason()
{
    Tool t;
    for (int n = 1; n <= 5; ++n)
        t.tftp.refusals << "Speicher belegt (" + QByteArray::number(n) + ")";
    t.click("btnBootload");

    QCOMPARE(t.tftp.requests.size(), 5);
    QVERIFY(t.tftp.received.isEmpty());
    QCOMPARE(t.dialogs.boxes.size(), 3);
    QCOMPARE(t.dialogs.boxes[2].kind, Dialogs::MsgKind::Error);
    QCOMPARE(t.dialogs.boxes[2].text,
             QStringLiteral("Bootloader-Update fehlgeschlagen: Das Gerät hat das Firmware-Image in "
                            "5 Versuchen nicht angenommen.\r\n(Speicher belegt (5))"));
    QCOMPARE(t.text("lblStep"), stepBootFailed);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 0);
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (Fehler)"));
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));

    // The device takes the next update at its first request: no failure is told
    t.dialogs.clear();
    t.tftp.refusals.clear();
    t.tftp.answerFrom = 6;
    t.click("btnBootload");
    QCOMPARE(t.tftp.received, t.bootImage);
    QCOMPARE(t.dialogs.boxes.size(), 2);
    QCOMPARE(t.text("lblStep"), stepBoot1);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 1);
}

void TestFirmwareUpdate::bootloadAnswerOnThirdAttempt()
{
    Tool t;
    t.tftp.answerFrom = 3;
    t.recordProgress();
    t.click("btnBootload");

    QCOMPARE(t.tftp.requests.size(), 3);
    QCOMPARE(t.tftp.received, t.bootImage);
    // A plain acknowledgement of the request: blocks of 512 bytes
    const QStringList expected = {
        "Fortschritt (Versuch 1)", "Fortschritt (Fehler)",    "Fortschritt (Versuch 2)",
        "Fortschritt (Fehler)",    "Fortschritt (Versuch 3)", "Fortschritt (512)",
        "Fortschritt (1024)",      "Fortschritt (1300)",
    };
    QCOMPARE(t.progressTexts, expected);
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (1300)"));
    QCOMPARE(t.get<QProgressBar>("pbLoadProgress")->value(), 0);
    QCOMPARE(t.get<QProgressBar>("pbLoadProgress")->maximum(), 1300);
    QCOMPARE(t.text("lblStep"), stepBoot1);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 1);
    // Only the two instruction boxes
    QCOMPARE(t.dialogs.boxes.size(), 2);
}

void TestFirmwareUpdate::bootloadCancelled_data()
{
    // The buttons the boxes are answered with, one after the other
    QTest::addColumn<QList<int>>("answers");
    QTest::newRow("Abbrechen in the first box") << QList<int> {Dialogs::Cancel};
    QTest::newRow("Abbrechen in the second box") << QList<int> {Dialogs::Ok, Dialogs::Cancel};
    QTest::newRow("first box closed") << QList<int> {Dialogs::NoButton};
}

// Abbrechen in an instruction box ends the update before anything is sent, and the progress
// display says so; nothing else changes.
void TestFirmwareUpdate::bootloadCancelled()
{
    QFETCH(QList<int>, answers);
    Tool t;
    // A device that would take the image at once
    t.tftp.answerFrom = 1;
    const EnabledStates before = t.usable();
    for (int answer : answers)
        t.dialogs.answers << Dialogs::MsgButton(answer);
    t.click("btnBootload");

    QCOMPARE(t.dialogs.boxes.size(), answers.size());
    QCOMPARE(t.dialogs.boxes.last().text, answers.size() == 1 ? bootText1 : bootText2);
    QVERIFY(t.tftp.requests.isEmpty());
    QVERIFY(t.tftp.received.isEmpty());
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (abgebrochen, nichts übertragen)"));
    QCOMPARE(t.text("lblStep"), stepBoot0);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 0);
    QCOMPARE(t.get<QProgressBar>("pbLoadProgress")->value(), 0);
    QCOMPARE(t.usable(), before);

    // The next update goes through
    t.dialogs.clear();
    t.click("btnBootload");
    QCOMPARE(t.tftp.received, t.bootImage);
    QCOMPARE(t.text("lblStep"), stepBoot1);
}

void TestFirmwareUpdate::mpfsImageGone()
{
    Tool t;
    QVERIFY(QFile::remove(t.dir.filePath("web/mpfs.bin")));
    t.click("btnMPFS");
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].kind, Dialogs::MsgKind::Error);
    QCOMPARE(t.text("lblStep"), stepMpfs);
    QVERIFY(t.dialogs.shownWindows.isEmpty());
    QVERIFY(t.web.requests.isEmpty());
    QVERIFY(t.get("btnMPFS")->isEnabled());
}

void TestFirmwareUpdate::mpfsReachable()
{
    Tool t;
    t.web.replies << httpReply(200, "OK", "Upload erfolgreich");
    // The progress is shown as the client reports it (the upload's own wait keeps the window
    // alive; no events are let in from inside the client's signal), one update at a time.
    QList<int> progress;
    connect(t.get<QProgressBar>("pbLoadProgress"), &QProgressBar::valueChanged, this,
            [&](int value) {
                progress << value;
                QCOMPARE(t.usable(), enabledOnly(startButtons, {}));
            });
    t.click("btnMPFS");

    QCOMPARE(t.web.requests.size(), 1);
    QVERIFY(t.web.requests[0].head.startsWith("POST /web%5Cmpfs.bin HTTP/1.1\r\n")
            || t.web.requests[0].head.startsWith("POST /web\\mpfs.bin HTTP/1.1\r\n"));
    QVERIFY(t.web.requests[0].body.contains(t.mpfsImage));
    QVERIFY(t.web.requests[0].body.contains("filename=\"mpfs.bin\""));
    QVERIFY(t.dialogs.shownWindows.isEmpty());
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].text, QStringLiteral("Upload erfolgreich"));
    QCOMPARE(t.dialogs.boxes[0].kind, Dialogs::MsgKind::Plain);
    QCOMPARE(t.dialogs.boxes[0].buttons, Dialogs::MsgButtons(Dialogs::Ok));
    QCOMPARE(t.text("lblStep"), stepMpfs);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 0);
    QVERIFY(!progress.isEmpty());
    QVERIFY(t.text("lblProgress").startsWith("Fortschritt ("));
    QVERIFY(t.get("btnMPFS")->isEnabled());
    QVERIFY(t.get("btnReload")->isEnabled());
}

void TestFirmwareUpdate::mpfsUnreachableCancelled_data()
{
    QTest::addColumn<bool>("titleBar");
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("title bar") << true;
}

void TestFirmwareUpdate::mpfsUnreachableCancelled()
{
    QFETCH(bool, titleBar);
    // Nothing listens at 127.0.0.2: the first request fails
    Tool t(QStringLiteral("POR"), QStringLiteral("127.0.0.2"));
    t.ipDialog.eIP()->setText(QStringLiteral("left over"));
    QString shownAddress;
    // An empty range is Qt's busy animation: none while nothing is transferred
    const auto busy = [&t] {
        const auto *bar = t.get<QProgressBar>("pbLoadProgress");
        return bar->maximum() <= bar->minimum();
    };
    bool busyWhileAsked = true;
    t.dialogs.onModal = [&](QDialog *dialog) {
        shownAddress = t.ipDialog.eIP()->text();
        busyWhileAsked = busy();
        if (titleBar)
            dialog->close();
        else
            QTest::mouseClick(widget<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
    };
    t.click("btnMPFS");
    QCOMPARE(t.dialogs.shownWindows.size(), 1);
    QCOMPARE(t.dialogs.shownWindows[0], &t.ipDialog);
    QCOMPARE(shownAddress, QStringLiteral("127.0.0.2"));
    QVERIFY(t.dialogs.boxes.isEmpty());
    QVERIFY(t.web.requests.isEmpty());
    QCOMPARE(t.text("lblStep"), stepMpfs);
    QVERIFY(t.get("btnMPFS")->isEnabled());
    QVERIFY(!busyWhileAsked);
    QVERIFY(!busy());
}

void TestFirmwareUpdate::mpfsRetryAtTypedAddress()
{
    Tool t(QStringLiteral("POR"), QStringLiteral("127.0.0.2"));
    t.web.replies << httpReply(200, "OK", "zweiter Versuch");
    t.dialogs.onModal = [&](QDialog *dialog) {
        QLineEdit *edit = widget<QLineEdit>(dialog, "eIP");
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("127.0.0.1"));
        QTest::mouseClick(widget<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    };
    t.click("btnMPFS");
    QCOMPARE(t.dialogs.shownWindows.size(), 1);
    QCOMPARE(t.web.requests.size(), 1);
    QVERIFY(t.web.requests[0].head.contains("\r\nAuthorization: Basic YWRtaW46Z2VoZWlt"));
    QVERIFY(t.web.requests[0].body.contains(t.mpfsImage));
    QCOMPARE(t.dialogs.boxTexts(), QStringList {"zweiter Versuch"});
    // The typed address served this one request only
    QCOMPARE(t.window->xifApplication.sIP, QStringLiteral("127.0.0.2"));
}

void TestFirmwareUpdate::mpfsRetryFails()
{
    Tool t(QStringLiteral("POR"), QStringLiteral("127.0.0.2"));
    t.dialogs.onModal = [&](QDialog *dialog) {
        widget<QLineEdit>(dialog, "eIP")->setText(QStringLiteral("127.0.0.3"));
        QTest::mouseClick(widget<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    };
    t.click("btnMPFS");
    QCOMPARE(t.dialogs.boxes.size(), 1);
    const auto &box = t.dialogs.boxes[0];
    QCOMPARE(box.kind, Dialogs::MsgKind::Error);
    QCOMPARE(box.buttons, Dialogs::Ok | Dialogs::Cancel);
    const QString head
        = QStringLiteral("Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht werden!\r\n");
    QVERIFY2(box.text.startsWith(head), qPrintable(box.text));
    QVERIFY(box.text.size() > head.size());
    QVERIFY(t.web.requests.isEmpty());
    QVERIFY(t.get("btnMPFS")->isEnabled());
    const auto *bar = t.get<QProgressBar>("pbLoadProgress");
    QVERIFY(bar->maximum() > bar->minimum());
}

// A reason the uploader words itself is the window's German inside the window's box.
void TestFirmwareUpdate::mpfsRetryFailsInGerman()
{
    Tool t;
    t.web.replies << httpReply(301, "Moved", "") << httpReply(302, "Found", "");
    t.dialogs.onModal = [&](QDialog *dialog) {
        QTest::mouseClick(widget<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    };
    t.click("btnMPFS");
    QCOMPARE(t.web.requests.size(), 2);
    QCOMPARE(t.dialogs.boxTexts(),
             QStringList {QStringLiteral("Zielgerät konnte auch mit dieser IP-Adresse nicht "
                                         "erreicht werden!\r\nHTTP/1.1 302 Found (Weiterleitung "
                                         "nicht gefolgt)")});
}

void TestFirmwareUpdate::mpfsRefusedCredentialsLeadToDialog()
{
    Tool t;
    t.web.replies << httpReply(401, "Unauthorized", "nein") << httpReply(200, "OK", "ja");
    t.dialogs.onModal = [&](QDialog *dialog) {
        QCOMPARE(t.web.requests.size(), 1);
        QTest::mouseClick(widget<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    };
    t.click("btnMPFS");
    QCOMPARE(t.dialogs.shownWindows.size(), 1);
    QCOMPARE(t.web.requests.size(), 2);
    QCOMPARE(t.web.requests[1].body.size(), t.web.requests[0].body.size());
    QCOMPARE(t.dialogs.boxTexts(), QStringList {"ja"});
}

void TestFirmwareUpdate::bootloadFaults_data()
{
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("unit");
    QTest::addColumn<Fault>("fault");
    // 1300 bytes in blocks of 512: data blocks 1 to 3 are units 1 to 3 both ways (unit 0 is the
    // request and its acknowledgement).
    for (Direction direction : {Direction::ToServer, Direction::ToClient}) {
        for (int unit : {1, 3}) {
            for (Fault fault :
                 {Fault::Close, Fault::Stall, Fault::Truncate, Fault::Duplicate, Fault::Corrupt}) {
                // A data block cut short is the protocol's own end of file, which no client can
                // tell apart.
                if (direction == Direction::ToServer && fault == Fault::Truncate)
                    continue;
                QTest::addRow("%s %s block %s", direction == Direction::ToServer ? "data" : "ack",
                              unit == 1 ? "first" : "last", FaultProxy::faultName(fault))
                    << direction << unit << fault;
            }
        }
    }
}

// The bootloader update with its first or last block, or that block's acknowledgement,
// spoiled: the procedure ends as it defines, by a later attempt that goes through, the images
// stay as they were, and the window is ready for the next run.
void TestFirmwareUpdate::bootloadFaults()
{
    QFETCH(Direction, direction);
    QFETCH(int, unit);
    QFETCH(Fault, fault);
    Tool t(QStringLiteral("POR"), QStringLiteral("127.0.0.1"), true);
    t.tftp.answerFrom = 1;
    t.tftpProxy.setFault(direction, unit, fault);
    // UDP has its own checksum: a packet spoiled in transit is a spoiled header here (the block
    // number), not silently different content.
    t.tftpProxy.setCorruptOffset(3);
    t.window->IdTrivialFTP1().setAnswerTimeout(150);
    const QMap<QString, QByteArray> files = folderSnapshot(t.dir.path());
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));
    t.recordProgress();

    QElapsedTimer clock;
    clock.start();
    t.click("btnBootload");
    QVERIFY2(clock.elapsed() < hangMs, "the update hung");
    QVERIFY(t.tftpProxy.faultHit());

    // The two instruction boxes only; the last attempt took the whole image.
    QCOMPARE(t.dialogs.boxes.size(), 2);
    QCOMPARE(t.text("lblStep"), stepBoot1);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 1);
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (1300)"));
    QCOMPARE(t.tftp.received, t.bootImage);
    // A doubled block or acknowledgement is taken in stride; any other fault costs the attempt,
    // which shows the blocks sent up to the spoiled one.
    const QStringList whole = {"Fortschritt (512)", "Fortschritt (1024)", "Fortschritt (1300)"};
    QStringList expected = {"Fortschritt (Versuch 1)"};
    if (fault != Fault::Duplicate) {
        expected << whole.mid(0, unit) << "Fortschritt (Fehler)"
                 << "Fortschritt (Versuch 2)";
    }
    expected << whole;
    QCOMPARE(t.progressTexts, expected);
    QCOMPARE(t.tftp.requests.size(), fault == Fault::Duplicate ? 1 : 2);
    QCOMPARE(folderSnapshot(t.dir.path()), files);
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));

    // Again, on the path the spent fault left clean
    t.dialogs.clear();
    t.progressTexts.clear();
    const qsizetype requestsBefore = t.tftp.requests.size();
    t.click("btnBootload");
    QCOMPARE(t.tftp.requests.size(), requestsBefore + 1);
    QCOMPARE(t.tftp.received, t.bootImage);
    QCOMPARE(t.text("lblProgress"), QStringLiteral("Fortschritt (1300)"));
    QCOMPARE(folderSnapshot(t.dir.path()), files);
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));
}

void TestFirmwareUpdate::mpfsFaults_data()
{
    QTest::addColumn<Fault>("fault");
    for (Fault fault :
         {Fault::Close, Fault::Stall, Fault::Truncate, Fault::Duplicate, Fault::Corrupt})
        QTest::addRow("request mid-body %s", FaultProxy::faultName(fault)) << fault;
}

// The web file-system update with the request spoiled in the middle of its body: the upload
// fails (the device refuses a doubled or spoiled body), the window asks for the address as it
// does after any failure, the retry there goes through, the image stays as it was, and the
// window is ready for the next run.
void TestFirmwareUpdate::mpfsFaults()
{
    QFETCH(Fault, fault);
    Tool t(QStringLiteral("POR"), QStringLiteral("127.0.0.1"), true);
    t.web.answer = [&t](const FakeWebServer::Request &request) {
        return wholeForm(request, t.mpfsImage) ? httpReply(200, "OK", "Upload erfolgreich")
                                               : httpReply(400, "Bad Request", "fehlerhaft");
    };
    // The request's head is unit 0, its body (about 5200 bytes) units 1 to 6.
    for (Direction d : {Direction::ToServer, Direction::ToClient})
        t.webProxy.setFramer(d, FaultProxy::httpFramer(t.webProxy, d, 1024));
    t.webProxy.setFault(Direction::ToServer, 3, fault);
    // A resend of Qt's own after a broken connection meets the fault's outcome too.
    t.webProxy.setRefuseAfterFault(true);
    const QMap<QString, QByteArray> files = folderSnapshot(t.dir.path());

    int requestsAtDialog = -1;
    t.dialogs.onModal = [&](QDialog *dialog) {
        requestsAtDialog = int(t.web.requests.size());
        t.webProxy.setRefuseAfterFault(false);
        QTest::mouseClick(widget<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    };
    // The upload waits as long as its connection lasts: the test ends a stall, or a hang.
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!ended
            && ((fault == Fault::Stall && t.webProxy.faultHit()) || clock.elapsed() > hangMs)) {
            ended = true;
            t.webProxy.closeConnections();
        }
    });
    watch.start(10);
    t.click("btnMPFS");
    watch.stop();
    QVERIFY2(clock.elapsed() < hangMs, "the update hung");
    QVERIFY(t.webProxy.faultHit());
    QCOMPARE(ended, fault == Fault::Stall);

    // The first upload failed: no request the device took before the address was asked for.
    QCOMPARE(t.dialogs.shownWindows.size(), 1);
    // A body broken off never reaches the device as a request; a doubled or spoiled one does,
    // and is refused.
    QCOMPARE(requestsAtDialog, fault == Fault::Duplicate || fault == Fault::Corrupt ? 1 : 0);
    for (int i = 0; i < requestsAtDialog; ++i)
        QVERIFY(!wholeForm(t.web.requests.at(i), t.mpfsImage));
    QCOMPARE(t.web.requests.size(), requestsAtDialog + 1);
    QVERIFY(wholeForm(t.web.requests.last(), t.mpfsImage));
    QCOMPARE(t.dialogs.boxTexts(), QStringList {"Upload erfolgreich"});
    QCOMPARE(t.dialogs.boxes.first().kind, Dialogs::MsgKind::Plain);
    QCOMPARE(t.text("lblStep"), stepMpfs);
    QCOMPARE(t.get<QProgressBar>("pbStep")->value(), 0);
    QCOMPARE(folderSnapshot(t.dir.path()), files);
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));

    // Again: straight through, no address asked for
    t.dialogs.clear();
    t.click("btnMPFS");
    QVERIFY(t.dialogs.shownWindows.isEmpty());
    QCOMPARE(t.dialogs.boxTexts(), QStringList {"Upload erfolgreich"});
    QVERIFY(wholeForm(t.web.requests.last(), t.mpfsImage));
    QCOMPARE(folderSnapshot(t.dir.path()), files);
    QCOMPARE(t.usable(), enabledOnly(startButtons, startButtons));
}

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
