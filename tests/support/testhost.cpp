#include "testhost.h"

#include <QFile>

#include <unistd.h>

bool isMachineRoot()
{
    if (geteuid() != 0)
        return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    return map.readAll().simplified() == "0 0 4294967295";
}
