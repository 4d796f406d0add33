// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/socketwaiter.h"

#include "core/common/boundedwait.h"
#include "core/common/plimerror.h"
#include "core/common/socketpoll.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>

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
    BoundedWait wait(deadlineFirst ? m_deadline : QDeadlineTimer(m_timeLimitMs));
    QString error;
    wait.wakeOn(&m_socket, &QIODevice::readyRead);
    wait.on(&m_socket, &QAbstractSocket::errorOccurred, [&] {
        error = m_socket.errorString();
        wait.stop();
    });
    wait.stopOn(&m_socket, &QAbstractSocket::disconnected);
    wait.blockFirst(m_strategy, [&](int ms) {
        // Takes what arrives into the socket's buffer, or notices that the peer has gone. A
        // slice that passes leaves a time-out error on the socket, which is not a failure here.
        const bool arrived = m_socket.waitForReadyRead(ms);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            wait.stop();
        return arrived;
    });
    switch (wait.run(done)) {
    case BoundedWait::End::Done:
        return;
    case BoundedWait::End::TimedOut:
        throw deadlineFirst ? deadlineError() : timeoutError();
    case BoundedWait::End::Stopped:
        if (!error.isEmpty())
            throw PlimError(error);
        break;
    case BoundedWait::End::Interrupted:
        break;
    }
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
    BoundedWait wait {QDeadlineTimer(m_timeLimitMs)};
    wait.wakeOn(&m_socket, &QAbstractSocket::connected);
    wait.on(&m_socket, &QAbstractSocket::errorOccurred, [&] {
        error = m_socket.errorString();
        wait.stop();
    });
    const BoundedWait::End end = wait.run(connected);
    if (end == BoundedWait::End::Done && error.isEmpty())
        return;
    const PlimError failed = !error.isEmpty() ? PlimError(error)
        : end == BoundedWait::End::TimedOut   ? connectTimeoutError()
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
