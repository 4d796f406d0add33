// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Small helpers for tests that work with image files.

// Bytes from a seeded generator.
QByteArray randomBytes(int size, quint32 seed);
// An image whose every byte comes from a seeded generator (reserved areas included).
TplimSuite1Image randomImage(quint32 seed);
// Writes raw bytes to a file, replacing it; fails the calling test through QVERIFY on error.
bool writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);
// Every file under a folder (hidden ones too) with its bytes.
QMap<QString, QByteArray> folderSnapshot(const QString &folder);
