// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simidlesockets.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

SimIdleSockets::SimIdleSockets(QObject *parent)
    : QObject(parent)
    , m_set(epoll_create1(EPOLL_CLOEXEC))
{
    // When the set cannot be created, m_set stays negative, no notifier exists and available() is
    // false.
    if (m_set < 0)
        return;
    // The notifier watches the epoll descriptor itself, which becomes readable once any socket in
    // the set has data.
    m_notifier = new QSocketNotifier(m_set, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimIdleSockets::dispatch);
}

SimIdleSockets::~SimIdleSockets()
{
    if (m_set >= 0)
        ::close(m_set);
}

bool SimIdleSockets::watchOnce(qintptr descriptor, std::function<void()> onReadable)
{
    if (m_set < 0 || descriptor < 0)
        return false;
    epoll_event event {};
    // EPOLLONESHOT disarms the socket after one report, so each watchOnce() gives at most one
    // callback until it is armed again.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = int(descriptor);
    // A socket seen before is armed again; a new one is added.
    if (epoll_ctl(m_set, EPOLL_CTL_MOD, int(descriptor), &event) != 0
        && epoll_ctl(m_set, EPOLL_CTL_ADD, int(descriptor), &event) != 0)
        return false;
    // The callback is filed under the descriptor that dispatch() reads back from the event's
    // data.fd.
    m_waiting.emplace(descriptor, std::move(onReadable));
    return true;
}

void SimIdleSockets::dispatch()
{
    epoll_event events[64];
    // A timeout of 0 never blocks, as the notifier has just reported readiness. At most 64 sockets
    // are handled per call, and the set stays readable for the rest.
    const int count = epoll_wait(m_set, events, 64, 0);
    for (int i = 0; i < count; ++i) {
        // take() removes the callback before it runs, so a callback that calls watchOnce() again
        // for its socket files a new one that is kept.
        const auto callback = m_waiting.take(events[i].data.fd);
        if (callback)
            callback();
    }
}

// IPv4 only: the addresses are read with toIPv4Address(), and the IP_PKTINFO message tells the
// kernel which local address to send from.
bool SimIdleSockets::sendFrom(qintptr descriptor, const QByteArray &datagram,
                              const QHostAddress &from, const QHostAddress &to, quint16 port)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(to.toIPv4Address());
    iovec data {const_cast<char *>(datagram.constData()), size_t(datagram.size())};
    // The buffer is aligned and sized for exactly one control message that carries an in_pktinfo.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message {};
    message.msg_name = &target;
    message.msg_namelen = sizeof(target);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info {};
    // The source of the datagram (Qt fills in the other field, which the kernel does not read)
    info.ipi_spec_dst.s_addr = htonl(from.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    // The result is true only when the whole datagram went out; a failing sendmsg returns -1,
    // which never matches the size.
    return ::sendmsg(int(descriptor), &message, 0) == datagram.size();
}

#include "moc_simidlesockets.cpp"
