// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/socketwaiter.h"

#include "core/common/plimerror.h"
#include "core/common/socketpoll.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

const QByteArray lineEnd("\r\n", 2);

} // namespace

SocketWaiter::SocketWaiter(QAbstractSocket &socket, int timeLimitMs)
    : m_socket(socket)
    , m_timeLimitMs(timeLimitMs)
{
    m_socket.setReadBufferSize(ReadBufferSize);
}

PlimError SocketWaiter::timeoutError()
{
    return PlimError(QStringLiteral("Zeitüberschreitung beim Lesen."),
                     QStringLiteral("Read timed out."));
}

PlimError SocketWaiter::connectTimeoutError()
{
    return PlimError(QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau."),
                     QStringLiteral("Connect timed out."));
}

PlimError SocketWaiter::notConnectedError()
{
    return PlimError(QStringLiteral("Nicht verbunden."), QStringLiteral("Not connected."));
}

PlimError SocketWaiter::lineTooLongError()
{
    return PlimError(QStringLiteral("Zeile zu lang."), QStringLiteral("Line too long."));
}

PlimError SocketWaiter::deadlineError()
{
    return PlimError(QStringLiteral("Die Übertragung hat zu lange gedauert."),
                     QStringLiteral("The transfer took too long."));
}

PlimError SocketWaiter::interruptedError()
{
    return PlimError(QStringLiteral("Das Warten auf die Steuerung wurde unterbrochen."),
                     QStringLiteral("The wait for the controller was interrupted."));
}

PlimError SocketWaiter::failure() const
{
    // A time-out is what the socket reports when a blocking slice of a wait has passed.
    if (m_socket.error() != QAbstractSocket::UnknownSocketError
        && m_socket.error() != QAbstractSocket::SocketTimeoutError)
        return PlimError(m_socket.errorString());
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return notConnectedError();
    // The loop was told to quit from outside (the program is ending).
    return interruptedError();
}

bool SocketWaiter::waitOnSocket(const std::function<bool()> &done, const QDeadlineTimer &deadline)
{
    const QDeadlineTimer slice(qMin<qint64>(BlockingSliceMs, deadline.remainingTime()));
    while (m_socket.state() == QAbstractSocket::ConnectedState && !slice.hasExpired()) {
        // Takes what arrives into the socket's buffer, or notices that the peer has gone. A
        // slice that passes leaves a time-out error on the socket, which is not a failure here.
        if (!m_socket.waitForReadyRead(int(slice.remainingTime())))
            return false;
        if (done())
            return true;
    }
    return false;
}

void SocketWaiter::waitUntil(const std::function<bool()> &done)
{
    try {
        waitFor(done);
    } catch (...) {
        m_waitFailed = true;
        throw;
    }
}

void SocketWaiter::waitFor(const std::function<bool()> &done)
{
    if (done())
        return;
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        throw failure();
    if (m_deadline.hasExpired())
        throw deadlineError();
    const bool deadlineFirst
        = m_deadline.remainingTime() < qint64(m_timeLimitMs) && !m_deadline.isForever();

    // This wait ends at its own time limit or at the exchange's deadline, whichever comes first.
    const QDeadlineTimer deadline = deadlineFirst ? m_deadline : QDeadlineTimer(m_timeLimitMs);
    if (m_strategy.blocksFirst()) {
        if (waitOnSocket(done, deadline)) {
            m_strategy.answeredBlocking();
            return;
        }
        if (done())
            return;
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            throw failure();
    }
    QElapsedTimer loopTime;
    loopTime.start();

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QString error;
    // The loop is the context of every connection, so they end with it.
    QObject::connect(&m_socket, &QIODevice::readyRead, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &loop, [&] {
        error = m_socket.errorString();
        loop.quit();
    });
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(std::chrono::milliseconds(deadline.remainingTime()));
    loop.exec();

    // Data that came with the closing of the connection still counts.
    if (done()) {
        // Answers that come at once, but only once the loop runs, come from a peer that needs
        // this thread's event loop: blocking on the socket would only keep it from answering.
        m_strategy.answeredInLoop(loopTime.nsecsElapsed());
        return;
    }
    if (!error.isEmpty())
        throw PlimError(error);
    if (timedOut)
        throw deadlineFirst ? deadlineError() : timeoutError();
    throw failure();
}

void SocketWaiter::waitForConnected()
{
    const auto connected = [this] { return m_socket.state() == QAbstractSocket::ConnectedState; };
    if (connected())
        return;
    if (m_socket.state() == QAbstractSocket::UnconnectedState) {
        const PlimError unconnected = failure();
        m_socket.abort();
        throw unconnected;
    }

    QString error;
    bool timedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&m_socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &loop, [&] {
        error = m_socket.errorString();
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(m_timeLimitMs);
    loop.exec();
    if (connected() && error.isEmpty())
        return;
    const PlimError failed = !error.isEmpty() ? PlimError(error)
        : timedOut                            ? connectTimeoutError()
                                              : failure();
    m_socket.abort();
    throw failed;
}

QByteArray SocketWaiter::readExactly(int n)
{
    waitUntil([this, n] { return m_socket.bytesAvailable() >= n; });
    return m_socket.read(n);
}

QByteArray SocketWaiter::readLine()
{
    // Each arrival is searched only where it is new (one byte back, for a CR LF split between
    // two arrivals), in a buffer of fixed size: a long line costs no more than its length.
    constexpr int window = MaxLineLength + 2;
    char head[window];
    qint64 searched = 0;
    int end = -1;
    bool tooLong = false;
    waitUntil([&] {
        const qint64 seen = m_socket.peek(head, window);
        if (seen <= 0)
            return false;
        const qint64 from = qMax<qint64>(0, searched - 1);
        for (qint64 i = from; i + 1 < seen; ++i) {
            if (head[i] == '\r' && head[i + 1] == '\n') {
                end = int(i);
                return true;
            }
        }
        searched = seen;
        tooLong = seen >= window;
        return tooLong;
    });
    if (tooLong) {
        m_waitFailed = true;
        m_socket.abort();
        throw lineTooLongError();
    }
    QByteArray line = m_socket.read(end + lineEnd.size());
    line.chop(lineEnd.size());
    return line;
}

void SocketWaiter::discardInput()
{
    m_socket.skip(m_socket.bytesAvailable());
}

void SocketWaiter::send(const QByteArray &bytes)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        throw failure();
    qint64 sent = 0;
    if (m_socket.bytesToWrite() == 0) {
        // Straight to the network: nothing queued earlier can be overtaken.
        sent = qMax<qint64>(0,
                            sendNow(m_socket.socketDescriptor(), bytes.constData(), bytes.size()));
        if (sent == bytes.size())
            return;
    }
    const qint64 rest = bytes.size() - sent;
    if (m_socket.write(bytes.constData() + sent, rest) != rest)
        throw PlimError(m_socket.errorString());
    m_socket.flush();
}
