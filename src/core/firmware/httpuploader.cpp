// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/httpuploader.h"

#include "core/common/boundedwait.h"
#include "core/common/plimerror.h"
#include "core/common/socketpoll.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>
#include <vector>

namespace {

const QString FallbackContentType = QStringLiteral("application/octet-stream");

// A boundary of letters and digits only, so that it needs no quotes in the header, and one
// that does not occur in the content
QByteArray boundaryFor(const QByteArray &content)
{
    for (;;) {
        QByteArray random(16, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), 4);
        QByteArray boundary = "plimSuite" + random.toHex();
        // A search that skips ahead by up to the boundary's length: a few hundred microseconds
        // for an image of megabytes, where a plain search takes tens of milliseconds
        const std::boyer_moore_horspool_searcher searcher(boundary.cbegin(), boundary.cend());
        if (std::search(content.cbegin(), content.cend(), searcher) == content.cend())
            return boundary;
    }
}

// The file name as a quoted header parameter: quotes and line breaks would end it early, so
// they are percent-encoded as browsers do
QByteArray quotedFileName(const QString &fileName)
{
    QByteArray name = fileName.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + name + '"';
}

QString bodyText(const QByteArray &body, const QByteArray &contentType)
{
    // The charset the server names, else UTF-8 when the bytes are UTF-8, else Latin-1
    const int charsetAt = contentType.toLower().indexOf("charset=");
    if (charsetAt >= 0) {
        QByteArray charset = contentType.mid(charsetAt + 8);
        charset = charset.left(charset.indexOf(';')).trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

// multipart/form-data with one file part, laid out as HTML forms send it: what comes before
// the file's content and what comes after it. The content itself is sent from the form as it
// is, never copied: a copy of an image of megabytes costs more than sending it.
std::pair<QByteArray, QByteArray> multipartFrame(const QByteArray &boundary,
                                                 const MpfsUploadForm &form)
{
    const QByteArray delimiter = "--" + boundary;
    QByteArray before = delimiter + "\r\n";
    before += "Content-Disposition: form-data; name=\"i\"; filename="
        + quotedFileName(form.fileName()) + "\r\n";
    before += "Content-Type: " + form.contentType().toUtf8() + "\r\n";
    before += "Content-Transfer-Encoding: binary\r\n\r\n";
    return {before, "\r\n" + delimiter + "--\r\n"};
}

// The reply's head: its status line and header fields
struct ReplyHead
{
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;

    QByteArray field(const char *name) const
    {
        for (const auto &f : fields) {
            if (qstricmp(f.first.constData(), name) == 0)
                return f.second;
        }
        return {};
    }
    QList<QByteArray> fieldsNamed(const char *name) const
    {
        QList<QByteArray> values;
        for (const auto &f : fields) {
            if (qstricmp(f.first.constData(), name) == 0)
                values << f.second;
        }
        return values;
    }
};

// "HTTP/1.x SSS reason" and its fields, without the empty line; false when it is no reply head
bool parseHead(const QByteArray &text, ReplyHead &head)
{
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
        return false;
    const QByteArray code = statusLine.mid(9, 3);
    for (char c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    if (statusLine.size() > 12 && statusLine.at(12) != ' ')
        return false;
    head.status = code.toInt();
    head.reason = statusLine.mid(13).trimmed();
    head.fields.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            head.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

// A chunked body decoded from its start: the bytes so far, and whether its last chunk came
struct Dechunked
{
    QByteArray bytes;
    bool complete = false;
    bool invalid = false;
};

Dechunked dechunk(const QByteArray &raw)
{
    Dechunked out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0)
            return out;
        QByteArray sizeText = raw.mid(at, lineEnd - at);
        sizeText = sizeText.left(sizeText.indexOf(';')).trimmed();
        bool ok = false;
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || size > raw.size()) {
            out.invalid = !ok || size < 0;
            if (ok && size >= 0) // a chunk longer than all there is: take what came
                out.bytes += raw.mid(lineEnd + 2);
            return out;
        }
        if (size == 0) {
            out.complete = true; // the trailer, if any, is not needed
            return out;
        }
        const qsizetype dataAt = lineEnd + 2;
        if (raw.size() < dataAt + size) {
            out.bytes += raw.mid(dataAt);
            return out;
        }
        out.bytes += raw.mid(dataAt, size);
        at = dataAt + size + 2;
    }
}

} // namespace

