// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer window against a fake controller behind a proxy that closes, stalls, truncates,
// duplicates or corrupts the traffic at the first, middle and last segment of each image block.
// Whatever happens, the window must come back (no crash, no wait past the time limit), the work
// image may change only through a transfer that went through and then only to the controller's
// image, no file on disk may change, and the window must be as usable as before.
#include "core/protocol/imageprotocol.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/faultproxy.h"
#include "support/testhelpers.h"
#include "support/transferwindow.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

namespace {

// Short, so that a stalled exchange ends soon; long enough that a sanitizer build on a busy
// machine does not turn a slow answer into a lost one.
constexpr int testTimeLimitMs = 600;
// Far beyond any single wait: only an exchange that hangs takes this long.
constexpr int hangMs = 10000;

const QString toPlimDoneBox
    = QStringLiteral("Die Daten wurden erfolgreich in die plimControl übertragen.");
const QString toSuiteDoneBox
    = QStringLiteral("Die Daten wurden erfolgreich in den Arbeitsspeicher übertragen.");

const EnabledStates notConnected = TransferWindow::notConnected();
const EnabledStates connected = TransferWindow::connected();

// The transfer window connects to the fake controller through a proxy that spoils the traffic.
struct Program : TransferWindow
{
    FaultProxy proxy;

    Program()
        : TransferWindow(testTimeLimitMs)
    {
        // Requests and replies are the proxy's units; a "Dat" frame may hold CR LF.
        proxy.setFramer(Direction::ToServer, [](const QByteArray &pending) -> qsizetype {
            const int size = ImageProtocol::requestSize(ImageProtocol::requestAt(pending));
            if (size > 0)
                return pending.size() >= size ? size : 0;
            return FaultProxy::lineLength(pending);
        });
        proxy.setFramer(Direction::ToClient, [](const QByteArray &pending) -> qsizetype {
            if (pending.startsWith("Dat"))
                return pending.size() >= ImageProtocol::FrameSize ? ImageProtocol::FrameSize : 0;
            return FaultProxy::lineLength(pending);
        });
        if (controller.port() != 0 && proxy.listenTcp(controller.port()))
            setControllerPort(proxy.port());
    }
};

} // namespace

class TestTransferFaults : public QObject
{
    Q_OBJECT
private slots:
    void fault_data();
    void fault();
};

void TestTransferFaults::fault_data()
{
    QTest::addColumn<bool>("toSuite");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("segment");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("completes");

    // First, middle and last segment of each 4096-byte block. Under Wine every socket call
    // goes through the Wine server and a row takes seconds (a stalled one its whole read time
    // limit): there each kind of fault is tried at one position, the positions taking turns
    // (first, middle, last segment), and the build machine's own run covers every position.
#ifdef Q_OS_WIN
    const std::vector<int> positions = {0, 48, 95};
    const bool onePositionEach = true;
#else
    const std::vector<int> positions = {0, 16, 31, 32, 48, 63, 64, 80, 95};
    const bool onePositionEach = false;
#endif
    std::size_t turn = 0;
    const Fault faults[]
        = {Fault::Close, Fault::Stall, Fault::Truncate, Fault::Duplicate, Fault::Corrupt};
    for (bool toSuite : {true, false}) {
        for (Direction direction : {Direction::ToServer, Direction::ToClient}) {
            for (Fault fault : faults) {
                // Both answers to a doubled "Req" may arrive apart, and the second is then taken
                // for the next segment's: the protocol only logs a frame's wrong segment number.
                if (toSuite && direction == Direction::ToServer && fault == Fault::Duplicate)
                    continue;
                // A doubled unit is dropped as left-over input or answered twice alike; a
                // corrupted "Snd" reply only spoils its segment number, which is only logged.
                const bool completes = fault == Fault::Duplicate
                    || (fault == Fault::Corrupt && direction == Direction::ToClient && !toSuite);
                std::vector<int> segments = positions;
                if (onePositionEach)
                    segments = {positions.at(turn++ % positions.size())};
                for (int segment : segments) {
                    QTest::addRow("%s %s %s segment %d", toSuite ? "ToSuite" : "ToPlim",
                                  direction == Direction::ToServer ? "request" : "reply",
                                  FaultProxy::faultName(fault), segment)
                        << toSuite << direction << segment << fault << completes;
                }
            }
        }
    }
}

