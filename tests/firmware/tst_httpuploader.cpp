// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/plimerror.h"
#include "core/firmware/httpuploader.h"
#include "support/faultproxy.h"
#include "support/testfiles.h"
#include "support/webserverprocess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

// Nothing here is timed: a server that accepts and never answers would keep post() waiting as
// long as the system keeps the connection, which is what the upload is meant to do, so that
// case is not tested by waiting; a stalled exchange is ended by the test, as a person would.

using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

namespace {

using Request = WebServerProcess::Request;

#define START_SERVER(server, mode)                                                                 \
    do {                                                                                           \
        const QString problem_ = (server).start(QStringLiteral(mode));                             \
        if (!problem_.isEmpty())                                                                   \
            QSKIP(qPrintable(problem_));                                                           \
    } while (false)

struct Outcome
{
    std::optional<QString> body;
    // The tool's and the log's wording, and the windows' German
    QString failure;
    QString germanFailure;
};

Outcome post(HttpUploader &uploader, const QUrl &url, const MpfsUploadForm &form)
{
    try {
        return {uploader.post(url, form), {}, {}};
    } catch (const PlimError &e) {
        return {std::nullopt, e.englishMessage(), e.message()};
    }
}

struct Part
{
    QList<QByteArray> headers;
    QByteArray content;
};

// The parts of a multipart body with the given boundary; fails the test on a malformed body
std::optional<QList<Part>> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return std::nullopt;
    QList<Part> parts;
    qsizetype at = delimiter.size() + 2;
    for (;;) {
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0)
            return std::nullopt;
        const QByteArray raw = body.mid(at, next - at);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        if (split < 0)
            return std::nullopt;
        parts << Part {raw.left(split).split('\n'), raw.mid(split + 4)};
        for (QByteArray &h : parts.last().headers)
            h = h.trimmed();
        at = next + 2 + delimiter.size();
        if (body.mid(at, 2) == "--")
            return parts;
        at += 2;
    }
}

// Far beyond any exchange on loopback: only a wait that would never end takes this long.
constexpr int hangMs = 10000;

} // namespace

class tst_HttpUploader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestOnTheWire();
    void credentials_data();
    void credentials();
    void uploadUrl_data();
    void uploadUrl();
    void pathWithFolderAndSpecialCharacters();
    void formFileNameAndType_data();
    void formFileNameAndType();
    void formOfMissingFile();
    void cookieKept();
    void failures_data();
    void failures();
    void earlyAnswer_data();
    void earlyAnswer();
    void redirectionNotFollowed();
    void noConnection();
    void invalidAddress();
    void progress();
    void bounds_data();
    void bounds();
    void faults_data();
    void faults();

private:
    QTemporaryDir m_files;
    QString m_imagePath;
    QByteArray m_image;
};

void tst_HttpUploader::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_image = randomBytes(70000, 11);
    // The boundary's own start must be in the content too: the body is still unambiguous
    m_image.insert(100, "\r\n--plimSuite");
    m_imagePath = m_files.filePath(QStringLiteral("MPFSImg2.bin"));
    QVERIFY(writeBytes(m_imagePath, m_image));
}

void tst_HttpUploader::requestOnTheWire()
{
    WebServerProcess server;
    START_SERVER(server, "ok");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    uploader.setCredentials(QStringLiteral("admin"), QStringLiteral("microchip"));
    const Outcome outcome = post(
        uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("MPFSImg2.bin")), form);
    QVERIFY2(outcome.body, qPrintable(outcome.failure));
    QCOMPARE(*outcome.body, QStringLiteral("Upload erfolgreich: Gerät startet neu\r\n"));

    const QList<Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const Request &r = requests.first();
    QCOMPARE(r.requestLine, QByteArray("POST /MPFSImg2.bin HTTP/1.1"));
    QCOMPARE(r.header("Host"), server.host().toUtf8());
    QCOMPARE(r.header("Accept"),
             QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    QCOMPARE(r.header("Authorization"), "Basic " + QByteArray("admin:microchip").toBase64());
    QVERIFY(!r.hasHeader("Cookie"));
    QCOMPARE(r.header("Content-Length"), QByteArray::number(r.body.size()));
    const QByteArray contentType = r.header("Content-Type");
    QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType);
    const QByteArray boundary = contentType.mid(int(qstrlen("multipart/form-data; boundary=")));
    QVERIFY(!boundary.isEmpty() && !boundary.contains('"'));

    const std::optional<QList<Part>> parts = parseMultipart(r.body, boundary);
    QVERIFY(parts);
    QCOMPARE(parts->size(), 1);
    QList<QByteArray> headers = parts->first().headers;
    std::sort(headers.begin(), headers.end());
    QCOMPARE(headers,
             (QList<QByteArray> {
                 "Content-Disposition: form-data; name=\"i\"; filename=\"MPFSImg2.bin\"",
                 "Content-Transfer-Encoding: binary", "Content-Type: application/octet-stream"}));
    QCOMPARE(parts->first().content, m_image);
}

