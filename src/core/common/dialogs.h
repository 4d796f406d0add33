// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QString>

#include <exception>

// Everything modal the program does goes through this interface: message boxes, the open and
// save file dialogs, and letting the windows process pending events during a long operation.
// The windows get the Qt implementation; tests get a scripted fake that records every box.
class Dialogs
{
public:
    // Plain: a box without icon, for a text shown as it comes
    enum class MsgKind { Error, Warning, Information, Confirmation, Plain };
    enum MsgButton { NoButton = 0x0, Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
    Q_DECLARE_FLAGS(MsgButtons, MsgButton)

    struct FileRequest
    {
        // Filter in the form "Description|*.ext|Description|*.ext2"
        QString filter;
        // Appended when the user types a name without extension
        QString defaultExtension;
        // Preset file name; empty for a cleared dialog
        QString fileName;
        // The open dialog accepts only files that exist
        bool existingOnly = false;
    };

    virtual ~Dialogs() = default;

    // Shows a modal message box and returns the button the user pressed (NoButton when the box
    // was closed without one).
    virtual MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) = 0;
    // Returns the chosen file, or an empty string when the user cancelled.
    virtual QString openFileName(const FileRequest &request) = 0;
    virtual QString saveFileName(const FileRequest &request) = 0;
    virtual void processEvents() = 0;

    // The language of the surface the boxes appear on: the windows speak German, the
    // command-line tool English. A text the program words itself is shown in that language.
    enum class Language { German, English };
    virtual Language language() const { return Language::German; }
    QString pick(const QString &german, const QString &english) const
    {
        return language() == Language::English ? english : german;
    }
    // The text of a caught failure in the surface's language
    QString failureText(const std::exception &error) const;

    // Shorthands for the two box kinds that every area uses
    void showError(const QString &text) { messageBox(MsgKind::Error, text, Ok); }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Dialogs::MsgButtons)