void TestTransferFaults::fault()
{
    QFETCH(bool, toSuite);
    QFETCH(Direction, direction);
    QFETCH(int, segment);
    QFETCH(Fault, fault);
    QFETCH(bool, completes);

    Program p;
    QVERIFY(p.proxy.port() != 0);
    const TplimSuite1Image work = consistentImage(50);
    p.suite().NewWorkImage(work, "work");
    const QString captionBefore = p.suite().windowTitle();
    const TplimSuite1Image controllerImage = consistentImage(51);
    p.controller.image = controllerImage;

    // Units before the segments: the greeting (to the client) and, for ToPlim, "Rem" and its
    // answer.
    int unit = segment;
    if (direction == Direction::ToClient)
        unit += 1;
    if (!toSuite)
        unit += 1;
    p.proxy.setFault(direction, unit, fault);
    // A corrupted "Req" loses its name, not its segment number: a frame stored under the wrong
    // number is only logged (see above).
    p.proxy.setCorruptOffset(toSuite && direction == Direction::ToServer ? 0 : -1);

    p.connectTyped();
    QCOMPARE(p.enabledState(), connected);
    const QMap<QString, QByteArray> filesBefore = p.files();

    QElapsedTimer clock;
    clock.start();
    p.click(toSuite ? "btnToSuite" : "btnToControl");
    QVERIFY2(clock.elapsed() < hangMs, "the exchange hung");

    QVERIFY(p.proxy.faultHit());
    QCOMPARE(p.dialogs.boxes.size(), 1);
    const FakeDialogs::Box box = p.dialogs.boxes.first();
    const QString doneBox = toSuite ? toSuiteDoneBox : toPlimDoneBox;
    QCOMPARE(box.text == doneBox, completes);
    QCOMPARE(box.kind, completes ? Dialogs::MsgKind::Information : Dialogs::MsgKind::Error);

    if (toSuite && completes) {
        QCOMPARE(p.suite().WorkImage.toByteArray(), controllerImage.toByteArray());
        QVERIFY(p.suite().imageName().startsWith(QStringLiteral("127.0.0.1, ")));
    } else {
        QCOMPARE(p.suite().WorkImage.toByteArray(), work.toByteArray());
        QCOMPARE(p.suite().imageName(), QStringLiteral("work"));
        QCOMPARE(p.suite().windowTitle(), captionBefore);
    }
    if (!toSuite && completes)
        QTRY_COMPARE(p.controller.image.toByteArray(), work.toByteArray());
    QCOMPARE(p.files(), filesBefore);
    // A connection that broke, or a controller that stopped answering (a request whose name was
    // spoiled is not answered), leaves the window disconnected: its late answer must not be
    // taken for the next exchange's. Any other outcome keeps the connection.
    const bool lost = fault == Fault::Close || fault == Fault::Stall || fault == Fault::Truncate
        || (fault == Fault::Corrupt && toSuite && direction == Direction::ToServer);
    QCOMPARE(p.enabledState(), lost ? notConnected : connected);
    QCOMPARE(p.window().isConnected(), !lost);

    // Usable again: disconnected (by the user where the window kept the connection), connect
    // anew through the proxy (its fault is spent), and the same exchange goes through.
    if (!lost)
        p.click("btnDisconnect");
    QCOMPARE(p.enabledState(), notConnected);
    p.controller.image = controllerImage;
    p.dialogs.clear();
    p.connectTyped();
    QCOMPARE(p.enabledState(), connected);
    p.click(toSuite ? "btnToSuite" : "btnToControl");
    QCOMPARE(p.dialogs.boxTexts(), QStringList {doneBox});
    if (toSuite)
        QCOMPARE(p.suite().WorkImage.toByteArray(), controllerImage.toByteArray());
    else
        QTRY_COMPARE(p.controller.image.toByteArray(), work.toByteArray());
    QCOMPARE(p.enabledState(), connected);
    QCOMPARE(p.files(), filesBefore);
}

QTEST_MAIN(TestTransferFaults)
#include "tst_transferfaults.moc"
