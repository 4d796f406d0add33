// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/discovery/controllerdiscovery.h"
#include "core/discovery/discoverylist.h"
#include "core/image/plimimage.h"
#include "core/protocol/imageprotocol.h"
#include "core/transfer/socketwaiter.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class ActionEditor;
class ControllerCompare;
class EditHistory;
class EventTree;
class QAction;
class QMenu;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class UiDialogs;

// Where the main window finds what lies outside it. Tests point these at folders of their own.
struct SuiteEnvironment
{
    // Folder of the blank template read at start-up
    QString appDataDir;
    // Folder of the program's executable; "&Neu" reads its blank template from here
    QString programDir;
    // Where controller discovery listens and broadcasts; loopback unless set otherwise
    DiscoverySettings discovery;

    // APPDATA where it is set (Windows), otherwise the per-user data folder Qt names for the
    // program (~/.local/share/plimSuite on Linux); the executable's folder; discovery on the LAN.
    static SuiteEnvironment fromSystem();
};

// The main window: owns the work image with its name and file, offers the project commands and
// opens the other windows.
class TfSuite : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char *BlankTemplateName = "blank.plim1";

    TfSuite(UiDialogs &dialogs, const SuiteEnvironment &environment, QWidget *parent = nullptr);
    ~TfSuite() override;

    // The image being worked on; replaced whole only through NewWorkImage.
    TplimSuite1Image WorkImage {};

    void NewWorkImage(const TplimSuite1Image &data, const QString &imagename);
    // Loads a project file named on the command line (a double click on it in a file manager)
    // as "Projekt laden" loads the chosen one; a file that cannot be loaded gets its box.
    void openProject(const QString &path);

    const QString &imageName() const { return m_imageName; }
    bool fileKnown() const { return m_fileKnown; }
    const QString &fileName() const { return m_fileName; }
    // InTaskID of the event whose actions the editor shows; 0 before the first event click
    int currentEvent() const;

    // The editing area (event tree, action rows, interface tabs) is created hidden behind the
    // controller list; shown, it takes the window and the list moves above the event tree.
    void setEditorShown(bool shown);
    bool editorShown() const;

    // The windows the menu opens; created by the program after the main window.
    void setTransferWindow(QDialog *window) { m_transferWindow = window; }
    void setTestWindow(QDialog *window) { m_testWindow = window; }
    void setAboutBox(QDialog *window) { m_aboutBox = window; }

    // Where "Mit Steuerung vergleichen" reads a controller's image: the transfer port and the
    // transfer window's time limit unless a test says otherwise.
    void setControllerPort(quint16 port) { m_controllerPort = port; }
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    // Controller discovery: the addresses listed so far, in the order they were found, and the
    // two reply lines listed under an address (empty for an address not listed).
    QStringList discoveredAddresses() const;
    QStringList controllerLines(const QString &address) const;
    // Addresses that answered after the list was full (DiscoveryList::MaxControllers)
    int unlistedControllers() const { return m_discovered.unlisted(); }

signals:
    // Once for each controller address newly listed, right after its entry was added (its two
    // lines are added just after)
    void controllerFound(const QString &address);
    // A line for the log: the controller list is full (said once)
    void discoveryNote(const QString &line);
    // Discovery could not start, or another program took its replies later: the box's text,
    // right before the box is shown
    void discoveryUnavailable(const QString &text);
    // The user confirmed the close query: the window closes, and the program ends with it
    void closeConfirmed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void createEditingArea(QWidget *client);
    void createMenu();
    // The menu of the editing area; made the first time the area is shown
    void createEditMenu();
    QAction *addMenuItem(QWidget *menu, const QString &name, const QString &text,
                         const QKeySequence &shortcut);
    void runGuarded(void (TfSuite::*command)());

    // The current event's ten actions to the clipboard, in the form the tool's show prints
    void copyActions();
    // The clipboard's list of actions into the current event, as one undo step
    void pasteActions();
    // Reads the controller chosen in the list and shows where its actions differ
    void compareWithController();
    // The configuration report of the work image as a PDF, to a file the user chooses
    void saveReport();

    void miNewClick();
    void miLoadClick();
    void loadProject(const QString &path);
    void miSaveClick();
    void miSaveAsClick();
    void showWindow(QDialog *window);

    void startDiscovery();
    void reportDiscoveryFailure(const QString &reason);
    void showDiscoveryFailure();
    void timerDiscoverTimer();
    void mcpDiscoverUDPRead(const QByteArray &AData, const QHostAddress &PeerIP);

    UiDialogs &m_dialogs;
    SuiteEnvironment m_environment;

    QString m_imageName;
    bool m_fileKnown = false;
    QString m_fileName;

    QTreeWidget *m_tvDiscover = nullptr;
    QLabel *m_label2 = nullptr;
    QTreeWidget *m_tvFunctions = nullptr;
    QLineEdit *m_edSearch = nullptr;
    QGroupBox *m_gbActions = nullptr;
    QLabel *m_label3 = nullptr;
    QTabWidget *m_tcInterfacesExtras = nullptr;
    ActionEditor *m_actionEditor = nullptr;
    EventTree *m_eventTree = nullptr;
    EditHistory *m_history = nullptr;
    QMenu *m_editMenu = nullptr;
    ControllerCompare *m_compare = nullptr;
    quint16 m_controllerPort = ImageProtocol::Port;
    int m_timeLimitMs = SocketWaiter::DefaultTimeLimitMs;

    QPointer<QDialog> m_transferWindow;
    QPointer<QDialog> m_testWindow;
    QPointer<QDialog> m_aboutBox;

    ControllerDiscovery *m_discovery = nullptr;
    DiscoveryList m_discovered;
    // Why discovery does not work; shown once, as soon as the window is on the screen
    QString m_discoveryFailure;
};
