// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

#include <memory>

// A device's bootloader on loopback: records every write request and answers only the
// requests the test lets it answer, from a new port as TFTP servers do.
class FakeTftpPeer : public QObject
{
public:
    int answerFrom = 0; // 0: never answer; n: answer the n-th request and later ones
    // Before answerFrom: the n-th request is refused with an error packet carrying the n-th
    // message, while there is one
    QList<QByteArray> refusals;
    QList<quint16> requestPorts;
    QList<QByteArray> requests;
    QByteArray received;

    FakeTftpPeer()
    {
        m_listen.bind(QHostAddress::LocalHost, 0);
        connect(&m_listen, &QUdpSocket::readyRead, this, &FakeTftpPeer::onRequest);
    }
    quint16 port() const { return m_listen.localPort(); }

private:
    void onRequest()
    {
        while (m_listen.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray datagram(int(m_listen.pendingDatagramSize()), Qt::Uninitialized);
            m_listen.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
            requests << datagram;
            requestPorts << fromPort;
            const qsizetype refused = requests.size() - 1;
            if ((answerFrom == 0 || requests.size() < answerFrom) && refused < refusals.size()) {
                m_listen.writeDatagram(QByteArray("\0\5\0\0", 4) + refusals.at(refused) + '\0',
                                       from, fromPort);
                continue;
            }
            if (answerFrom > 0 && requests.size() >= answerFrom) {
                received.clear();
                m_lastBlock = 0;
                m_clientPort = fromPort;
                m_transfer = std::make_unique<QUdpSocket>();
                m_transfer->bind(QHostAddress::LocalHost, 0);
                connect(m_transfer.get(), &QUdpSocket::readyRead, this, &FakeTftpPeer::onData);
                sendAck(0);
            }
        }
    }
    void onData()
    {
        while (m_transfer->hasPendingDatagrams()) {
            QByteArray datagram(int(m_transfer->pendingDatagramSize()), Qt::Uninitialized);
            m_transfer->readDatagram(datagram.data(), datagram.size());
            if (datagram.size() < 4 || datagram[1] != 3)
                continue;
            const quint16 block = quint16((quint8(datagram[2]) << 8) | quint8(datagram[3]));
            // As a TFTP server: the next block is kept, the one before acknowledged again
            // (its acknowledgement went astray), any other ignored.
            if (block == quint16(m_lastBlock + 1)) {
                received += datagram.mid(4);
                m_lastBlock = block;
            } else if (block != m_lastBlock) {
                continue;
            }
            sendAck(block);
        }
    }
    void sendAck(quint16 block)
    {
        const char ack[4] = {0, 4, char(block >> 8), char(block & 0xFF)};
        m_transfer->writeDatagram(ack, 4, QHostAddress::LocalHost, m_clientPort);
    }

    QUdpSocket m_listen;
    std::unique_ptr<QUdpSocket> m_transfer;
    quint16 m_clientPort = 0;
    quint16 m_lastBlock = 0;
};
