#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

// The module test's UDP listener for test events. It lives on the thread that creates it (the
// GUI thread), so the datagrams arrive there one by one, in the order the system received
// them. The port is bound exclusively: a port that another program holds makes open() fail.
class TestEventListener : public QObject
{
    Q_OBJECT
public:
    explicit TestEventListener(QObject *parent = nullptr);
    ~TestEventListener() override;

    // Closes any earlier binding and binds to address and port, broadcasts included. Returns
    // false with the system's reason in error when the port cannot be bound.
    bool open(const QHostAddress &address, quint16 port, QString *error = nullptr);
    void close();
    bool isActive() const;
    // The port actually bound (useful after binding port 0); 0 when inactive.
    quint16 localPort() const;

signals:
    // One received datagram, whatever its length or sender.
    void datagramReceived(const QByteArray &datagram);

private:
    void readPending();

    QUdpSocket *m_socket = nullptr;
};
