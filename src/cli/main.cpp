// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli: the suite's image commands for scripts and for many controllers at once.
// Results go to standard output, errors and diagnostics to standard error. Exit status 0 on
// success, 1 when the operation failed, 2 on wrong usage (diff: 1 when the images differ,
// 2 when they could not be read).

#include "cli/commandline.h"
#include "cli/commandtable.h"
#include "core/common/directconnections.h"
#include "plimversion.h"

#include <QGuiApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // Only the PDF report lays out text, which needs fonts and so a GUI application; it shows no
    // window, so it draws offscreen whatever display there is. Every other command stays a
    // console program. The command is the first argument that is not an option.
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            report = qstrcmp(argv[i], "report") == 0;
            break;
        }
    }
#ifndef Q_OS_WIN
    if (report)
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    std::unique_ptr<QCoreApplication> app;
    if (report) {
        // The offscreen platform asks for the runtime folder, which a report never uses; a
        // script run from cron or over ssh has none, and the tool's standard error holds only
        // its own lines.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (type == QtWarningMsg
                    && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                    return;
                if (previous)
                    previous(type, context, message);
            });
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(Cli::programName());
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    connectDirectly();
    return Cli::run(Cli::commandTable(), QCoreApplication::arguments().mid(1),
                    QStringLiteral(PLIM_VERSION));
}
