// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program waits: a condition, a deadline, signals that wake or stop the wait,
// the slice blocked on a peer first, user input during the wait, and waits inside waits.

#include "core/common/boundedwait.h"
#include "core/common/waitstrategy.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest>

Q_DECLARE_METATYPE(BoundedWait::End)

namespace {

// Something a peer or a port would say: a signal, and whether the news is the awaited one
class Peer : public QObject
{
    Q_OBJECT
public:
    bool answered = false;
    void answer()
    {
        answered = true;
        emit news();
    }
signals:
    void news();
    void gone();
};

// A widget that counts the mouse moves the window system hands it
class MoveCounter : public QWidget
{
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

constexpr int LongMs = 10000;

} // namespace

class TestBoundedWait : public QObject
{
    Q_OBJECT
private slots:
    void ends_data();
    void ends();
    void blockingSliceFirst();
    void loopFirstForPeerInThisThread();
    void userInputDuringWait();
    void nested();
    void interruptedFromOutside();
};

void TestBoundedWait::ends_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<BoundedWait::End>("end");

    QTest::newRow("holds at once") << "holds" << LongMs << BoundedWait::End::Done;
    QTest::newRow("signal brings the answer") << "answer" << LongMs << BoundedWait::End::Done;
    QTest::newRow("signal without the answer, deadline")
        << "news" << 50 << BoundedWait::End::TimedOut;
    QTest::newRow("nothing, deadline") << "nothing" << 50 << BoundedWait::End::TimedOut;
    QTest::newRow("deadline already passed") << "nothing" << 0 << BoundedWait::End::TimedOut;
    QTest::newRow("stop signal") << "gone" << LongMs << BoundedWait::End::Stopped;
    QTest::newRow("stopped before it runs") << "stopped" << LongMs << BoundedWait::End::Stopped;
}

void TestBoundedWait::ends()
{
    QFETCH(QString, what);
    QFETCH(int, deadlineMs);
    QFETCH(BoundedWait::End, end);

    Peer peer;
    peer.answered = what == QLatin1String("holds");
    const QDeadlineTimer deadline(deadlineMs);
    BoundedWait wait(deadline);
    wait.wakeOn(&peer, &Peer::news);
    wait.stopOn(&peer, &Peer::gone);
    if (what == QLatin1String("stopped"))
        wait.stop();
    QTimer::singleShot(0, &peer, [&] {
        if (what == QLatin1String("answer"))
            peer.answer();
        else if (what == QLatin1String("news"))
            emit peer.news();
        else if (what == QLatin1String("gone"))
            emit peer.gone();
    });
    QCOMPARE(wait.run([&] { return peer.answered; }), end);
    if (end == BoundedWait::End::TimedOut)
        QVERIFY(deadline.hasExpired());
    else
        QVERIFY(!deadline.hasExpired());
}

void TestBoundedWait::blockingSliceFirst()
{
    // A peer that answers while the wait blocks on it: no event loop runs at all, so an event
    // posted meanwhile is still waiting afterwards
    Peer peer;
    WaitStrategy strategy;
    bool loopRan = false;
    QTimer::singleShot(0, &peer, [&] { loopRan = true; });
    BoundedWait wait {QDeadlineTimer(LongMs)};
    int blocked = 0;
    wait.blockFirst(strategy, [&](int ms) {
        [&] { QVERIFY(ms > 0 && ms <= BoundedWait::BlockingSliceMs); }();
        ++blocked;
        peer.answered = blocked == 2;
        return true;
    });
    QCOMPARE(wait.run([&] { return peer.answered; }), BoundedWait::End::Done);
    QCOMPARE(blocked, 2);
    QVERIFY(!loopRan);
    QVERIFY(strategy.blocksFirst());

    // Nothing within the slice: the wait goes on in the event loop
    peer.answered = false;
    BoundedWait later {QDeadlineTimer(LongMs)};
    later.wakeOn(&peer, &Peer::news);
    later.blockFirst(strategy, [](int) { return false; });
    QTimer::singleShot(0, &peer, &Peer::answer);
    QCOMPARE(later.run([&] { return peer.answered; }), BoundedWait::End::Done);
    QVERIFY(loopRan);
}

