// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakedialogs.h"
#include "support/faultproxy.h"
#include "support/fixedlocaladdress.h"
#include "support/testfiles.h"
#include "support/webserverprocess.h"
#include "support/widgets.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

namespace {

// The start buttons and "Neue Firmware öffnen"
const QStringList startButtons {"btnBootload", "btnMPFS", "btnReload"};

const QString replyText = QStringLiteral("Upload erfolgreich: Gerät startet neu\r\n");

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Far beyond an upload of 16 MiB on loopback: only an upload that stalls takes this long.
constexpr int stallMs = 30000;

// The firmware tool with the program's own way of letting events run (FakeDialogs processes
// them for real) and a release whose MPFS image goes to the web server of the firmware tests.
struct Tool
{
    QTemporaryDir dir;
    FakeDialogs dialogs;
    TfMPFSip ipDialog;
    std::unique_ptr<TfMain> window;
    QByteArray image;

    Tool(qsizetype size, quint16 httpPort)
        : image(pattern(size))
    {
        FirmwareEnvironment environment;
        environment.httpPort = httpPort;
        environment.localAddresses = std::make_shared<FixedLocalAddress>("127.0.0.5");
        window = std::make_unique<TfMain>(dialogs, environment);
        window->setMPFSipDialog(&ipDialog);
        QVERIFY(writeBytes(dir.filePath("mpfs.bin"), image));
        QVERIFY(writeBytes(dir.filePath("r.xif"),
                           "[APPLICATION]\r\nIP=127.0.0.1\r\n[MPFS]\r\nEnable=1\r\nUser=admin\r\n"
                           "Pass=geheim\r\nFilename=mpfs.bin\r\n"));
        dialogs.openAnswers.enqueue(dir.filePath("r.xif"));
        window->show();
        window->xifOpenDialog();
        QVERIFY(window->xifLoaded);
        dialogs.clear();
    }
    template<typename T = QWidget>
    T *get(const char *name)
    {
        return widget<T>(window.get(), name);
    }
    EnabledStates usable() { return enabledStates(window.get(), startButtons); }
};

// What the window showed while the upload ran: every value of the progress bar, whether an
// event queued before the click ran before the reply box appeared (the window processed its
// events meanwhile), and a guard that ends an upload that stalls.
struct Watch
{
    QTimer timer;
    QList<int> values;
    bool eventRan = false;
    bool eventRanBeforeBox = false;
    QElapsedTimer clock;
    std::function<void()> onStall;
    bool stalled = false;

    explicit Watch(Tool &t)
    {
        QObject::connect(t.get<QProgressBar>("pbLoadProgress"), &QProgressBar::valueChanged,
                         [this](int value) { values << value; });
        QTimer::singleShot(0, [this] { eventRan = true; });
        t.dialogs.onBox = [this](const FakeDialogs::Box &) { eventRanBeforeBox = eventRan; };
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (!stalled && clock.elapsed() > stallMs) {
                stalled = true;
                if (onStall)
                    onStall();
            }
        });
        timer.start();
    }
};

} // namespace

class TestMpfsWindow : public QObject
{
    Q_OBJECT
private slots:
    void upload_data();
    void upload();
    void brokenDevice_data();
    void brokenDevice();
    void slowDevice();
};

void TestMpfsWindow::upload_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("1000 bytes") << qsizetype(1000);
    QTest::newRow("50000 bytes") << qsizetype(50000);
    QTest::newRow("2 MiB") << qsizetype(2 << 20);
    QTest::newRow("16 MiB") << qsizetype(16 << 20);
}

// The MPFS update as a user starts it in the window: the device takes the whole image, the
// progress moves while the window goes on processing its events, the device's reply is shown
// and the window is ready again.
void TestMpfsWindow::upload()
{
    QFETCH(qsizetype, size);
    const QByteArray image = pattern(size);
    QTemporaryDir expected;
    QVERIFY(writeBytes(expected.filePath("expected"), image));
    WebServerProcess web;
    const QString problem = web.start(QStringLiteral("verify"), {expected.filePath("expected")});
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));

    Tool t(size, web.port());
    QVERIFY(t.get("btnMPFS")->isEnabled());
    Watch watch(t);
    watch.onStall = [&web] { web.kill(); };
    QTest::mouseClick(t.get<QPushButton>("btnMPFS"), Qt::LeftButton);
    QVERIFY2(!watch.stalled, "the upload stalled");

    const QList<WebServerProcess::Request> requests = web.requests();
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0].complete);
    QVERIFY(requests[0].verified);
    QCOMPARE(requests[0].requestLine, QByteArray("POST /mpfs.bin HTTP/1.1"));

    QCOMPARE(t.dialogs.boxTexts(), QStringList {replyText});
    QCOMPARE(t.dialogs.boxes[0].kind, Dialogs::MsgKind::Plain);
    QCOMPARE(t.usable(), enabledOnly(startButtons, {"btnMPFS", "btnReload"}));
    QCOMPARE(t.get<QLabel>("lblStep")->text(), QStringLiteral("Schritt (0/1) - MPFS-Update"));
    QVERIFY(t.get<QLabel>("lblProgress")->text().startsWith("Fortschritt ("));
    QVERIFY(watch.eventRanBeforeBox);
    // The bar rises while the body goes out, up to the whole body
    const auto peak = std::max_element(watch.values.begin(), watch.values.end());
    QVERIFY(peak != watch.values.end());
    QVERIFY(std::is_sorted(watch.values.begin(), peak));
    QVERIFY(*peak >= size);
    // A large body shows a part sent before the whole
    if (size >= (2 << 20))
        QVERIFY(std::distance(watch.values.begin(), peak) >= 1);
}

