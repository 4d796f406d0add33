// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/dialogs.h"

#include <QStringList>

// The message boxes of an exchange, kept instead of shown, for programs without windows: the
// command-line tool reports the error boxes' texts as its own failure messages. Each exchange
// has its own, so exchanges on several threads never share one.
class RecordingDialogs final : public Dialogs
{
public:
    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override;
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    // The exchange waits in event loops of its own; there is nothing else to keep alive.
    void processEvents() override { }
    // The tool speaks English, also where it words a failure of the core's.
    Language language() const override { return Language::English; }

    const QStringList &errors() const { return m_errors; }
    // The last error box's text on one line ("plimSuite transfer error: Wrong checksum ...").
    QString lastError() const;
    void clear() { m_errors.clear(); }

    // A box text on one line: a heading line joined to the rest by ": ", the sentences after it
    // by a blank (with a full stop where a line ends without one).
    static QString oneLine(const QString &text);

private:
    QStringList m_errors;
};
