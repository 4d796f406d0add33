#pragma once

#include "core/image/plimimage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A controller on loopback that speaks the image transfer protocol: greets, answers "Rem",
// serves its image to "Req" and stores the segments of "Snd" frames. It records what came and
// can be told to fail at a chosen point.
class FakeController : public QObject
{
public:
    TplimSuite1Image image {};
    QByteArray greeting = "plimControl V1.0";
    int remCount = 0;
    int reqCount = 0;
    int sndCount = 0;
    int connections = 0;
    // Closes the connection instead of answering the Snd frame with this number (counted from
    // 1 over the whole run); 0: never.
    int dropAtSnd = 0;
    // Called for every request before it is answered, with its kind ("Rem", "Req", "Snd").
    std::function<void(const QByteArray &kind)> onRequest;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                m_client = socket;
                m_buffer.clear();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                socket->write(greeting + "\r\n");
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    static quint8 checksum(quint8 seed, const char *data)
    {
        for (int i = 0; i < 128; ++i)
            seed ^= quint8(data[i]);
        return seed;
    }

    void serve(QTcpSocket *socket)
    {
        if (socket != m_client)
            return;
        m_buffer += socket->readAll();
        for (;;) {
            if (m_buffer.startsWith("Rem")) {
                if (m_buffer.size() < 5)
                    return;
                m_buffer.remove(0, 5);
                ++remCount;
                request("Rem");
                socket->write("Rem accepted\r\n");
            } else if (m_buffer.startsWith("Req")) {
                if (m_buffer.size() < 6)
                    return;
                const int n = quint8(m_buffer.at(3));
                m_buffer.remove(0, 6);
                ++reqCount;
                request("Req");
                QByteArray frame("Dat");
                frame.append(char(n));
                frame.append(image.constData() + (n % 96) * 128, 128);
                frame.append(char(checksum(quint8(n), image.constData() + (n % 96) * 128)));
                frame.append("\r\n");
                socket->write(frame);
            } else if (m_buffer.startsWith("Snd")) {
                if (m_buffer.size() < 135)
                    return;
                const int n = quint8(m_buffer.at(3));
                const QByteArray data = m_buffer.mid(4, 128);
                m_buffer.remove(0, 135);
                ++sndCount;
                request("Snd");
                if (dropAtSnd != 0 && sndCount == dropAtSnd) {
                    socket->abort();
                    return;
                }
                if (n < 96)
                    std::copy(data.begin(), data.end(), image.data() + n * 128);
                QByteArray reply("O ");
                reply.append(char(n));
                reply.append("\r\n");
                socket->write(reply);
            } else if (!m_buffer.isEmpty() && m_buffer.size() >= 3) {
                m_buffer.remove(0, 1);
            } else {
                return;
            }
        }
    }

    void request(const QByteArray &kind)
    {
        if (onRequest)
            onRequest(kind);
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
};
