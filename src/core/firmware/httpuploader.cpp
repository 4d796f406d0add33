#include "core/firmware/httpuploader.h"

#include "core/common/plimerror.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>

#include <cstring>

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
        if (!content.contains(boundary))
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

// The request body, readable once from its start. The network stack resends a request whose
// connection broke before the reply by rewinding its body; this body refuses to be rewound once
// any of it has been read, so such a resend fails instead of reaching the device a second time.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(const QByteArray &bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override
    {
        if (m_readAny && pos < this->pos())
            return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_bytes.size() - pos());
        if (n <= 0)
            return n == 0 ? 0 : -1;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        m_readAny = true;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_readAny = false;
};

// multipart/form-data with one file part, laid out as HTML forms send it
QByteArray multipartBody(const QByteArray &boundary, const MpfsUploadForm &form)
{
    const QByteArray delimiter = "--" + boundary;
    QByteArray body;
    body.reserve(form.content().size() + 512);
    body += delimiter + "\r\n";
    body += "Content-Disposition: form-data; name=\"i\"; filename="
        + quotedFileName(form.fileName()) + "\r\n";
    body += "Content-Type: " + form.contentType().toUtf8() + "\r\n";
    body += "Content-Transfer-Encoding: binary\r\n\r\n";
    body += form.content();
    body += "\r\n" + delimiter + "--\r\n";
    return body;
}

} // namespace

MpfsUploadForm::MpfsUploadForm(const QString &localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw PlimError(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(localPath), file.errorString()));
    m_content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlimError(QStringLiteral("Cannot read file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(localPath), file.errorString()));

    // Names from the firmware information file may use either separator on any platform
    const int slash
        = qMax(localPath.lastIndexOf(QLatin1Char('/')), localPath.lastIndexOf(QLatin1Char('\\')));
    m_fileName = localPath.mid(slash + 1);
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(m_fileName, QMimeDatabase::MatchExtension);
    m_contentType = type.isValid() && !type.isDefault() ? type.name() : FallbackContentType;
}

HttpUploader::HttpUploader(QObject *parent)
    : QObject(parent)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // The device sits on the local network: a proxy of the system's would only be in the way
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setCookieJar(new QNetworkCookieJar(m_network.get()));
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setTransferTimeout(0);
    m_network->setAutoDeleteReplies(false);
}

HttpUploader::~HttpUploader() = default;

void HttpUploader::setTimeLimits(int answerMs, int idleMs)
{
    m_answerTimeLimitMs = answerMs;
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

QString HttpUploader::post(const QUrl &url, const MpfsUploadForm &form)
{
    if (!url.isValid() || url.host().isEmpty())
        throw PlimError(QStringLiteral("Invalid address \"%1\"").arg(url.toString()));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Accept", AcceptHeader);
    request.setRawHeader("User-Agent", UserAgentHeader);
    // Sent with the first request: the device does not ask first
    request.setRawHeader("Authorization",
                         "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64());

    const QByteArray boundary = boundaryFor(form.content());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + boundary);
    // A connection of its own, closed after the reply: a request never rides on a connection
    // that the device may have given up meanwhile.
    request.setRawHeader("Connection", "close");
    request.setTransferTimeout(m_idleTimeLimitMs);

    // Connection: close alone leaves Qt free to try a kept connection that the device has
    // closed meanwhile; the one-shot body then refuses the re-send and a sound upload fails.
    m_network->clearConnectionCache();
    auto *body = new OneShotBody(multipartBody(boundary, form), nullptr);
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, body));
    body->setParent(reply.get());
    reply->setReadBufferSize(MaxReplyBodySize);

    QEventLoop loop;
    QTimer answerTimer;
    answerTimer.setSingleShot(true);
    bool headSeen = false;
    bool answerTimedOut = false;
    bool bodyCut = false;
    QByteArray kept;

    bool uploadBegun = false;
    bool downloadBegun = false;
    connect(reply.get(), &QNetworkReply::uploadProgress, this,
            [&, this](qint64 sent, qint64 total) {
                if (total <= 0)
                    return; // nothing to send, or the end of sending announced once more
                if (!uploadBegun) {
                    uploadBegun = true;
                    emit workBegin(total);
                }
                emit work(sent);
                if (sent == total && !headSeen && !answerTimer.isActive())
                    answerTimer.start(m_answerTimeLimitMs);
            });
    connect(reply.get(), &QNetworkReply::metaDataChanged, this, [&] {
        headSeen = true;
        answerTimer.stop();
    });
    connect(&answerTimer, &QTimer::timeout, this, [&] {
        answerTimedOut = true;
        reply->abort();
    });
    connect(reply.get(), &QNetworkReply::downloadProgress, this,
            [this, &downloadBegun](qint64 received, qint64 total) {
                if (!downloadBegun) {
                    downloadBegun = true;
                    emit workBegin(qMax<qint64>(total, 0));
                }
                emit work(received);
            });
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        if (bodyCut)
            return;
        kept += reply->read(MaxReplyBodySize + 1 - kept.size());
        if (kept.size() > MaxReplyBodySize) {
            kept.truncate(MaxReplyBodySize);
            bodyCut = true;
            reply->abort();
        }
    });

    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    answerTimer.stop();
    // Keep late progress signals away from this finished call
    reply->disconnect(this);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString statusLine = QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed();
    if (status >= 300 && status < 400) {
        // The upload went nowhere: the device did not take it at this address
        const QString target = QString::fromUtf8(reply->rawHeader("Location"));
        throw PlimError(target.isEmpty()
                            ? statusLine + QStringLiteral(" (redirection not followed)")
                            : statusLine
                                + QStringLiteral(" (redirection to %1 not followed)").arg(target));
    }
    if (status >= 400)
        throw PlimError(statusLine);
    if (answerTimedOut) {
        throw PlimError(QStringLiteral("%1: no answer within %2 s after the upload")
                            .arg(url.authority())
                            .arg(m_answerTimeLimitMs / 1000.0));
    }
    if (!bodyCut && reply->error() == QNetworkReply::ContentReSendError) {
        throw PlimError(QStringLiteral("%1: Connection broken; the upload is not sent again")
                            .arg(url.authority()));
    }
    if (!bodyCut
        && (reply->error() == QNetworkReply::TimeoutError
            || reply->error() == QNetworkReply::OperationCanceledError)) {
        throw PlimError(QStringLiteral("%1: nothing moved on the connection for %2 s")
                            .arg(url.authority())
                            .arg(m_idleTimeLimitMs / 1000.0));
    }
    if (!bodyCut && reply->error() != QNetworkReply::NoError) {
        // A connection reset while the body is still going out has no text of its own
        const QString reason = reply->error() == QNetworkReply::UnknownNetworkError
            ? QStringLiteral("Connection broken (%1)").arg(reply->errorString())
            : reply->errorString();
        throw PlimError(QStringLiteral("%1: %2").arg(url.authority(), reason));
    }
    if (status < 200)
        throw PlimError(QStringLiteral("No valid HTTP reply from %1").arg(url.host()));
    if (!bodyCut)
        kept += reply->read(MaxReplyBodySize - kept.size());
    return bodyText(kept, reply->rawHeader("Content-Type"));
}
