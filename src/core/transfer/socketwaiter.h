#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

class QAbstractSocket;

// Waits on a connected socket for what the controller owes: a number of bytes, a line, or the
// connection itself. Each wait runs a local event loop, so the windows stay alive, and ends
// as soon as the data is there, the socket fails or the time limit has passed. A wait that
// does not succeed throws PlimError with the reason.
class SocketWaiter
{
public:
    // Longest time a single wait may take before the controller counts as lost.
    static constexpr int DefaultTimeLimitMs = 10000;
    // Longest line a controller may send (greeting, replies), CR LF not counted. Anything longer
    // is not a controller talking.
    static constexpr int MaxLineLength = 4096;
    // The socket never holds more than this much unread input; a peer that sends faster than
    // we read waits in its own send buffer.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    explicit SocketWaiter(QAbstractSocket &socket, int timeLimitMs = DefaultTimeLimitMs);

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int timeLimit() const { return m_timeLimitMs; }
    // A limit for a whole exchange on top of the one for each wait: once it has passed, every
    // wait fails at once. The default, Forever, sets no such limit.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

    // After connectToHost: waits until the connection exists. On failure the attempt is aborted.
    void waitForConnected();
    // Exactly n bytes.
    QByteArray readExactly(int n);
    // The bytes up to the first CR LF, which is consumed but not returned. A lone CR or LF is
    // part of the line. A line longer than MaxLineLength fails as soon as that is certain.
    QByteArray readLine();
    // Drops whatever has been received but not read yet.
    void discardInput();
    // Queues the bytes and hands them to the network at once.
    void send(const QByteArray &bytes);

    // Texts of the failures this class reports itself.
    static QString timeoutText();
    static QString connectTimeoutText();
    static QString notConnectedText();
    static QString lineTooLongText();
    static QString deadlineText();

private:
    void waitUntil(const std::function<bool()> &done);
    QString failureText() const;

    QAbstractSocket &m_socket;
    int m_timeLimitMs;
    QDeadlineTimer m_deadline {QDeadlineTimer::Forever};
};
