// plimsuite-cli: the suite's image commands for scripts and for many controllers at once.
// Results go to standard output, errors and diagnostics to standard error. Exit status 0 on
// success, 1 when the operation failed, 2 on wrong usage (diff: 1 when the images differ,
// 2 when they could not be read).

#include "cli/commandline.h"
#include "cli/commandtable.h"
#include "core/common/directconnections.h"
#include "plimversion.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Cli::programName());
    QCoreApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    connectDirectly();
    return Cli::run(Cli::commandTable(), QCoreApplication::arguments().mid(1),
                    QStringLiteral(PLIM_VERSION));
}
