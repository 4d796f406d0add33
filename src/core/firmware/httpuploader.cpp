#include "httpuploader.h"

#include "common/plimerror.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

const QString FallbackContentType = QStringLiteral("application/octet-stream");

// A boundary of letters and digits only, so that it needs no quotes in the header, and one
// that does not occur in the content
QByteArray boundaryFor(const QByteArray &content)
{
    for (;;) {
        QByteArray random(16, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), 4);
        const QByteArray boundary = "plimSuite" + random.toHex();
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
    const QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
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

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QByteArray boundary = boundaryFor(form.content());
    multiPart->setBoundary(boundary);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + boundary);
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"i\"; filename=" + quotedFileName(form.fileName()));
    part.setRawHeader("Content-Type", form.contentType().toUtf8());
    part.setRawHeader("Content-Transfer-Encoding", "binary");
    part.setBody(form.content());
    multiPart->append(part);

    std::unique_ptr<QNetworkReply> reply(m_network->post(request, multiPart));
    multiPart->setParent(reply.get());

    bool uploadBegun = false;
    bool downloadBegun = false;
    connect(reply.get(), &QNetworkReply::uploadProgress, this,
            [this, &uploadBegun](qint64 sent, qint64 total) {
                if (total <= 0)
                    return; // nothing to send, or the end of sending announced once more
                if (!uploadBegun) {
                    uploadBegun = true;
                    emit workBegin(total);
                }
                emit work(sent);
            });
    connect(reply.get(), &QNetworkReply::downloadProgress, this,
            [this, &downloadBegun](qint64 received, qint64 total) {
                if (!downloadBegun) {
                    downloadBegun = true;
                    emit workBegin(qMax<qint64>(total, 0));
                }
                emit work(received);
            });

    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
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
    if (reply->error() != QNetworkReply::NoError) {
        // A connection reset while the body is still going out has no text of its own
        const QString reason = reply->error() == QNetworkReply::UnknownNetworkError
            ? QStringLiteral("Connection broken (%1)").arg(reply->errorString())
            : reply->errorString();
        throw PlimError(QStringLiteral("%1: %2").arg(url.authority(), reason));
    }
    if (status < 200)
        throw PlimError(QStringLiteral("No valid HTTP reply from %1").arg(url.host()));
    return bodyText(reply->readAll(), reply->rawHeader("Content-Type"));
}
