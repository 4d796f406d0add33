#include "testhost.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

bool isMachineRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    if (geteuid() != 0)
        return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    return map.readAll().simplified() == "0 0 4294967295";
#endif
}