void TestBoundedWait::loopFirstForPeerInThisThread()
{
    // Two answers in a row that came at once when the loop started (a peer in this thread)
    // decide for the loop; a slow one between them starts the count anew. How soon an answer
    // comes depends on how busy the machine is, so the rule gets its times here.
    WaitStrategy strategy;
    QVERIFY(strategy.blocksFirst());
    strategy.answeredInLoop(0);
    strategy.answeredInLoop(10 * WaitStrategy::InThreadAnswerNs);
    for (int i = 1; i < WaitStrategy::QuickLoopAnswersForLoop; ++i)
        strategy.answeredInLoop(0);
    QVERIFY(strategy.blocksFirst());
    strategy.answeredInLoop(0);
    QVERIFY(!strategy.blocksFirst());

    // Once decided, a wait does not block on the peer at all, and the loop stays first
    // whatever the answer's time
    for (int round = 0; round < 2; ++round) {
        Peer peer;
        BoundedWait wait {QDeadlineTimer(LongMs)};
        wait.wakeOn(&peer, &Peer::news);
        int blocked = 0;
        wait.blockFirst(strategy, [&](int) {
            ++blocked;
            return false;
        });
        QTimer::singleShot(0, &peer, &Peer::answer);
        QCOMPARE(wait.run([&] { return peer.answered; }), BoundedWait::End::Done);
        QCOMPARE(blocked, 0);
        QVERIFY(!strategy.blocksFirst());
    }
}

void TestBoundedWait::userInputDuringWait()
{
    // The windows stay alive during a wait: input from the window system (here the mouse
    // moving over a window) is handled while the wait runs, not held back until after it.
    MoveCounter widget;
    widget.setMouseTracking(true);
    widget.setGeometry(100, 100, 200, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCursor::setPos(10, 10);
    QCoreApplication::processEvents();
    QCursor::setPos(150, 150);
    QCoreApplication::processEvents();
    if (widget.moves == 0)
        QSKIP("this platform plugin reports no mouse moves when the cursor is placed");
    widget.moves = 0;

    BoundedWait wait {QDeadlineTimer(LongMs)};
    QTimer::singleShot(0, &widget, [] { QCursor::setPos(200, 200); });
    QTimer ticks;
    ticks.start(1);
    wait.wakeOn(&ticks, &QTimer::timeout);
    QCOMPARE(wait.run([&] { return widget.moves > 0; }), BoundedWait::End::Done);
}

void TestBoundedWait::nested()
{
    // A wait started from within another one's loop runs to its own end first; news for the
    // outer wait that comes meanwhile ends it once the inner one is done.
    Peer outerPeer;
    Peer innerPeer;
    QStringList ends;
    QTimer::singleShot(0, &innerPeer, [&] {
        BoundedWait inner {QDeadlineTimer(LongMs)};
        inner.wakeOn(&innerPeer, &Peer::news);
        QTimer::singleShot(0, &outerPeer, &Peer::answer);
        QTimer::singleShot(0, &innerPeer, &Peer::answer);
        const BoundedWait::End end = inner.run([&] { return innerPeer.answered; });
        ends << (end == BoundedWait::End::Done ? QStringLiteral("inner done")
                                               : QStringLiteral("inner failed"));
    });
    BoundedWait outer {QDeadlineTimer(LongMs)};
    outer.wakeOn(&outerPeer, &Peer::news);
    const BoundedWait::End end = outer.run([&] { return outerPeer.answered; });
    ends << (end == BoundedWait::End::Done ? QStringLiteral("outer done")
                                           : QStringLiteral("outer failed"));
    QCOMPARE(ends, QStringList({QStringLiteral("inner done"), QStringLiteral("outer done")}));
}

void TestBoundedWait::interruptedFromOutside()
{
    // The program is ending: from now on every event loop of the thread ends at once
    BoundedWait wait {QDeadlineTimer(LongMs)};
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(); });
    QCOMPARE(wait.run([] { return false; }), BoundedWait::End::Interrupted);
    BoundedWait next {QDeadlineTimer(LongMs)};
    QCOMPARE(next.run([] { return false; }), BoundedWait::End::Interrupted);
}

QTEST_MAIN(TestBoundedWait)
#include "tst_boundedwait.moc"
