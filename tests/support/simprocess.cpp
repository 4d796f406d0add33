// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/simprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// With a prefix, the prefix's first word becomes the program, and the rest of the prefix, then the
// real program and its arguments, become its arguments. For example, prefix
// {"ip","netns","exec","a"} with program P and arguments {x} starts "ip" with
// {"netns","exec","a",P,x}; an empty prefix starts P directly.
void startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                  const QStringList &prefix)
{
    if (prefix.isEmpty()) {
        process.start(program, arguments);
    } else {
        process.start(prefix.first(), prefix.mid(1) + QStringList {program} + arguments);
    }
}

// How one program runs to its end
struct Run
{
    QString program;
    QStringList arguments;
    QStringList prefix;
    QString workingDirectory;
    // Limit for the whole run in milliseconds: 120000 is two minutes, and runSim lowers it to
    // 30000.
    int ms = 120000;
    // Not owned: the bytes must outlive runToEnd. Null writes nothing to standard input.
    const QByteArray *input = nullptr;
    // Null keeps the environment QProcess inherits; otherwise it points at the caller's
    // environment, which must outlive the run.
    const QProcessEnvironment *environment = nullptr;
    // Waits in an event loop, so that peers living in this process keep answering
    bool serveEvents = false;
};

// Runs a local event loop that quits when the process finishes, reports an error, or ms elapse,
// and then reports whether the process has ended. A process that is already not running, e.g. one
// that failed to start, counts as not finished.
bool waitServing(QProcess &process, int ms)
{
    if (process.state() == QProcess::NotRunning)
        return false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return process.state() == QProcess::NotRunning;
}

// Starts the program, feeds its input, waits, then collects the exit code and both output
// channels. A run that does not end in time is killed and reported only through err, with exitCode
// left at -1 and out empty.
CliResult runToEnd(const Run &run)
{
    QProcess process;
    if (!run.workingDirectory.isEmpty())
        process.setWorkingDirectory(run.workingDirectory);
    if (run.environment)
        process.setProcessEnvironment(*run.environment);
    startProgram(process, run.program, run.arguments, run.prefix);
    CliResult result;
    bool finished = false;
    // This branch makes no blocking wait calls: it writes the input, closes standard input at
    // once, and leaves all waiting to waitServing.
    if (run.serveEvents) {
        if (run.input)
            process.write(*run.input);
        process.closeWriteChannel();
        finished = waitServing(process, run.ms);
    } else {
        const bool started = process.waitForStarted();
        // Standard input is closed only when input is given, so runCli and runSim leave it open.
        if (started && run.input) {
            process.write(*run.input);
            process.closeWriteChannel();
        }
        // A program that fails to start counts as not finished and goes down the kill path below.
        finished = started && process.waitForFinished(run.ms);
    }
    if (!finished) {
        // Waiting after the kill lets the child end before the QProcess is destroyed on return.
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not run to its end");
        return result;
    }
    // A crash also gives -1, like a run that did not end; err tells the two apart.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // rawOut keeps the bytes before UTF-8 decoding and line-end replacement, so an image written
    // to standard output stays byte for byte.
    result.rawOut = process.readAllStandardOutput();
    result.out = QString::fromUtf8(result.rawOut);
    result.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // Windows' C runtime ends text lines with CR LF, as Windows programs do
    result.out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.err.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return result;
}

} // namespace

CliResult runCli(const QStringList &arguments, const QStringList &prefix,
                 const QString &workingDirectory)
{
    Run run;
    run.program = QStringLiteral(PLIM_CLI_PATH);
    run.arguments = arguments;
    run.prefix = prefix;
    run.workingDirectory = workingDirectory;
    return runToEnd(run);
}

CliResult runCliWithInput(const QByteArray &input, const QStringList &arguments)
{
    Run run;
    run.program = QStringLiteral(PLIM_CLI_PATH);
    run.arguments = arguments;
    // run keeps only a pointer to input, which stays valid because runToEnd returns before this
    // function does.
    run.input = &input;
    return runToEnd(run);
}

CliResult runCliServing(const QStringList &arguments, const QProcessEnvironment &environment,
                        const QByteArray &input)
{
    Run run;
    run.program = QStringLiteral(PLIM_CLI_PATH);
    run.arguments = arguments;
    run.input = &input;
    run.environment = &environment;
    run.serveEvents = true;
    return runToEnd(run);
}

CliResult runSim(const QStringList &arguments)
{
    Run run;
    run.program = QStringLiteral(PLIM_SIM_PATH);
    run.arguments = arguments;
    run.ms = 30000;
    return runToEnd(run);
}

SimProcess::SimProcess(const QStringList &arguments, const QStringList &prefix)
    : m_arguments(arguments)
    , m_prefix(prefix)
{
    // Standard error joins standard output, so output() and waitForLine see the messages of both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SimProcess::~SimProcess()
{
    kill();
}

bool SimProcess::start()
{
    startProgram(m_process, QStringLiteral(PLIM_SIM_PATH), m_arguments, m_prefix);
    // Succeeds only when the process started and printed "listening on" within waitForLine's
    // default 30 s.
    return m_process.waitForStarted() && waitForLine(QStringLiteral("listening on"));
}

bool SimProcess::waitForLine(const QString &text, int ms)
{
    QDeadlineTimer deadline(ms);
    // Each pass appends new output, then waits at most one second, or less when the deadline is
    // nearer: with 2500 ms left it waits 1000 ms, with 300 left it waits 300. Once time runs out
    // or the process has ended, the output is checked once more, since the last read may have
    // brought the text.
    while (!output().contains(text)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    return true;
}

void SimProcess::kill()
{
    // The wait after kill means the process has ended when this returns; a process that already
    // ended is left alone.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString SimProcess::output()
{
    // Output accumulates from the start, so text printed before a waitForLine call still counts
    // for it.
    m_output += QString::fromUtf8(m_process.readAll());
#ifdef Q_OS_WIN
    m_output.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return m_output;
}
