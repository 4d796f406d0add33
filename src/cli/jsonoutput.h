// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/backuprunner.h"

#include <QJsonObject>
#include <QString>

// The documents the tool prints with --json. Every one is a single JSON object on standard
// output that starts with the schema it follows ("schema": "plimsuite-cli/1") and the command
// that printed it; docs/cli-json.md and docs/schema/ describe each command's document and what
// changes the version. A command that fails as a whole prints no document (its reason goes to
// standard error); a failure of one controller among many is a record of the document.
namespace Cli {

// The schema's major version: it changes only when a key is removed or renamed, or a value
// changes its type or meaning. New keys keep it.
constexpr int JsonSchemaVersion = 1;

// "plimsuite-cli/1"
QString jsonSchemaName();

// Prints the command's document: the schema and the command first, then the fields. The only
// place that writes a document, so that every one carries its version and leaves no control
// character raw.
void printJson(const QString &command, const QJsonObject &fields);

// One controller of a fleet command: address, status ("ok" or "failed"), the file and the
// controller's image version when it was read, the English reason when not.
QJsonObject backupRecord(const BackupRunner::Result &result);

} // namespace Cli
