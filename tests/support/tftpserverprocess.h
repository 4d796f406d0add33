// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Debian's tftpd-hpa in the foreground on loopback, writing into a temporary folder: the
// bootloader's TFTP server of the firmware tests.
class TftpServerProcess
{
public:
    QTemporaryDir dir;
    // The UDP port it listens on
    quint16 port = 0;

    // Starts the server on the given port, or on a free one (0), with further options of
    // in.tftpd; returns why it could not, else an empty text.
    QString start(quint16 onPort = 0, const QStringList &extraArguments = {})
    {
        const QString program = QStringLiteral("/usr/sbin/in.tftpd");
        if (!QFile::exists(program))
            return QStringLiteral("tftpd-hpa is not installed (scripts/deps.sh test)");
#ifdef Q_OS_UNIX
        if (geteuid() != 0)
            return QStringLiteral("tftpd-hpa needs root to change into its folder");
#endif
        const QHostAddress loopback(QHostAddress::LocalHost);
        port = onPort;
        if (port == 0) {
            QUdpSocket probe; // a port that is free right now
            if (!probe.bind(loopback, 0))
                return QStringLiteral("no free UDP port");
            port = probe.localPort();
        }
        // tftpd-hpa resolves its address with AI_ADDRCONFIG, which finds no IPv4 address in a
        // namespace that holds nothing but loopback. There, and only there, "any address" is
        // the same as loopback.
        bool onlyLoopback = true;
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
            if (!(i.flags() & QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
                onlyLoopback = false;
        const QString address = onlyLoopback ? QStringLiteral(":%1").arg(port)
                                             : QStringLiteral("127.0.0.1:%1").arg(port);
        m_process.setProgram(program);
        m_process.setArguments(QStringList {QStringLiteral("--ipv4"),
                                            QStringLiteral("--foreground"),
                                            QStringLiteral("--address"), address,
                                            QStringLiteral("--create"), QStringLiteral("--user"),
                                            QStringLiteral("root"), QStringLiteral("--secure")}
                               + extraArguments + QStringList {dir.path()});
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start();
        if (!m_process.waitForStarted())
            return QStringLiteral("tftpd-hpa does not start: ") + m_process.errorString();
        // Ready once it answers a read request of a file that is not there
        QUdpSocket socket;
        socket.bind(loopback, 0);
        for (int i = 0; i < 50 && m_process.state() == QProcess::Running; ++i) {
            socket.writeDatagram(QByteArray("\0\1probe-missing\0octet\0", 22), loopback, port);
            if (socket.waitForReadyRead(100))
                return {};
        }
        return QStringLiteral("tftpd-hpa does not answer");
    }

    ~TftpServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};
