// SPDX-License-Identifier: GPL-3.0-or-later
// The command table as the single source of the tool's help and its argument errors: what a
// command's line in the table says is what its help and its usage errors say.
#include "cli/commandline.h"

#include <QTest>

using namespace Cli;

class TestCommandLine : public QObject
{
    Q_OBJECT
private:
    static QList<Command> table()
    {
        return {
            {QStringLiteral("scan"),
             QStringLiteral("Look around"),
             QString(),
             {},
             Command::Local,
             {},
             {}},
            {QStringLiteral("fetch"),
             QStringLiteral("Read one"),
             QString(),
             {{QStringLiteral("HOST"), QString()}, {QStringLiteral("FILE"), QString()}},
             Command::Controller,
             {},
             {}},
            {QStringLiteral("compare"),
             QStringLiteral("Compare two"),
             QString(),
             {{QStringLiteral("A"), QString()}, {QStringLiteral("B"), QString()}},
             Command::Controller,
             {},
             {}},
        };
    }

private slots:
    void toolHelpFollowsTheTable()
    {
        const QString help = toolHelp(table());
        // Options come after the command: none is the tool's own
        QVERIFY2(
            help.startsWith(QStringLiteral("Usage: plimsuite-cli COMMAND [options] [arguments]\n")),
            qPrintable(help));
        // One line each, in the table's order, the names padded to the longest
        QVERIFY2(help.contains(QStringLiteral("\nCommands:\n"
                                              "  scan     Look around\n"
                                              "  fetch    Read one\n"
                                              "  compare  Compare two\n\n")),
                 qPrintable(help));
        // Only the commands that talk to a controller take -v and --timeout
        QVERIFY2(help.contains(QStringLiteral("-v and --timeout apply to the commands that talk "
                                              "to a controller: fetch, compare.\n")),
                 qPrintable(help));
    }

    void argumentsAreNamedByTheTable()
    {
        const QList<Command> commands = table();
        const Command &fetch = commands.at(1);
        QCOMPARE(fetch.synopsis(), QStringLiteral("HOST FILE"));
        QCOMPARE(commands.at(0).synopsis(), QString());

        QCommandLineParser parser;
        QVERIFY(parser.parse({QStringLiteral("fetch"), QStringLiteral("10.0.0.1")}));
        const Invocation invocation {fetch, parser};
        QCOMPARE(invocation.argument(0), QStringLiteral("10.0.0.1"));
        try {
            invocation.argument(1);
            QFAIL("a missing argument was taken");
        } catch (const UsageError &error) {
            QCOMPARE(error.message, QStringLiteral("missing argument FILE"));
        }
        invocation.expectArguments(1);
        try {
            invocation.expectArguments(0);
            QFAIL("an extra argument was taken");
        } catch (const UsageError &error) {
            QCOMPARE(error.message, QStringLiteral("unexpected argument '10.0.0.1'"));
        }
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