void TestMpfsWindow::brokenDevice_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("stops reading") << Fault::Stall;
    QTest::newRow("closes mid-body") << Fault::Close;
    QTest::newRow("takes half a piece, then closes") << Fault::Truncate;
}

// A device that stops taking the body, or goes away in the middle of it: the upload ends in the
// failure path (the address is asked for; the dialog's Abbrechen ends it quietly) and the
// window is ready again. A device that stops reading for good is ended by the test after a
// while, as the system would end the connection.
void TestMpfsWindow::brokenDevice()
{
    QFETCH(Fault, fault);
    constexpr qsizetype size = 2 << 20;
    WebServerProcess web;
    const QString problem = web.start(QStringLiteral("ok"));
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    FaultProxy proxy;
    QVERIFY(proxy.listenTcp(web.port()));
    for (Direction d : {Direction::ToServer, Direction::ToClient})
        proxy.setFramer(d, FaultProxy::httpFramer(proxy, d, 64 * 1024));
    proxy.setFault(Direction::ToServer, 5, fault);
    proxy.setRefuseAfterFault(true);

    Tool t(size, proxy.port());
    Watch watch(t);
    QElapsedTimer sinceHit;
    watch.onStall = [&web] { web.kill(); };
    QObject::connect(&watch.timer, &QTimer::timeout, [&] {
        if (!proxy.faultHit())
            return;
        if (!sinceHit.isValid())
            sinceHit.start();
        else if (sinceHit.elapsed() > 500)
            proxy.closeConnections();
    });
    QTest::mouseClick(t.get<QPushButton>("btnMPFS"), Qt::LeftButton);
    QVERIFY2(!watch.stalled, "the upload hung");
    QVERIFY(proxy.faultHit());

    QCOMPARE(t.dialogs.shownWindows.size(), 1);
    QVERIFY(t.dialogs.boxes.isEmpty());
    // The device never got a whole request
    for (const WebServerProcess::Request &request : web.requests())
        QVERIFY(!request.complete);
    QCOMPARE(t.usable(), enabledOnly(startButtons, {"btnMPFS", "btnReload"}));
}

// A device that takes the body slowly: the upload goes on with the window alive and the
// progress moving, and ends with the device's reply.
void TestMpfsWindow::slowDevice()
{
    constexpr qsizetype size = 1 << 20;
    constexpr qint64 piece = 32 * 1024;
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QTimer reader;
    QPointer<QTcpSocket> peer;
    connect(&device, &QTcpServer::newConnection, this, [&] {
        peer = device.nextPendingConnection();
        // What the socket does not take stays with the system, which stops the sender
        peer->setReadBufferSize(piece);
        reader.start(20);
    });
    connect(&reader, &QTimer::timeout, this, [&] {
        if (!peer)
            return;
        received += peer->read(piece);
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = received.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length = head.mid(at + 15).split('\r').first().trimmed().toLongLong();
        if (received.size() - headEnd - 4 < length)
            return;
        reader.stop();
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                    "Connection: close\r\n\r\nangekommen!");
        peer->disconnectFromHost();
    });

    Tool t(size, device.serverPort());
    Watch watch(t);
    watch.onStall = [&] {
        reader.stop();
        if (peer)
            peer->abort();
    };
    QTest::mouseClick(t.get<QPushButton>("btnMPFS"), Qt::LeftButton);
    QVERIFY2(!watch.stalled, "the upload stalled");
    QVERIFY(received.contains(t.image));
    QCOMPARE(t.dialogs.boxTexts(), QStringList {"angekommen!"});
    QVERIFY(watch.eventRanBeforeBox);
    QCOMPARE(t.usable(), enabledOnly(startButtons, {"btnMPFS", "btnReload"}));
    // The bar showed a part of the body on its way, then the whole
    const auto peak = std::max_element(watch.values.begin(), watch.values.end());
    QVERIFY(*peak >= size);
    QVERIFY(std::is_sorted(watch.values.begin(), peak));
    QVERIFY(std::distance(watch.values.begin(), peak) >= 1);
}

QTEST_MAIN(TestMpfsWindow)
#include "tst_mpfswindow.moc"
