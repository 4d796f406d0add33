/*
 * Keeps the texts of error and warning boxes instead of showing them, and answers each box with
 * Ok, else Yes, so the exchange runs on; lastError() gives the latest text on one line.
 */
#include "recordingdialogs.h"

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
    // The two lines "Error" and "Wrong checksum" become "Error: Wrong checksum".
    return text.trimmed().split(lineEnds, Qt::SkipEmptyParts).join(QStringLiteral(": "));
}
