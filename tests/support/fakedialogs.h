#pragma once

#include "ui/support/uidialogs.h"

#include <QList>
#include <QQueue>
#include <QString>

#include <functional>

// A scripted stand-in for the program's dialogs. Every box is recorded with its kind, text and
// buttons; answers are taken from queues the test fills. An unscripted box answers with its
// first button in the order Ok, Yes, No, Cancel; an unscripted file dialog is cancelled.
class FakeDialogs final : public UiDialogs
{
public:
    struct Box
    {
        MsgKind kind;
        QString text;
        MsgButtons buttons;
    };

    MsgButton messageBox(MsgKind kind, const QString &text, MsgButtons buttons) override;
    QString openFileName(const FileRequest &request) override;
    QString saveFileName(const FileRequest &request) override;
    void processEvents() override;
    void showModal(QDialog *window) override;

    QList<Box> boxes;
    QQueue<MsgButton> answers;
    QQueue<QString> openAnswers;
    QQueue<QString> saveAnswers;
    QList<FileRequest> openRequests;
    QList<FileRequest> saveRequests;
    QList<QDialog *> shownWindows;
    int processEventsCalls = 0;
    // Called for every box after it was recorded (to act while it is "open")
    std::function<void(const Box &)> onBox;

    QStringList boxTexts() const;
    void clear();
};
