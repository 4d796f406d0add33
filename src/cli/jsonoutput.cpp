// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/jsonoutput.h"

#include "cli/terminaloutput.h"
#include "core/common/showntext.h"

#include <QDir>
#include <QJsonDocument>

namespace Cli {

QString jsonSchemaName()
{
    return QStringLiteral("plimsuite-cli/%1").arg(JsonSchemaVersion);
}

void printJson(const QString &command, const QJsonObject &fields)
{
    QJsonObject document = fields;
    document.insert(QStringLiteral("schema"), jsonSchemaName());
    document.insert(QStringLiteral("command"), command);
    // QJsonDocument escapes C0 only; DEL, C1 and the characters that reorder text are escaped
    // too, so out() finds nothing to replace and a value read back is the one that arrived
    out(QString::fromUtf8(
        ShownText::escapeJsonControls(QJsonDocument(document).toJson(QJsonDocument::Indented))));
}

QJsonObject backupRecord(const BackupRunner::Result &result)
{
    QJsonObject record {
        {QStringLiteral("address"), result.host},
        {QStringLiteral("status"), result.ok() ? QStringLiteral("ok") : QStringLiteral("failed")}};
    if (result.ok()) {
        record.insert(QStringLiteral("file"), QDir::toNativeSeparators(result.fileName));
        record.insert(QStringLiteral("imageVersion"), result.greeting);
    } else {
        record.insert(QStringLiteral("reason"), result.error);
    }
    return record;
}

} // namespace Cli
