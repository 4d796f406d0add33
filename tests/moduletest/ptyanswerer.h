// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QQueue>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// The controller's test firmware at the far end of the test serial port: the master side of a
// pseudo-terminal whose slave the suite opens as its test serial port. Every probe line
// "TEST" it receives is answered with the next scripted reply (nothing when none is left).
class PtyAnswerer
{
public:
    PtyAnswerer()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        if (const char *name = ptsname(m_master))
            m_slave = QString::fromLocal8Bit(name);
        // Held open (never read) so that the master does not report a hang-up while the suite
        // has the port closed.
        m_keepSlave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readProbe(); });
    }
    ~PtyAnswerer()
    {
        delete m_notifier;
        if (m_keepSlave >= 0)
            ::close(m_keepSlave);
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyAnswerer(const PtyAnswerer &) = delete;
    PtyAnswerer &operator=(const PtyAnswerer &) = delete;

    bool isValid() const { return m_master >= 0 && m_keepSlave >= 0 && !m_slave.isEmpty(); }
    const QString &slave() const { return m_slave; }

    QQueue<QByteArray> replies;
    // Everything the suite wrote to the port
    QByteArray received;
    int probes = 0;

private:
    void readProbe()
    {
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN)
                m_notifier->setEnabled(false);
            return;
        }
        m_pending.append(buffer, int(n));
        received.append(buffer, int(n));
        int end;
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 2);
            if (line == "TEST") {
                ++probes;
                if (!replies.isEmpty()) {
                    const QByteArray reply = replies.dequeue();
                    [[maybe_unused]] const ssize_t written
                        = ::write(m_master, reply.constData(), size_t(reply.size()));
                }
            }
        }
    }

    int m_master = -1;
    int m_keepSlave = -1;
    QString m_slave;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};
