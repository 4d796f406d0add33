// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/support/qtdialogs.h"

#include "core/common/showntext.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace {

QString chooseFile(const Dialogs::FileRequest &request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(mode);
    // The open dialog insists that the file exists only when asked to, and the save dialog
    // replaces an existing file without asking: the program reports what goes wrong when it
    // reads or writes.
    dialog.setFileMode(request.existingOnly ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(qtFileFilter(request.filter));
    dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns ("Files (*.xif)") keeps them once.
        if (parts[i].endsWith(QLatin1Char(')')))
            out << parts[i].left(parts[i].lastIndexOf(QLatin1Char('('))).trimmed()
                    + QStringLiteral(" (%1)").arg(patterns);
        else
            out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

Dialogs::MsgButton QtDialogs::messageBox(MsgKind kind, const QString &text, MsgButtons buttons)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case MsgKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MsgKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MsgKind::Information:
        icon = QMessageBox::Information;
        break;
    case MsgKind::Confirmation:
        icon = QMessageBox::Question;
        break;
    case MsgKind::Plain:
        break;
    }
    QMessageBox::StandardButtons qtButtons;
    if (buttons & Ok)
        qtButtons |= QMessageBox::Ok;
    if (buttons & Cancel)
        qtButtons |= QMessageBox::Cancel;
    if (buttons & Yes)
        qtButtons |= QMessageBox::Yes;
    if (buttons & No)
        qtButtons |= QMessageBox::No;
    // Boxes carry texts from controllers, web servers and files: plain text only, control
    // characters as symbols. The program's own texts use CR LF line ends; a label breaks at LF.
    QMessageBox box(icon, QStringLiteral("plimSuite"), ShownText::lines(text), qtButtons,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return NoButton;
    }
}

QString QtDialogs::openFileName(const FileRequest &request)
{
    return chooseFile(request, QFileDialog::AcceptOpen);
}

QString QtDialogs::saveFileName(const FileRequest &request)
{
    return chooseFile(request, QFileDialog::AcceptSave);
}

void QtDialogs::processEvents()
{
    QCoreApplication::processEvents();
}

void QtDialogs::showModal(QDialog *window)
{
    window->exec();
}
