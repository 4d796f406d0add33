// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/actioneditor.h"

#include "core/image/imagecodes.h"
#include "ui/support/placement.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

namespace {

constexpr int interfaceX = 136;
constexpr int functionX = 376;
constexpr int labelX = 40;
constexpr int headingY = 20;
constexpr int firstRowY = 40;
constexpr int rowPitch = 24;
constexpr int listWidth = 233;
constexpr int listHeight = 21;
// Highest codes the lists are built from; every valid code lies below them
constexpr int lastInterfaceCode = 200;
constexpr int lastCommandCode = 100;

const char *const tagProperty = "Tag";

QLabel *makeBoldLabel(QGroupBox *parent, const QString &objectName, const QString &text, int x,
                      int y)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return placeSized(label, objectName, x, y);
}

QComboBox *makeList(QGroupBox *parent, const QString &objectName, int row, int x, int y)
{
    auto *list = place(new QComboBox(parent), objectName, x, y, listWidth, listHeight);
    list->setProperty(tagProperty, row);
    list->setEnabled(false);
    return list;
}

// The code whose recorded position is the selected one; position 0 and no selection give 0.
quint8 codeAtPosition(const std::array<int, ActionEditor::CodeCount> &positions, int position)
{
    if (position < 1)
        return 0;
    for (int code = 0; code < ActionEditor::CodeCount; ++code) {
        if (positions[code] == position)
            return quint8(code);
    }
    return 0;
}

} // namespace

ActionEditor::ActionEditor(TplimSuite1Image &image, QGroupBox *gbActions, QObject *parent)
    : QObject(parent)
    , m_image(image)
{
    createRows(gbActions);
}

void ActionEditor::createRows(QGroupBox *gbActions)
{
    makeBoldLabel(gbActions, QStringLiteral("lblInterface"), QStringLiteral("Schnittstelle"),
                  interfaceX, headingY);
    makeBoldLabel(gbActions, QStringLiteral("lblFunction"), QStringLiteral("Funktion"), functionX,
                  headingY);
    for (int n = 1; n <= RowCount; ++n) {
        const int y = firstRowY + rowPitch * (n - 1);
        const QString number = QString::number(n);
        makeBoldLabel(gbActions, QStringLiteral("lblAction") + number,
                      QStringLiteral("Aktion ") + number, labelX, y);
        QComboBox *interfaceList
            = makeList(gbActions, QStringLiteral("cbIF") + number, n, interfaceX, y);
        QComboBox *functionList
            = makeList(gbActions, QStringLiteral("cbFU") + number, n, functionX, y);
        m_cbIF[n - 1] = interfaceList;
        m_cbFU[n - 1] = functionList;
        // The handlers learn their row from the list's Tag, as every row shares them.
        connect(interfaceList, &QComboBox::currentIndexChanged, this,
                [this, interfaceList] { cbIFChange(interfaceList); });
        // Choosing the entry the list shows already is a change by the user too: "nicht belegt"
        // chosen for a stored pair that is shown as "nicht belegt" clears the action. A choice
        // that changed the entry has run the handler already; running it again writes the same.
        connect(interfaceList, &QComboBox::activated, this,
                [this, interfaceList] { cbIFChange(interfaceList); });
        connect(functionList, &QComboBox::currentIndexChanged, this,
                [this, functionList] { cbFUChange(functionList); });
    }
}

int ActionEditor::rowOf(const QObject *Sender)
{
    const int row = Sender ? Sender->property(tagProperty).toInt() : 0;
    return row >= 1 && row <= RowCount ? row : 0;
}

void ActionEditor::ComboIFClear()
{
    for (QComboBox *list : m_cbIF) {
        const QSignalBlocker blocker(list);
        list->clear();
    }
    m_interfacePosition.fill(0);
}

void ActionEditor::ComboIFAdd(quint8 OutTaskID, const QString &s)
{
    const int position = m_cbIF[0]->count();
    for (QComboBox *list : m_cbIF) {
        const QSignalBlocker blocker(list);
        list->addItem(s);
    }
    m_interfacePosition[OutTaskID] = position;
}

void ActionEditor::GenerateComboInterface()
{
    for (int id = 0; id <= lastInterfaceCode; ++id) {
        if (id == 0 || IsValidOutTaskID(quint8(id)))
            ComboIFAdd(quint8(id), outTaskText(quint8(id)));
    }
}