void tst_HttpUploader::credentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("name and password") << "admin"
                                       << "microchip" << QByteArray("Basic YWRtaW46bWljcm9jaGlw");
    QTest::newRow("empty name and password") << ""
                                             << "" << QByteArray("Basic Og==");
    QTest::newRow("colon in the password") << "u"
                                           << "p:w" << QByteArray("Basic dTpwOnc=");
}

void tst_HttpUploader::credentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, authorization);
    WebServerProcess server;
    START_SERVER(server, "ok");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    uploader.setCredentials(user, password);
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("x.bin")), form);
    QVERIFY2(outcome.body, qPrintable(outcome.failure));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().header("Authorization"), authorization);
}

void tst_HttpUploader::uploadUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("url"); // empty: invalid
    QTest::newRow("plain") << "192.168.0.10"
                           << "MPFSImg2.bin" << QByteArray("http://192.168.0.10/MPFSImg2.bin");
    QTest::newRow("slash folder") << "192.168.0.10"
                                  << "web/mpfs.bin"
                                  << QByteArray("http://192.168.0.10/web/mpfs.bin");
    QTest::newRow("backslash folder")
        << "192.168.0.10"
        << "web\\mpfs.bin" << QByteArray("http://192.168.0.10/web%5Cmpfs.bin");
    QTest::newRow("blank, hash, question mark")
        << "10.0.0.1"
        << "a b#c?.bin" << QByteArray("http://10.0.0.1/a%20b%23c%3F.bin");
    QTest::newRow("percent") << "10.0.0.1"
                             << "100%25.bin" << QByteArray("http://10.0.0.1/100%2525.bin");
    QTest::newRow("umlaut") << "10.0.0.1"
                            << "Ämter.bin" << QByteArray("http://10.0.0.1/%C3%84mter.bin");
    QTest::newRow("port") << "127.0.0.1:8080"
                          << "m.bin" << QByteArray("http://127.0.0.1:8080/m.bin");
    QTest::newRow("blanks around the address") << " 10.0.0.1 "
                                               << "m.bin" << QByteArray("http://10.0.0.1/m.bin");
    QTest::newRow("empty address") << ""
                                   << "m.bin" << QByteArray();
    QTest::newRow("not an address") << "not an address"
                                    << "m.bin" << QByteArray();
    QTest::newRow("address with a path") << "10.0.0.1/x"
                                         << "m.bin" << QByteArray();
    QTest::newRow("address with user") << "me@10.0.0.1"
                                       << "m.bin" << QByteArray();
}

void tst_HttpUploader::uploadUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, url);
    const QUrl result = HttpUploader::uploadUrl(host, fileName);
    if (url.isEmpty()) {
        QVERIFY2(!result.isValid(), result.toEncoded());
        return;
    }
    QVERIFY(result.isValid());
    QCOMPARE(result.toEncoded(), url);
}

void tst_HttpUploader::pathWithFolderAndSpecialCharacters()
{
    WebServerProcess server;
    START_SERVER(server, "ok");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const Outcome outcome
        = post(uploader,
               HttpUploader::uploadUrl(server.host(), QStringLiteral("fw\\web/a b#1.bin")), form);
    QVERIFY2(outcome.body, qPrintable(outcome.failure));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().requestLine,
             QByteArray("POST /fw%5Cweb/a%20b%231.bin HTTP/1.1"));
}

void tst_HttpUploader::formFileNameAndType_data()
{
    QTest::addColumn<QString>("name"); // below the test's folder, as written
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contentType");
    QTest::newRow("bin") << "MPFSImg2.bin"
                         << "MPFSImg2.bin"
                         << "application/octet-stream";
    QTest::newRow("in a folder") << "web/page.htm"
                                 << "page.htm"
                                 << "text/html";
    QTest::newRow("backslash in the name") << "web\\pic.png"
                                           << "pic.png"
                                           << "image/png";
    QTest::newRow("no extension") << "MPFSIMG"
                                  << "MPFSIMG"
                                  << "application/octet-stream";
    QTest::newRow("unknown extension") << "image.zq7"
                                       << "image.zq7"
                                       << "application/octet-stream";
}

