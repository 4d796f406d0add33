// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commandline.h"
#include "core/image/plimimage.h"

// The commands on image files: show, diff (files or controllers) and set, and the file access
// the controller commands share.
namespace Cli {

extern const QCommandLineOption allOption;
extern const QCommandLineOption outputOption;

// The image file, or a Failure that says why not. "-" is standard input or output, as for
// other tools: an image is read from it whole (its first 12288 bytes), and never written to
// a terminal.
TplimSuite1Image readImage(const QString &fileName);
void writeImage(const QString &fileName, const TplimSuite1Image &image);
bool isStandardStream(const QString &fileName);
// Fails at once for "-" when standard output is a terminal, before anything is read.
void expectWritable(const QString &fileName);
// The file's name in messages: "standard input"/"standard output" for "-".
QString fileLabel(const QString &fileName, bool written);
// What a command did with a file: on standard output, or on standard error where standard
// output carries the image itself; nothing with -q.
void report(const Invocation &invocation, const QString &fileName, const QString &text);

int runShow(const Invocation &invocation);
int runDiff(const Invocation &invocation);
int runSet(const Invocation &invocation);
int runReport(const Invocation &invocation);

} // namespace Cli
