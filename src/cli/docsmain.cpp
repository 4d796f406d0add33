// SPDX-License-Identifier: GPL-3.0-or-later
// plimsuite-cli-docs: writes plimsuite-cli's manual page or a shell completion, made from its
// command table, to standard output. Run by the build, not installed.
//   plimsuite-cli-docs man VERSION DATE | bash | zsh

#include "cli/clidocs.h"
#include "cli/commandtable.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString what = arguments.value(0);
    QString text;
    if (what == QLatin1String("man") && arguments.size() == 3)
        text = Cli::manPage(Cli::commandTable(), arguments.at(1), arguments.at(2));
    else if (what == QLatin1String("bash") && arguments.size() == 1)
        text = Cli::bashCompletion(Cli::commandTable());
    else if (what == QLatin1String("zsh") && arguments.size() == 1)
        text = Cli::zshCompletion(Cli::commandTable());
    else {
        std::fputs("usage: plimsuite-cli-docs man VERSION DATE | bash | zsh\n", stderr);
        return 2;
    }
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        ? 0
        : 1;
}
