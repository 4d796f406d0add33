// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

class QUdpSocket;

// The module test's UDP listener for test events. It lives on the thread that creates it (the
// GUI thread), so the datagrams arrive there one by one, in the order the system received
// them. The port is bound exclusively: a port that another program holds makes open() fail.
// Once told which controller is under test, it passes on only that controller's datagrams: any
// host on the network could otherwise report every key as pressed.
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

    // Only datagrams from this address are passed on; a null address passes everything.
    void setAcceptedSender(const QHostAddress &sender);

    // Addresses reported through foreignSender, at most this many per accepted sender.
    static constexpr int MaxReportedForeignSenders = 16;

signals:
    // One received datagram, whatever its length or sender.
    void datagramReceived(const QByteArray &datagram);
    // The first datagram from a host other than the accepted sender was ignored.
    void foreignSender(const QHostAddress &sender);

private:
    void readPending();

    QUdpSocket *m_socket = nullptr;
    QHostAddress m_acceptedSender;
    QSet<QHostAddress> m_reportedForeign;
};