// One request and its reply on a connection of its own, in the calling thread's event loop
class HttpExchange
{
public:
    enum class End { Open, Reply, NoConnection, Broken, TimedOut, Idle };

    // The request in pieces, sent one after the other: its head, then the body, bodySize bytes
    HttpExchange(HttpUploader &uploader, const QUrl &url, std::vector<QByteArray> request,
                 qint64 bodySize, int timeLimitMs, int idleMs)
        : m_uploader(uploader)
        , m_request(std::move(request))
        , m_requestSize(std::accumulate(
              m_request.cbegin(), m_request.cend(), qint64(0),
              [](qint64 sum, const QByteArray &piece) { return sum + piece.size(); }))
        , m_bodySize(bodySize)
        , m_headSize(m_requestSize - bodySize)
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        m_idleTimer.setSingleShot(true);
        m_idleTimer.setInterval(idleMs);
        QObject::connect(&m_idleTimer, &QTimer::timeout, &m_context, [this] { end(End::Idle); });
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_context, [this] { connected(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_context, [this] { readable(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_context,
                         [this](QAbstractSocket::SocketError) { failed(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_context, [this] { failed(); });
        // One deadline for everything, from connecting to the reply's last byte: a device that
        // trickles its reply, or takes the body a byte at a time, cannot hold the upload open
        m_deadline = QDeadlineTimer(timeLimitMs);
        m_idleTimer.start();
        m_socket.connectToHost(url.host(), quint16(url.port(80)));
    }

    void run()
    {
        BoundedWait wait(m_deadline);
        m_wait = &wait;
        if (wait.run([this] { return m_end != End::Open; }) == BoundedWait::End::TimedOut)
            end(End::TimedOut);
        m_wait = nullptr;
        m_idleTimer.stop();
        m_writable.reset();
        m_socket.disconnect();
        m_socket.abort();
    }

    End end() const { return m_end; }

    const ReplyHead &head() const { return m_head; }
    bool headComplete() const { return m_headComplete; }
    bool requestSent() const { return m_handed >= m_requestSize; }
    bool bodyCut() const { return m_bodyCut; }
    bool bodyComplete() const { return m_bodyComplete; }
    QByteArray body() const { return m_body.left(HttpUploader::MaxReplyBodySize); }
    QString socketError() const { return m_socketError; }

private:
    void connected()
    {
        m_connected = true;
        // Nothing waits for a small last piece
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The request goes past the socket class (see sendSome()), in large pieces as the
        // network takes them; a notifier says when it takes more
        m_writable = std::make_unique<QSocketNotifier>(m_socket.socketDescriptor(),
                                                       QSocketNotifier::Write);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, &m_context,
                         [this] { handOver(); });
        emit m_uploader.workBegin(m_bodySize);
        handOver();
    }

    // Hands the network as much of the request as it takes now, until all is sent or the device
    // has answered
    void handOver()
    {
        constexpr qint64 Slice = 1024 * 1024;
        while (!m_headComplete && m_handed < m_requestSize && m_end == End::Open) {
            const QByteArray &piece = m_request[m_piece];
            if (m_pieceHanded >= piece.size()) {
                ++m_piece;
                m_pieceHanded = 0;
                continue;
            }
            const qint64 n
                = sendSome(m_socket.socketDescriptor(), piece.constData() + m_pieceHanded,
                           qMin(Slice, piece.size() - m_pieceHanded));
            if (n < 0) {
                failed();
                return;
            }
            if (n == 0) {
                m_writable->setEnabled(true);
                return;
            }
            m_handed += n;
            m_pieceHanded += n;
            m_idleTimer.start();
            const qint64 bodySent = qBound<qint64>(0, m_handed - m_headSize, m_bodySize);
            if (bodySent != m_bodyReported) {
                m_bodyReported = bodySent;
                emit m_uploader.work(bodySent);
            }
        }
        if (m_writable)
            m_writable->setEnabled(false);
    }

    void readable()
    {
        m_idleTimer.start();
        take(m_socket.readAll());
    }

    void take(const QByteArray &bytes)
    {
        if (bytes.isEmpty() || m_end != End::Open)
            return;
        if (!m_headComplete) {
            m_headBytes += bytes;
            for (;;) {
                const qsizetype headEnd = m_headBytes.indexOf("\r\n\r\n");
                if (headEnd < 0) {
                    if (m_headBytes.size() > HttpUploader::MaxReplyHeadSize)
                        end(End::Broken);
                    return;
                }
                ReplyHead head;
                if (!parseHead(m_headBytes.left(headEnd), head)) {
                    m_headInvalid = true;
                    end(End::Broken);
                    return;
                }
                QByteArray rest = m_headBytes.mid(headEnd + 4);
                // An interim answer (100 Continue) comes before the real one
                if (head.status >= 100 && head.status < 200 && head.status != 101) {
                    m_headBytes = rest;
                    continue;
                }
                m_head = head;
                m_headComplete = true;
                m_headBytes.clear();
                m_chunked = m_head.field("Transfer-Encoding").toLower().contains("chunked");
                bool ok = false;
                m_length = m_chunked ? -1 : m_head.field("Content-Length").toLongLong(&ok);
                if (!ok || m_length < 0)
                    m_length = -1;
                emit m_uploader.workBegin(qMax<qint64>(m_length, 0));
                if (m_length == 0 || m_head.status == 204 || m_head.status == 304) {
                    m_bodyComplete = true;
                    end(End::Reply);
                    return;
                }
                takeBody(rest);
                return;
            }
        }
        takeBody(bytes);
    }

    void takeBody(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        constexpr qint64 Max = HttpUploader::MaxReplyBodySize;
        if (m_chunked) {
            m_raw += bytes;
            const Dechunked d = dechunk(m_raw);
            m_body = d.bytes;
            if (d.invalid) {
                m_bodyCut = true; // what came before the spoiled framing is kept
                end(End::Reply);
                return;
            }
            m_bodyComplete = d.complete;
            // The framing around a body cut at Max stays bounded too
            m_bodyCut = !m_bodyComplete && (m_body.size() > Max || m_raw.size() > 2 * Max + 4096);
        } else {
            m_received += bytes.size();
            m_body += bytes.left(Max + 1 - m_body.size());
            m_bodyComplete = m_length >= 0 && m_received >= m_length;
            m_bodyCut = m_body.size() > Max;
        }
        emit m_uploader.work(m_chunked ? m_body.size() : m_received);
        if (m_bodyComplete || m_bodyCut)
            end(End::Reply);
    }

    void failed()
    {
        if (m_end != End::Open)
            return;
        if (m_socketError.isEmpty() && m_socket.error() != QAbstractSocket::UnknownSocketError)
            m_socketError = m_socket.errorString();
        // What the device said before the connection failed is its word: what the socket
        // has read, and what has arrived but is not read yet
        take(m_socket.readAll());
        char buffer[16384];
        qint64 taken = 0;
        while (m_end == End::Open && taken < 4 * HttpUploader::MaxReplyBodySize) {
            const qint64 n = receiveNow(m_socket.socketDescriptor(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            taken += n;
            take(QByteArray(buffer, int(n)));
        }
        if (m_end != End::Open)
            return;
        if (m_headComplete) {
            // A body without a length ends with the connection
            m_bodyComplete = m_length < 0 && !m_chunked;
            end(End::Reply);
        } else {
            end(m_connected ? End::Broken : End::NoConnection);
        }
    }

    void end(End how)
    {
        if (m_end != End::Open)
            return;
        m_end = how;
        if (m_wait)
            m_wait->check();
    }

    HttpUploader &m_uploader;
    QTcpSocket m_socket;
    std::unique_ptr<QSocketNotifier> m_writable;
    QObject m_context;
    BoundedWait *m_wait = nullptr;
    QDeadlineTimer m_deadline;
    QTimer m_idleTimer;
    const std::vector<QByteArray> m_request;
    const qint64 m_requestSize;
    const qint64 m_bodySize;
    const qint64 m_headSize;
    size_t m_piece = 0;
    qint64 m_pieceHanded = 0;
    qint64 m_handed = 0;
    qint64 m_bodyReported = -1;
    bool m_connected = false;
    End m_end = End::Open;
    QString m_socketError;

    QByteArray m_headBytes;
    bool m_headComplete = false;
    bool m_headInvalid = false;
    ReplyHead m_head;
    bool m_chunked = false;
    qint64 m_length = -1;
    qint64 m_received = 0;
    QByteArray m_raw;
    QByteArray m_body;
    bool m_bodyComplete = false;
    bool m_bodyCut = false;
};

MpfsUploadForm::MpfsUploadForm(const QString &localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw openFailure(localPath, file.errorString());
    read(file, localPath);
}

MpfsUploadForm::MpfsUploadForm(QFileDevice &file, const QString &localPath)
{
    read(file, localPath);
}

PlimError MpfsUploadForm::openFailure(const QString &localPath, const QString &reason)
{
    const QString path = QDir::toNativeSeparators(localPath);
    return PlimError(
        QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden. %2").arg(path, reason),
        QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

void MpfsUploadForm::read(QFileDevice &file, const QString &localPath)
{
    m_content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        const QString path = QDir::toNativeSeparators(localPath);
        throw PlimError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden. %2")
                .arg(path, file.errorString()),
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    }

    // Names from the firmware information file may use either separator on any platform
    const int slash
        = qMax(localPath.lastIndexOf(QLatin1Char('/')), localPath.lastIndexOf(QLatin1Char('\\')));
    m_fileName = localPath.mid(slash + 1);
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(m_fileName, QMimeDatabase::MatchExtension);
    m_contentType = type.isValid() && !type.isDefault() ? type.name() : FallbackContentType;
}

namespace {

// A time limit in seconds as German writes it ("0,5")
QString germanSeconds(int ms)
{
    return QString::number(ms / 1000.0).replace(QLatin1Char('.'), QLatin1Char(','));
}

// A failure the uploader words itself, in the windows' German and in English: where went wrong,
// then what
PlimError failureAt(const QUrl &url, const QString &german, const QString &english)
{
    const QString where = url.authority();
    return PlimError(where + QStringLiteral(": ") + german, where + QStringLiteral(": ") + english);
}

PlimError noValidReply(const QUrl &url)
{
    return PlimError(QStringLiteral("Keine gültige HTTP-Antwort von %1").arg(url.host()),
                     QStringLiteral("No valid HTTP reply from %1").arg(url.host()));
}

} // namespace

HttpUploader::HttpUploader(QObject *parent)
    : QObject(parent)
    , m_cookies(std::make_unique<QNetworkCookieJar>())
{ }

HttpUploader::~HttpUploader() = default;

void HttpUploader::setTimeLimits(int timeLimitMs, int idleMs)
{
    m_timeLimitMs = timeLimitMs;
    m_idleTimeLimitMs = idleMs;
}

void HttpUploader::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

QUrl HttpUploader::uploadUrl(const QString &host, const QString &fileName)
{
    // The host may carry a port ("10.0.0.5:8080") but nothing else of a URL
    const QUrl base(QStringLiteral("http://") + host.trimmed() + QLatin1Char('/'),
                    QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || base.path() != QLatin1String("/")
        || base.hasQuery() || base.hasFragment() || !base.userInfo().isEmpty())
        return QUrl();
    QUrl url = base;
    // Decoded mode: every character of the name is taken literally and encoded where needed
    url.setPath(QLatin1Char('/') + fileName, QUrl::DecodedMode);
    return url;
}

namespace {

// The reply's status, and whether its body came whole
void checkReply(const HttpExchange &exchange, const QUrl &url)
{
    const ReplyHead &head = exchange.head();
    const int status = head.status;
    const QString statusLine = QStringLiteral("HTTP/1.1 %1 %2")
                                   .arg(status)
                                   .arg(QString::fromLatin1(head.reason))
                                   .trimmed();
    if (status >= 300 && status < 400) {
        // The upload went nowhere: the device did not take it at this address
        const QString target = QString::fromUtf8(head.field("Location"));
        if (target.isEmpty()) {
            throw PlimError(statusLine + QStringLiteral(" (Weiterleitung nicht gefolgt)"),
                            statusLine + QStringLiteral(" (redirection not followed)"));
        }
        throw PlimError(
            statusLine + QStringLiteral(" (Weiterleitung nach %1 nicht gefolgt)").arg(target),
            statusLine + QStringLiteral(" (redirection to %1 not followed)").arg(target));
    }
    if (status >= 400)
        throw PlimError(statusLine);
    if (status < 200)
        throw noValidReply(url);
    if (!exchange.bodyComplete() && !exchange.bodyCut()) {
        // The device took the upload but its reply broke off: nobody can tell what it made of it
        throw failureAt(url, QStringLiteral("Verbindung während der Antwort abgebrochen"),
                        QStringLiteral("Connection broken during the reply"));
    }
}

} // namespace

QString HttpUploader::post(const QUrl &url, const MpfsUploadForm &form)
{
    if (!url.isValid() || url.host().isEmpty()
        || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        throw PlimError(QStringLiteral("Ungültige Adresse \"%1\"").arg(url.toString()),
                        QStringLiteral("Invalid address \"%1\"").arg(url.toString()));

    const QByteArray boundary = boundaryFor(form.content());
    const auto [before, after] = multipartFrame(boundary, form);
    const qint64 bodySize = before.size() + form.content().size() + after.size();
    HttpExchange exchange(*this, url,
                          {requestHead(url, boundary, bodySize) + before, form.content(), after},
                          bodySize, m_timeLimitMs, m_idleTimeLimitMs);
    exchange.run();
    checkEnd(exchange, url);
    if (!exchange.headComplete())
        throw noValidReply(url);
    takeCookies(exchange, url);
    checkReply(exchange, url);
    return bodyText(exchange.body(), exchange.head().field("Content-Type"));
}

QByteArray HttpUploader::requestHead(const QUrl &url, const QByteArray &boundary,
                                     qint64 bodySize) const
{
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray request = "POST " + path + " HTTP/1.1\r\n";
    request += "Host: "
        + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    request += "Accept: " + QByteArray(AcceptHeader) + "\r\n";
    request += "User-Agent: " + QByteArray(UserAgentHeader) + "\r\n";
    // Sent with the first request: the device does not ask first
    request += "Authorization: Basic "
        + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64() + "\r\n";
    QByteArray cookies;
    for (const QNetworkCookie &cookie : m_cookies->cookiesForUrl(url)) {
        if (!cookies.isEmpty())
            cookies += "; ";
        cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookies.isEmpty())
        request += "Cookie: " + cookies + "\r\n";
    request += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    request += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    // A connection of its own, closed after the reply
    request += "Connection: close\r\n\r\n";
    return request;
}

void HttpUploader::checkEnd(const HttpExchange &exchange, const QUrl &url) const
{
    const auto failure = [&url](const QString &german, const QString &english) {
        return failureAt(url, german, english);
    };
    switch (exchange.end()) {
    case HttpExchange::End::NoConnection:
        throw PlimError(QStringLiteral("%1: %2").arg(url.authority(), exchange.socketError()));
    case HttpExchange::End::TimedOut: {
        const QString seconds = QString::number(m_timeLimitMs / 1000.0);
        const QString secondsGerman = germanSeconds(m_timeLimitMs);
        if (!exchange.requestSent()) {
            throw failure(QStringLiteral("das Hochladen endete nicht innerhalb von %1 s; es wird "
                                         "nicht erneut gesendet")
                              .arg(secondsGerman),
                          QStringLiteral("the upload did not end within %1 s; it is not sent again")
                              .arg(seconds));
        }
        if (!exchange.headComplete()) {
            throw failure(
                QStringLiteral("keine Antwort innerhalb von %1 s nach Beginn des "
                               "Hochladens")
                    .arg(secondsGerman),
                QStringLiteral("no answer within %1 s of the upload's start").arg(seconds));
        }
        // An error status that came in time is the device's word; anything else is not known
        // to have worked
        if (exchange.head().status < 300) {
            throw failure(
                QStringLiteral("die Antwort endete nicht innerhalb von %1 s").arg(secondsGerman),
                QStringLiteral("the reply did not end within %1 s").arg(seconds));
        }
        break;
    }
    case HttpExchange::End::Idle:
        if (!exchange.headComplete()) {
            const QString seconds = QString::number(m_idleTimeLimitMs / 1000.0);
            throw failure(QStringLiteral("auf der Verbindung bewegte sich %1 s lang nichts")
                              .arg(germanSeconds(m_idleTimeLimitMs)),
                          QStringLiteral("nothing moved on the connection for %1 s").arg(seconds));
        }
        break; // a reply that stalls after its head: its status decides
    case HttpExchange::End::Broken:
        if (!exchange.headComplete()) {
            throw failure(QStringLiteral("Verbindung abgebrochen; das Hochladen wird nicht erneut "
                                         "gesendet"),
                          QStringLiteral("Connection broken; the upload is not sent again"));
        }
        break;
    case HttpExchange::End::Reply:
    case HttpExchange::End::Open:
        break;
    }
}

void HttpUploader::takeCookies(const HttpExchange &exchange, const QUrl &url)
{
    QList<QNetworkCookie> received;
    for (const QByteArray &value : exchange.head().fieldsNamed("Set-Cookie"))
        received += QNetworkCookie::parseCookies(value);
    if (!received.isEmpty())
        m_cookies->setCookiesFromUrl(received, url);
}
