// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class HttpExchange;
class PlimError;
class QFileDevice;
class QNetworkCookieJar;

// The upload form of a web file-system image: a multipart/form-data body with the one file
// part "i". It is built once per run and every request of the run sends it whole.
class MpfsUploadForm
{
public:
    // Reads the file; throws PlimError with the system's reason when it cannot be read.
    explicit MpfsUploadForm(const QString &localPath);
    // Reads the open file from where it stands; localPath gives the part's file name.
    MpfsUploadForm(QFileDevice &file, const QString &localPath);

    // What a file that cannot be opened is reported with
    static PlimError openFailure(const QString &localPath, const QString &reason);

    // The part's file name: the local name without its folder
    QString fileName() const { return m_fileName; }
    // The MIME type registered for the name's extension, else "application/octet-stream"
    QString contentType() const { return m_contentType; }
    QByteArray content() const { return m_content; }

private:
    void read(QFileDevice &file, const QString &localPath);

    QString m_fileName;
    QString m_contentType;
    QByteArray m_content;
};

// HTTP/1.1 client of the web file-system update: Basic credentials with the first request,
// cookies kept between requests, redirections not followed. Bounded: the whole exchange, from
// connecting to the reply's last byte, has one time limit, and a connection on which nothing
// moves for a while ends it sooner, both as a failure;
// of the reply's head and body only the first MaxReplyHeadSize and MaxReplyBodySize bytes are
// kept. Every request goes out once on a connection of its own: when the connection breaks,
// the upload fails rather than being sent again, so the device never gets the image twice
// unless the user starts again. A device may answer before it has taken the whole body (it
// refuses a spoiled one and closes): that answer is its word, and it is reported even when the
// connection then breaks under the rest of the body.
class HttpUploader : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *AcceptHeader
        = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    static constexpr const char *UserAgentHeader = "Mozilla/3.0 (compatible; Indy Library)";

    // Longest time for the whole exchange, from connecting to the reply's last byte
    static constexpr int DefaultTimeLimitMs = 30000;
    // Longest time in which no byte moves in either direction
    static constexpr int DefaultIdleTimeLimitMs = 30000;
    // Reply body kept; beyond it the connection is closed and the status decides
    static constexpr qint64 MaxReplyBodySize = 64 * 1024;
    // Longest reply head (status line and header fields) taken as one
    static constexpr qint64 MaxReplyHeadSize = 16 * 1024;

    explicit HttpUploader(QObject *parent = nullptr);
    ~HttpUploader() override;

    void setTimeLimits(int timeLimitMs, int idleMs);

    void setCredentials(const QString &user, const QString &password);

    // "http://" + host + "/" + fileName, the file name kept as written (folder part included),
    // with what a URL cannot carry encoded.
    static QUrl uploadUrl(const QString &host, const QString &fileName);

    // POSTs the form and returns the reply's body as text. Waits in a local event loop; throws
    // PlimError with the failure's text when there is no connection, the connection breaks
    // before the reply or the reply has an error status.
    QString post(const QUrl &url, const MpfsUploadForm &form);

signals:
    // Sending the body or reading the reply begins: workCountMax bytes
    void workBegin(qint64 workCountMax);
    // Bytes sent or read so far in that direction
    void work(qint64 workCount);

private:
    // The request's head with the form's size; the form follows it
    QByteArray requestHead(const QUrl &url, const QByteArray &boundary, qint64 bodySize) const;
    // Throws for an exchange that ended without a reply to judge by its status
    void checkEnd(const HttpExchange &exchange, const QUrl &url) const;
    void takeCookies(const HttpExchange &exchange, const QUrl &url);

    std::unique_ptr<QNetworkCookieJar> m_cookies;
    QString m_user;
    QString m_password;
    int m_timeLimitMs = DefaultTimeLimitMs;
    int m_idleTimeLimitMs = DefaultIdleTimeLimitMs;
};
