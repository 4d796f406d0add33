// SPDX-License-Identifier: GPL-3.0-or-later
// The README's "Try it without hardware" as a user follows it. The commands are read from the
// README itself, so that the two cannot drift apart, and run as they stand there: `build/` is
// this build, `/tmp` a folder of the test's own, the working folder another. The simulators
// run in the background, the tool's commands run to their end, and the window (the program
// itself, offscreen) lists the simulators. The module test's window cannot be worked from
// outside, so its key phase runs through the module test's core against the first simulator,
// and the key command the README gives is typed on that simulator's standard input. Nothing
// leaves loopback.
#include "core/moduletest/moduletestrun.h"
#include "core/transfer/transferlog.h"
#include "support/fakecoredialogs.h"
#include "support/simprocess.h"
#include "support/testfiles.h"
#include "support/testhost.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A command line of the README's sh block
struct CommandLine
{
    QStringList words;
    bool background = false;
};

// Blanks separate words, double and single quotes group them, '#' outside quotes starts a
// comment, and a last word '&' runs the command in the background.
CommandLine parseCommand(const QString &line)
{
    CommandLine command;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            inWord = true;
        } else if (c == u'#') {
            break;
        } else if (c.isSpace()) {
            if (inWord)
                command.words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        command.words << word;
    if (!command.words.isEmpty() && command.words.constLast() == QLatin1String("&")) {
        command.background = true;
        command.words.removeLast();
    }
    return command;
}

// The lines of the first code block in the given language within the README's section
QStringList readmeBlock(const QString &heading, const QString &language)
{
    QFile file(QStringLiteral(PLIM_README));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inSection = false;
    bool inBlock = false;
    bool wanted = false;
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!inBlock && line.startsWith(QLatin1String("## ")))
            inSection = line == QStringLiteral("## ") + heading;
        else if (inSection && line.startsWith(QLatin1String("```"))) {
            if (inBlock && wanted)
                return lines;
            inBlock = !inBlock;
            wanted = inBlock && line.mid(3).trimmed() == language;
        } else if (inBlock && wanted) {
            lines << line;
        }
    }
    return {};
}

class RecordingLog final : public TransferLog
{
public:
    void Log(const QString &s) override { lines.append(s); }
    QStringList lines;
};

struct Simulator
{
    QString address;
    QString line2;
    QString image;
    std::unique_ptr<SimProcess> process;
};

