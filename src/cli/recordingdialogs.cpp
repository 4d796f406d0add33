// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/recordingdialogs.h"

#include <QRegularExpression>

Dialogs::MsgButton RecordingDialogs::messageBox(MsgKind kind, const QString &text,
                                                MsgButtons buttons)
{
    if (kind == MsgKind::Error || kind == MsgKind::Warning)
        m_errors.append(text);
    // The boxes of an exchange only inform; the answer is not used.
    if (buttons & Ok)
        return Ok;
    if (buttons & Yes)
        return Yes;
    return NoButton;
}

QString RecordingDialogs::lastError() const
{
    return m_errors.isEmpty() ? QString() : oneLine(m_errors.last());
}

QString RecordingDialogs::oneLine(const QString &text)
{
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    const QStringList lines = text.trimmed().split(lineEnds, Qt::SkipEmptyParts);
    QString joined;
    int parts = 0;
    for (const QString &line : lines) {
        const QString part = line.trimmed();
        if (part.isEmpty())
            continue;
        if (parts > 0) {
            // The first line is a heading and gets a colon; a later line that does not end its
            // sentence (a system's reason) gets a full stop
            const QChar last = joined.back();
            const bool sentenceEnds = last == u'.' || last == u'!' || last == u'?' || last == u':';
            joined += sentenceEnds ? QStringLiteral(" ")
                : parts == 1       ? QStringLiteral(": ")
                                   : QStringLiteral(". ");
        }
        joined += part;
        ++parts;
    }
    return joined;
}
