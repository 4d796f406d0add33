#include "support/fakedialogs.h"

#include <QCoreApplication>
#include <QDialog>

Dialogs::MsgButton FakeDialogs::messageBox(MsgKind kind, const QString &text, MsgButtons buttons)
{
    boxes.append({kind, text, buttons});
    if (onBox)
        onBox(boxes.constLast());
    if (!answers.isEmpty())
        return answers.dequeue();
    for (MsgButton button : {Ok, Yes, No, Cancel}) {
        if (buttons & button)
            return button;
    }
    return NoButton;
}

QString FakeDialogs::openFileName(const FileRequest &request)
{
    openRequests.append(request);
    return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
}

QString FakeDialogs::saveFileName(const FileRequest &request)
{
    saveRequests.append(request);
    return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
}

// Pending events are processed for real, as the program does: a fake that did nothing here
// would let the window tests walk a path the program never takes.
void FakeDialogs::processEvents()
{
    ++processEventsCalls;
    QCoreApplication::processEvents();
}

void FakeDialogs::showModal(QDialog *window)
{
    shownWindows.append(window);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

QStringList FakeDialogs::boxTexts() const
{
    QStringList texts;
    for (const Box &box : boxes)
        texts << box.text;
    return texts;
}

void FakeDialogs::clear()
{
    boxes.clear();
    answers.clear();
    openAnswers.clear();
    saveAnswers.clear();
    openRequests.clear();
    saveRequests.clear();
    shownWindows.clear();
    processEventsCalls = 0;
}
