// Stand-ins for the firmware network clients while they are not part of the core: every
// transfer fails. Linked into the tests only.
#include "common/plimerror.h"
#include "firmware/httpuploader.h"
#include "firmware/tftpclient.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

TftpClient::TftpClient(QObject *parent)
    : QObject(parent)
{ }
TftpClient::~TftpClient() = default;
void TftpClient::setHost(const QString &host)
{
    m_host = host;
}
QString TftpClient::host() const
{
    return m_host;
}
void TftpClient::setPort(quint16 port)
{
    m_port = port;
}
quint16 TftpClient::port() const
{
    return m_port;
}
void TftpClient::put(QIODevice &, const QString &)
{
    // Every TFTP put throws without reading from the device, so callers always take their failure
    // path.
    throw PlimError(QStringLiteral("TFTP client not built"));
}

MpfsUploadForm::MpfsUploadForm(const QString &localPath)
{
    QFile file(localPath);
    // A file that cannot be opened throws its own error text, before anything is stored.
    if (!file.open(QIODevice::ReadOnly))
        throw PlimError(file.errorString());
    // The whole file is read into memory, and only its bare file name is sent, so "web/mpfs.bin"
    // is sent as "mpfs.bin".
    m_content = file.readAll();
    m_fileName = QFileInfo(localPath).fileName();
    m_contentType = QStringLiteral("application/octet-stream");
}

HttpUploader::HttpUploader(QObject *parent)
    : QObject(parent)
{ }
HttpUploader::~HttpUploader() = default;
void HttpUploader::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}
QUrl HttpUploader::uploadUrl(const QString &host, const QString &fileName)
{
    return QUrl(QStringLiteral("http://") + host + QLatin1Char('/') + fileName);
}
QString HttpUploader::post(const QUrl &, const MpfsUploadForm &)
{
    // Every HTTP post throws.
    throw PlimError(QStringLiteral("HTTP client not built"));
}
