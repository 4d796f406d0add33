// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common/dialogs.h"

#include <QCoreApplication>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// A scripted stand-in for the program's dialogs. Every box is recorded with its kind, text and
// buttons; answers are taken from queues the test fills. An unscripted box answers with its
// first button in the order Ok, Yes, No, Cancel; an unscripted file dialog is cancelled.
// Base: Dialogs for the core's exchanges, UiDialogs for the windows (FakeDialogs).
template<class Base>
class BasicFakeDialogs : public Base
{
public:
    using MsgKind = Dialogs::MsgKind;
    using MsgButton = Dialogs::MsgButton;
    using MsgButtons = Dialogs::MsgButtons;
    using FileRequest = Dialogs::FileRequest;

    struct Box
    {
        MsgKind kind;
        QString text;
        MsgButtons buttons;
    };

    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override
    {
        boxes.append({kind, text, buttons});
        if (onBox)
            onBox(boxes.constLast());
        if (!answers.isEmpty())
            return answers.dequeue();
        for (MsgButton button : {Dialogs::Ok, Dialogs::Yes, Dialogs::No, Dialogs::Cancel}) {
            if (buttons & button)
                return button;
        }
        return Dialogs::NoButton;
    }
    QString openFileName(const FileRequest &request) override
    {
        openRequests.append(request);
        return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
    }
    QString saveFileName(const FileRequest &request) override
    {
        saveRequests.append(request);
        return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
    }
    // Pending events are processed for real, as the program does: a fake that did nothing here
    // would let the window tests walk a path the program never takes.
    void processEvents() override
    {
        if (onProcessEvents)
            onProcessEvents();
        ++processEventsCalls;
        if (processesEvents)
            QCoreApplication::processEvents();
    }

    QList<Box> boxes;
    QQueue<MsgButton> answers;
    QQueue<QString> openAnswers;
    QQueue<QString> saveAnswers;
    QList<FileRequest> openRequests;
    QList<FileRequest> saveRequests;
    int processEventsCalls = 0;
    // Whether pending events are processed when asked (as the program does); a command-line
    // tool processes none.
    bool processesEvents = true;
    // Called for every box after it was recorded (to act while it is "open")
    std::function<void(const Box &)> onBox;
    // Called whenever pending events are to run, before they do (to watch what a long
    // operation shows meanwhile)
    std::function<void()> onProcessEvents;

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Box &box : boxes)
            texts << box.text;
        return texts;
    }
    void clear()
    {
        boxes.clear();
        answers.clear();
        openAnswers.clear();
        saveAnswers.clear();
        openRequests.clear();
        saveRequests.clear();
        processEventsCalls = 0;
    }
};

using FakeCoreDialogs = BasicFakeDialogs<Dialogs>;
