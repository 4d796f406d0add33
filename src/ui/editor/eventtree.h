// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class ActionEditor;
class EventSearch;
struct TplimSuite1Image;
class QGroupBox;
class QTreeWidget;
class QTreeWidgetItem;

// The tree of input events, grouped by source. It shows the fixed set of valid events, not the
// image's content, and is built once. Clicking an event makes it the current one of the action
// editor and shows its ten actions.
class EventTree : public QObject
{
    Q_OBJECT
public:
    // The item data role under which a leaf carries its InTaskID
    static constexpr int TagRole = Qt::UserRole;

    EventTree(QTreeWidget *tvFunctions, QGroupBox *gbActions, ActionEditor &editor,
              QObject *parent = nullptr);

    void GenerateFunctionTree();
    // Click handler of every leaf; Sender is the clicked leaf.
    void FunctionClick(QTreeWidgetItem *Sender);

signals:
    // An event's actions are now shown in the rows (after a click, or when selected).
    void eventShown(int inTaskId);

public:
    // The leaf of an input event; nullptr for an invalid one.
    QTreeWidgetItem *leaf(int inTaskId) const;
    // Makes the event's leaf the tree's current item, shown, and clicks it.
    void selectEvent(int inTaskId);
    // Shows only the events the search finds, their groups opened; an empty search gives the
    // tree back as it is built, every group closed.
    void applySearch(const EventSearch &search, const TplimSuite1Image &image);

private:
    QTreeWidget *m_tvFunctions;
    QGroupBox *m_gbActions;
    ActionEditor &m_editor;
};