void ActionEditor::ComboIFIndex()
{
    if (!IsValidInTaskID(quint8(m_currentEvent)))
        return;
    for (int n = 1; n <= RowCount; ++n) {
        const QSignalBlocker blocker(cbIF(n));
        cbIF(n)->setCurrentIndex(
            m_interfacePosition[m_image.action(quint8(m_currentEvent), n).OutTaskID]);
    }
}

void ActionEditor::ComboFUUpdate(int Number, quint8 OutTaskID)
{
    QComboBox *list = cbFU(Number);
    auto &positions = m_functionPosition[Number - 1];
    const QSignalBlocker blocker(list);
    list->clear();
    positions.fill(0);
    list->addItem(noCommandText());
    for (int cmd = 0; cmd <= lastCommandCode; ++cmd) {
        if (IsValidOutTaskCmd(OutTaskID, quint8(cmd))) {
            positions[cmd] = list->count();
            list->addItem(outTaskCmdText(OutTaskID, quint8(cmd)));
        }
    }
}

quint8 ActionEditor::GetOutTaskByIndex(int Number) const
{
    return codeAtPosition(m_interfacePosition, cbIF(Number)->currentIndex());
}

quint8 ActionEditor::GetOutTaskCmdByIndex(int Number) const
{
    return codeAtPosition(m_functionPosition[Number - 1], cbFU(Number)->currentIndex());
}

void ActionEditor::enableInterfaceLists()
{
    for (QComboBox *list : m_cbIF)
        list->setEnabled(true);
}

void ActionEditor::showStoredCommand(int Number)
{
    if (!IsValidInTaskID(quint8(m_currentEvent)))
        return;
    const TplimAction &stored = m_image.action(quint8(m_currentEvent), Number);
    if (stored.OutTaskID == 0) {
        clearFunctionList(Number);
        return;
    }
    // The list follows the interface the row shows, which is "nicht belegt" for a stored
    // code that is no interface; then only "bitte auswählen" can be shown.
    ComboFUUpdate(Number, GetOutTaskByIndex(Number));
    QComboBox *list = cbFU(Number);
    const QSignalBlocker blocker(list);
    list->setEnabled(true);
    list->setCurrentIndex(m_functionPosition[Number - 1][stored.OutTaskCmd]);
}

void ActionEditor::clearFunctionList(int Number)
{
    QComboBox *list = cbFU(Number);
    const QSignalBlocker blocker(list);
    list->setEnabled(false);
    list->clear();
    m_functionPosition[Number - 1].fill(0);
}

void ActionEditor::writeAction(int Number)
{
    // Only handlers of input events are ever addressed; before the first event click there is
    // nothing to write to.
    if (!IsValidInTaskID(quint8(m_currentEvent)))
        return;
    const TplimHandler before = m_image.Handlers[m_currentEvent];
    TplimAction &action = m_image.action(quint8(m_currentEvent), Number);
    if (cbFU(Number)->currentIndex() < 1) {
        action.OutTaskID = 0;
        action.OutTaskCmd = 0;
    } else {
        action.OutTaskID = GetOutTaskByIndex(Number);
        action.OutTaskCmd = GetOutTaskCmdByIndex(Number);
    }
    const TplimAction &was = before.Actions[Number - 1];
    if (was.OutTaskID != action.OutTaskID || was.OutTaskCmd != action.OutTaskCmd)
        emit actionWritten(m_currentEvent, Number, before);
}

void ActionEditor::showCurrentActions()
{
    ComboIFIndex();
    for (int n = 1; n <= RowCount; ++n)
        showStoredCommand(n);
}

void ActionEditor::cbFUChange(QObject *Sender)
{
    const int n = rowOf(Sender);
    if (n != 0)
        writeAction(n);
}

void ActionEditor::cbIFChange(QObject *Sender)
{
    const int n = rowOf(Sender);
    if (n == 0 || !IsValidInTaskID(quint8(m_currentEvent)))
        return;
    if (cbIF(n)->currentIndex() < 1) {
        clearFunctionList(n);
        writeAction(n);
        return;
    }
    // A command the new interface offers too stays chosen and is written with it.
    const quint8 storedCmd = m_image.action(quint8(m_currentEvent), n).OutTaskCmd;
    ComboFUUpdate(n, GetOutTaskByIndex(n));
    QComboBox *list = cbFU(n);
    {
        const QSignalBlocker blocker(list);
        list->setEnabled(true);
        list->setCurrentIndex(m_functionPosition[n - 1][storedCmd]);
    }
    writeAction(n);
}
