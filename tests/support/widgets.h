// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest>

// Window tests find their widgets by objectName, as the user finds them by their place.

// The child of root with that objectName and type. A missing one ends the test run naming the
// widget and where it was looked for: every later step would only fail for the same reason.
template<class T>
T *widget(QObject *root, const char *name)
{
    T *found = root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found) {
        const QString where = !root        ? QStringLiteral("nothing")
            : root->objectName().isEmpty() ? QString::fromLatin1(root->metaObject()->className())
                                           : root->objectName();
        qFatal("no widget %s (%s) in %s", name, T::staticMetaObject.className(), qPrintable(where));
    }
    return found;
}

// Clicks a button with the mouse, as the user does.
inline void clickWidget(QObject *root, const char *name)
{
    QTest::mouseClick(widget<QAbstractButton>(root, name), Qt::LeftButton);
}

// Whether each of the named widgets is enabled, by name: compared with QCOMPARE, a failure
// shows both sides name by name.
using EnabledStates = QMap<QString, bool>;

inline EnabledStates enabledStates(QObject *root, const QStringList &names)
{
    EnabledStates states;
    for (const QString &name : names)
        states.insert(name, widget<QWidget>(root, name.toLatin1().constData())->isEnabled());
    return states;
}

// The names given enabled, all others of the list disabled.
inline EnabledStates enabledOnly(const QStringList &all, const QStringList &enabled)
{
    EnabledStates states;
    for (const QString &name : all)
        states.insert(name, enabled.contains(name));
    return states;
}

// How QCOMPARE prints enabled states: "btnConnect on, btnDisconnect off, ..."
inline char *toString(const EnabledStates &states)
{
    QStringList parts;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        parts << it.key() + (it.value() ? QLatin1String(" on") : QLatin1String(" off"));
    return qstrdup(parts.join(QLatin1String(", ")).toUtf8().constData());
}

// Compares the enabled states of the widgets named with the ones given:
// QCOMPARE_ENABLED(window, {"btnStart", true}, {"btnAbort", false});
#define QCOMPARE_ENABLED(root, ...)                                                                \
    do {                                                                                           \
        const EnabledStates expected {__VA_ARGS__};                                                \
        QCOMPARE(enabledStates((root), expected.keys()), expected);                                \
    } while (false)
