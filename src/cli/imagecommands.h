#pragma once

#include "cli/commandline.h"
#include "core/image/plimimage.h"

// The commands on image files: show, diff (files or controllers) and set, and the file access
// the controller commands share.
namespace Cli {

extern const QCommandLineOption allOption;
extern const QCommandLineOption outputOption;

// The image file, or a Failure that says why not.
TplimSuite1Image readImage(const QString &fileName);
void writeImage(const QString &fileName, const TplimSuite1Image &image);

int runShow(const Invocation &invocation);
int runDiff(const Invocation &invocation);
int runSet(const Invocation &invocation);
int runReport(const Invocation &invocation);

} // namespace Cli
