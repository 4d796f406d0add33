// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// The code spaces of the handler table (input events, output interfaces, commands) with their
// display texts. This is the one place these texts live: the event tree, the action editor and
// the command-line tool all read them from here.

enum class InterfaceKind {
    None,
    Led,
    Com,
    Tcp,
    Macro,
    Plimnet,
    Relay,
    Wait,
    Counter,
    Volume,
    Invalid
};

bool IsValidInTaskID(quint8 InTaskID);
bool IsValidOutTaskID(quint8 OutTaskID);
bool IsValidOutTaskCmd(quint8 OutTaskID, quint8 OutTaskCmd);

// Group node text of an input event ("Taste 3", "Com 1", ...); empty for an invalid event.
QString inTaskGroupText(quint8 InTaskID);
// Leaf text of an input event ("drücken", "Befehl 4", ...); empty for an invalid event.
QString inTaskLeafText(quint8 InTaskID);

// Kind of an output interface; None for 0, Invalid for codes that are no interface.
InterfaceKind interfaceKind(quint8 OutTaskID);
// Display text of an output interface; "nicht belegt" for 0, empty for an invalid code.
QString outTaskText(quint8 OutTaskID);
// Display text of a command of an interface; empty unless the pair is valid.
QString outTaskCmdText(quint8 OutTaskID, quint8 OutTaskCmd);
// The entry of a function list that stands for no command ("bitte auswählen").
QString noCommandText();
