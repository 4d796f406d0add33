#include "plimapplication.h"

#include "support/errorreport.h"

#include <QDebug>

PlimApplication::PlimApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("plimSuite"));
    setApplicationVersion(QStringLiteral("1.0"));
}

bool PlimApplication::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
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
    return completed && handled;
}
