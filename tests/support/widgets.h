#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The child of root with this objectName and type. A missing one ends the test run with its
// name: every later step would only fail for the same reason.
template<class T>
T *widget(QObject *root, const char *name)
{
    T *found = root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qFatal("no widget %s of type %s", name, T::staticMetaObject.className());
    return found;
}
