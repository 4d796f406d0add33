// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testhost.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

// An euid of 0 alone is not enough: in a user namespace uid_map shows a partial mapping, while the
// machine's own namespace maps the full range "0 0 4294967295".
bool isMachineRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    if (geteuid() != 0)
        return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    return map.readAll().simplified() == "0 0 4294967295";
#endif
}

// The probe closes on return, so another socket may take the port before the caller binds it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

bool loopbackKeepsSenders()
{
    // Measured once per test process and cached in the static. A failed bind, or no datagram
    // within 5 s, counts as false.
    static const bool kept = [] {
        QUdpSocket receiver;
        QUdpSocket sender;
        const QHostAddress other(QStringLiteral("127.0.0.2"));
        if (!receiver.bind(QHostAddress::LocalHost, 0) || !sender.bind(other, 0))
            return false;
        sender.writeDatagram("x", 1, QHostAddress::LocalHost, receiver.localPort());
        if (!receiver.waitForReadyRead(5000))
            return false;
        return receiver.receiveDatagram().senderAddress() == other;
    }();
    return kept;
}

bool runsUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports wine_get_version, which the ntdll of Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
