// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// The device's web server of the firmware tests (tests/firmware/httprecorder.py) run as a
// process of its own: python3's http.server on 127.0.0.1, recording every request it gets.
class WebServerProcess
{
public:
    // One request read back from the record file.
    struct Request
    {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Taken from the record's "complete" and "verified" fields; false when a field is missing.
        bool complete = false;
        bool verified = false;

        // Names are compared without case, as in HTTP. The first match wins, and a missing header
        // gives an empty array; hasHeader tells that apart from a header that is present but
        // empty.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
        bool hasHeader(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        }
    };

    explicit WebServerProcess(const QString &script = QStringLiteral(HTTP_RECORDER))
        : m_script(script)
    { }
    // Waits after the kill so the child has ended before the members, the temporary folder among
    // them, are destroyed.
    ~WebServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Starts the server in the given mode; returns why it could not, else an empty text.
    QString start(const QString &mode, const QStringList &more = {})
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return QStringLiteral("python3 is not installed (scripts/deps.sh test)");
        m_process.setProgram(python);
        // The script gets the record file's path, the mode, and any further arguments.
        m_process.setArguments(QStringList {m_script, recordPath(), mode} + more);
        // Only standard error is forwarded to the test's output; standard output stays readable
        // for the port line below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            return QStringLiteral("python3 does not start: ") + m_process.errorString();
        // Waits up to 10 s per read for the first complete line. "PORT 8080" gives port 8080, and
        // text after "PORT " that is not a number gives 0.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000))
                return QStringLiteral("the HTTP server does not start");
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return QStringLiteral("unexpected output of the HTTP server: ")
                + QString::fromUtf8(line);
        m_port = quint16(line.mid(5).toUInt());
        return {};
    }

    quint16 port() const { return m_port; }
    // The address and port as the upload's URL names them
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Ends the server at once, as a device that is switched off
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }

    QList<Request> requests() const
    {
        QList<Request> result;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        // One JSON object per line, with blank lines skipped. A line that is not a JSON object
        // yields a Request with empty fields.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Request r;
            r.requestLine = o.value(QLatin1String("requestline")).toString().toUtf8();
            // Each header is a two-element array of name and value, kept in recorded order.
            for (const QJsonValue &h : o.value(QLatin1String("headers")).toArray())
                r.headers.append(
                    {h.toArray().at(0).toString().toUtf8(), h.toArray().at(1).toString().toUtf8()});
            // The body is stored as Base64 text in the record.
            r.body = QByteArray::fromBase64(o.value(QLatin1String("body")).toString().toLatin1());
            r.complete = o.value(QLatin1String("complete")).toBool();
            r.verified = o.value(QLatin1String("verified")).toBool();
            result << r;
        }
        return result;
    }

private:
    QString m_script;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
