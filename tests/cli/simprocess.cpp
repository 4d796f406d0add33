// SPDX-License-Identifier: GPL-3.0-or-later
#include "simprocess.h"

#include <QDeadlineTimer>

namespace {

void startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                  const QStringList &prefix)
{
    if (prefix.isEmpty()) {
        process.start(program, arguments);
    } else {
        // The prefix's first entry is started as the program, followed by its other entries, then
        // the program and its arguments. Prefix {"a", "-x"} starts a with -x, the program, then
        // the arguments.
        process.start(prefix.first(), prefix.mid(1) + QStringList {program} + arguments);
    }
}

CliResult runToEnd(const QString &program, const QStringList &arguments, const QStringList &prefix,
                   const QString &workingDirectory, int ms, const QByteArray *input = nullptr)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    startProgram(process, program, arguments, prefix);
    CliResult result;
    const bool started = process.waitForStarted();
    // Input is written only once the program runs.
    if (started && input) {
        process.write(*input);
        // Closing the write channel lets the program see the end of its input.
        process.closeWriteChannel();
    }
    // A program that never started, or runs past ms, is killed. The following wait reaps it, and
    // the result carries only the error text.
    if (!started || !process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not run to its end");
        return result;
    }
    // A crash gives -1 instead of whatever exit code QProcess reports.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The raw bytes are kept alongside the UTF-8 text.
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
    // The tool gets 120 s; runSim gives the simulator 30 s.
    return runToEnd(QStringLiteral(PLIM_CLI_PATH), arguments, prefix, workingDirectory, 120000);
}

CliResult runCliWithInput(const QByteArray &input, const QStringList &arguments)
{
    return runToEnd(QStringLiteral(PLIM_CLI_PATH), arguments, {}, {}, 120000, &input);
}

CliResult runSim(const QStringList &arguments)
{
    return runToEnd(QStringLiteral(PLIM_SIM_PATH), arguments, {}, {}, 30000);
}

SimProcess::SimProcess(const QStringList &arguments, const QStringList &prefix)
    : m_arguments(arguments)
    , m_prefix(prefix)
{
    // Merged channels let output() and waitForLine see error output too.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SimProcess::~SimProcess()
{
    // The simulator is killed on destruction, so none outlives its test.
    kill();
}

bool SimProcess::start()
{
    startProgram(m_process, QStringLiteral(PLIM_SIM_PATH), m_arguments, m_prefix);
    // Counts as started only once the simulator has printed "listening on".
    return m_process.waitForStarted() && waitForLine(QStringLiteral("listening on"));
}

bool SimProcess::waitForLine(const QString &text, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!output().contains(text)) {
        // At the deadline, or once the program has ended, a final read decides the result.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        // Each wait lasts at most 1 s, less when the deadline is nearer, and the text is checked
        // again after every wait.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    return true;
}

void SimProcess::kill()
{
    // Only a running process is killed, so a second call, such as the destructor's after an
    // explicit kill, does nothing.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString SimProcess::output()
{
    // Output accumulates across calls; each call adds what arrived since the previous one.
    m_output += QString::fromUtf8(m_process.readAll());
#ifdef Q_OS_WIN
    // The replacement runs over the whole accumulated text, so a CR LF split between two reads is
    // still joined.
    m_output.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return m_output;
}