void tst_HttpUploader::formFileNameAndType()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(QString, contentType);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("web")));
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, "content"));
    const MpfsUploadForm form(path);
    QCOMPARE(form.fileName(), fileName);
    QCOMPARE(form.contentType(), contentType);
    QCOMPARE(form.content(), QByteArray("content"));
}

void tst_HttpUploader::formOfMissingFile()
{
    try {
        MpfsUploadForm form(m_files.filePath(QStringLiteral("missing.bin")));
        QFAIL("no failure");
    } catch (const PlimError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("missing.bin")), qPrintable(e.message()));
    }
}

void tst_HttpUploader::cookieKept()
{
    WebServerProcess server;
    START_SERVER(server, "ok");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const QUrl url = HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin"));
    QVERIFY(post(uploader, url, form).body);
    QVERIFY(post(uploader, url, form).body);
    const QList<Request> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.at(0).hasHeader("Cookie"));
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray("session=abc123"));
    // The same form, whole, both times; the credentials again with the second request
    QCOMPARE(requests.at(1).header("Authorization"), requests.at(0).header("Authorization"));
    QCOMPARE(requests.at(0).body.size(), requests.at(1).body.size());
    QVERIFY(requests.at(1).body.contains(m_image));
}

void tst_HttpUploader::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("credentials refused") << "401"
                                         << "401";
    QTest::newRow("server error") << "500"
                                  << "500";
    // Closed, or reset while the body still goes out ("Connection broken")
    QTest::newRow("connection closed mid-request") << "close"
                                                   << "Connection";
}

void tst_HttpUploader::failures()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    WebServerProcess server;
    const QString problem = server.start(mode);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin")), form);
    QVERIFY(!outcome.body);
    QVERIFY(!outcome.failure.isEmpty());
    QVERIFY2(outcome.failure.contains(text), qPrintable(outcome.failure));
    if (mode == QLatin1String("close")) // which device broke off
        QVERIFY2(outcome.failure.startsWith(server.host()), qPrintable(outcome.failure));
    // The request is not repeated, neither by the uploader nor by the network stack.
    const QList<Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    for (const Request &r : requests)
        QCOMPARE(r.requestLine, QByteArray("POST /m.bin HTTP/1.1"));
}

void tst_HttpUploader::earlyAnswer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("closed after the answer") << "refuse";
    QTest::newRow("reset after the answer") << "refusereset";
}

// A device that refuses an upload after its first bytes answers and closes while the client
// still sends (the body is larger than what the sockets hold): the client meets a broken
// connection under the rest of its body, and the device's answer is still what it reports,
// however the two race.
void tst_HttpUploader::earlyAnswer()
{
    QFETCH(QString, mode);
    WebServerProcess server;
    const QString problem = server.start(mode);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    const QString bigPath = m_files.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeBytes(bigPath, randomBytes(16 * 1024 * 1024, 12)));
    const MpfsUploadForm form(bigPath);
    HttpUploader uploader;
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin")), form);
    QVERIFY(!outcome.body);
    QVERIFY2(outcome.failure == QStringLiteral("HTTP/1.1 400 Bad Request"),
             qPrintable(outcome.failure));
    QCOMPARE(server.requests().size(), 1);
}

void tst_HttpUploader::redirectionNotFollowed()
{
    WebServerProcess server;
    START_SERVER(server, "redirect");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin")), form);
    QVERIFY(!outcome.body);
    QVERIFY2(outcome.failure.contains(QStringLiteral("302")), qPrintable(outcome.failure));
    QVERIFY2(outcome.failure.contains(QStringLiteral("/elsewhere.htm")),
             qPrintable(outcome.failure));
    const QList<Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().requestLine.startsWith("POST /m.bin "));
}

void tst_HttpUploader::noConnection()
{
    quint16 port = 0;
    {
        QTcpServer closed; // a port nobody listens on once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const Outcome outcome = post(
        uploader,
        HttpUploader::uploadUrl(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("m.bin")),
        form);
    QVERIFY(!outcome.body);
    QVERIFY2(outcome.failure.contains(QStringLiteral("refused"), Qt::CaseInsensitive),
             qPrintable(outcome.failure));
}

void tst_HttpUploader::invalidAddress()
{
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    const Outcome outcome = post(
        uploader,
        HttpUploader::uploadUrl(QStringLiteral("not an address"), QStringLiteral("m.bin")), form);
    QVERIFY(!outcome.body);
    QVERIFY(!outcome.failure.isEmpty());
}

