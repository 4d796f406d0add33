// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/eventtree.h"

#include "core/editor/eventsearch.h"
#include "core/image/imagecodes.h"
#include "ui/editor/actioneditor.h"

#include <QGroupBox>
#include <QTreeWidget>

namespace {

// The highest InTaskID the tree tries: IDs 1 to 200 are walked and those IsValidInTaskID rejects
// are skipped.
constexpr int lastInTaskCode = 200;

} // namespace

EventTree::EventTree(QTreeWidget *tvFunctions, QGroupBox *gbActions, ActionEditor &editor,
                     QObject *parent)
    : QObject(parent)
    , m_tvFunctions(tvFunctions)
    , m_gbActions(gbActions)
    , m_editor(editor)
{
    // Only leaves carry a tag; a click on a group node does nothing.
    connect(m_tvFunctions, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->data(0, TagRole).isValid())
            FunctionClick(item);
    });
}

void EventTree::GenerateFunctionTree()
{
    // Clearing first lets a second call rebuild the tree rather than add to it.
    m_tvFunctions->clear();
    QString previousGroup;
    QTreeWidgetItem *group = nullptr;
    for (int id = 1; id <= lastInTaskCode; ++id) {
        const auto inTaskId = quint8(id);
        if (!IsValidInTaskID(inTaskId))
            continue;
        // Events of one group are consecutive, so each group node is made once.
        const QString groupText = inTaskGroupText(inTaskId);
        // A new group node starts whenever the group text changes: if IDs 1 and 2 share a group
        // and 3 has another, 1 and 2 become leaves of one node and 3 opens the next.
        if (!group || groupText != previousGroup) {
            group = new QTreeWidgetItem(m_tvFunctions, QStringList(groupText));
            previousGroup = groupText;
        }
        auto *leaf = new QTreeWidgetItem(group, QStringList(inTaskLeafText(inTaskId)));
        // The ID is stored as int; leaf(), applySearch and FunctionClick read it back from this
        // role.
        leaf->setData(0, TagRole, id);
    }
}

void EventTree::FunctionClick(QTreeWidgetItem *Sender)
{
    if (!Sender || !Sender->data(0, TagRole).isValid())
        return;
    // The current event is set before the lists are enabled and filled, because showCurrentActions
    // reads the rows from it; eventShown is emitted only once the rows show the event.
    const int k = Sender->data(0, TagRole).toInt();
    // For leaf 12 the box reads "Aktionen, ID: 12".
    m_gbActions->setTitle(QStringLiteral("Aktionen, ID: ") + QString::number(k));
    m_editor.setCurrentEvent(k);
    m_editor.enableInterfaceLists();
    m_editor.showCurrentActions();
    emit eventShown(k);
}

QTreeWidgetItem *EventTree::leaf(int inTaskId) const
{
    // Walks groups and then their leaves; an ID with no leaf, such as one IsValidInTaskID
    // rejected, gives nullptr.
    for (int g = 0; g < m_tvFunctions->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tvFunctions->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->data(0, TagRole).toInt() == inTaskId)
                return group->child(i);
        }
    }
    return nullptr;
}

void EventTree::applySearch(const EventSearch &search, const TplimSuite1Image &image)
{
    for (int g = 0; g < m_tvFunctions->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tvFunctions->topLevelItem(g);
        bool found = false;
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            // Each leaf is tested against the image passed in, so a search follows the actions as
            // they stand now.
            const bool matches = search.matches(image, quint8(item->data(0, TagRole).toInt()));
            item->setHidden(!matches);
            found = found || matches;
        }
        // A group stays visible only while at least one of its leaves matches.
        group->setHidden(!found);
        // With an empty search every group is shown but closed.
        group->setExpanded(!search.isEmpty() && found);
    }
}

void EventTree::selectEvent(int inTaskId)
{
    // Reached from undo steps and from the comparison list as well as from callers outside; an
    // unknown ID does nothing.
    QTreeWidgetItem *item = leaf(inTaskId);
    if (!item)
        return;
    // A leaf hidden by the search is still the event the user asked for: it is shown.
    item->setHidden(false);
    if (QTreeWidgetItem *group = item->parent()) {
        group->setHidden(false);
        group->setExpanded(true);
    }
    m_tvFunctions->setCurrentItem(item);
    m_tvFunctions->scrollToItem(item);
    // setCurrentItem does not emit itemClicked, so the click handler is called directly to make
    // the event current and fill the rows.
    FunctionClick(item);
}
