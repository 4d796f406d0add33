// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clidocs.h"

#include "cli/jsonoutput.h"

#include <QSet>
#include <QStringList>

namespace Cli {

namespace {

// Text for a man(7) page: backslashes and dashes escaped (a dash is a minus sign, so that
// options copied from the page work), a line that starts with a dot or a quote kept as text.
QString roff(const QString &text)
{
    QString escaped = text;
    // Backslashes are escaped before dashes, because the dash step adds backslashes of its own
    // that must not be escaped again; "a-b\c" becomes "a\-b\ec".
    escaped.replace(u'\\', QStringLiteral("\\e"));
    escaped.replace(u'-', QStringLiteral("\\-"));
    // "\&" is a zero-width character, so a leading dot or quote no longer stands first and roff
    // does not read the line as a request; only the start of the whole text is checked.
    if (escaped.startsWith(u'.') || escaped.startsWith(u'\''))
        escaped.prepend(QStringLiteral("\\&"));
    return escaped;
}

// A one-letter name takes one dash and any longer name two: "v" gives "-v", "log" gives "--log".
QString dashed(const QString &name)
{
    return name.size() == 1 ? u'-' + name : QStringLiteral("--") + name;
}

// "\fB\-v\fR, \fB\-\-log\fR" or "\fB\-\-timeout\fR \fIseconds\fR"
QString roffOption(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << QStringLiteral("\\fB%1\\fR").arg(roff(dashed(name)));
    QString text = names.join(QStringLiteral(", "));
    // The value name is added once, after all the names, in italics; an option without one (a
    // plain switch) gets only its names.
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" \\fI%1\\fR").arg(roff(option.valueName()));
    return text;
}

// Every spelling of every option, in table order: the log option alone gives "-v --log". These
// words are what bash offers after a dash.
QStringList optionWords(const QList<QCommandLineOption> &options)
{
    QStringList words;
    for (const QCommandLineOption &option : options) {
        for (const QString &name : option.names())
            words << dashed(name);
    }
    return words;
}

// What a command's file arguments are, for completion
enum class FileKind { None, Files, Folders, Xif };

// The first XIF or DIR argument decides at once; otherwise any argument other than HOST makes it
// Files. So "HOST FILE" gives Files, "HOST" alone gives None, and "FILE DIR" gives Folders,
// because DIR returns before the loop ends.
FileKind fileKind(const Command &command)
{
    FileKind kind = FileKind::None;
    for (const auto &argument : command.arguments) {
        if (argument.first == QLatin1String("XIF"))
            return FileKind::Xif;
        if (argument.first == QLatin1String("DIR"))
            return FileKind::Folders;
        if (argument.first != QLatin1String("HOST"))
            kind = FileKind::Files;
    }
    return kind;
}

// The first sentence, for the one-line descriptions of a completion menu
QString firstSentence(const QString &text)
{
    // The search is for a dot followed by a space, so a dot inside a number, address or file name
    // does not end the sentence. end + 1 keeps the period: "Reads a. Then b." gives "Reads a.".
    // Text without ". " is returned whole.
    const qsizetype end = text.indexOf(QLatin1String(". "));
    return end < 0 ? text : text.left(end + 1);
}

// A zsh word in single quotes
QString zshQuoted(const QString &text)
{
    QString quoted = text;
    // A single-quoted shell word cannot hold a quote, so each quote closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// An explanation in an _arguments entry ends at "]"
QString zshExplanation(const QString &text)
{
    QString explanation = firstSentence(text);
    // Brackets become parentheses so that a "]" in the text cannot close the entry early.
    explanation.replace(u'[', u'(');
    explanation.replace(u']', u')');
    return explanation;
}

} // namespace

QString manPage(const QList<Command> &commands, const QString &version, const QString &date)
{
    QString page;
    // The title line carries the release date and the version; the sections that follow are
    // written in man(7) order.
    page += QStringLiteral(".TH PLIMSUITE\\-CLI 1 \"%1\" \"plimSuite %2\" \"User Commands\"\n")
                .arg(date, version);
    page += QStringLiteral(
        ".SH NAME\n"
        "plimsuite\\-cli \\- plimControl discovery, image transfer, image files and firmware "
        "update from the command line\n"
        ".SH SYNOPSIS\n"
        ".B plimsuite\\-cli\n"
        ".I COMMAND\n"
        ".RI [ options ]\n"
        ".RI [ arguments ]\n"
        ".br\n"
        ".B plimsuite\\-cli help\n"
        ".RI [ COMMAND ]\n"
        ".SH DESCRIPTION\n"
        ".B plimsuite\\-cli\n"
        "runs the exchanges and image rules of plimSuite from scripts.\n"
        "Results go to standard output, errors to standard error.\n"
        "A\n"
        ".I FILE\n"
        "of\n"
        ".B \\-\n"
        "is standard input or output: an image is read from standard input\n"
        ".RB ( put \", \" restore \", \" show \", \" diff \", \" set )\n"
        "or written to standard output\n"
        ".RB ( get \", \" set ),\n"
        "never to a terminal; the line that confirms a\n"
        ".B get\n"
        "or\n"
        ".B set\n"
        "then goes to standard error.\n"
        ".SH COMMANDS\n");
    for (const Command &command : commands) {
        // In a .TP item the bold name and italic synopsis form the tag line, and the description
        // on the next line is the item's indented paragraph.
        page += QStringLiteral(".TP\n\\fB%1\\fR").arg(roff(command.name));
        const QString synopsis = command.synopsis();
        if (!synopsis.isEmpty())
            page += QStringLiteral(" \\fI%1\\fR").arg(roff(synopsis));
        page += u'\n' + roff(command.description) + u'\n';
        // The options every command or every command of its kind takes are under OPTIONS
        const QList<QCommandLineOption> &options = command.options;
        // A command with neither positional arguments nor options of its own gets no nested list,
        // so no empty .RS/.RE pair is written.
        if (command.arguments.isEmpty() && options.isEmpty())
            continue;
        // .RS/.RE indent a nested list under the command: first its positional arguments in
        // italics, then its own options.
        page += QStringLiteral(".RS\n");
        for (const auto &[name, text] : command.arguments)
            page += QStringLiteral(".TP\n\\fI%1\\fR\n%2\n").arg(roff(name), roff(text));
        for (const QCommandLineOption &option : options)
            page += QStringLiteral(".TP\n%1\n%2\n")
                        .arg(roffOption(option), roff(option.description()));
        page += QStringLiteral(".RE\n");
    }
    page += QStringLiteral(
        ".SH OPTIONS\n"
        "These follow the command (\\fBplimsuite\\-cli get \\-\\-timeout 30\\fR ...).\n"
        ".TP\n"
        "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
        "Describe the tool, or with a command that command\n"
        "(as \\fBplimsuite\\-cli help\\fR \\fICOMMAND\\fR).\n"
        ".TP\n"
        "\\fB\\-\\-version\\fR\n"
        "Print the version.\n");
    // These lists name, in the option texts below, which commands -v and --timeout apply to. Local
    // commands appear in neither.
    QStringList talking;
    QStringList uploading;
    for (const Command &command : commands) {
        if (command.reach == Command::Controller)
            talking << command.name;
        else if (command.reach == Command::Device)
            uploading << command.name;
    }
    // A command that talks to a controller and has no options of its own makes optionsOf yield
    // exactly the common options: -v/--log, --timeout and -q, in that order.
    Command controllerCommand;
    controllerCommand.reach = Command::Controller;
    for (const QCommandLineOption &option : optionsOf(controllerCommand)) {
        QString text = option.description();
        if (option.names().contains(QStringLiteral("log"))) {
            text += QStringLiteral(" For the commands that talk to a controller: %1.")
                        .arg(talking.join(QStringLiteral(", ")));
        } else if (option.names().contains(QStringLiteral("timeout"))) {
            // The timeout text ends here with a period, or, when some command reaches a device,
            // with a clause about that command's whole upload.
            text += QStringLiteral(" For the commands that talk to a controller: %1")
                        .arg(talking.join(QStringLiteral(", ")));
            text += uploading.isEmpty()
                ? QStringLiteral(".")
                : QStringLiteral("; for %1 the longest time for the whole upload with the "
                                 "device's reply.")
                      .arg(uploading.join(QStringLiteral(", ")));
        }
        page += QStringLiteral(".TP\n%1\n%2\n").arg(roffOption(option), roff(text));
    }
    // These are the commands whose own options include one named "json"; only the name is
    // compared, so any option named json counts.
    QStringList printing;
    for (const Command &command : commands) {
        for (const QCommandLineOption &option : command.options) {
            if (option.names().contains(QStringLiteral("json")))
                printing << command.name;
        }
    }
    // %1 is the list of those commands and %2 the schema name; only the schema name goes through
    // roff, since the command names are expected to need no escaping.
    page += QStringLiteral(
                ".SH JSON OUTPUT\n"
                "With\n"
                ".BR \\-\\-json ,\n"
                "%1 print one JSON document (UTF\\-8, every control character escaped) on "
                "standard output instead of text.\n"
                "Its key\n"
                ".B schema\n"
                "names the schema and its version,\n"
                ".BR \"%2\" ,\n"
                "and its key\n"
                ".B command\n"
                "the command that printed it.\n"
                "The number changes only when a key is removed or renamed or a value changes its "
                "type or meaning; new keys leave it as it is, so a reader ignores keys it does "
                "not know and refuses a number it does not know.\n"
                "Every controller of a fleet command\n"
                ".RB ( backup )\n"
                "is a record with its\n"
                ".BR address ,\n"
                "its\n"
                ".B status\n"
                ".RB ( ok \" or \" failed )\n"
                "and, when it failed, the English\n"
                ".BR reason .\n"
                "A command that fails as a whole prints no document; its reason goes to standard "
                "error.\n"
                "docs/cli\\-json.md describes every command's document, and docs/schema/ holds "
                "them as JSON Schema files.\n")
                .arg(printing.join(QStringLiteral(", ")), roff(jsonSchemaName()));
    page += QStringLiteral(
        ".SH ENVIRONMENT\n"
        ".TP\n"
        ".B TERM\n"
        "Where it is\n"
        ".BR dumb ,\n"
        "a progress bar is erased with blanks instead of an escape sequence.\n"
        ".SH EXIT STATUS\n"
        "0 on success, 1 when the operation failed, 2 on wrong usage.\n"
        ".B diff\n"
        "exits with 0 when the images are equal, 1 when they differ and 2 when they could not "
        "be compared.\n"
        ".SH EXAMPLES\n"
        ".nf\n"
        "plimsuite\\-cli discover \\-\\-interface lo\n"
        "plimsuite\\-cli get 10.0.0.21 halle1.plim1\n"
        "plimsuite\\-cli show halle1.plim1\n"
        "plimsuite\\-cli get 10.0.0.21 \\- | plimsuite\\-cli show \\-\n"
        "plimsuite\\-cli backup site\\-a \\-\\-hosts @site\\-a.hosts \\-\\-git\n"
        ".fi\n"
        ".SH SEE ALSO\n"
        ".BR plimsuite (1),\n"
        ".BR plimcontrol\\-sim (1)\n");
    return page;
}

QString bashCompletion(const QList<Command> &commands)
{
    // names feeds the command word list; withValue holds the options that take a value, each
    // spelling once across all commands. optionCases and fileCases become the two case statements
    // of the script.
    QStringList names;
    QStringList withValue;
    QSet<QString> seen;
    QString optionCases;
    QString fileCases;
    for (const Command &command : commands) {
        names << command.name;
        const QList<QCommandLineOption> options = optionsOf(command);
        for (const QCommandLineOption &option : options) {
            if (option.valueName().isEmpty())
                continue;
            for (const QString &name : option.names()) {
                // --interface is left out because the script completes it separately with the
                // names in /sys/class/net. The "%2) return" case comes first, so listing it there
                // would stop that completion from ever being reached.
                if (name != QLatin1String("interface") && !seen.contains(name)) {
                    seen.insert(name);
                    withValue << dashed(name);
                }
            }
        }
        // Each command's case lists the common options from optionsOf as well as its own, so after
        // the command every option it takes is offered.
        optionCases += QStringLiteral("        %1) options=\"%2\" ;;\n")
                           .arg(command.name, optionWords(options).join(u' '));
        // The argument kind picks _filedir's form: nothing, any file, directories only (-d), or
        // files ending in .xif.
        switch (fileKind(command)) {
        case FileKind::None:
            fileCases += QStringLiteral("        %1) ;;\n").arg(command.name);
            break;
        case FileKind::Files:
            fileCases += QStringLiteral("        %1) _filedir ;;\n").arg(command.name);
            break;
        case FileKind::Folders:
            fileCases += QStringLiteral("        %1) _filedir -d ;;\n").arg(command.name);
            break;
        case FileKind::Xif:
            fileCases += QStringLiteral("        %1) _filedir xif ;;\n").arg(command.name);
            break;
        }
    }
    // Before the command, any command's common options
    Command anyCommand;
    // A command that talks to a controller gives the widest common set, -v, --timeout and -q,
    // which are offered before any command word.
    anyCommand.reach = Command::Controller;
    const QStringList toolOptions = optionWords(optionsOf(anyCommand))
        + QStringList {QStringLiteral("--help"), QStringLiteral("--version")};
    // The script's loop finds the command word the way run() does, skipping --timeout's value.
    // After an option that takes a value nothing is offered, because %2 is the withValue list
    // joined with " | " into one case pattern.
    return QStringLiteral(
               "# bash completion for plimsuite-cli, made from its command table\n"
               "\n"
               "_plimsuite_cli()\n"
               "{\n"
               "    local cur prev words cword\n"
               "    _init_completion || return\n"
               "\n"
               "    local commands=\"%1\"\n"
               "    local command=\"\" i\n"
               "    for ((i = 1; i < cword; i++)); do\n"
               "        case \"${words[i]}\" in\n"
               "            --timeout) ((i++)) ;;\n"
               "            -*) ;;\n"
               "            *) command=\"${words[i]}\"; break ;;\n"
               "        esac\n"
               "    done\n"
               "\n"
               "    case \"$prev\" in\n"
               "        %2)\n"
               "            return ;;\n"
               "        --interface)\n"
               "            COMPREPLY=($(compgen -W \"$(ls /sys/class/net 2>/dev/null)\" -- "
               "\"$cur\"))\n"
               "            return ;;\n"
               "    esac\n"
               "\n"
               "    if [[ -z $command ]]; then\n"
               "        if [[ $cur == -* ]]; then\n"
               "            COMPREPLY=($(compgen -W \"%3\" -- \"$cur\"))\n"
               "        else\n"
               "            COMPREPLY=($(compgen -W \"$commands help\" -- \"$cur\"))\n"
               "        fi\n"
               "        return\n"
               "    fi\n"
               "    if [[ $command == help ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "\n"
               "    local options=\"\"\n"
               "    case \"$command\" in\n"
               "%4"
               "    esac\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"--help $options\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    case \"$command\" in\n"
               "%5"
               "    esac\n"
               "} &&\n"
               "    complete -F _plimsuite_cli plimsuite-cli\n")
        .arg(names.join(u' '), withValue.join(QStringLiteral(" | ")), toolOptions.join(u' '),
             optionCases, fileCases);
}

QString zshCompletion(const QList<Command> &commands)
{
    QString list;
    QString cases;
    for (const Command &command : commands) {
        list += QStringLiteral("        %1\n")
                    .arg(zshQuoted(command.name + u':' + zshExplanation(command.summary)));
        QStringList entries;
        for (const QCommandLineOption &option : optionsOf(command)) {
            for (const QString &name : option.names()) {
                // Each spelling is its own entry, such as '-v[Print every protocol log line.]'. An
                // option with a value adds ":valueName: ", and the single space as the action
                // means zsh offers no completion for the value.
                QString entry = dashed(name) + u'[' + zshExplanation(option.description()) + u']';
                if (!option.valueName().isEmpty())
                    entry += u':' + option.valueName() + QStringLiteral(": ");
                entries << zshQuoted(entry);
            }
        }
        // Positional specifications are numbered from 1, as "1:HOST: "; HOST gets the empty
        // action, DIR directories, XIF a *.xif glob, and any other argument files.
        int position = 0;
        for (const auto &argument : command.arguments) {
            QString action = QStringLiteral(" ");
            if (argument.first == QLatin1String("XIF"))
                action = QStringLiteral("_files -g \"*.xif\"");
            else if (argument.first == QLatin1String("DIR"))
                action = QStringLiteral("_files -/");
            else if (argument.first != QLatin1String("HOST"))
                action = QStringLiteral("_files");
            entries << zshQuoted(
                QStringLiteral("%1:%2:%3").arg(++position).arg(argument.first, action));
        }
        cases += QStringLiteral("        (%1)\n            _arguments -s \\\n                %2\n"
                                "            ;;\n")
                     .arg(command.name, entries.join(QStringLiteral(" \\\n                ")));
    }
    // Past the second word the function removes the tool's name with "shift words" and lowers
    // CURRENT. _arguments then sees the command as word one, so its positional numbers line up
    // with the specifications above.
    return QStringLiteral("#compdef plimsuite-cli\n"
                          "# zsh completion for plimsuite-cli, made from its command table\n"
                          "\n"
                          "_plimsuite_cli() {\n"
                          "    local -a commands\n"
                          "    commands=(\n"
                          "%1"
                          "        'help:Describe a command'\n"
                          "    )\n"
                          "    if (( CURRENT == 2 )); then\n"
                          "        _describe -t commands command commands\n"
                          "        return\n"
                          "    fi\n"
                          "    local command=${words[2]}\n"
                          "    shift words\n"
                          "    (( CURRENT-- ))\n"
                          "    case $command in\n"
                          "%2"
                          "        (help)\n"
                          "            _describe -t commands command commands\n"
                          "            ;;\n"
                          "    esac\n"
                          "}\n"
                          "\n"
                          "_plimsuite_cli \"$@\"\n")
        .arg(list, cases);
}

} // namespace Cli