void tst_HttpUploader::progress()
{
    WebServerProcess server;
    START_SERVER(server, "ok");
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    QSignalSpy begins(&uploader, &HttpUploader::workBegin);
    QSignalSpy works(&uploader, &HttpUploader::work);
    QVERIFY(begins.isValid());
    QVERIFY(works.isValid());
    QList<qint64> events; // a begin as -(max + 1), work counts as they are
    connect(&uploader, &HttpUploader::workBegin, this, [&](qint64 max) { events << -(max + 1); });
    connect(&uploader, &HttpUploader::work, this, [&](qint64 count) { events << count; });
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin")), form);
    QVERIFY2(outcome.body, qPrintable(outcome.failure));
    const qint64 sent = server.requests().first().body.size();
    const qint64 read = outcome.body->toUtf8().size();

    // Sending: begins with the body's length, counts up to it; then reading the same way
    QCOMPARE(begins.size(), 2);
    QCOMPARE(events.first(), -(sent + 1));
    const int readBegin = int(events.indexOf(-(read + 1)));
    QVERIFY(readBegin > 1);
    QCOMPARE(events.at(readBegin - 1), sent);
    QCOMPARE(events.last(), read);
    for (int i = 2; i < readBegin; ++i)
        QVERIFY(events.at(i) >= events.at(i - 1));
}

void tst_HttpUploader::bounds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("text"); // in the failure's text, or the length of the kept body
    QTest::addColumn<QString>("german"); // in the windows' wording of the failure
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<int>("idleMs");

    QTest::newRow("closed after the body, no reply")
        << "closeafter" << false << "Connection broken; the upload is not sent again"
        << "Verbindung abgebrochen; das Hochladen wird nicht erneut gesendet" << 5000 << 5000;
    QTest::newRow("no answer after the body")
        << "silent" << false << "no answer within 0.5 s of the upload's start"
        << "keine Antwort innerhalb von 0,5 s nach Beginn des Hochladens" << 500 << 5000;
    // Something moves all the time, yet the whole exchange has its limit
    QTest::newRow("reply trickles a byte at a time")
        << "trickle" << false << "the reply did not end within 1 s"
        << "die Antwort endete nicht innerhalb von 1 s" << 1000 << 5000;
    // (whether the client still holds some of the body, or the network's buffers took it all)
    QTest::newRow("body taken a KiB at a time") << "sip" << false << "within 1 s"
                                                << "innerhalb von 1 s" << 1000 << 5000;
    QTest::newRow("body never read")
        << "stall" << false << "nothing moved on the connection for 0.5 s"
        << "auf der Verbindung bewegte sich 0,5 s lang nichts" << 5000 << 500;
    QTest::newRow("long reply, success") << "big" << true << "65536" << QString() << 5000 << 5000;
    QTest::newRow("long reply, error status") << "big500" << false << "500"
                                              << "500" << 5000 << 5000;
}

// A device that swallows the upload, never answers, stops reading or answers without end: the
// upload ends, by the status where there is one, and the device got the image once.
void tst_HttpUploader::bounds()
{
    QFETCH(QString, mode);
    QFETCH(bool, succeeds);
    QFETCH(QString, text);
    QFETCH(int, timeLimitMs);
    QFETCH(int, idleMs);

    WebServerProcess server;
    const QString problem = server.start(mode);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    uploader.setTimeLimits(timeLimitMs, idleMs);
    QElapsedTimer clock;
    clock.start();
    // Only a wait without end takes this long; the test ends it, as a person would.
    QTimer watch;
    watch.setSingleShot(true);
    bool ended = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        ended = true;
        server.kill();
    });
    watch.start(hangMs);
    const Outcome outcome
        = post(uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("m.bin")), form);
    watch.stop();
    QVERIFY2(!ended, "post() did not come back");
    if (succeeds) {
        QVERIFY2(outcome.body, qPrintable(outcome.failure));
        QCOMPARE(QString::number(outcome.body->size()), text);
    } else {
        QVERIFY(!outcome.body);
        QVERIFY2(outcome.failure.contains(text), qPrintable(outcome.failure));
        QFETCH(QString, german);
        QVERIFY2(outcome.germanFailure.contains(german), qPrintable(outcome.germanFailure));
    }
    QCOMPARE(server.requests().size(), 1);
}

