// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Sends UDP datagrams to a loopback port from any address of 127.0.0.0/8 through one socket:
// the source address of each is chosen per datagram (IP_PKTINFO), so thousands of senders need
// no socket each. Linux only.
class ManySenders
{
public:
    ManySenders() { m_fd = ::socket(AF_INET, SOCK_DGRAM, 0); }
    ~ManySenders() { ::close(m_fd); }
    ManySenders(const ManySenders &) = delete;
    ManySenders &operator=(const ManySenders &) = delete;

    bool send(quint32 from, quint16 port, const QByteArray &data)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        iovec iov {const_cast<char *>(data.constData()), size_t(data.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] {};
        msghdr message {};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        reinterpret_cast<in_pktinfo *>(CMSG_DATA(header))->ipi_spec_dst.s_addr = htonl(from);
        return ::sendmsg(m_fd, &message, 0) == data.size();
    }

private:
    int m_fd = -1;
};
#endif
