// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QIODevice;

// Writes a file to a device's TFTP server: a write request in octet mode with the options
// blksize and tsize, a fixed wait for each answer of the device, and nothing ever sent twice
// within one transfer. A device's bootloader answers only for a moment after power-on, so the
// caller makes several quick attempts rather than this client retrying slowly.
class TftpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 69;
    static constexpr int AnswerTimeoutMs = 1000;
    static constexpr int RequestedBlockSize = 1500;

    // A packet from the server taken apart, as the transfer acts on it.
    struct Answer
    {
        enum Kind { Ack, Error, OptionAck, Other };
        Kind kind = Other;
        quint16 opcode = 0;
        // Ack: the block acknowledged
        quint16 block = 0;
        // Error: the server's message, or "TFTP error" and its code when it gave none (the
        // windows' wording "TFTP-Fehler")
        QString errorText;
        QString germanErrorText;
        // OptionAck: the block size agreed on, or why the acknowledgement cannot be accepted
        // (then refusalMessage is what the error packet to the server says), in English and in
        // the windows' German
        int blockSize = 0;
        QString refusal;
        QString germanRefusal;
        QByteArray refusalMessage;
    };
    static Answer parseAnswer(const QByteArray &packet);

    explicit TftpClient(QObject *parent = nullptr);
    ~TftpClient() override;

    void setHost(const QString &host);
    QString host() const;
    // The server port; tests use an unprivileged one.
    void setPort(quint16 port);
    quint16 port() const;
    // How long each answer may take; tests shorten it.
    void setAnswerTimeout(int ms) { m_answerTimeoutMs = ms; }

    // One transfer attempt on a fresh socket: sends everything source holds, from its first
    // byte, under remoteName. Waits in a local event loop and returns on success; throws
    // PlimError with the reason on any failure (time-out, error packet, refused option,
    // network or name error).
    void put(QIODevice &source, const QString &remoteName);

signals:
    // The write request went out; workCountMax bytes will be sent.
    void workBegin(qint64 workCountMax);
    // A data block went out; workCount bytes have been sent in this attempt.
    void work(qint64 workCount);
    // The attempt that raised workBegin has ended, successfully or not.
    void workEnd();

private:
    QString m_host;
    quint16 m_port = DefaultPort;
    int m_answerTimeoutMs = AnswerTimeoutMs;
};
