// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commandline.h"

#include "cli/jsonoutput.h"
#include "cli/terminaloutput.h"
#include "core/common/plimerror.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace Cli {

namespace {

// The common options are defined once here; optionsOf adds each one to a command according to its
// reach.
const QCommandLineOption logOption({QStringLiteral("v"), QStringLiteral("log")},
                                   QStringLiteral("Print every protocol log line."));
const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                     QStringLiteral("No progress bars and no line that only "
                                                    "confirms what was done; errors and "
                                                    "results are still printed."));
// The value name "seconds" makes --timeout take a value; it also becomes the italic word in the
// manual page.
const QCommandLineOption timeoutOption(
    QStringLiteral("timeout"),
    QStringLiteral("Longest wait for a controller's answer, in seconds (default 10)."),
    QStringLiteral("seconds"));

// This returns ExitUsage so that callers can return its result directly. An example message:
// "plimsuite-cli: missing argument FILE (see 'plimsuite-cli get --help')".
int usage(const QString &message, const QString &command = QString())
{
    const QString help = command.isEmpty()
        ? QStringLiteral("%1 --help").arg(programName())
        : QStringLiteral("%1 %2 --help").arg(programName(), command);
    err(QStringLiteral("%1: %2 (see '%3')\n").arg(programName(), message, help));
    return ExitUsage;
}

QString commandHelp(const Command &command, const QCommandLineParser &parser)
{
    // The usage line names the command
    QString text = parser.helpText();
    // Qt's usage line runs up to the first newline; it is swapped for "Usage: plimsuite-cli get
    // [options] HOST FILE", with the space before the synopsis only when the command has
    // arguments.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString synopsis = command.synopsis();
    text.replace(0, lineEnd,
                 QStringLiteral("Usage: %1 %2 [options]%3%4")
                     .arg(programName(), command.name,
                          synopsis.isEmpty() ? QString() : QStringLiteral(" "), synopsis));
    // Qt's own options (--help-all) mean nothing to a tool without a window
    static const QRegularExpression qtOptions(QStringLiteral("\n  --help-all[^\n]*"));
    text.remove(qtOptions);
    return text;
}

int runCommand(const Command &command, QStringList arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(command.description);
    for (const auto &[name, text] : command.arguments)
        parser.addPositionalArgument(name, text);
    parser.addOptions(optionsOf(command));
    const QCommandLineOption helpOption = parser.addHelpOption();
    // QCommandLineParser::parse skips the first element as the program's name, so one is put in
    // front of the real arguments.
    arguments.prepend(QStringLiteral("%1 %2").arg(programName(), command.name));
    if (!parser.parse(arguments))
        return usage(parser.errorText(), command.name);
    // Help is checked before the command runs, so "COMMAND --help" works even when required
    // arguments are missing.
    if (parser.isSet(helpOption)) {
        out(commandHelp(command, parser));
        return ExitSuccess;
    }

    try {
        Invocation invocation {command, parser};
        invocation.quiet = parser.isSet(quietOption);
        // These checks follow optionsOf, so the parser is asked only about options it was given.
        if (command.reach == Command::Controller)
            invocation.log = parser.isSet(logOption);
        if (command.reach != Command::Local) {
            // --timeout is read in seconds and scaled to milliseconds; when it is absent the
            // default, already in milliseconds, stays.
            invocation.timeoutMs
                = positiveNumber(parser, timeoutOption, invocation.timeoutMs, 1000);
        }
        // progressBars() combines this flag with log and quiet.
        invocation.terminal = errorIsTerminal();
        return command.run(invocation);
    } catch (const UsageError &error) {
        return usage(error.message, command.name);
    } catch (const Failure &failure) {
        diagnostic(failure.message);
        return failure.status;
    } catch (const std::exception &failure) {
        diagnostic(englishErrorText(failure));
        return ExitFailure;
    }
}

} // namespace

QString programName()
{
    return QStringLiteral("plimsuite-cli");
}

void diagnostic(const QString &message)
{
    // A failure's text often quotes a controller or a file; it stays one line
    err(QStringLiteral("%1: %2\n").arg(programName(), shown(message)));
}

// jsonOption is not one of the common options; a command that prints JSON lists it among its own,
// and manPage finds those commands by the option's name.
const QCommandLineOption jsonOption(
    QStringLiteral("json"),
    QStringLiteral("Print one JSON document instead of text, of the schema \"%1\" that its "
                   "key \"schema\" names (see JSON OUTPUT in the manual page).")
        .arg(jsonSchemaName()));

// For a command without arguments this is the empty string, and the usage line and the manual page
// then leave out the separating space.
QString Command::synopsis() const
{
    QStringList names;
    for (const auto &argument : arguments)
        names << argument.first;
    return names.join(u' ');
}

QString Invocation::argument(int index) const
{
    const QStringList arguments = parser.positionalArguments();
    // When index is also past the command's table, value() returns an empty pair and the message
    // names no argument.
    if (index >= arguments.size()) {
        throw UsageError {
            QStringLiteral("missing argument %1").arg(command.arguments.value(index).first)};
    }
    return arguments.at(index);
}

void Invocation::expectArguments(int count) const
{
    const QStringList arguments = parser.positionalArguments();
    // count is the most allowed; the first extra one is named, so count 2 with "a b c" reports
    // 'c'. Missing arguments are caught by argument() instead.
    if (arguments.size() > count)
        throw UsageError {QStringLiteral("unexpected argument '%1'").arg(arguments.at(count))};
}

