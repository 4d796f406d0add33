#pragma once

#include "ui/support/uidialogs.h"

#include <QCoreApplication>
#include <QDialog>

// Dialogs for benchmarks: every box is answered with its first button at once (a person
// clicking would only add their own time), file dialogs are cancelled, and pending events are
// processed as in the program, unless told not to (the core exchange on its own, as a
// command-line tool runs it).
class BenchDialogs final : public UiDialogs
{
public:
    explicit BenchDialogs(bool processEvents = true)
        : m_processEvents(processEvents)
    { }

    int boxes = 0;
    QString lastBox;

    MsgButton messageBox(MsgKind, const QString &text, MsgButtons buttons) override
    {
        ++boxes;
        lastBox = text;
        for (MsgButton b : {Ok, Yes, No, Cancel})
            if (buttons.testFlag(b))
                return b;
        return NoButton;
    }
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    void processEvents() override
    {
        if (m_processEvents)
            QCoreApplication::processEvents();
    }
    void showModal(QDialog *window) override { window->show(); }

private:
    bool m_processEvents;
};
