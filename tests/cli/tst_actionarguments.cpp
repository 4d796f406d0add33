// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/actionarguments.h"
#include "core/common/plimerror.h"

#include <QTest>

// Checks that ActionArguments::parse turns event, action, interface and command, given as codes or
// German texts, into task codes, and that it refuses bad input with a one-line message.
class TestActionArguments : public QObject
{
    Q_OBJECT

private slots:
    void valid_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("inTaskId");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("outTaskId");
        QTest::addColumn<int>("outTaskCmd");

        // Plain codes pass straight through: event 10, action 1, and interface and command 12.
        QTest::newRow("codes") << "10"
                               << "1"
                               << "12"
                               << "12" << 10 << 1 << 12 << 12;
        // The same entries named by their texts; "Aktion 3" gives action 3.
        QTest::newRow("texts") << "Taste 1 / drücken"
                               << "Aktion 3"
                               << "LED 3"
                               << "blinken 1" << 10 << 3 << 12 << 12;
        // Texts in other letter case and without the slash are accepted, and "taste 2 LOSLASSEN"
        // gives event 16.
        QTest::newRow("texts without slash, other case") << "taste 2 LOSLASSEN"
                                                         << "aktion 10"
                                                         << "relais 1"
                                                         << "An" << 16 << 10 << 50 << 70;
        // The slash may have no blanks around it.
        QTest::newRow("two blanks or one") << "Zähler 2/Zähler auf 1"
                                           << "2"
                                           << "Zähler 2"
                                           << "Reset" << 95 << 2 << 71 << 82;
        QTest::newRow("com volume") << "Com 1 / Befehl 10"
                                    << "1"
                                    << "Com 2"
                                    << "Lautstärke 2" << 69 << 1 << 21 << 56;
        // "nicht belegt" with "bitte auswählen" clears the entry to interface 0, command 0.
        QTest::newRow("clear by texts") << "190"
                                        << "1"
                                        << "nicht belegt"
                                        << "bitte auswählen" << 190 << 1 << 0 << 0;
        // 0 and 0 given as codes clear the entry as well, and action 10 is accepted.
        QTest::newRow("clear by codes") << "199"
                                        << "10"
                                        << "0"
                                        << "0" << 199 << 10 << 0 << 0;
        // The macro event text maps to event 199.
        QTest::newRow("macro") << "Macros / Trigger 10"
                               << "1"
                               << "Macro"
                               << "Macro 10 Trigger" << 199 << 1 << 40 << 69;
    }

    void valid()
    {
        QFETCH(QString, event);
        QFETCH(QString, action);
        QFETCH(QString, interface);
        QFETCH(QString, command);
        // parse throws PlimError on refusal, and refused() checks that case.
        const ActionArguments arguments = ActionArguments::parse(event, action, interface, command);
        // The codes are compared as int, since QTEST needs the column's type.
        QTEST(int(arguments.inTaskId), "inTaskId");
        QTEST(arguments.action, "n");
        QTEST(int(arguments.value.OutTaskID), "outTaskId");
        QTEST(int(arguments.value.OutTaskCmd), "outTaskCmd");
    }

    void refused_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");

        // 50 is not an event code, so it is refused.
        QTest::newRow("no event") << "50"
                                  << "1"
                                  << "10"
                                  << "10"
                                  << "50 is not an input event";
        QTest::newRow("unknown event text") << "Taste 9 / drücken"
                                            << "1"
                                            << "10"
                                            << "10"
                                            << "no input event 'Taste 9 / drücken'";
        // Together with action 10 being accepted, these two rows bound actions to 1..10.
        QTest::newRow("action 0") << "10"
                                  << "0"
                                  << "10"
                                  << "10"
                                  << "no action '0'";
        QTest::newRow("action 11") << "10"
                                   << "11"
                                   << "10"
                                   << "10"
                                   << "no action '11'";
        // 18 is a code, but not one for an output interface.
        QTest::newRow("no interface") << "10"
                                      << "1"
                                      << "18"
                                      << "10"
                                      << "18 is not an output interface";
        // A command name is checked against the chosen interface.
        QTest::newRow("LED with counter command") << "10"
                                                  << "1"
                                                  << "LED 1"
                                                  << "Addieren"
                                                  << "LED 1 has no command 'Addieren'";
        // Valid codes on their own are refused when they are not a valid pair.
        QTest::newRow("invalid pair by codes") << "10"
                                               << "1"
                                               << "10"
                                               << "17"
                                               << "(10, 17) is not a valid pair";
        // An interface needs a command other than 0.
        QTest::newRow("interface without command") << "10"
                                                   << "1"
                                                   << "LED 1"
                                                   << "0"
                                                   << "(10, 0) is not a valid pair";
        // Interface 0 takes no command.
        QTest::newRow("no interface with command") << "10"
                                                   << "1"
                                                   << "0"
                                                   << "10"
                                                   << "takes no command";
    }

    void refused()
    {
        QFETCH(QString, event);
        QFETCH(QString, action);
        QFETCH(QString, interface);
        QFETCH(QString, command);
        QFETCH(QString, message);
        try {
            ActionArguments::parse(event, action, interface, command);
            // Reaching this line means the input was accepted, which fails the row.
            QFAIL("accepted");
        } catch (const PlimError &error) {
            // Only part of the message is required, so wording around the quoted input can change.
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
            // Messages must stay on one line.
            QVERIFY(!error.message().contains(u'\n'));
        }
    }
};

QTEST_GUILESS_MAIN(TestActionArguments)
#include "tst_actionarguments.moc"