bool looksLikeAddress(const QString &text)
{
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    return digitsAndDots.match(text).hasMatch();
}

QString hostArgument(const QString &text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    QHostAddress address;
    if (!dotted.match(text).hasMatch() || !address.setAddress(text)
        || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw UsageError {QStringLiteral("not an IPv4 address: '%1'").arg(text)};
    return address.toString();
}

int positiveNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback,
                   int scale)
{
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // The upper bound is one day in scaled units (86,400,000 when scale is 1000), which keeps the
    // product within int. The message uses the option's last name, such as "--timeout".
    if (!ok || value <= 0 || value * scale > 24 * 3600 * 1000.0)
        throw UsageError {QStringLiteral("--%1 needs a positive number, not '%2'")
                              .arg(option.names().constLast(), parser.value(option))};
    // A tiny positive value such as 0.0001 seconds gives 0.1 ms, which truncates to 0; qMax raises
    // it to 1, so the result is never zero.
    return qMax(1, int(value * scale));
}

QList<QCommandLineOption> optionsOf(const Command &command)
{
    QList<QCommandLineOption> options;
    if (command.reach == Command::Controller)
        options << logOption;
    if (command.reach != Command::Local)
        options << timeoutOption;
    options << quietOption;
    // Common options come first and the command's own follow, in table order; duplicates are not
    // removed. A local command gets only -q plus its own.
    return options + command.options;
}

QString toolHelp(const QList<Command> &commands)
{
    QString text = QStringLiteral("Usage: %1 COMMAND [options] [arguments]\n\nCommands:\n")
                       .arg(programName());
    int width = 0;
    QStringList talking;
    QStringList uploading;
    for (const Command &command : commands) {
        // The longest command name sets the column width, so leftJustified aligns every summary.
        width = std::max(width, int(command.name.size()));
        if (command.reach == Command::Controller)
            talking << command.name;
        else if (command.reach == Command::Device)
            uploading << command.name;
    }
    for (const Command &command : commands)
        text
            += QStringLiteral("  %1  %2\n").arg(command.name.leftJustified(width), command.summary);
    // .arg(int) fills %1 first; the next call fills the lowest markers left in order: %2 talking,
    // %3 the upload line or nothing, %4 the program name (both places), %5 the schema name.
    text += QStringLiteral(
                "\nOptions:\n"
                "  -v, --log           Print every protocol log line.\n"
                "  --timeout SECONDS   Longest wait for a controller's answer (default %1).\n"
                "  -q, --quiet         No progress bars, no line that only confirms success.\n"
                "  -h, --help          Show this help, or with a command that command's.\n"
                "  --version           Show the version.\n"
                "-v and --timeout apply to the commands that talk to a controller: %2.\n"
                "%3"
                "A FILE argument of - is standard input or output.\n"
                "--json prints one JSON document whose key \"schema\" names its version "
                "(%5).\n"
                "\n%4 help COMMAND (or %4 COMMAND --help) describes a command,\n"
                "its arguments and its options.\n")
                .arg(DefaultTimeoutSeconds)
                .arg(talking.join(QStringLiteral(", ")),
                     uploading.isEmpty()
                         ? QString()
                         : QStringLiteral("--timeout also applies to %1: the longest time for "
                                          "the whole upload with the device's reply.\n")
                               .arg(uploading.join(QStringLiteral(", "))),
                     programName(), jsonSchemaName());
    return text;
}

int run(const QList<Command> &commands, QStringList arguments, const QString &version)
{
    // The command is the first argument that is not an option (or the value of --timeout).
    int commandIndex = -1;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Only the spaced form skips its value: in "--timeout 30 get" the command is at index 2.
        // "--timeout=30" starts with a dash and is skipped alone.
        if (argument == QLatin1String("--timeout")) {
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-'))) {
            commandIndex = i;
            break;
        }
    }
    if (commandIndex < 0) {
        // With no command, --version is checked before --help, so when both are given only the
        // version is printed.
        if (arguments.contains(QLatin1String("--version"))) {
            out(QStringLiteral("%1 %2\n").arg(programName(), version));
            return ExitSuccess;
        }
        if (arguments.contains(QLatin1String("--help"))
            || arguments.contains(QLatin1String("-h"))) {
            out(toolHelp(commands));
            return ExitSuccess;
        }
        return usage(QStringLiteral("no command given"));
    }
    // Only the command word is removed; options before and after it stay together for the
    // command's own parser.
    QString name = arguments.takeAt(commandIndex);
    // "help COMMAND" as "COMMAND --help"; "help" alone as --help
    if (name == QLatin1String("help")) {
        if (arguments.isEmpty()) {
            out(toolHelp(commands));
            return ExitSuccess;
        }
        // Everything else on the line counts here, options too, so "-q help get" is refused as two
        // extra words.
        if (arguments.size() > 1)
            return usage(
                QStringLiteral("help takes one command, not '%1'").arg(arguments.join(u' ')));
        name = arguments.takeFirst();
        // The remaining word becomes the command, and its arguments become just --help, so the
        // command's own help path prints it.
        arguments = {QStringLiteral("--help")};
    }
    // The table is searched in order and the first command whose name matches runs.
    for (const Command &command : commands) {
        if (command.name == name)
            return runCommand(command, arguments);
    }
    return usage(QStringLiteral("unknown command '%1'").arg(name));
}

} // namespace Cli
