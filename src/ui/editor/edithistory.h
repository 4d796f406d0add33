// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QObject>

#include <functional>

class QUndoStack;

// The editing area's undo stack. Every change of a handler of the work image made in the editor
// is one step that holds the handler's 20 bytes before and after, so undoing a step gives back
// the bytes exactly, whatever the lists could show. Only handlers change through the editor;
// a new work image starts a new history.
class EditHistory : public QObject
{
    Q_OBJECT
public:
    // Called after a step has been undone or redone with the event whose handler it changed,
    // so that the editor shows what changed.
    using ShowEvent = std::function<void(int inTaskId)>;

    EditHistory(TplimSuite1Image &image, ShowEvent showEvent, QObject *parent = nullptr);

    QUndoStack *stack() const { return m_stack; }

    // A change the editor has written already: handler inTaskId was before and now is as the
    // image holds it. Nothing is recorded when the bytes are the same.
    void recordEdit(int inTaskId, const TplimHandler &before, const QString &text);
    // Replaces handler inTaskId with after as one step; false when it held that already.
    bool replaceHandler(int inTaskId, const TplimHandler &after, const QString &text);
    void clear();

private:
    TplimSuite1Image &m_image;
    ShowEvent m_showEvent;
    QUndoStack *m_stack;
};
