// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli's firmware commands: xif on fixture releases (local address given through the
// test variable), bootload against a device's bootloader on loopback, mpfs against a web server
// on loopback, exit statuses.

#include "simprocess.h"
#include "support/faketftppeer.h"
#include "support/webserverprocess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace {

const QByteArray fullRelease
    = "[FWINFO]\r\nVersion=2.1\r\nDate=2024-03-01\r\nProduct=plimControl\r\n"
      "HWVersion=3\r\n"
      "[BOOTLOADER]\r\nEnable=1\r\nMethod=POR\r\nIP=127.0.0.1\r\n"
      "MAC=00:04:A3:00:00:01\r\nVersion=1.0\r\nFilename=boot.bin\r\n"
      "[APPLICATION]\r\nHostname=plim\r\nIP=127.0.0.1\r\n"
      "Subnet=255.255.255.0\r\nDHCP=0\r\n"
      "[MPFS]\r\nEnable=1\r\nPath=web\r\nUser=admin\r\nPass=geheim\r\n"
      "Version=1.1\r\nFilename=web\\mpfs.bin\r\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 256) & 0xFF);
    return bytes;
}

// Runs plimsuite-cli while this process keeps serving its own event loop (the fake peers live
// here); its standard input holds the input and then ends.
CliResult runCliServing(const QStringList &arguments, const QProcessEnvironment &environment,
                        const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(PLIM_CLI_PATH), arguments);
    process.write(input);
    process.closeWriteChannel();
    loop.exec();
    CliResult result;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not run to its end");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class TestCliFirmware : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("web")));
        QVERIFY(writeFile(path("boot.bin"), m_boot));
        QVERIFY(writeFile(path("web/mpfs.bin"), m_mpfs));
        QVERIFY(writeFile(path("r.xif"), fullRelease));
    }

    void xifText()
    {
        QVERIFY(QFile::remove(path("web/mpfs.bin")));
        const CliResult result = runCliServing({QStringLiteral("xif"), path("r.xif")},
                                               environment(QStringLiteral("127.0.1.5")));
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out,
                 QStringLiteral(
                     "Firmware-Inhalt (r.xif)\n"
                     "Firmware-Information\n"
                     "  Version: 2.1\n"
                     "  Datum: 2024-03-01\n"
                     "  Produkt: plimControl\n"
                     "  Hardware-Version: 3\n"
                     "Bootloader\n"
                     "  Bootloader aktiv\n"
                     "  Aufrufmethodik: POR\n"
                     "  IP: 127.0.0.1\n"
                     "  MAC: 00:04:A3:00:00:01\n"
                     "  Version: 1.0\n"
                     "  Firmware-Image: boot.bin\n"
                     "Applikation\n"
                     "  Hostname: plim\n"
                     "  IP: 127.0.0.1\n"
                     "  Subnetmaske: 255.255.255.0\n"
                     "  DHCP inaktiv\n"
                     "MPFS-Dateisystem\n"
                     "  MPFS-Update aktiv\n"
                     "  Verzeichnis: web\n"
                     "  Benutzer: admin\n"
                     "  Passwort: geheim\n"
                     "  Version: 1.1\n"
                     "  MPFS-Image: web\\mpfs.bin\n"
                     "\n"
                     "Systemanpassungen vor dem Update\n"
                     "Bootloader\n"
                     "  good     Bootloader aktiv\n"
                     "  bad      Verbindung mit 127.0.0.1 über Lokale-IP 127.0.1.5 nicht möglich!\n"
                     "  good     Bootloader-Image boot.bin verfügbar.\n"
                     "  Vorschlag: 127.0.0.2\n"
                     "MPFS\n"
                     "  good     MPFS-Upload aktiv\n"
                     "  bad      Verbindung mit 127.0.0.1 über Lokale-IP 127.0.1.5 nicht möglich!\n"
                     "  bad      MPFS-Image web\\mpfs.bin nicht im Firmware-Verzeichnis gefunden!\n"
                     "\n"
                     "Bootloader update: can start\n"
                     "MPFS update: cannot start\n"));
    }

    void xifRefusesNamesOutsideItsFolder()
    {
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.bin")), "secret"));
        QByteArray release = fullRelease;
        release.replace("Filename=boot.bin", "Filename=..\\secret.bin");
        QVERIFY(writeFile(path("r.xif"), release));
        const CliResult result = runCliServing({QStringLiteral("xif"), path("r.xif")},
                                               environment(QStringLiteral("127.0.0.5")));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("  Firmware-Image: not available\n")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("Bootloader update: cannot start")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral(
                     "BOOTLOADER Filename \"..\\secret.bin\" refused: it leads out of the "
                     "firmware folder\n")),
                 qPrintable(result.out));

        const CliResult bootload
            = runCliServing({QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")},
                            environment(QStringLiteral("127.0.0.5")));
        QCOMPARE(bootload.exitCode, 1);
        QVERIFY2(bootload.err.contains(QStringLiteral("refused")), qPrintable(bootload.err));
    }

    // Values from the file never reach a terminal as escape sequences, and JSON escapes every
    // control character.
    void xifValuesAsText()
    {
        QByteArray release = fullRelease;
        release.replace("Version=2.1",
                        "Version=2.1\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                        "31m");
        QVERIFY(writeFile(path("r.xif"), release));

        const CliResult json
            = runCliServing({QStringLiteral("xif"), QStringLiteral("--json"), path("r.xif")},
                            environment(QStringLiteral("127.0.0.5")));
        QCOMPARE(json.exitCode, 0);
        QVERIFY2(json.out.contains(QStringLiteral("Version: 2.1\\u001b]0;owned\\u0007"
                                                  "\\u001b[2J\\u009b31m")),
                 qPrintable(json.out));

        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("script (util-linux) is needed for a terminal");
        QProcess process;
        process.setProcessEnvironment(environment(QStringLiteral("127.0.0.5")));
        process.start(
            script,
            {QStringLiteral("-qec"),
             QStringLiteral("'%1' xif '%2'").arg(QStringLiteral(PLIM_CLI_PATH), path("r.xif")),
             QStringLiteral("/dev/null")});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        const QString shown = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(
            shown.contains(QStringLiteral("Version: 2.1\u241b]0;owned\u2407\u241b[2J\ufffd31m")),
            qPrintable(shown));
        QVERIFY(!shown.contains(QChar(0x1b)));
        QVERIFY(!shown.contains(QChar(0x9b)));
    }

    void xifJson_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("bootImage");
        QTest::addColumn<QStringList>("bootloader"); // appearances of enabled, subnet, filename
        QTest::addColumn<bool>("bootStarts");
        QTest::addColumn<QStringList>("mpfs");
        QTest::addColumn<bool>("mpfsStarts");

        const QStringList good {"good", "good", "good"};
        const QStringList inactive {"inactive", "inactive", "inactive"};
        QTest::newRow("all good") << fullRelease << "127.0.0.9" << true << good << true << good
                                  << true;
        QTest::newRow("subnet bad")
            << fullRelease << "10.0.0.9" << true << QStringList {"good", "bad", "good"} << true
            << QStringList {"good", "bad", "good"} << true;
        QTest::newRow("same host number")
            << fullRelease << "127.0.0.1" << true << QStringList {"good", "bad", "good"} << true
            << QStringList {"good", "bad", "good"} << true;
        QTest::newRow("bootloader image missing")
            << fullRelease << "127.0.0.9" << false << QStringList {"good", "good", "bad"} << false
            << good << true;
        QByteArray disabled = fullRelease;
        disabled.replace("Enable=1", "Enable=0");
        QTest::newRow("sections disabled")
            << disabled << "127.0.0.9" << true << inactive << false << inactive << false;
        QTest::newRow("no content") << QByteArray("just text\r\n") << "127.0.0.9" << true
                                    << inactive << false << inactive << false;
        QByteArray otherMethod = fullRelease;
        otherMethod.replace("Method=POR", "Method=por");
        QTest::newRow("unknown method")
            << otherMethod << "127.0.0.9" << true << good << false << good << true;
    }

    void xifJson()
    {
        QFETCH(QByteArray, release);
        QFETCH(QString, local);
        QFETCH(bool, bootImage);
        QVERIFY(writeFile(path("r.xif"), release));
        if (!bootImage)
            QVERIFY(QFile::remove(path("boot.bin")));
        const CliResult result = runCliServing(
            {QStringLiteral("xif"), QStringLiteral("--json"), path("r.xif")}, environment(local));
        QCOMPARE(result.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(object.value("tree").toArray().size(), 4);
        QCOMPARE(object.value("tree").toArray().at(3).toObject().value("text").toString(),
                 QStringLiteral("MPFS-Dateisystem"));
        const auto appearances = [&](const char *section) {
            const QJsonObject rows = object.value(QLatin1String(section)).toObject();
            QStringList names;
            for (const char *row : {"enabled", "subnet", "filename"})
                names << rows.value(QLatin1String(row)).toObject().value("appearance").toString();
            return names;
        };
        QTEST(appearances("bootloader"), "bootloader");
        QTEST(object.value("bootloader").toObject().value("canStart").toBool(), "bootStarts");
        QTEST(appearances("mpfs"), "mpfs");
        QTEST(object.value("mpfs").toObject().value("canStart").toBool(), "mpfsStarts");
        const QString subnet
            = object.value("mpfs").toObject().value("subnet").toObject().value("text").toString();
        if (!subnet.startsWith(QStringLiteral("nicht verfügbar")))
            QVERIFY2(subnet.contains(QStringLiteral(" über Lokale-IP ") + local),
                     qPrintable(subnet));
    }

    void bootloadAnswersSecondAttempt()
    {
        FakeTftpPeer device;
        device.answerFrom = 2;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(device.requests.size(), 2);
        QCOMPARE(device.received, m_boot);
        QVERIFY(device.requests.last().contains(QByteArray("boot.bin\0octet\0blksize\0"
                                                           "1500\0tsize\0"
                                                           "3000\0",
                                                           37)));
        const QString expected
            = QStringLiteral("Schritt (0/1) - Firmware-Update mit Bootloader\n"
                             "Trennen Sie das Gerät von der Stromversorgung und verbinden Sie es "
                             "über einen Netzwerkswitch mit diesem Computer.\n"
                             "Bitte bestätigen Sie mit OK.\n"
                             "WICHTIG: Wenn Sie das Gerät wieder mit der Stromversorgung "
                             "verbinden, drücken Sie bitte zeitgleich die OK Taste dieser Meldung, "
                             "um die  Übertragung zu starten.\n\n"
                             "Verbinden Sie das Gerät nun mit der Stromversorgung.\n"
                             "Fortschritt (Versuch 1)\n"
                             "Fortschritt (Fehler)\n"
                             "Fortschritt (Versuch 2)\n"
                             "Fortschritt (3000)\n"
                             "Schritt (1/1) - Firmware-Update mit Bootloader\n");
        QCOMPARE(result.out, expected);
    }

    void bootloadSilentDevice()
    {
        FakeTftpPeer device;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(device.requests.size(), 5);
        QCOMPARE(result.out.count(QStringLiteral("Fortschritt (Fehler)\n")), 5);
        QVERIFY(result.out.contains(
            QStringLiteral("Fortschritt (Versuch 5)\nFortschritt (Fehler)\n"
                           "Schritt (0/1) - Firmware-Update mit Bootloader fehlgeschlagen\n")));
        QVERIFY2(result.err.contains(QStringLiteral("did not take the image in 5 attempts")),
                 qPrintable(result.err));
    }

    // Without --yes each instruction waits for a typed yes; anything else, the end of input
    // too (cron, a script, /dev/null), cancels the update before anything is sent.
    void bootloadNeedsYes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("refusal"); // empty: confirmed, the image is written
        QTest::newRow("end of input") << QByteArray() << 1 << "no answer (end of input)";
        QTest::newRow("Enter alone") << QByteArray("\n") << 1 << "not answered with yes";
        QTest::newRow("no") << QByteArray("no\n") << 1 << "not answered with yes";
        QTest::newRow("yes, then end of input")
            << QByteArray("yes\n") << 2 << "no answer (end of input)";
        QTest::newRow("yes, then something else")
            << QByteArray("yes\nyess\n") << 2 << "not answered with yes";
        QTest::newRow("yes twice") << QByteArray("yes\n YES \n") << 2 << QString();
        QTest::newRow("ja twice") << QByteArray("ja\nj\n") << 2 << QString();
    }
    void bootloadNeedsYes()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, prompts);
        QFETCH(QString, refusal);
        FakeTftpPeer device;
        device.answerFrom = 1;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result
            = runCliServing({QStringLiteral("bootload"), path("r.xif")}, env, input);
        QCOMPARE(result.err.count(QStringLiteral("[yes/no] ")), prompts);
        if (refusal.isEmpty()) {
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            QCOMPARE(device.received, m_boot);
            return;
        }
        QCOMPARE(result.exitCode, 1);
        QVERIFY(device.requests.isEmpty());
        QVERIFY2(result.err.endsWith(QStringLiteral("plimsuite-cli: cancelled, nothing was sent: "
                                                    "%1; type yes at each instruction or give "
                                                    "--yes\n")
                                         .arg(refusal)),
                 qPrintable(result.err));
        QVERIFY(
            result.out.endsWith(QStringLiteral("Fortschritt (abgebrochen, nichts übertragen)\n")));
    }

    void bootloadRefused_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown method")
            << QByteArray("Method=POR") << QByteArray("Method=por")
            << "Für diese Aufrufmethodik ist kein Übertragungsprofil hinterlegt.";
        QTest::newRow("inactive") << QByteArray("[BOOTLOADER]\r\nEnable=1")
                                  << QByteArray("[BOOTLOADER]\r\nEnable=0") << "Bootloader inaktiv";
        QTest::newRow("image missing")
            << QByteArray("Filename=boot.bin") << QByteArray("Filename=none.bin")
            << "Bootloader-Image none.bin nicht im Firmware-Verzeichnis gefunden!";
    }

    void bootloadRefused()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        FakeTftpPeer device;
        device.answerFrom = 1;
        QVERIFY(writeFile(path("r.xif"), QByteArray(fullRelease).replace(from, to)));
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QCOMPARE(result.exitCode, 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QCOMPARE(device.requests.size(), 0);
    }

    // --timeout bounds the whole upload: a device that answers a byte at a time, never
    // pausing long, ends the run as a failure once the time is up.
    void mpfsTimeout()
    {
        QVERIFY(writeFile(path("r.xif"), fullRelease));
        WebServerProcess server;
        QCOMPARE(server.start(QStringLiteral("trickle")), QString());
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_HTTP_PORT"), QString::number(server.port()));
        const CliResult result
            = runCliServing({QStringLiteral("mpfs"), QStringLiteral("--yes"),
                             QStringLiteral("--timeout"), QStringLiteral("1"), path("r.xif")},
                            env);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("the reply did not end within 1 s")),
                 qPrintable(result.err));
    }

    void mpfs_data()
    {
        QTest::addColumn<QString>("appIp");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("hosts"); // the Host header of each request that arrived

        QTest::newRow("reachable")
            << "127.0.0.1" << QStringList {} << 0 << QStringList {"127.0.0.1"};
        // The server listens on 127.0.0.1 only: 127.0.0.2 refuses the connection.
        QTest::newRow("retry at --ip")
            << "127.0.0.2" << QStringList {"--ip", "127.0.0.1"} << 0 << QStringList {"127.0.0.1"};
        QTest::newRow("no second address") << "127.0.0.2" << QStringList {} << 1 << QStringList {};
        QTest::newRow("second address fails")
            << "127.0.0.2" << QStringList {"--ip", "127.0.0.3"} << 1 << QStringList {};
    }

    void mpfs()
    {
        QFETCH(QString, appIp);
        QFETCH(QStringList, options);
        QByteArray release = fullRelease;
        release.replace("[APPLICATION]\r\nHostname=plim\r\nIP=127.0.0.1",
                        "[APPLICATION]\r\nHostname=plim\r\nIP=" + appIp.toLatin1());
        QVERIFY(writeFile(path("r.xif"), release));
        WebServerProcess server;
        QCOMPARE(server.start(QStringLiteral("ok")), QString());
        const QString record = server.recordPath();
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_HTTP_PORT"), QString::number(server.port()));
        const CliResult result
            = runCliServing(QStringList {QStringLiteral("mpfs"), QStringLiteral("--yes")} + options
                                + QStringList {path("r.xif")},
                            env);
        QTEST(result.exitCode, "exitCode");
        QVERIFY(result.out.startsWith(QStringLiteral("Schritt (0/1) - MPFS-Update\n")));

        QStringList hosts;
        QFile file(record);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.isEmpty())
                    continue;
                const QJsonObject request = QJsonDocument::fromJson(line).object();
                QCOMPARE(request.value("requestline").toString(),
                         QStringLiteral("POST /web%5Cmpfs.bin HTTP/1.1"));
                for (const QJsonValue &header : request.value("headers").toArray()) {
                    const QJsonArray pair = header.toArray();
                    if (pair.at(0).toString().compare("Host", Qt::CaseInsensitive) == 0)
                        hosts << pair.at(1).toString().section(u':', 0, 0);
                    if (pair.at(0).toString() == QLatin1String("Authorization"))
                        QCOMPARE(pair.at(1).toString(),
                                 QStringLiteral("Basic ") + QByteArray("admin:geheim").toBase64());
                }
                QVERIFY(QByteArray::fromBase64(request.value("body").toString().toLatin1())
                            .contains(m_mpfs));
            }
        }
        QTEST(hosts, "hosts");
        if (result.exitCode == 0) {
            QVERIFY2(result.out.endsWith(QStringLiteral("Upload erfolgreich: Gerät startet neu\n")),
                     qPrintable(result.out));
        } else if (options.isEmpty()) {
            QVERIFY2(result.err.contains(QStringLiteral("--ip")), qPrintable(result.err));
        } else {
            QVERIFY2(result.err.contains(QStringLiteral(
                         "Zielgerät konnte auch mit dieser IP-Adresse nicht erreicht werden!")),
                     qPrintable(result.err));
        }
    }

    // A device's reply reaches the output as text, also when that is a pipe (as here): the body's
    // own line breaks stay line breaks, every other control character becomes a symbol; in the
    // reason of a failure, which is one line, the same.
    void mpfsReplyAsText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("reply body")
            << "controls" << 0
            << "\nZeile 1\nZeile 2\u241b[2J\u241b]0;owned\u2407\nZeile 3\ufffd\t\u2421\n";
        QTest::newRow("reason of a failure")
            << "controls500" << 1 << "HTTP/1.1 500 Fehler\u241b[2J\u241b]0;owned\u2407\n";
    }
    void mpfsReplyAsText()
    {
        QFETCH(QString, mode);
        WebServerProcess server;
        QCOMPARE(server.start(mode), QString());
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_HTTP_PORT"), QString::number(server.port()));
        const CliResult result
            = runCliServing({QStringLiteral("mpfs"), QStringLiteral("--yes"), path("r.xif")}, env);
        QTEST(result.exitCode, "exitCode");
        QFETCH(QString, shown);
        QVERIFY2((result.out + result.err).contains(shown),
                 qPrintable(result.out + QStringLiteral("\n") + result.err));
        for (const QChar c : result.out + result.err) {
            const char16_t u = c.unicode();
            QVERIFY2((u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F)) || u == u'\n'
                         || u == u'\t',
                     qPrintable(QString::number(u, 16)));
        }
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("xif without file") << QStringList {"xif"} << 2 << "missing argument XIF";
        QTest::newRow("bootload extra")
            << QStringList {"bootload", "a.xif", "b"} << 2 << "unexpected argument 'b'";
        QTest::newRow("mpfs bad --ip") << QStringList {"mpfs", "--ip", "1.2.3", "r.xif"} << 2
                                       << "not an IPv4 address: '1.2.3'";
        QTest::newRow("missing file") << QStringList {"xif", "none.xif"} << 1 << "no such file";
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        for (QString &argument : arguments) {
            if (argument.endsWith(QLatin1String(".xif")))
                argument = path(argument);
        }
        const CliResult result = runCliServing(arguments, environment(QStringLiteral("127.0.0.9")));
        QTEST(result.exitCode, "exitCode");
        QCOMPARE(result.out, QString());
        QCOMPARE(result.err.count(u'\n'), 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    static QProcessEnvironment environment(const QString &localAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLIMSUITE_CLI_LOCAL_ADDRESS"), localAddress);
        return env;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    const QByteArray m_boot = pattern(3000);
    const QByteArray m_mpfs = pattern(5000);
};

QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_clifirmware.moc"
