// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/controllercompare.h"

#include "core/common/dialogs.h"
#include "core/image/imagereport.h"
#include "core/transfer/controllerconnect.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Event lines and action lines both store their event's InTaskID under this role, so any line of
// the tree leads back to a single event.
constexpr int TagRole = Qt::UserRole;

// The comparison reads quietly: failures come as boxes, as in the transfer window, and the
// progress is over in a moment.
class QuietLog final : public TransferLog
{
public:
    // Drops every log line; failures still reach the user through the dialogs handed to the
    // transfer.
    void Log(const QString &) override { }
};

// Ignores every progress value, so no bar is shown for the short reading.
class NoProgress final : public TransferProgress
{
public:
    void setProgress(int) override { }
};

} // namespace

// CustomizeWindowHint keeps the frame to the hints named here: title, system menu and close
// button.
ControllerCompare::ControllerCompare(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("fCompare"));
    setWindowTitle(QStringLiteral("Vergleich mit Steuerung"));
    resize(720, 420);

    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblCompare"));
    m_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(m_summary);

    m_differences = new QTreeWidget(this);
    m_differences->setObjectName(QStringLiteral("tvDifferences"));
    // One column for the event or action text, then the work image's side and the controller's
    // side.
    m_differences->setColumnCount(3);
    m_differences->setHeaderLabels({QStringLiteral("Ereignis / Aktion"), QStringLiteral("Projekt"),
                                    QStringLiteral("Steuerung")});
    m_differences->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_differences);

    auto *close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // An action line leads to its event as well.
    connect(m_differences, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The tree can lose its current item, as on clear(), and then item is null; lines without
        // a tag emit nothing.
        if (item && item->data(0, TagRole).isValid())
            emit eventChosen(item->data(0, TagRole).toInt());
    });
}

std::optional<TplimSuite1Image> ControllerCompare::readController(const QString &host, quint16 port,
                                                                  int timeLimitMs)
{
    // The socket lives only for this call. ControllerConnect::open throws PlimError when the
    // connection fails, so no transfer starts then.
    QTcpSocket socket;
    ControllerConnect::open(socket, host, port, timeLimitMs);
    QuietLog log;
    NoProgress progress;
    ImageTransfer transfer(socket, log, progress, m_dialogs);
    transfer.setTimeLimit(timeLimitMs);
    // Only success boxes are switched off; a failed or inconsistent transfer is still told in a
    // box.
    transfer.setSuccessBoxes(false);
    std::optional<TplimSuite1Image> received;
    // The callback runs only when an image arrived, so received stays empty, and nullopt is
    // returned, in every other case.
    transfer.ToSuite([&received](const TplimSuite1Image &image) { received = image; });
    // A graceful disconnect is tried first; a socket that is still not unconnected is aborted, so
    // it is closed before it is destroyed on return.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    return received;
}

int ControllerCompare::showDifferences(const TplimSuite1Image &work,
                                       const TplimSuite1Image &controller, const QString &host)
{
    setWindowTitle(QStringLiteral("Vergleich mit Steuerung ") + host);
    // Each call replaces what an earlier comparison showed.
    m_differences->clear();
    QTreeWidgetItem *event = nullptr;
    int events = 0;
    for (const ImageReport::ActionDifference &difference :
         ImageReport::actionDifferences(work, controller)) {
        // A new event node starts only when inTaskId changes from the previous difference. For
        // differences of events 5, 5 and 7 this makes two nodes holding two and one action lines,
        // and the call returns 2.
        if (!event || event->data(0, TagRole).toInt() != difference.inTaskId) {
            event
                = new QTreeWidgetItem(m_differences, {ImageReport::eventText(difference.inTaskId)});
            event->setData(0, TagRole, int(difference.inTaskId));
            event->setExpanded(true);
            ++events;
        }
        auto *action = new QTreeWidgetItem(event,
                                           {QStringLiteral("Aktion %1").arg(difference.action),
                                            ImageReport::actionText(difference.from),
                                            ImageReport::actionText(difference.to)});
        // Action lines carry the event's ID too, so choosing one shows that event.
        action->setData(0, TagRole, int(difference.inTaskId));
    }
    // With no differences the summary says the actions agree; otherwise it counts the events
    // listed.
    m_summary->setText(
        events == 0 ? QStringLiteral("Die Aktionen stimmen mit der Steuerung %1 überein.").arg(host)
                    : QStringLiteral("%1 Ereignisse mit abweichenden Aktionen (Projekt und "
                                     "Steuerung %2):")
                          .arg(events)
                          .arg(host));
    return events;
}
