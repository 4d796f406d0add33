// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli's firmware commands: xif on fixture releases (local address given through the
// test variable), bootload against a device's bootloader on loopback, mpfs against a web server
// on loopback, exit statuses.

#include "cli/firmwareenglish.h"
#include "core/firmware/bootloaderupdate.h"
#include "core/firmware/firmwareprereqs.h"
#include "core/firmware/mpfsupdate.h"
#include "support/faketftppeer.h"
#include "support/simprocess.h"
#include "support/webserverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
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

// Truncates any existing file, so a test that rewrites r.xif replaces the copy from init; a failed
// open or a short write gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Non-constant bytes, so a transfer that drops, repeats or reorders data fails the byte
// comparison; for example, i = 20 gives 20 * 13 + 0 = 260, masked to 4.
QByteArray pattern(int size)
{
    // Leaving the buffer uninitialized is fine, because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 256) & 0xFF);
    return bytes;
}

} // namespace

// Runs the command-line tool through runCliServing and judges each run by its exit code, its
// standard output and its standard error, with loopback fakes standing in for the device.
class TestCliFirmware : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function; the old temporary directory is destroyed with its files, so
    // a test that edits or removes files leaves the next one untouched.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The folder is needed because the release names the MPFS image as web\mpfs.bin.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("web")));
        QVERIFY(writeFile(path("boot.bin"), m_boot));
        QVERIFY(writeFile(path("web/mpfs.bin"), m_mpfs));
        QVERIFY(writeFile(path("r.xif"), fullRelease));
    }

    // The tool's English for the texts the window words in German, taken from where the window
    // takes them; values stay as written, and a text the window does not word (a device's
    // reply) stays as it came.
    void englishWordings_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("tool");
        QTest::newRow("unknown method")
            << BootloaderUpdate::unknownMethodText()
            << "No transfer profile is stored for this entry method. Please contact support and "
               "attach your firmware file. Check that you have the current version of the "
               "firmware update tool.";
        QTest::newRow("disconnect") << BootloaderUpdate::disconnectText()
                                    << "Disconnect the device from its power supply and connect "
                                       "it to this computer through a network switch.\r\nPlease "
                                       "confirm with yes.";
        QTest::newRow("power on") << BootloaderUpdate::powerOnText()
                                  << "IMPORTANT: Confirm this message at the very moment you "
                                     "connect the device to its power supply again, to start the "
                                     "transfer.\r\n\r\nNow connect the device to its power "
                                     "supply.";
        QTest::newRow("cancelled")
            << BootloaderUpdate::cancelledText() << "Progress (cancelled, nothing sent)";
        // The step number given is carried into the English line.
        QTest::newRow("step") << BootloaderUpdate::stepText(1)
                              << "Step (1/1) - firmware update with bootloader";
        QTest::newRow("step failed") << BootloaderUpdate::failedStepText()
                                     << "Step (0/1) - firmware update with bootloader failed";
        // The reason is appended in parentheses on its own line after the fixed sentence.
        QTest::newRow("failed") << BootloaderUpdate::failedText(QStringLiteral("TFTP error 2"))
                                << "Bootloader update failed: the device did not take the "
                                   "firmware image in 5 attempts.\r\n(TFTP error 2)";
        // Rows with literal German texts check patterns that carry a number, here an attempt
        // count, into the English line.
        QTest::newRow("attempt") << "Fortschritt (Versuch 3)"
                                 << "Progress (attempt 3)";
        QTest::newRow("attempt failed") << "Fortschritt (Fehler)"
                                        << "Progress (failed)";
        QTest::newRow("count") << "Fortschritt (1500)"
                               << "Progress (1500)";
        QTest::newRow("mpfs step") << MpfsUpdate::stepText() << "Step (0/1) - MPFS update";
        QTest::newRow("device address question")
            << MpfsUpdate::deviceAddressQuestion()
            << "The device cannot be reached on the network at its default IP address. If you "
               "use a DHCP server, enter the address that it gave the device. Make sure too that "
               "the local IP address and the device's IP address are in the same subnet.";
        QTest::newRow("second failure")
            << MpfsUpdate::secondFailureText(QStringLiteral("10.0.0.7: Connection refused"))
            << "The device could not be reached at this IP address either!\r\n10.0.0.7: "
               "Connection refused";
        QTest::newRow("proposal") << FirmwarePrereqs::proposalText(QStringLiteral("10.0.0.2"))
                                  << "Make sure that the interface you use to talk to the device "
                                     "is in the device's IP address range.\r\n\r\nProposal: "
                                     "10.0.0.2";
        // Both addresses pass through unchanged; only the surrounding words are translated.
        QTest::newRow("subnet") << "Verbindung mit 10.0.0.7 über Lokale-IP 10.0.0.2 möglich."
                                << "Connection to 10.0.0.7 through the local IP 10.0.0.2 possible.";
        // Only the leading label is translated: a value that happens to read like a known German
        // text stays as written.
        QTest::newRow("value like a text") << "Datum: Fortschritt (Fehler)"
                                           << "Date: Fortschritt (Fehler)";
        // Begins like a progress text but matches none of its forms, so it is left as the device
        // sent it.
        QTest::newRow("device reply") << "Fortschritt gespeichert"
                                      << "Fortschritt gespeichert";
    }
    void englishWordings()
    {
        QFETCH(QString, window);
        QTEST(Cli::englishFirmwareText(window), "tool");
    }

    void xifText()
    {
        QVERIFY(QFile::remove(path("web/mpfs.bin")));
        const CliResult result = runCliServing({QStringLiteral("xif"), path("r.xif")},
                                               environment(QStringLiteral("127.0.1.5")));
        // A successful report writes nothing to standard error.
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(
            result.out,
            QStringLiteral("Firmware content (r.xif)\n"
                           "Firmware information\n"
                           "  Version: 2.1\n"
                           "  Date: 2024-03-01\n"
                           "  Product: plimControl\n"
                           "  Hardware version: 3\n"
                           "Bootloader\n"
                           "  Bootloader active\n"
                           "  Entry method: POR\n"
                           "  IP: 127.0.0.1\n"
                           "  MAC: 00:04:A3:00:00:01\n"
                           "  Version: 1.0\n"
                           "  Firmware image: boot.bin\n"
                           "Application\n"
                           "  Hostname: plim\n"
                           "  IP: 127.0.0.1\n"
                           "  Subnet mask: 255.255.255.0\n"
                           "  DHCP inactive\n"
                           "MPFS file system\n"
                           "  MPFS update active\n"
                           "  Folder: web\n"
                           "  User: admin\n"
                           "  Password: geheim\n"
                           "  Version: 1.1\n"
                           "  MPFS image: web\\mpfs.bin\n"
                           "\n"
                           "System adjustments before the update\n"
                           "Bootloader\n"
                           "  good     Bootloader active\n"
                           "  bad      Connection to 127.0.0.1 through the local IP 127.0.1.5 not "
                           "possible!\n"
                           "  good     Bootloader image boot.bin available.\n"
                           "  Proposal: 127.0.0.2\n"
                           "MPFS\n"
                           "  good     MPFS upload active\n"
                           "  bad      Connection to 127.0.0.1 through the local IP 127.0.1.5 not "
                           "possible!\n"
                           "  bad      MPFS image web\\mpfs.bin not found in the firmware folder!\n"
                           "\n"
                           "Bootloader update: can start\n"
                           "MPFS update: cannot start\n"));
    }

    // A Filename that climbs out of the firmware folder is refused by name: the report still exits
    // 0 but marks the image unavailable, and bootload then exits 1.
    void xifRefusesNamesOutsideItsFolder()
    {
        // The file exists, so the refusal cannot come from a missing file.
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.bin")), "secret"));
        QByteArray release = fullRelease;
        release.replace("Filename=boot.bin", "Filename=..\\secret.bin");
        QVERIFY(writeFile(path("r.xif"), release));
        const CliResult result = runCliServing({QStringLiteral("xif"), path("r.xif")},
                                               environment(QStringLiteral("127.0.0.5")));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("  Firmware image: not available\n")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("Bootloader update: cannot start")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral(
                     "BOOTLOADER Filename \"..\\secret.bin\" refused: it leads out of the "
                     "firmware folder\n")),
                 qPrintable(result.out));

        // The same release given to bootload ends as a failure instead of sending the named file.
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
        // Injects a title-setting escape sequence ending in BEL, a clear-screen sequence and the
        // single-character control U+009B written as UTF-8.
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

        // script runs the tool under a pseudo-terminal, so the terminal output path is exercised;
        // without it the terminal half is skipped.
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("script (util-linux) is needed for a terminal");
        QProcess process;
        process.setProcessEnvironment(environment(QStringLiteral("127.0.0.5")));
        // -q silences script's own messages, -e passes the child's exit status on, -c gives the
        // command and /dev/null discards the typescript.
        process.start(
            script,
            {QStringLiteral("-qec"),
             QStringLiteral("'%1' xif '%2'").arg(QStringLiteral(PLIM_CLI_PATH), path("r.xif")),
             QStringLiteral("/dev/null")});
        // Closes the write channel so the tool under script sees end of input instead of waiting.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        const QString shown = QString::fromUtf8(process.readAllStandardOutput());
        // On a terminal, ESC is expected as U+241B, BEL as U+2407 and U+009B as U+FFFD, so no raw
        // control reaches the screen.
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
        // A bad subnet check marks the row bad but blocks neither update.
        QTest::newRow("subnet bad")
            << fullRelease << "10.0.0.9" << true << QStringList {"good", "bad", "good"} << true
            << QStringList {"good", "bad", "good"} << true;
        // A local address equal to the device's own is also reported as a bad subnet.
        QTest::newRow("same host number")
            << fullRelease << "127.0.0.1" << true << QStringList {"good", "bad", "good"} << true
            << QStringList {"good", "bad", "good"} << true;
        // Only the bootloader depends on boot.bin, so MPFS stays good and can start.
        QTest::newRow("bootloader image missing")
            << fullRelease << "127.0.0.9" << false << QStringList {"good", "good", "bad"} << false
            << good << true;
        QByteArray disabled = fullRelease;
        // QByteArray::replace changes every occurrence, so this disables both the bootloader and
        // the MPFS section.
        disabled.replace("Enable=1", "Enable=0");
        QTest::newRow("sections disabled")
            << disabled << "127.0.0.9" << true << inactive << false << inactive << false;
        // A file without sections gives inactive rows, and neither update can start.
        QTest::newRow("no content") << QByteArray("just text\r\n") << "127.0.0.9" << true
                                    << inactive << false << inactive << false;
        QByteArray otherMethod = fullRelease;
        // The method name is matched with case, so "por" is unknown; the rows stay good, but the
        // bootloader cannot start.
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
        // Only the row for a missing bootloader image removes boot.bin; init restores it for the
        // next row.
        if (!bootImage)
            QVERIFY(QFile::remove(path("boot.bin")));
        const CliResult result = runCliServing(
            {QStringLiteral("xif"), QStringLiteral("--json"), path("r.xif")}, environment(local));
        QCOMPARE(result.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
        // The JSON tree keeps the window's German wording, unlike the English text report.
        QCOMPARE(object.value("tree").toArray().size(), 4);
        QCOMPARE(object.value("tree").toArray().at(3).toObject().value("text").toString(),
                 QStringLiteral("MPFS-Dateisystem"));
        // Collects the appearance of the enabled, subnet and filename rows of a section, in that
        // order, to compare with the row's list.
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
        // The subnet text must name the local address unless the row reports it as not available.
        if (!subnet.startsWith(QStringLiteral("nicht verfügbar")))
            QVERIFY2(subnet.contains(QStringLiteral(" über Lokale-IP ") + local),
                     qPrintable(subnet));
    }

    void bootloadAnswersSecondAttempt()
    {
        FakeTftpPeer device;
        // The expected output has attempt 1 failing and attempt 2 delivering the image.
        device.answerFrom = 2;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        // Steers the tool's TFTP traffic to the fake's port instead of the default one.
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(device.requests.size(), 2);
        QCOMPARE(device.received, m_boot);
        // The explicit length keeps the embedded NUL separators; the request must name boot.bin in
        // octet mode with blksize 1500 and the tsize option.
        QVERIFY(device.requests.last().contains(QByteArray("boot.bin\0octet\0blksize\0"
                                                           "1500\0tsize\0"
                                                           "3000\0",
                                                           37)));
        // The instructions' \r\n breaks arrive as \n, the blank line in the power-on text stays,
        // and the final progress count of 3000 equals the image size.
        const QString expected
            = QStringLiteral("Step (0/1) - firmware update with bootloader\n"
                             "Disconnect the device from its power supply and connect it to this "
                             "computer through a network switch.\n"
                             "Please confirm with yes.\n"
                             "IMPORTANT: Confirm this message at the very moment you connect the "
                             "device to its power supply again, to start the transfer.\n\n"
                             "Now connect the device to its power supply.\n"
                             "Progress (attempt 1)\n"
                             "Progress (failed)\n"
                             "Progress (attempt 2)\n"
                             "Progress (3000)\n"
                             "Step (1/1) - firmware update with bootloader\n");
        QCOMPARE(result.out, expected);
    }

    void bootloadSilentDevice()
    {
        // No answerFrom is set, and the expected run has every attempt fail.
        FakeTftpPeer device;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QCOMPARE(result.exitCode, 1);
        // Exactly five write requests arrive, one for each attempt, before the tool gives up.
        QCOMPARE(device.requests.size(), 5);
        QCOMPARE(result.out.count(QStringLiteral("Progress (failed)\n")), 5);
        QVERIFY(result.out.contains(
            QStringLiteral("Progress (attempt 5)\nProgress (failed)\n"
                           "Step (0/1) - firmware update with bootloader failed\n")));
        QVERIFY2(result.err.contains(QStringLiteral("did not take the image in 5 attempts")),
                 qPrintable(result.err));
        // Each attempt's reason in the tool's English
        QCOMPARE(result.err.count(QStringLiteral("TFTP: no answer from 127.0.0.1 port %1 to the "
                                                 "write request within 1000 ms")
                                      .arg(device.port())),
                 5);
    }

    // Without --yes each instruction waits for a typed yes; anything else, the end of input
    // too (cron, a script, /dev/null), cancels the update before anything is sent.
    void bootloadNeedsYes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("refusal"); // empty: confirmed, the image is written
        // With empty input the first prompt meets end of input at once.
        QTest::newRow("end of input") << QByteArray() << 1 << "no answer (end of input)";
        QTest::newRow("Enter alone") << QByteArray("\n") << 1 << "not answered with yes";
        QTest::newRow("no") << QByteArray("no\n") << 1 << "not answered with yes";
        QTest::newRow("yes, then end of input")
            << QByteArray("yes\n") << 2 << "no answer (end of input)";
        // Only the whole word counts; "yess" is refused.
        QTest::newRow("yes, then something else")
            << QByteArray("yes\nyess\n") << 2 << "not answered with yes";
        // Blanks around the answer and its case do not matter.
        QTest::newRow("yes twice") << QByteArray("yes\n YES \n") << 2 << QString();
        // "ja" and "j" are accepted as well.
        QTest::newRow("ja twice") << QByteArray("ja\nj\n") << 2 << QString();
    }
    void bootloadNeedsYes()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, prompts);
        QFETCH(QString, refusal);
        FakeTftpPeer device;
        // Lets a confirmed run succeed on its first attempt.
        device.answerFrom = 1;
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result
            = runCliServing({QStringLiteral("bootload"), path("r.xif")}, env, input);
        // Prompts go to standard error; their count shows how many instructions were reached
        // before the run ended.
        QCOMPARE(result.err.count(QStringLiteral("[yes/no] ")), prompts);
        if (refusal.isEmpty()) {
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            QCOMPARE(device.received, m_boot);
            return;
        }
        QCOMPARE(result.exitCode, 1);
        // A refusal stops the run before any write request reaches the fake.
        QVERIFY(device.requests.isEmpty());
        QVERIFY2(result.err.endsWith(QStringLiteral("plimsuite-cli: cancelled, nothing was sent: "
                                                    "%1; type yes at each instruction or give "
                                                    "--yes\n")
                                         .arg(refusal)),
                 qPrintable(result.err));
        QVERIFY(result.out.endsWith(QStringLiteral("Progress (cancelled, nothing sent)\n")));
    }

    void bootloadRefused_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown method") << QByteArray("Method=POR") << QByteArray("Method=por")
                                        << "No transfer profile is stored for this entry method.";
        // The section header is part of the match, so only the bootloader's Enable changes and
        // MPFS stays enabled.
        QTest::newRow("inactive") << QByteArray("[BOOTLOADER]\r\nEnable=1")
                                  << QByteArray("[BOOTLOADER]\r\nEnable=0")
                                  << "(Bootloader inactive)";
        QTest::newRow("image missing")
            << QByteArray("Filename=boot.bin") << QByteArray("Filename=none.bin")
            << "Bootloader image none.bin not found in the firmware folder!";
    }

    void bootloadRefused()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        FakeTftpPeer device;
        device.answerFrom = 1;
        // Copies the constant release first, because replace works in place.
        QVERIFY(writeFile(path("r.xif"), QByteArray(fullRelease).replace(from, to)));
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_TFTP_PORT"), QString::number(device.port()));
        const CliResult result = runCliServing(
            {QStringLiteral("bootload"), QStringLiteral("--yes"), path("r.xif")}, env);
        QCOMPARE(result.exitCode, 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // Each refusal happens before any request is sent.
        QCOMPARE(device.requests.size(), 0);
    }

    // --timeout bounds the whole upload: a device that answers a byte at a time, never
    // pausing long, ends the run as a failure once the time is up.
    void mpfsTimeout()
    {
        QVERIFY(writeFile(path("r.xif"), fullRelease));
        WebServerProcess server;
        // An empty string from start means the server is up; "trickle" selects its byte-at-a-time
        // replies.
        QCOMPARE(server.start(QStringLiteral("trickle")), QString());
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_HTTP_PORT"), QString::number(server.port()));
        const CliResult result
            = runCliServing({QStringLiteral("mpfs"), QStringLiteral("--yes"),
                             QStringLiteral("--timeout"), QStringLiteral("1"), path("r.xif")},
                            env);
        QCOMPARE(result.exitCode, 1);
        // The failure reason names the --timeout value in seconds.
        QVERIFY2(result.err.contains(QStringLiteral("the reply did not end within 1 s")),
                 qPrintable(result.err));
    }

    void mpfs_data()
    {
        QTest::addColumn<QString>("appIp");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("hosts"); // the Host header of each request that arrived

        // The only address tried answers, so exactly one request arrives, with that host.
        QTest::newRow("reachable")
            << "127.0.0.1" << QStringList {} << 0 << QStringList {"127.0.0.1"};
        // The server listens on 127.0.0.1 only: 127.0.0.2 refuses the connection.
        QTest::newRow("retry at --ip")
            << "127.0.0.2" << QStringList {"--ip", "127.0.0.1"} << 0 << QStringList {"127.0.0.1"};
        // Without --ip there is nothing to retry, so the run fails and no request arrives.
        QTest::newRow("no second address") << "127.0.0.2" << QStringList {} << 1 << QStringList {};
        // The second address also refuses, so again no request arrives.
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
        // The server records each request it receives as one JSON line in this file.
        const QString record = server.recordPath();
        QProcessEnvironment env = environment(QStringLiteral("127.0.0.9"));
        env.insert(QStringLiteral("PLIMSUITE_CLI_HTTP_PORT"), QString::number(server.port()));
        const CliResult result
            = runCliServing(QStringList {QStringLiteral("mpfs"), QStringLiteral("--yes")} + options
                                + QStringList {path("r.xif")},
                            env);
        QTEST(result.exitCode, "exitCode");
        QVERIFY(result.out.startsWith(QStringLiteral("Step (0/1) - MPFS update\n")));

        QStringList hosts;
        QFile file(record);
        // If no request arrived the file may not exist, and hosts stays empty.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.isEmpty())
                    continue;
                const QJsonObject request = QJsonDocument::fromJson(line).object();
                // The backslash of web\mpfs.bin is sent percent-encoded as %5C in the path.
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
                // The body is stored in base64 and must contain the whole image.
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
                         "The device could not be reached at this IP address either!")),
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
    // Uses the r.xif from init, whose application address is 127.0.0.1.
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
        // The reason of a failure may go to either stream, so both are searched together.
        QVERIFY2((result.out + result.err).contains(shown),
                 qPrintable(result.out + QStringLiteral("\n") + result.err));
        // Every character printed must be printable, a line break or a tab; C0 controls, DEL and
        // the C1 range 0x80 to 0x9F fail.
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
        // Usage errors exit with 2; a missing file, checked only after the arguments parse, exits
        // with 1.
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
        // Moves every .xif argument into the temporary directory, so none.xif names a file that is
        // absent there.
        for (QString &argument : arguments) {
            if (argument.endsWith(QLatin1String(".xif")))
                argument = path(argument);
        }
        const CliResult result = runCliServing(arguments, environment(QStringLiteral("127.0.0.9")));
        QTEST(result.exitCode, "exitCode");
        // An error prints nothing on standard output and exactly one line on standard error.
        QCOMPARE(result.out, QString());
        QCOMPARE(result.err.count(u'\n'), 1);
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Starts from the caller's environment, so the tool still finds what it needs, and adds only
    // the local address.
    static QProcessEnvironment environment(const QString &localAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLIMSUITE_CLI_LOCAL_ADDRESS"), localAddress);
        return env;
    }

    // Recreated by init for each test function.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Its 3000 bytes are the size the TFTP request and the final progress count must show.
    const QByteArray m_boot = pattern(3000);
    // The MPFS upload body must contain these 5000 bytes.
    const QByteArray m_mpfs = pattern(5000);
};

// Creates a QCoreApplication, whose event loop the fake peers, server processes and QProcess rely
// on.
QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_clifirmware.moc"
