// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/editor/tfsuite.h"

#include "core/common/errorreport.h"
#include "core/common/plimerror.h"
#include "core/common/safefilewriter.h"
#include "core/common/showntext.h"
#include "core/editor/eventsearch.h"
#include "core/image/actionlist.h"
#include "core/image/configurationreport.h"
#include "core/image/imagecodes.h"
#include "core/image/imagefile.h"
#include "core/image/imagereport.h"
#include "core/protocol/discoveryreply.h"
#include "core/report/reportpdf.h"
#include "ui/editor/actioneditor.h"
#include "ui/editor/controllercompare.h"
#include "ui/editor/edithistory.h"
#include "ui/editor/eventtree.h"
#include "ui/support/placement.h"
#include "ui/support/programicon.h"
#include "ui/support/textfit.h"
#include "ui/support/uidialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

namespace {

// NewWorkImage appends ": " and the image name to this caption.
const QString captionBase = QStringLiteral("plimSuite - Konfigurationssoftware");
// Filter text and pattern joined by "|", passed to the file dialogs together with the default
// extension.
const QString imageFilter = QStringLiteral("plimSuite1-Image|*.plim1");
const QString imageExtension = QStringLiteral("plim1");
constexpr int clientWidth = 850;
constexpr int clientHeight = 600;
// The status bar takes its 22 pixels from the 600, so the central widget is 850 x 578.
constexpr int statusBarHeight = 22;

// A file that FileExists would accept: present and not a folder.
bool fileExists(const QString &path)
{
    // exists() alone would also accept a folder that has the template's name.
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

SuiteEnvironment SuiteEnvironment::fromSystem()
{
    SuiteEnvironment environment;
    // APPDATA is read first; only when it is empty or unset does Qt's writable application-data
    // location take its place.
    environment.appDataDir = qEnvironmentVariable("APPDATA");
    if (environment.appDataDir.isEmpty())
        environment.appDataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    environment.programDir = QCoreApplication::applicationDirPath();
    // Installed (bin/ beside share/), the template lies in the program's data folder.
    const QDir program(environment.programDir);
    const QString installed = program.filePath(QStringLiteral("../share/plimsuite"));
    // Example: with the program in prefix/bin and no template beside it, but one in
    // prefix/share/plimsuite, programDir becomes that cleaned share folder. With the template
    // beside the program, programDir stays the program's own folder.
    if (!fileExists(program.filePath(TfSuite::BlankTemplateName))
        && fileExists(QDir(installed).filePath(TfSuite::BlankTemplateName))) {
        environment.programDir = QDir::cleanPath(installed);
    }
    environment.discovery = DiscoverySettings::network();
    return environment;
}

TfSuite::TfSuite(UiDialogs &dialogs, const SuiteEnvironment &environment, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                      | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_environment(environment)
{
    setObjectName(QStringLiteral("fSuite"));
    setWindowTitle(captionBase);
    setWindowIcon(programIcon());
    // createControls makes m_history, m_eventTree and m_actionEditor, which the template loading
    // and list building below need, so it runs first.
    createControls();
    TextFit::fitTexts(this);
    createMenu();
    // A port failure found here is only stored; the box waits until the window is shown.
    startDiscovery();

    // Start-up: the blank template from the application-data folder, if there is one. A
    // template that exists but cannot be read is reported; the work image then stays all zero.
    const QString templatePath = QDir(m_environment.appDataDir).filePath(BlankTemplateName);
    if (!m_environment.appDataDir.isEmpty() && fileExists(templatePath)) {
        // runCommand turns a failed read into a report, so the constructor still finishes and the
        // window opens with an all-zero image.
        runCommand(m_dialogs, [&] { NewWorkImage(readImageFile(templatePath), "neu"); });
    }

    // The tree and the interface lists depend on no image content and are built once here.
    m_eventTree->GenerateFunctionTree();
    m_actionEditor->ComboIFClear();
    m_actionEditor->GenerateComboInterface();

    // Centred at the size the layout gives the window, not at Qt's size before it
    layout()->activate();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The frame has the window's laid-out size and is centred in the primary screen's
        // available area; with no primary screen the window keeps Qt's own position.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TfSuite::~TfSuite() = default;

void TfSuite::createControls()
{
    // The client area is 850 x 600 including the status bar; the menu bar lies above it.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // Fixed at 850 x 578, so the status bar completes the 600-pixel client height.
    client->setFixedSize(clientWidth, clientHeight - statusBarHeight);
    setCentralWidget(client);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status->setFixedHeight(statusBarHeight);
    setStatusBar(status);

    placeSized(new QLabel(QStringLiteral("Verfügbare Steuerungen"), client),
               QStringLiteral("Label1"), 8, 8);
    // At start the controller list covers the whole client area, the editing area included.
    m_tvDiscover = place(new QTreeWidget(client), QStringLiteral("tvDiscover"), 8, 24, 833, 545);
    m_tvDiscover->setHeaderHidden(true);

    createEditingArea(client);
    // The window takes its size from the fixed central widget, menu bar and status bar, and cannot
    // be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TfSuite::createEditingArea(QWidget *client)
{
    // Created complete but never shown: the controller list covers this part of the window.
    m_label2 = placeSized(new QLabel(QStringLiteral("Funktionen"), client),
                          QStringLiteral("Label2"), 8, 250);
    m_tvFunctions = place(new QTreeWidget(client), QStringLiteral("tvFunctions"), 8, 272, 169, 273);
    m_tvFunctions->setHeaderHidden(true);

    // The search field shares the heading's line, so the tree keeps its place and size.
    m_edSearch = new QLineEdit(client);
    m_edSearch->setObjectName(QStringLiteral("edSearch"));
    m_edSearch->setPlaceholderText(QStringLiteral("Suchen"));
    m_edSearch->setToolTip(QStringLiteral("Ereignisse nach ihrem Text und dem ihrer Aktionen "
                                          "filtern, z. B. „LED 3“"));
    m_edSearch->setClearButtonEnabled(true);
    m_edSearch->setMaxLength(100);
    m_edSearch->hide();
    // Every keystroke filters the tree again against the current work image; the text is capped at
    // 100 characters.
    connect(m_edSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_eventTree->applySearch(EventSearch(text), WorkImage);
    });

    m_gbActions = place(new QGroupBox(QStringLiteral("Aktionen"), client),
                        QStringLiteral("gbActions"), 184, 248, 657, 297);
    // The editor writes straight into WorkImage. EventTree takes the editor, so it is made after
    // it.
    m_actionEditor = new ActionEditor(WorkImage, m_gbActions, this);
    m_eventTree = new EventTree(m_tvFunctions, m_gbActions, *m_actionEditor, this);
    // Undoing a step shows the event it changed, with the rows as they now are.
    m_history = new EditHistory(
        WorkImage, [this](int inTaskId) { m_eventTree->selectEvent(inTaskId); }, this);
    // Each row change becomes one undo step titled with the action number and ID; recordEdit skips
    // it when the bytes did not change.
    connect(m_actionEditor, &ActionEditor::actionWritten, this,
            [this](int inTaskId, int number, const TplimHandler &before) {
                m_history->recordEdit(
                    inTaskId, before,
                    QStringLiteral("Aktion %1, ID: %2").arg(number).arg(inTaskId));
            });

    m_label3 = placeSized(new QLabel(QStringLiteral("Schnittstellen und Extras"), client),
                          QStringLiteral("Label3"), 184, 8);
    m_tcInterfacesExtras
        = place(new QTabWidget(client), QStringLiteral("tcInterfacesExtras"), 184, 24, 657, 217);

    // The first two tabs carry option buttons, an empty list and a label; nothing reads them.
    const auto addChooserTab = [this](const QString &title, const QStringList &options) {
        auto *page = new QWidget;
        for (int i = 0; i < options.size(); ++i) {
            auto *option = new QRadioButton(options[i], page);
            // Options sit side by side, 80 pixels apart, on one line at y = 8.
            option->move(8 + 80 * i, 8);
        }
        placeSized(new QLabel(QStringLiteral("Schnittstelle auswählen"), page), QString(), 8, 40);
        place(new QComboBox(page), QString(), 8, 56, 145, 21);
        m_tcInterfacesExtras->addTab(page, title);
    };
    addChooserTab(QStringLiteral("Seriell (RS232)"),
                  {QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"),
                   QStringLiteral("Com4")});
    addChooserTab(QStringLiteral("TCP/IP"),
                  {QStringLiteral("TCP 1"), QStringLiteral("TCP 2"), QStringLiteral("TCP 3"),
                   QStringLiteral("TCP 4")});
    // The remaining six tabs are empty pages.
    for (const char *title :
         {"Taster / LEDs", "Relais", "plimnet", "Wartezeiten", "Zähler", "Lautstärke Steuerung"}) {
        m_tcInterfacesExtras->addTab(new QWidget, QString::fromUtf8(title));
    }

    // Everything in the editing area starts hidden until setEditorShown(true).
    for (QWidget *widget : std::initializer_list<QWidget *> {m_label2, m_tvFunctions, m_gbActions,
                                                             m_label3, m_tcInterfacesExtras}) {
        widget->hide();
    }
}

void TfSuite::setEditorShown(bool shown)
{
    // The controller list gives way to the editing area: it moves to the column above the
    // event tree, beside the interface tabs.
    m_tvDiscover->setGeometry(shown ? QRect(8, 24, 169, 217) : QRect(8, 24, 833, 545));
    for (QWidget *widget : std::initializer_list<QWidget *> {m_label2, m_tvFunctions, m_gbActions,
                                                             m_label3, m_tcInterfacesExtras}) {
        widget->setVisible(shown);
    }
    // The editing area's commands exist only with it: hidden, neither the menu nor its
    // shortcuts are there.
    if (shown && !m_editMenu)
        createEditMenu();
    // After the first showing the menu is kept and only attached to or detached from the bar.
    if (m_editMenu) {
        const QList<QAction *> items = m_editMenu->actions();
        if (shown) {
            // Inserted in front of the "miTransfer" item that createMenu put on the bar, so the
            // edit menu stands to its left.
            menuBar()->insertAction(findChild<QAction *>(QStringLiteral("miTransfer")),
                                    m_editMenu->menuAction());
            // The window holds the items while shown, so their shortcuts work; removing them below
            // switches the shortcuts off.
            addActions(items);
        } else {
            menuBar()->removeAction(m_editMenu->menuAction());
            for (QAction *item : items)
                removeAction(item);
        }
    }
    // Texts are fitted again after the visibility changes, and before the heading's width is read
    // below.
    TextFit::fitTexts(this);
    // The search field fills the heading's line from the fitted heading to the tree's right
    // edge.
    const int searchLeft = m_label2->geometry().right() + 8;
    m_edSearch->setGeometry(searchLeft, 246, m_tvFunctions->geometry().right() + 1 - searchLeft,
                            22);
    m_edSearch->setVisible(shown);
}

bool TfSuite::editorShown() const
{
    // isHidden reflects the area's own state even while the main window itself is not on the
    // screen, when isVisible would be false.
    return !m_gbActions->isHidden();
}

QAction *TfSuite::addMenuItem(QWidget *menu, const QString &name, const QString &text,
                              const QKeySequence &shortcut)
{
    // The action belongs to the window; menu may be a QMenu or the menu bar itself.
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    menu->addAction(action);
    // The window holds every item too, so each shortcut works wherever the item sits.
    addAction(action);
    return action;
}

void TfSuite::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("TopMenu"));

    // Item names are Latin-1 literals turned into object names; setEditorShown finds "miTransfer"
    // by its name.
    const auto addItem = [this](QWidget *menu, const char *name, const QString &text,
                                const QKeySequence &shortcut) {
        return addMenuItem(menu, QString::fromLatin1(name), text, shortcut);
    };

    QMenu *file = bar->addMenu(QStringLiteral("&Datei"));
    file->setObjectName(QStringLiteral("miFile"));
    connect(addItem(file, "miNew", QStringLiteral("&Neu"), QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, [this] { runGuarded(&TfSuite::miNewClick); });
    connect(addItem(file, "miLoad", QStringLiteral("Projekt &laden"),
                    QKeySequence(Qt::CTRL | Qt::Key_L)),
            &QAction::triggered, this, [this] { runGuarded(&TfSuite::miLoadClick); });
    connect(addItem(file, "miSave", QStringLiteral("Aktuelles Projekt &speichern"),
                    QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, [this] { runGuarded(&TfSuite::miSaveClick); });
    connect(addItem(file, "miSaveAs", QStringLiteral("Aktuelles Projekt speichern &unter"),
                    QKeySequence(Qt::CTRL | Qt::Key_U)),
            &QAction::triggered, this, [this] { runGuarded(&TfSuite::miSaveAsClick); });
    file->addSeparator();
    // Exit goes through close(), so closeEvent's confirmation applies to it as well.
    connect(addItem(file, "miExit", QStringLiteral("Beenden"), QKeySequence(Qt::CTRL | Qt::Key_C)),
            &QAction::triggered, this, &QWidget::close);

    connect(addItem(bar, "miTransfer", QStringLiteral("Übertragen"), QKeySequence(Qt::Key_F5)),
            &QAction::triggered, this, [this] { showWindow(m_transferWindow); });

    QMenu *help = bar->addMenu(QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("miHelp"));
    connect(addItem(help, "miModuleTest", QStringLiteral("Baugruppentest"), QKeySequence()),
            &QAction::triggered, this, [this] { showWindow(m_testWindow); });
    help->addSeparator();
    connect(addItem(help, "miAbout", QStringLiteral("Über"), QKeySequence()), &QAction::triggered,
            this, [this] { showWindow(m_aboutBox); });
}

void TfSuite::createEditMenu()
{
    // Not in the menu bar yet: setEditorShown places it there.
    m_editMenu = new QMenu(QStringLiteral("&Bearbeiten"), this);
    m_editMenu->setObjectName(QStringLiteral("miEdit"));
    QUndoStack *stack = m_history->stack();

    QAction *undo = addMenuItem(m_editMenu, QStringLiteral("miUndo"), QStringLiteral("Rückgängig"),
                                QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Undo and redo start at the stack's current state and then follow its canUndo and canRedo
    // signals.
    undo->setEnabled(stack->canUndo());
    connect(stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(undo, &QAction::triggered, stack, &QUndoStack::undo);

    QAction *redo
        = addMenuItem(m_editMenu, QStringLiteral("miRedo"), QStringLiteral("Wiederherstellen"),
                      QKeySequence(Qt::CTRL | Qt::Key_Y));
    // Replaces the single shortcut addMenuItem set, so redo answers to Ctrl+Y and Ctrl+Shift+Z.
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    redo->setEnabled(stack->canRedo());
    connect(stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    connect(redo, &QAction::triggered, stack, &QUndoStack::redo);
    m_editMenu->addSeparator();
    // Ctrl+C ends the program here, so the actions travel with Ctrl+Umschalt.
    QAction *copy = addMenuItem(m_editMenu, QStringLiteral("miCopyActions"),
                                QStringLiteral("Aktionen kopieren"),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copy, &QAction::triggered, this, [this] { runGuarded(&TfSuite::copyActions); });
    QAction *paste = addMenuItem(m_editMenu, QStringLiteral("miPasteActions"),
                                 QStringLiteral("Aktionen einfügen"),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(paste, &QAction::triggered, this, [this] { runGuarded(&TfSuite::pasteActions); });
    // Both need an event whose actions the rows show.
    for (QAction *item : {copy, paste}) {
        // Enabled at once only when the editor already has a valid current event; the first
        // eventShown enables both and nothing here turns them off again.
        item->setEnabled(IsValidInTaskID(quint8(currentEvent())));
        connect(m_eventTree, &EventTree::eventShown, item, [item] { item->setEnabled(true); });
    }

    m_editMenu->addSeparator();
    QAction *compare = addMenuItem(m_editMenu, QStringLiteral("miCompare"),
                                   QStringLiteral("Mit Steuerung vergleichen"), QKeySequence());
    connect(compare, &QAction::triggered, this, [this, compare] {
        // One reading at a time: the item stays off while the controller answers.
        compare->setEnabled(false);
        // readController runs within this call, so the item is off for the whole reading and
        // comparison.
        runGuarded(&TfSuite::compareWithController);
        compare->setEnabled(true);
    });

    m_editMenu->addSeparator();
    connect(addMenuItem(m_editMenu, QStringLiteral("miReport"),
                        QStringLiteral("Bericht speichern…"), QKeySequence()),
            &QAction::triggered, this, [this] { runGuarded(&TfSuite::saveReport); });

    // Added to the window when the area is shown
    for (QAction *item : m_editMenu->actions())
        removeAction(item);
}

void TfSuite::copyActions()
{
    const auto inTaskId = quint8(currentEvent());
    if (!IsValidInTaskID(inTaskId))
        return;
    // Copies the event's actions as text; parsing this text back is what pasteActions does.
    QGuiApplication::clipboard()->setText(ImageReport::eventActionsText(WorkImage, inTaskId));
}

void TfSuite::pasteActions()
{
    const int inTaskId = currentEvent();
    if (!IsValidInTaskID(quint8(inTaskId)))
        return;
    TplimHandler handler {};
    try {
        // The whole clipboard text must parse; on a PlimError a warning is shown and the handler
        // is left unchanged.
        handler = ActionList::parse(QGuiApplication::clipboard()->text());
    } catch (const PlimError &error) {
        m_dialogs.messageBox(Dialogs::MsgKind::Warning,
                             QStringLiteral("Die Zwischenablage enthält keine Liste von Aktionen, "
                                            "es wurde nichts geändert.\r\n")
                                 + error.message(),
                             Dialogs::Ok);
        return;
    }
    // One undo step; its first redo writes the handler and shows the event. A paste equal to the
    // stored handler records nothing.
    m_history->replaceHandler(inTaskId, handler,
                              QStringLiteral("Aktionen einfügen, ID: %1").arg(inTaskId));
}

void TfSuite::compareWithController()
{
    // The controller chosen in the list: its address, or one of its two lines
    const QTreeWidgetItem *chosen = m_tvDiscover->currentItem();
    // A selected child line stands for its parent, whose text is the controller's address.
    if (chosen && chosen->parent())
        chosen = chosen->parent();
    if (!chosen) {
        m_dialogs.messageBox(Dialogs::MsgKind::Information,
                             QStringLiteral("Bitte wählen Sie in der Liste der verfügbaren "
                                            "Steuerungen die Steuerung aus, mit der verglichen "
                                            "werden soll."),
                             Dialogs::Ok);
        return;
    }
    const QString host = chosen->text(0);
    // The dialog is made once and reused, so eventChosen is connected only once.
    if (!m_compare) {
        m_compare = new ControllerCompare(m_dialogs, this);
        connect(m_compare, &ControllerCompare::eventChosen, this,
                [this](int inTaskId) { m_eventTree->selectEvent(inTaskId); });
    }
    const std::optional<TplimSuite1Image> controller
        = m_compare->readController(host, m_controllerPort, m_timeLimitMs);
    // Nothing arrived whole; the transfer has already said so in a box.
    if (!controller)
        return;
    m_compare->showDifferences(WorkImage, *controller, host);
    // Beside the main window, so that choosing an entry shows its event there
    m_compare->show();
    m_compare->raise();
}

void TfSuite::saveReport()
{
    const QString chosen = m_dialogs.saveFileName(
        {QStringLiteral("PDF-Dokument|*.pdf"), QStringLiteral("pdf"), QString()});
    if (chosen.isEmpty())
        return;
    // Named after the image's file; an image without one goes by its caption name ("neu").
    const QString name = m_fileKnown ? QFileInfo(m_fileName).fileName() : m_imageName;
    const ConfigurationReport report(
        WorkImage, name, QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    const QByteArray pdf = ReportPdf::render(report);
    try {
        SafeFileWriter::write(chosen, pdf);
    } catch (const PlimError &error) {
        // The writer's message is kept and the path is added in native separators; runGuarded
        // reports the new error.
        throw PlimError(QStringLiteral("Der Bericht konnte nicht gespeichert werden: %1\r\n%2")
                            .arg(QDir::toNativeSeparators(chosen), error.message()));
    }
}

void TfSuite::runGuarded(void (TfSuite::*command)())
{
    // The member pointer is bound to this window and called inside runCommand.
    runCommand(m_dialogs, [this, command] { (this->*command)(); });
}

void TfSuite::showWindow(QDialog *window)
{
    if (window)
        m_dialogs.showModal(window);
}

void TfSuite::startDiscovery()
{
    m_discovery = new ControllerDiscovery(this);
    // Each due request sends one discovery request; each received datagram goes to
    // mcpDiscoverUDPRead.
    connect(m_discovery, &ControllerDiscovery::requestDue, this, &TfSuite::timerDiscoverTimer);
    connect(m_discovery, &ControllerDiscovery::datagramReceived, this,
            &TfSuite::mcpDiscoverUDPRead);
    // Another program that listens on the port would take the replies of one of us: the
    // window stays off the port, as when it cannot be bound at all, or, when the other came
    // later, says so once.
    const auto otherReceiver = [this](const QHostAddress &receiver) {
        return QStringLiteral("ein anderes Programm auf diesem Computer empfängt, was an %1, UDP "
                              "Port %2 gesendet wird")
            .arg(receiver.toString())
            .arg(m_environment.discovery.bindPort);
    };
    connect(m_discovery, &ControllerDiscovery::repliesTaken, this,
            [this, otherReceiver](const QHostAddress &receiver) {
                reportDiscoveryFailure(otherReceiver(receiver));
            });
    if (!m_discovery->start(m_environment.discovery)) {
        const QHostAddress receiver = m_discovery->otherReceiver();
        // With a known other receiver the message names it; otherwise the discovery's own error
        // text is used.
        reportDiscoveryFailure(receiver.isNull() ? m_discovery->errorString()
                                                 : otherReceiver(receiver));
    }
}

void TfSuite::reportDiscoveryFailure(const QString &reason)
{
    // The message replaces any earlier one not yet shown; reason is appended in brackets.
    m_discoveryFailure
        = QStringLiteral("plimSuite AutoDiscovery\r\nPort konnte nicht geöffnet werden. Bitte "
                         "überprüfen Sie, ob ein anderes Programm den UDP Port 30303 blockiert "
                         "oder die Firewall den Zugriff verhindert.\r\n(")
        + reason + QStringLiteral(")");
    // Told once the window is on the screen, so that the box stands over it rather than over
    // an empty desktop.
    if (isVisible())
        showDiscoveryFailure();
}

void TfSuite::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Shows a message stored before the window appeared.
    showDiscoveryFailure();
}

void TfSuite::showDiscoveryFailure()
{
    if (m_discoveryFailure.isEmpty())
        return;
    // Deferred to the event loop, so the box opens after the window is on screen. std::exchange
    // empties the message, so a second queued call finds nothing and shows no second box.
    QTimer::singleShot(0, this, [this] {
        const QString text = std::exchange(m_discoveryFailure, QString());
        if (text.isEmpty())
            return;
        emit discoveryUnavailable(text);
        // Both buttons close the box alike; the answer is not read.
        m_dialogs.messageBox(Dialogs::MsgKind::Error, text, Dialogs::Ok | Dialogs::Cancel);
    });
}

void TfSuite::timerDiscoverTimer()
{
    m_discovery->sendRequest();
}

void TfSuite::mcpDiscoverUDPRead(const QByteArray &AData, const QHostAddress &PeerIP)
{
    const std::optional<DiscoveryReply> reply = DiscoveryReply::parse(AData);
    // Datagrams that are not a valid reply are dropped.
    if (!reply)
        return;
    // The discovery list decides: only an Added peer gets a row; FirstUnlisted emits the note
    // instead, and Known or Unlisted peers are dropped.
    switch (m_discovered.offer(PeerIP)) {
    case DiscoveryList::Outcome::Added:
        break;
    case DiscoveryList::Outcome::FirstUnlisted:
        emit discoveryNote(DiscoveryList::fullText());
        return;
    case DiscoveryList::Outcome::Known:
    case DiscoveryList::Outcome::Unlisted:
        return;
    }
    const QString address = PeerIP.toString();
    // One entry per controller: the address at top level and the reply's two lines as its
    // children, which compareWithController and controllerLines rely on.
    auto *entry = new QTreeWidgetItem(m_tvDiscover, {address});
    emit controllerFound(address);
    new QTreeWidgetItem(entry, {ShownText::line(reply->firstLine)});
    new QTreeWidgetItem(entry, {ShownText::line(reply->secondLine)});
}

QStringList TfSuite::discoveredAddresses() const
{
    QStringList addresses;
    // Addresses in the order the controllers were added.
    for (int i = 0; i < m_tvDiscover->topLevelItemCount(); ++i)
        addresses << m_tvDiscover->topLevelItem(i)->text(0);
    return addresses;
}

QStringList TfSuite::controllerLines(const QString &address) const
{
    QStringList lines;
    // Collects the child lines of every entry with this address; an unknown address gives an empty
    // list.
    for (int i = 0; i < m_tvDiscover->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *entry = m_tvDiscover->topLevelItem(i);
        if (entry->text(0) != address)
            continue;
        for (int j = 0; j < entry->childCount(); ++j)
            lines << entry->child(j)->text(0);
    }
    return lines;
}

int TfSuite::currentEvent() const
{
    return m_actionEditor->currentEvent();
}

void TfSuite::NewWorkImage(const TplimSuite1Image &data, const QString &imagename)
{
    // Replaces the whole image, then clears the history, because its steps hold handlers of the
    // previous image.
    WorkImage = data;
    // Steps of another image cannot be undone in this one.
    m_history->clear();
    m_imageName = imagename;
    // The image counts as unsaved: miSaveClick then asks for a name.
    m_fileKnown = false;
    m_fileName.clear();
    setWindowTitle(captionBase + QStringLiteral(": ") + imagename);
}

void TfSuite::miNewClick()
{
    // Menu "Neu" takes the template from programDir, while start-up takes it from the
    // application-data folder; with no template there nothing changes.
    const QString path = QDir(m_environment.programDir).filePath(BlankTemplateName);
    if (!fileExists(path))
        return;
    NewWorkImage(readImageFile(path), QStringLiteral("neu"));
}

void TfSuite::miLoadClick()
{
    const QString chosen = m_dialogs.openFileName({imageFilter, imageExtension, QString()});
    if (chosen.isEmpty())
        return;
    loadProject(chosen);
}

void TfSuite::loadProject(const QString &path)
{
    // Read before anything is replaced, so a read that throws leaves image, history and file name
    // as they were.
    const TplimSuite1Image image = readImageFile(path);
    // The full path is the caption name; NewWorkImage resets the file state, which the next two
    // lines then set.
    NewWorkImage(image, path);
    m_fileKnown = true;
    m_fileName = path;
}

void TfSuite::openProject(const QString &path)
{
    // Named as the file dialog names a chosen file, whatever the folder the program was started
    // in: the caption and "speichern" then mean the same file.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // absolute is captured by reference, which holds because runCommand runs the call before
    // returning.
    runCommand(m_dialogs, [this, &absolute] { loadProject(absolute); });
}

void TfSuite::miSaveClick()
{
    // An image without a file name goes through Save As.
    if (!m_fileKnown) {
        miSaveAsClick();
        return;
    }
    writeImageFile(m_fileName, WorkImage);
}

void TfSuite::miSaveAsClick()
{
    const QString chosen = m_dialogs.saveFileName({imageFilter, imageExtension, QString()});
    if (chosen.isEmpty())
        return;
    // The name is taken only after the write has returned, so a failed write keeps the previous
    // one.
    writeImageFile(chosen, WorkImage);
    m_fileKnown = true;
    m_fileName = chosen;
}

void TfSuite::closeEvent(QCloseEvent *event)
{
    // Every close asks, including the exit item; the answer is asked whether or not the image has
    // changed.
    const auto answer = m_dialogs.messageBox(
        Dialogs::MsgKind::Confirmation,
        QStringLiteral("Alle ungespeicherten Änderungen gehen verloren. Sind Sie sich sicher, "
                       "dass Sie das Programm beenden wollen?"),
        Dialogs::Yes | Dialogs::No);
    if (answer == Dialogs::Yes) {
        // closeConfirmed is emitted before the event is accepted; with No the window stays open.
        emit closeConfirmed();
        event->accept();
    } else {
        event->ignore();
    }
}