QString optionValue(const QStringList &arguments, const QString &option)
{
    const int at = int(arguments.indexOf(option));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT
private slots:
    void readmeDemo()
    {
        if (!loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        const QString section = QStringLiteral("Try it without hardware");
        const QStringList commands = readmeBlock(section, QStringLiteral("sh"));
        const QStringList keyCommand = readmeBlock(section, QStringLiteral("text"));
        QVERIFY(!commands.isEmpty());
        QCOMPARE(keyCommand.size(), 1);
        QVERIFY(m_tmp.isValid() && m_work.isValid());

        bool windowShown = false;
        for (const QString &line : commands) {
            CommandLine command = parseCommand(line);
            if (command.words.isEmpty())
                continue;
            const QString program = command.words.takeFirst();
            // The build is the test's own.
            if (program.startsWith(QLatin1String("./scripts/")))
                continue;
            QStringList arguments;
            for (const QString &word : std::as_const(command.words)) {
                arguments << (word.startsWith(QLatin1String("/tmp/")) ? m_tmp.filePath(word.mid(5))
                                                                      : word);
            }
            if (program == QLatin1String("build/plimcontrol-sim")) {
                QVERIFY2(command.background, qPrintable(line));
                startSimulator(arguments);
            } else if (program == QLatin1String("build/plimsuite-cli")) {
                runTool(arguments);
            } else if (program == QLatin1String("build/plimsuite")) {
                showWindow(arguments);
                windowShown = true;
            } else {
                QFAIL(qPrintable(QStringLiteral("a command the test does not know: ") + line));
            }
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(windowShown);
        QVERIFY(m_sims.size() >= 2);
        keyPhase(keyCommand.constFirst().toUtf8() + '\n');
    }

    // An interface that does not exist ends the program with a German message, as the rest of
    // the program speaks.
    void unknownInterface()
    {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        window.start(QStringLiteral(PLIMSUITE_PROGRAM),
                     {QStringLiteral("--interface"), QStringLiteral("nope0")});
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitCode(), 2);
        // Qt may say something of its own before.
        const QStringList lines
            = QString::fromUtf8(window.readAllStandardError()).trimmed().split(u'\n');
        QCOMPARE(lines.constLast().trimmed(),
                 QStringLiteral("plimsuite: --interface: keine Netzwerkschnittstelle 'nope0'"));
    }

private:
    void startSimulator(const QStringList &arguments)
    {
        Simulator sim {optionValue(arguments, QStringLiteral("--bind")),
                       optionValue(arguments, QStringLiteral("--line2")),
                       optionValue(arguments, QStringLiteral("--image")),
                       std::make_unique<SimProcess>(arguments)};
        QVERIFY2(sim.process->start(), qPrintable(sim.process->output()));
        m_sims.push_back(std::move(sim));
    }

    Simulator *simulator(const QString &address)
    {
        for (Simulator &sim : m_sims) {
            if (sim.address == address)
                return &sim;
        }
        return nullptr;
    }

    // The discovery lines of the simulators, as the tool and the window list them
    QStringList simulatorLines() const
    {
        QStringList lines;
        for (const Simulator &sim : m_sims)
            lines << sim.address + QStringLiteral("\tplimControl\t") + sim.line2;
        return lines;
    }

    void runTool(const QStringList &arguments)
    {
        const CliResult result = runCli(arguments, {}, m_work.path());
        QVERIFY2(result.exitCode == 0,
                 qPrintable(arguments.join(u' ') + u'\n' + result.out + result.err));
        const QString verb = arguments.value(0);
        if (verb == QLatin1String("discover")) {
            for (const QString &line : simulatorLines())
                QVERIFY2(result.out.contains(line + u'\n'), qPrintable(result.out));
        } else if (verb == QLatin1String("get") || verb == QLatin1String("put")) {
            Simulator *sim = simulator(arguments.value(1));
            QVERIFY2(sim, qPrintable(arguments.join(u' ')));
            if (verb == QLatin1String("put"))
                QVERIFY(sim->process->waitForLine(QStringLiteral("image written")));
            const QByteArray file = readBytes(m_work.filePath(arguments.value(2)));
            QCOMPARE(file.size(), 12288);
            QCOMPARE(file, readBytes(sim->image));
        }
    }

    void showWindow(const QStringList &arguments)
    {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("APPDATA"), m_work.path());
        window.setProcessEnvironment(environment);
        window.setWorkingDirectory(m_work.path());
        window.start(QStringLiteral(PLIMSUITE_PROGRAM),
                     arguments + QStringList {QStringLiteral("--print-discovered")});
        QVERIFY(window.waitForStarted());
        // Simulators of other tests on this loopback may be listed too.
        const QStringList wanted = simulatorLines();
        QString found;
        const auto allListed = [&] {
            found += QString::fromUtf8(window.readAllStandardOutput());
            const QStringList lines = found.split(u'\n');
            return std::all_of(wanted.cbegin(), wanted.cend(),
                               [&lines](const QString &line) { return lines.contains(line); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(allListed(), qPrintable(found), 30000);
        window.kill();
        window.waitForFinished();
    }

    // The module test's key phase with the first simulator, the keys typed as the README says
    void keyPhase(const QByteArray &keys)
    {
        Simulator &sim = m_sims.front();
        const QByteArray application = readBytes(sim.image);
        FakeCoreDialogs dialogs;
        RecordingLog log;
        ModuleTestRun run(dialogs, log);
        QVERIFY(run.connectTo(sim.address));
        run.start({true, false, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(run.testState().phase(), ModuleTestState::Phase::Keys, 30000);
        sim.process->type(keys);
        QTRY_COMPARE_WITH_TIMEOUT(run.testState().phase(), ModuleTestState::Phase::Idle, 30000);
        for (int k = 1; k <= 8; ++k)
            QCOMPARE(run.keyText(k), QStringLiteral("OK %1").arg(k));
        QVERIFY2(dialogs.boxes.isEmpty(), qPrintable(dialogs.boxTexts().join(u'\n')));
        QVERIFY2(log.lines.filter(QStringLiteral("ignored")).isEmpty(),
                 qPrintable(log.lines.filter(QStringLiteral("ignored")).join(u'\n')));
        // The application is back in the controller.
        QCOMPARE(readBytes(sim.image), application);
    }

    QTemporaryDir m_tmp;
    QTemporaryDir m_work;
    std::vector<Simulator> m_sims;
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
