// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// The command-line tool's commands and what they share: the exit statuses, the two ways a
// command ends early (wrong usage, failure), the parsing of its arguments and options, its help
// and the tool's, and the dispatch from the command's name.
namespace Cli {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int DefaultTimeoutSeconds = 10;
QString programName();
// "plimsuite-cli: message" on standard error.
void diagnostic(const QString &message);

// Wrong usage: one line, and the exit status that says so.
struct UsageError
{
    QString message;
};

// The operation failed: one line on standard error.
struct Failure
{
    QString message;
    int status = ExitFailure;
};

struct Invocation;

// One line of the tool's command table: the single source of its dispatch and its help.
struct Command
{
    // Whether the command talks to a controller over the image transfer (those take --timeout
    // and -v) or to a device's web server (--timeout: the whole upload with its reply).
    enum Reach { Local, Device, Controller };

    QString name;
    // The command's line in the tool's command list
    QString summary;
    // The command's own help
    QString description;
    // Positional arguments, each with its help text; their names make the usage line.
    QList<std::pair<QString, QString>> arguments;
    Reach reach = Local;
    QList<QCommandLineOption> options;
    std::function<int(const Invocation &)> run;

    // "HOST FILE"
    QString synopsis() const;
};

// A command as it was called: its parsed command line and the tool's settings.
struct Invocation
{
    const Command &command;
    const QCommandLineParser &parser;
    bool log = false;
    // -q: no progress bars and no line that only confirms what was done
    bool quiet = false;
    int timeoutMs = DefaultTimeoutSeconds * 1000;
    bool terminal = false;

    bool progressBars() const { return terminal && !log && !quiet; }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    // The positional argument at index, named after the command's table when it is missing.
    QString argument(int index) const;
    // Wrong usage when there are more positional arguments than count.
    void expectArguments(int count) const;
};

extern const QCommandLineOption jsonOption;

bool looksLikeAddress(const QString &text);
// A controller's address: four decimal numbers 0..255 separated by dots.
QString hostArgument(const QString &text);
// The option's number times scale; fallback (already scaled) when it is not given.
int positiveNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback,
                   int scale = 1);

// Every option the command takes but --help: -v/--log where it talks to a controller,
// --timeout where it talks to a controller or a device, -q everywhere, then its own.
QList<QCommandLineOption> optionsOf(const Command &command);

// The tool's help: its usage, the command list and its own options.
QString toolHelp(const QList<Command> &commands);

// Runs the tool with its arguments (without the program's name): the command named by the
// first argument that is not an option, or --version, or --help. Returns the exit status.
int run(const QList<Command> &commands, QStringList arguments, const QString &version);

} // namespace Cli