void tst_HttpUploader::faults_data()
{
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<int>("unit");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("text"); // in the failure's text

    const Fault faults[]
        = {Fault::Close, Fault::Stall, Fault::Truncate, Fault::Duplicate, Fault::Corrupt};
    // The request's head is unit 0, its body units 1 to 5 in pieces of 16384 bytes.
    for (Fault fault : faults) {
        // A doubled or spoiled piece leaves the body its length but not its content: the device
        // refuses it, and that refusal must come through.
        const bool refused = fault == Fault::Duplicate || fault == Fault::Corrupt;
        QTest::addRow("request mid-body %s", FaultProxy::faultName(fault))
            << Direction::ToServer << 3 << fault << false
            << (refused ? QStringLiteral("400") : QString());
    }
    // The reply's head is unit 0, its body unit 1. The upload arrived whole either way; a reply
    // broken off is still a failure, as nobody can tell what the device made of it.
    for (int unit : {0, 1}) {
        for (Fault fault : faults) {
            // Doubled: the surplus lies beyond the body's length and is not read. A corrupted
            // status code (the head's) is no reply; a corrupted body byte is only a wrong
            // character in the text HTTP has no check for.
            const bool succeeds
                = fault == Fault::Duplicate || (fault == Fault::Corrupt && unit == 1);
            QTest::addRow("reply %s %s", unit == 0 ? "head" : "body", FaultProxy::faultName(fault))
                << Direction::ToClient << unit << fault << succeeds << QString();
        }
    }
}

// Through a proxy that spoils the request in the middle of its body or the reply: post() comes
// back, reports a failure as one, and reports success only for an upload the device took whole.
// The next upload on a clean path goes through.
void tst_HttpUploader::faults()
{
    QFETCH(Direction, direction);
    QFETCH(int, unit);
    QFETCH(Fault, fault);
    QFETCH(bool, succeeds);
    QFETCH(QString, text);

    WebServerProcess server;
    const QString problem = server.start(QStringLiteral("verify"), {m_imagePath});
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    FaultProxy proxy;
    QVERIFY(proxy.listenTcp(server.port()));
    for (Direction d : {Direction::ToServer, Direction::ToClient})
        proxy.setFramer(d, FaultProxy::httpFramer(proxy, d, 16384));
    proxy.setFault(direction, unit, fault);
    // The reply head's byte 9 is the first digit of the status code.
    proxy.setCorruptOffset(direction == Direction::ToClient && unit == 0 ? 9 : -1);
    // Qt's network stack resends a request whose connection closed before the reply; that
    // resend would find the proxy clean.
    proxy.setRefuseAfterFault(true);

    const MpfsUploadForm form(m_imagePath);
    HttpUploader uploader;
    // The uploader waits as long as the connection lasts: the test ends a stall, or a hang,
    // by closing the connections.
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if ((fault == Fault::Stall && proxy.faultHit()) || clock.elapsed() > hangMs) {
            ended = true;
            proxy.closeConnections();
        }
    });
    watch.start(10);
    const Outcome outcome
        = post(uploader,
               HttpUploader::uploadUrl(QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                                       QStringLiteral("MPFSImg2.bin")),
               form);
    watch.stop();
    QVERIFY2(clock.elapsed() < hangMs, "post() did not come back");
    QVERIFY(proxy.faultHit());
    // A stall lasts until the test ends it, except in the reply: the device closes the
    // connection after its reply (the upload asks for a connection of its own), and that close
    // may end the stalled reply first.
    if (fault != Fault::Stall)
        QVERIFY(!ended);
    else if (direction == Direction::ToServer)
        QVERIFY(ended);

    if (succeeds) {
        QVERIFY2(outcome.body, qPrintable(outcome.failure));
    } else {
        QVERIFY(!outcome.body);
        QVERIFY(!outcome.failure.isEmpty());
        QVERIFY2(outcome.failure.contains(text), qPrintable(outcome.failure));
    }
    // Success only for an upload the device took whole; a request spoiled on its way never
    // counts as taken.
    const auto taken = [&server] {
        const QList<Request> all = server.requests();
        return std::count_if(all.cbegin(), all.cend(), [](const Request &r) { return r.verified; });
    };
    const qsizetype takenBefore = taken();
    if (outcome.body)
        QCOMPARE(takenBefore, 1);
    if (direction == Direction::ToServer)
        QCOMPARE(takenBefore, 0);

    // Fit for the next upload, which goes through.
    const Outcome again = post(
        uploader, HttpUploader::uploadUrl(server.host(), QStringLiteral("MPFSImg2.bin")), form);
    QVERIFY2(again.body, qPrintable(again.failure));
    QCOMPARE(*again.body, QStringLiteral("Upload erfolgreich: Gerät startet neu\r\n"));
    // The server records a request before it answers; a spoiled one may be recorded late.
    QCOMPARE(taken(), takenBefore + 1);
}

QTEST_GUILESS_MAIN(tst_HttpUploader)
#include "tst_httpuploader.moc"
