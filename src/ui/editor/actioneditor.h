// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/image/plimimage.h"

#include <QObject>

#include <array>

class QComboBox;
class QGroupBox;

// The ten action rows of the current input event: an interface list and a function list per
// row, and every change written at once into the handler of the work image. Showing an event
// only selects entries; the image changes solely through a change the user makes in a row.
class ActionEditor : public QObject
{
    Q_OBJECT
public:
    static constexpr int RowCount = ActionsPerHandler;
    // Every byte value gets a slot, so that any stored code can be looked up
    static constexpr int CodeCount = 256;

    // image is the work image, edited in place; the rows are created inside gbActions.
    ActionEditor(TplimSuite1Image &image, QGroupBox *gbActions, QObject *parent = nullptr);

    // InTaskID whose handler the rows show and edit; 0 while no event was chosen
    int currentEvent() const { return m_currentEvent; }
    void setCurrentEvent(int inTaskId) { m_currentEvent = inTaskId; }

    QComboBox *cbIF(int Number) const { return m_cbIF[Number - 1]; }
    QComboBox *cbFU(int Number) const { return m_cbFU[Number - 1]; }

    void ComboIFClear();
    void ComboIFAdd(quint8 OutTaskID, const QString &s);
    void GenerateComboInterface();
    // Selects each interface list's entry of the stored interface; writes nothing.
    void ComboIFIndex();
    void ComboFUUpdate(int Number, quint8 OutTaskID);
    quint8 GetOutTaskByIndex(int Number) const;
    quint8 GetOutTaskCmdByIndex(int Number) const;

    // Enables the ten interface lists (after the first event click they stay enabled).
    void enableInterfaceLists();
    // Shows the stored command of row Number for the interface its list now shows; writes
    // nothing, so a stored pair the lists cannot show stays in the image as it is.
    void showStoredCommand(int Number);

    void cbIFChange(QObject *Sender);
    void cbFUChange(QObject *Sender);

    // Shows the current event's stored actions in the ten rows again; writes nothing.
    void showCurrentActions();

signals:
    // A row's change has written action Number of event inTaskId; before is the whole handler
    // as it was. Not emitted when the bytes stayed the same.
    void actionWritten(int inTaskId, int Number, const TplimHandler &before);

private:
    void createRows(QGroupBox *gbActions);
    // Row number carried by a list of a row family
    static int rowOf(const QObject *Sender);
    // Writes action Number from the two lists: the pair when a command is chosen, else (0, 0).
    void writeAction(int Number);
    void clearFunctionList(int Number);

    TplimSuite1Image &m_image;
    int m_currentEvent = 0;

    std::array<QComboBox *, RowCount> m_cbIF {};
    std::array<QComboBox *, RowCount> m_cbFU {};
    // OutTaskID -> interface list position, shared by the ten rows
    std::array<int, CodeCount> m_interfacePosition {};
    // Per row: OutTaskCmd -> function list position; a code the list lacks maps to 0
    std::array<std::array<int, CodeCount>, RowCount> m_functionPosition {};
};
