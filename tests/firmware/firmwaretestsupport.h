#pragma once

#include "core/firmware/localaddress.h"
#include "support/fakedialogs.h"
#include "ui/support/uidialogs.h"

#include <QDialog>
#include <QFile>
#include <QString>

#include <functional>

// The fake dialogs with two more hooks: one called whenever the window lets pending events run
// (to watch the progress texts), one called while a window is shown modally (to type and click
// in it as a person would).
class ScriptedDialogs final : public UiDialogs
{
public:
    FakeDialogs fake;
    std::function<void()> onProcessEvents;
    std::function<void(QDialog *)> onModal;

    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override
    {
        return fake.messageBox(kind, text, buttons);
    }
    QString openFileName(const FileRequest &request) override { return fake.openFileName(request); }
    QString saveFileName(const FileRequest &request) override { return fake.saveFileName(request); }
    void processEvents() override
    {
        if (onProcessEvents)
            onProcessEvents();
        fake.processEvents();
    }
    void showModal(QDialog *window) override
    {
        fake.shownWindows.append(window);
        window->show();
        if (onModal)
            onModal(window);
        window->hide();
    }
};

// A local address chosen by the test
class FixedLocalAddress final : public LocalAddressSource
{
public:
    explicit FixedLocalAddress(const QString &address)
        : address(address)
    { }
    QString localAddress() const override
    {
        ++reads;
        return address;
    }
    QString address;
    mutable int reads = 0;
};

inline bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
