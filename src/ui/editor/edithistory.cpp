// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/edithistory.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <cstring>
#include <utility>

namespace {

// Compares raw bytes over the whole struct, so handlers are the same only when every byte matches.
// recordEdit and replaceHandler use it to skip steps that would change nothing.
bool sameHandler(const TplimHandler &a, const TplimHandler &b)
{
    return std::memcmp(&a, &b, sizeof(TplimHandler)) == 0;
}

// One undo step: copies of one handler before and after. m_applied says the image already holds
// the after bytes when the step is pushed.
class HandlerCommand final : public QUndoCommand
{
public:
    HandlerCommand(TplimSuite1Image &image, const EditHistory::ShowEvent &showEvent, int inTaskId,
                   const TplimHandler &before, const TplimHandler &after, bool applied,
                   const QString &text)
        : QUndoCommand(text)
        , m_image(image)
        , m_showEvent(showEvent)
        , m_inTaskId(inTaskId)
        , m_before(before)
        , m_after(after)
        , m_applied(applied)
    { }

    void redo() override
    {
        // A change made in the lists is in the image already when it is recorded; showing it
        // again from here would rebuild the list the user is still choosing in.
        if (std::exchange(m_applied, false))
            return;
        apply(m_after);
    }

    void undo() override { apply(m_before); }

private:
    void apply(const TplimHandler &handler)
    {
        // The whole handler is written at once, then the editor is asked to show the event; an
        // empty ShowEvent is skipped.
        m_image.Handlers[m_inTaskId] = handler;
        if (m_showEvent)
            m_showEvent(m_inTaskId);
    }

    TplimSuite1Image &m_image;
    EditHistory::ShowEvent m_showEvent;
    int m_inTaskId;
    TplimHandler m_before;
    TplimHandler m_after;
    bool m_applied;
};

} // namespace

// The stack is a child of this object and is deleted with it.
EditHistory::EditHistory(TplimSuite1Image &image, ShowEvent showEvent, QObject *parent)
    : QObject(parent)
    , m_image(image)
    , m_showEvent(std::move(showEvent))
    , m_stack(new QUndoStack(this))
{ }

void EditHistory::recordEdit(int inTaskId, const TplimHandler &before, const QString &text)
{
    // IDs outside the handler array are ignored rather than indexed.
    if (inTaskId < 0 || inTaskId >= HandlerCount)
        return;
    // A reference into the image; the command's constructor copies it into m_after.
    const TplimHandler &after = m_image.Handlers[inTaskId];
    if (sameHandler(before, after))
        return;
    m_stack->push(new HandlerCommand(m_image, m_showEvent, inTaskId, before, after, true, text));
}

bool EditHistory::replaceHandler(int inTaskId, const TplimHandler &after, const QString &text)
{
    if (inTaskId < 0 || inTaskId >= HandlerCount)
        return false;
    // Copied by value, because the push below overwrites this slot of the image.
    const TplimHandler before = m_image.Handlers[inTaskId];
    if (sameHandler(before, after))
        return false;
    // m_applied is false, so push's redo writes after into the image and shows the event.
    m_stack->push(new HandlerCommand(m_image, m_showEvent, inTaskId, before, after, false, text));
    return true;
}

void EditHistory::clear()
{
    m_stack->clear();
}
