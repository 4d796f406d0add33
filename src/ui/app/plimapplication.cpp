// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/plimapplication.h"

#include "core/common/directconnections.h"
#include "core/common/errorreport.h"

#include <QDebug>
#include <QTranslator>

bool installGermanTranslation(QCoreApplication &application)
{
    // Embedded in the program (see the CMake file): the interface is German on every machine,
    // whatever its language setting and whatever Qt translations it has installed.
    auto *translator = new QTranslator(&application);
    // The translator is parented to the application, so it lives as long as the application does;
    // a file that fails to load is deleted at once.
    if (!translator->load(QStringLiteral(":/translations/qtbase_de.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

PlimApplication::PlimApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("plimSuite"));
    setApplicationVersion(QStringLiteral("1.0"));
    // Its result is ignored: without the file Qt keeps the untranslated texts.
    installGermanTranslation(*this);
    connectDirectly();
}

bool PlimApplication::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    // No exception may leave this lambda. Without dialogs one is caught here, a std::exception
    // logged with its text, and the event counts as unhandled. With dialogs, runCommand() is given
    // the delivery.
    const bool completed = [&]() noexcept {
        if (!m_dialogs) {
            try {
                handled = QApplication::notify(receiver, event);
                return true;
            } catch (const std::exception &error) {
                qWarning().noquote() << "plimSuite:" << errorText(error);
                return false;
            } catch (...) {
                return false;
            }
        }
        return runCommand(*m_dialogs, [&] { handled = QApplication::notify(receiver, event); });
    }();
    // The event counts as handled only when the delivery finished without an exception and the
    // receiver handled it.
    return completed && handled;
}
