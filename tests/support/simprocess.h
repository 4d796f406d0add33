// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the two programs for the tests, optionally through a prefix such as
// "ip netns exec NAME".

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
    // Standard output as it came, for images written to it
    QByteArray rawOut;
};

// Runs plimsuite-cli to its end (at most two minutes), in the given working folder if any.
CliResult runCli(const QStringList &arguments, const QStringList &prefix = {},
                 const QString &workingDirectory = {});
// The same with these bytes on its standard input, which then ends.
CliResult runCliWithInput(const QByteArray &input, const QStringList &arguments);
// Runs plimsuite-cli in that environment while this process keeps serving its own event loop
// (for fake peers that live in the test); its standard input holds the input and then ends.
CliResult runCliServing(const QStringList &arguments, const QProcessEnvironment &environment,
                        const QByteArray &input = {});

// Runs plimcontrol-sim to its end (at most 30 s): for the ways it refuses to start.
CliResult runSim(const QStringList &arguments);

// A simulated controller in a process of its own; stopped when it goes out of scope.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &arguments, const QStringList &prefix = {});
    ~SimProcess();

    // Starts it and waits until it listens; false (with output()) when it does not.
    bool start();
    // Waits until the simulator has printed a line holding the text.
    bool waitForLine(const QString &text, int ms = 30000);
    // Types the text on the simulator's standard input.
    void type(const QByteArray &text) { m_process.write(text); }
    // Kills the process at once, as a controller that loses power.
    void kill();
    QString output();
    qint64 processId() const { return m_process.processId(); }

private:
    QStringList m_arguments;
    QStringList m_prefix;
    QProcess m_process;
    QString m_output;
};
