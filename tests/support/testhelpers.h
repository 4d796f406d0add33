#pragma once

#include "common/plimerror.h"

#include <QObject>
#include <QString>

#include <functional>

// The text of the PlimError that call throws, or an empty text when it throws none.
inline QString thrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const PlimError &error) {
        return error.message();
    }
    return QString();
}

// A child found by objectName; a missing one ends the test run, since every later step would
// only fail for the same reason.
template<typename T>
T *childByName(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}
