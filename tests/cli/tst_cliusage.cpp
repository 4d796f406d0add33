// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli's usage errors and its file commands (show, diff, set) as a script meets them:
// exit status, one-line messages, output, files.

#include "core/image/imagefile.h"
#include "simprocess.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Checks plimsuite-cli and plimcontrol-sim without a network: exit status, output and the error
// line for bad usage, the help texts, the standard-stream forms of show, set and diff, the HTML
// and PDF reports, and what show, set and diff do to image files. initTestCase writes the shared
// inputs into m_dir before any test runs: a full image with three actions set, an image one byte
// short, and a host list. Tests that edit an image edit a copy, so a.plim1 stays as written for
// show, report and usageErrors. Every usage row must exit with its listed status and write one
// line to standard error and nothing to standard output.
class TestCliUsage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Brace initialisation zeroes the whole image, so only the fields set below differ from
        // zero.
        TplimSuite1Image image {};
        // All three identifiers get the value 4 at index 2, which show reports as a consistent
        // mark (4).
        image.Identifier1[2] = image.Identifier2[2] = image.Identifier3[2] = 4;
        // Three byte pairs in three events. show expects the first two back as named actions and
        // the pair (99, 1) of event 199 as an invalid pair. report counts these as 3 events with
        // actions.
        image.action(10, 1) = {12, 12};
        image.action(101, 2) = {75, 87};
        image.action(199, 3) = {99, 1};
        writeImageFile(path("a.plim1"), image);
        // One byte short of a full image, so the size messages can be checked; they name 12288.
        QVERIFY(writeBytes(path("short.plim1"), QByteArray(TplimSuite1Image::Size - 1, '\0')));
        // A valid address with a trailing comment, then a name. Reading the list gets past the
        // first line and fails on 'halle1'.
        QVERIFY(writeBytes(path("names.hosts"), "10.0.0.1 # a comment\nhalle1\n"));
    }

    // Each row holds the arguments, the expected exit status and a piece of text the error line
    // must contain. Usage errors expect 2. A missing file, an unreadable host list and a short
    // file given to show expect 1.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        const QString a = path("a.plim1");
        QTest::newRow("no command") << QStringList {} << 2 << "no command given";
        QTest::newRow("unknown command") << QStringList {"frob"} << 2 << "unknown command 'frob'";
        QTest::newRow("missing argument")
            << QStringList {"get", "10.0.0.1"} << 2 << "missing argument FILE";
        QTest::newRow("extra argument")
            << QStringList {"show", a, "x"} << 2 << "unexpected argument 'x'";
        // An octet above 255 and a three-part address are both refused as not IPv4.
        QTest::newRow("bad address")
            << QStringList {"get", "10.0.0.300", a} << 2 << "not an IPv4 address: '10.0.0.300'";
        QTest::newRow("short address")
            << QStringList {"put", "10.0.1", a} << 2 << "not an IPv4 address: '10.0.1'";
        // diff also checks a host given as its second argument.
        QTest::newRow("bad address in diff")
            << QStringList {"diff", a, "10.0.0.256"} << 2 << "not an IPv4 address";
        QTest::newRow("unknown option")
            << QStringList {"show", "--frob", a} << 2 << "Unknown option 'frob'";
        // --timeout is checked both for get and for discover. A non-number and zero both fail, and
        // the discover message quotes the value given.
        QTest::newRow("bad timeout") << QStringList {"get", "--timeout", "x", "10.0.0.1", a} << 2
                                     << "--timeout needs a positive number";
        QTest::newRow("bad discovery timeout") << QStringList {"discover", "--timeout", "0"} << 2
                                               << "--timeout needs a positive number, not '0'";
        QTest::newRow("file too short")
            << QStringList {"show", path("short.plim1")} << 1 << "12288";
        QTest::newRow("missing file")
            << QStringList {"show", path("none.plim1")} << 1 << "none.plim1";
        // The core's reasons in the tool's English
        QTest::newRow("missing file, reason")
            << QStringList {"show", path("none.plim1")} << 1 << "Cannot open the file";
        // The reason quotes the path in native separators, as the tool prints it.
        QTest::newRow("file too short, reason")
            << QStringList {"show", path("short.plim1")} << 1
            << "Cannot read the file \"" + QDir::toNativeSeparators(path("short.plim1"))
                + "\": the file is shorter than 12288 bytes";
        // diff with a short second file; the message only has to name the size.
        QTest::newRow("diff of a short file")
            << QStringList {"diff", a, path("short.plim1")} << 2 << "12288";
        QTest::newRow("no interface") << QStringList {"discover", "--interface", "nope0"} << 2
                                      << "no network interface 'nope0'";
        QTest::newRow("help of no command")
            << QStringList {"help", "frob"} << 2 << "unknown command 'frob'";
        QTest::newRow("help of two")
            << QStringList {"help", "get", "put"} << 2 << "help takes one command, not 'get put'";
        // A host list is given as @ followed by a path. An unreadable list exits 1; a name inside
        // a readable list exits 2.
        QTest::newRow("missing host list")
            << QStringList {"backup", path("out"), "--hosts", "@" + path("none.hosts")} << 1
            << "the host list " + QDir::toNativeSeparators(path("none.hosts")) + " cannot be read";
        QTest::newRow("host list with a name")
            << QStringList {"backup", path("out"), "--hosts", "@" + path("names.hosts")} << 2
            << "not an IPv4 address: 'halle1'";
        // An image on standard output leaves no room for a document
        QTest::newRow("get to standard output with --json")
            << QStringList {"get", "--json", "10.0.0.1", "-"} << 2
            << "--json needs standard output; the image goes to a file";
        // The same check applies to set, where - as the file puts the image on standard output.
        QTest::newRow("set on standard output with --json")
            << QStringList {"set", "--json", "-", "10", "1", "0", "0"} << 2
            << "--json needs standard output; the image goes to a file";
        // report needs its output file through -o, and that file must end in .pdf or .html.
        QTest::newRow("report without -o")
            << QStringList {"report", a} << 2 << "give the report file with -o";
        QTest::newRow("report of another kind")
            << QStringList {"report", a, "-o", path("a.txt")} << 2 << "ending in .pdf or .html";
    }

    // QTEST compares the exit status against the exitCode column by name. The message only has to
    // be contained in the single error line, not match it whole.
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const CliResult result = runCli(arguments);
        QTEST(result.exitCode, "exitCode");
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.endsWith(u'\n') && result.err.count(u'\n') == 1,
                 qPrintable(result.err));
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    // The simulator checks every option before it takes its address or says it listens.
    void simulatorUsageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        // Each on an address of its own, so that a simulator that wrongly starts takes none
        // that another test uses
        QTest::newRow("report-to") << QStringList {"--bind", "127.0.0.61", "--report-to", "nohost"}
                                   << "not an IPv4 address: 'nohost'";
        // The bind row passes a host name instead of an address.
        QTest::newRow("bind") << QStringList {"--bind", "localhost"}
                              << "not an IPv4 address: 'localhost'";
        QTest::newRow("key") << QStringList {"--bind", "127.0.0.61", "--key", "9"}
                             << "no key '9' (1 to 8)";
        QTest::newRow("fault") << QStringList {"--bind", "127.0.0.61", "--fault", "melt@3"}
                               << "unknown fault 'melt@3'";
        QTest::newRow("count") << QStringList {"--bind", "127.0.0.61", "--count", "0"}
                               << "--count takes 1 to";
        QTest::newRow("reply-delay") << QStringList {"--bind", "127.0.0.61", "--reply-delay", "-1"}
                                     << "--reply-delay takes 0 to 60000";
        // --fault-on is checked against --count: with 2 controllers, number 3 is out of range.
        QTest::newRow("fault-on") << QStringList {"--bind", "127.0.0.61", "--count",
                                                  "2",      "--fault-on", "3"}
                                  << "--fault-on takes controller numbers 1 to 2";
    }

    // Runs the simulator through runSim. Each bad option must exit 2 with nothing on standard
    // output; unlike usageErrors, the error is not required to be a single line.
    void simulatorUsageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CliResult result = runSim(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    void help()
    {
        const CliResult tool = runCli({QStringLiteral("--help")});
        QCOMPARE(tool.exitCode, 0);
        // The general help names every command.
        for (const char *command : {"discover", "get", "put", "show", "diff", "backup", "restore",
                                    "set", "xif", "bootload", "mpfs"})
            QVERIFY2(tool.out.contains(QLatin1String(command)), command);
        // Each command on a line of its own with what it does, then the common options
        for (const char *line : {"\n  discover  List the controllers on the network\n",
                                 "\n  get       Read a controller's image into a file\n",
                                 "\n  mpfs      Upload a device's web file system (HTTP)\n",
                                 "\n  --timeout SECONDS", "\n  -v, --log"}) {
            // Command names are padded so their descriptions line up: discover takes 8 characters
            // plus 2 spaces, get 3 plus 7, mpfs 4 plus 6. Each description therefore begins 12
            // characters into the line.
            QVERIFY2(tool.out.contains(QString::fromUtf8(line)), line);
        }
        // A command's own help lists its own options; backup's shows --parallel.
        const CliResult backup = runCli({QStringLiteral("backup"), QStringLiteral("--help")});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY(backup.out.contains(QStringLiteral("--parallel")));

        // A command's help: its name in the usage line, its arguments described, and only the
        // options that apply to it
        const CliResult get = runCli({QStringLiteral("get"), QStringLiteral("--help")});
        QCOMPARE(get.exitCode, 0);
        QVERIFY2(
            get.out.startsWith(QStringLiteral("Usage: plimsuite-cli get [options] HOST FILE\n")),
            qPrintable(get.out));
        QVERIFY(get.out.contains(QStringLiteral("The controller's IPv4 address")));
        QVERIFY(get.out.contains(QStringLiteral("--timeout")));
        // show works on files only, so its help leaves out --timeout and --log but offers --json.
        const CliResult show = runCli({QStringLiteral("show"), QStringLiteral("--help")});
        QVERIFY2(show.out.startsWith(QStringLiteral("Usage: plimsuite-cli show [options] FILE\n")),
                 qPrintable(show.out));
        QVERIFY(!show.out.contains(QStringLiteral("--timeout")));
        QVERIFY(!show.out.contains(QStringLiteral("--log")));
        QVERIFY(show.out.contains(QStringLiteral("--json")));
        // --json names the schema's version wherever it is offered
        QVERIFY2(show.out.contains(QStringLiteral("\"plimsuite-cli/1\"")), qPrintable(show.out));
        QVERIFY2(tool.out.contains(QStringLiteral("(plimsuite-cli/1)")), qPrintable(tool.out));
        // --version exits 0 and starts with the program name; the version after it is not checked.
        const CliResult version = runCli({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("plimsuite-cli ")));
    }

    void helpCommand()
    {
        // help with no command must print the same text as --help, and help with a command the
        // same as that command's --help. Both pairs are compared whole.
        QCOMPARE(runCli({QStringLiteral("help")}).out, runCli({QStringLiteral("--help")}).out);
        const CliResult help = runCli({QStringLiteral("help"), QStringLiteral("get")});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.out, runCli({QStringLiteral("get"), QStringLiteral("--help")}).out);
    }

    // "-" as a file: an image read from standard input, written to standard output, the
    // confirmation then on standard error (none with -q); too short an input is refused.
    void standardStreams()
    {
        // Standard input gets the same bytes as a.plim1, so show - must print exactly what show of
        // the file prints.
        const QByteArray image = readBytes(path("a.plim1"));
        CliResult result = runCliWithInput(image, {QStringLiteral("show"), QStringLiteral("-")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, runCli({QStringLiteral("show"), path("a.plim1")}).out);

        // Event 10 and action 2 given by number, with the device and command given by name.
        const QStringList set {QStringLiteral("set"),   QStringLiteral("-"),
                               QStringLiteral("10"),    QStringLiteral("2"),
                               QStringLiteral("LED 3"), QStringLiteral("blinken 1")};
        result = runCliWithInput(image, set);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // rawOut holds the image bytes, which must be exactly one image in size. The confirmation
        // goes to standard error instead and names the target as standard output.
        QCOMPARE(result.rawOut.size(), TplimSuite1Image::Size);
        QVERIFY2(result.err.startsWith(QStringLiteral("standard output: ")),
                 qPrintable(result.err));
        // -q before the command silences that confirmation entirely.
        QCOMPARE(runCliWithInput(image, QStringList {QStringLiteral("-q")} + set).err, QString());
        // The filtered image differs from the input where the action was set, and only there
        const QString filtered = path("filtered.plim1");
        QVERIFY(writeBytes(filtered, result.rawOut));
        // diff reads the original from standard input and compares it with the filtered copy. It
        // exits 1 and prints one line for the one action set.
        result = runCliWithInput(image, {QStringLiteral("diff"), QStringLiteral("-"), filtered});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out,
                 QStringLiteral("Taste 1 / drücken (10) / Aktion 2: nicht belegt -> LED 3 | "
                                "blinken 1\n"));

        // An input of 100 bytes is refused with exit 1 and a message naming both the count read
        // and the size needed.
        result = runCliWithInput(image.left(100), {QStringLiteral("show"), QStringLiteral("-")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err,
                 QStringLiteral("plimsuite-cli: standard input holds 100 bytes, fewer than an "
                                "image's 12288\n"));
    }

    void report()
    {
        // The HTML report writes nothing to standard error and prints a summary counting the 3
        // events with actions that initTestCase set.
        const CliResult html = runCli(
            {QStringLiteral("report"), path("a.plim1"), QStringLiteral("-o"), path("a.html")});
        QCOMPARE(html.exitCode, 0);
        QCOMPARE(html.err, QString());
        QVERIFY2(html.out.contains(QStringLiteral("3 events with actions")), qPrintable(html.out));
        QFile htmlFile(path("a.html"));
        QVERIFY(htmlFile.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(htmlFile.readAll());
        // The header shows the file name without its directory.
        QVERIFY(text.contains(QStringLiteral("<p class=\"header\">a.plim1 – ")));
        QVERIFY(text.contains(QStringLiteral("<h3>drücken (ID 10)</h3>")));
        // Event 101's action appears as a table row with the device and the command in separate
        // cells.
        QVERIFY(text.contains(QStringLiteral("<td>Lautstärke-Steuerung 1</td><td>50%</td>")));

        // The PDF needs no display
        const CliResult pdf = runCli(
            {QStringLiteral("report"), QStringLiteral("--output"), path("a.pdf"), path("a.plim1")});
        // --output works as the long form of -o, and options may come before the file. The summary
        // gives the page count, 1 for this image.
        QCOMPARE(pdf.exitCode, 0);
        QVERIFY2(pdf.out.contains(QStringLiteral("1 page(s)")), qPrintable(pdf.out + pdf.err));
        QFile pdfFile(path("a.pdf"));
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        // Only the PDF signature at the start of the file is checked.
        QVERIFY(pdfFile.readAll().startsWith("%PDF-"));
    }

    void show()
    {
        const CliResult result = runCli({QStringLiteral("show"), path("a.plim1")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
        // Identifiers appear in hex, then the consistency mark, then each event that has actions
        // under its group with its id in brackets, each action as device | command. The pair (99,
        // 1) has no name and is printed raw, yet show still exits 0 with nothing on standard
        // error.
        QCOMPARE(result.out,
                 QStringLiteral("Identifier1: 00 00 04\n"
                                "Identifier2: 00 00 04\n"
                                "Identifier3: 00 00 04\n"
                                "Consistency mark: consistent (4)\n"
                                "Taste 1\n"
                                "  drücken (10)\n"
                                "    Aktion 1: LED 3 | blinken 1\n"
                                "Lautstärke-Steuerung\n"
                                "  Trigger 2 (101)\n"
                                "    Aktion 2: Lautstärke-Steuerung 1 | 50%\n"
                                "Macros\n"
                                "  Trigger 10 (199)\n"
                                "    Aktion 3: invalid pair (99, 1)\n"));
        const CliResult json
            = runCli({QStringLiteral("show"), QStringLiteral("--json"), path("a.plim1")});
        QCOMPARE(json.exitCode, 0);
        // The JSON form is checked only for the consistency flag and its header fields. The file
        // name is written with native separators.
        const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("consistent")).toBool(), true);
        // The document names its schema, its command and the file it shows
        QCOMPARE(object.value(QStringLiteral("schema")).toString(),
                 QStringLiteral("plimsuite-cli/1"));
        QCOMPARE(object.value(QStringLiteral("command")).toString(), QStringLiteral("show"));
        QCOMPARE(object.value(QStringLiteral("file")).toString(),
                 QDir::toNativeSeparators(path("a.plim1")));
    }

    void setAndDiff()
    {
        const QString a = path("a.plim1");
        const QString b = path("b.plim1");
        // QFile::copy does not overwrite an existing file, so any b.plim1 left from an earlier run
        // is removed first.
        QFile::remove(b);
        QVERIFY(QFile::copy(a, b));

        // Identical files give exit 0 and no output.
        CliResult same = runCli({QStringLiteral("diff"), a, b});
        QCOMPARE(same.exitCode, 0);
        QCOMPARE(same.out, QString());

        // The event is given as a group and name path, the action by number. set reports the
        // change on standard output in the same form diff uses.
        const CliResult set
            = runCli({QStringLiteral("set"), b, QStringLiteral("Taste 1 / drücken"),
                      QStringLiteral("2"), QStringLiteral("Relais 2"), QStringLiteral("an")});
        QCOMPARE(set.exitCode, 0);
        QVERIFY2(set.out.contains(QStringLiteral("Aktion 2: nicht belegt -> Relais 2 | an")),
                 qPrintable(set.out));

        // Exactly the two bytes of the action changed
        QByteArray expected = readBytes(a);
        // Worked offsets: 8195 + 20 * 10 + 2 = 8397, and 8398 after it, are the two bytes expected
        // to change for event 10, action 2. Every other byte must still match a.plim1.
        expected[8195 + 20 * 10 + 2] = char(51);
        expected[8195 + 20 * 10 + 3] = char(70);
        QCOMPARE(readBytes(b), expected);

        // Different files make diff exit 1 and print one line per changed action.
        const CliResult differ = runCli({QStringLiteral("diff"), a, b});
        QCOMPARE(differ.exitCode, 1);
        QCOMPARE(differ.out,
                 QStringLiteral("Taste 1 / drücken (10) / Aktion 2: nicht belegt -> "
                                "Relais 2 | an\n"));

        // The same as a document, with the same exit status
        const CliResult json = runCli({QStringLiteral("diff"), QStringLiteral("--json"), a, b});
        // The JSON form keeps exit status 1. Its a object names only the file, and actions holds
        // one entry with the event id, the action number and the new command text.
        QCOMPARE(json.exitCode, 1);
        const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(document.value(QStringLiteral("equal")), QJsonValue(false));
        QCOMPARE(document.value(QStringLiteral("a")).toObject(),
                 QJsonObject({{QStringLiteral("file"), QDir::toNativeSeparators(a)}}));
        const QJsonArray actions = document.value(QStringLiteral("actions")).toArray();
        QCOMPARE(actions.size(), 1);
        const QJsonObject action = actions.at(0).toObject();
        QCOMPARE(action.value(QStringLiteral("id")), QJsonValue(10));
        QCOMPARE(action.value(QStringLiteral("action")), QJsonValue(2));
        QCOMPARE(action.value(QStringLiteral("to")).toObject().value(QStringLiteral("commandText")),
                 QJsonValue(QStringLiteral("an")));
        // For this difference the bytes list is empty.
        QCOMPARE(document.value(QStringLiteral("bytes")).toArray(), QJsonArray());
    }

    void setRefusesInvalidPair()
    {
        // c.plim1 is a copy of its own, so this test leaves setAndDiff's b.plim1 alone.
        const QString b = path("c.plim1");
        QFile::remove(b);
        QVERIFY(QFile::copy(path("a.plim1"), b));
        const QByteArray before = readBytes(b);
        const CliResult result
            = runCli({QStringLiteral("set"), b, QStringLiteral("10"), QStringLiteral("1"),
                      QStringLiteral("LED 1"), QStringLiteral("Lauter")});
        // LED 1 has no command Lauter, so set refuses with exit 2, one error line, and the file's
        // bytes unchanged.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("LED 1 has no command 'Lauter'")),
                 qPrintable(result.err));
        QCOMPARE(result.err.count(u'\n'), 1);
        QCOMPARE(readBytes(b), before);
    }

private:
    // Names resolve inside m_dir, which persists across test functions, so later tests find the
    // files initTestCase wrote.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cliusage.moc"
