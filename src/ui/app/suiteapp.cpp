// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/suiteapp.h"

#include "ui/editor/tfabout.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"
#include "ui/moduletest/tftest.h"
#include "ui/support/uidialogs.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

SuiteApp::SuiteApp(UiDialogs &dialogs, const SuiteEnvironment &environment)
{
    m_fSuite = std::make_unique<TfSuite>(dialogs, environment);
    m_fMain = std::make_unique<TfMain>(dialogs);
    m_fMPFSip = std::make_unique<TfMPFSip>();
    m_fTransfer = std::make_unique<TfTransfer>(dialogs, *m_fSuite);
    m_fLog = std::make_unique<TfLog>();
    m_fTransfer->setLogWindow(m_fLog.get());
    m_fAbout = std::make_unique<TfAbout>();
    TfLog *log = m_fLog.get();
    m_fTest = std::make_unique<TfTest>(dialogs, *log, [log] { log->showLog(); });

    m_fSuite->setTransferWindow(m_fTransfer.get());
    QObject::connect(m_fSuite.get(), &TfSuite::discoveryNote, log, &TfLog::Log);
    feedDiscoveredAddresses(*m_fSuite, m_fTransfer.get());
    m_fSuite->setAboutBox(m_fAbout.get());
    m_fSuite->setTestWindow(m_fTest.get());
    feedDiscoveredAddresses(*m_fSuite, m_fTest.get());
    m_fMain->setMPFSipDialog(m_fMPFSip.get());

    // Closing the main window ends the program. The program ends once its last window has
    // closed: a firmware tool or log window left open (neither is modal) would keep it running,
    // with its sockets bound. They close first, so that the main window closes last.
    QObject::connect(m_fSuite.get(), &TfSuite::closeConfirmed, m_fSuite.get(), [this] {
        const std::initializer_list<QWidget *> others {m_fMain.get(),     m_fMPFSip.get(),
                                                       m_fTransfer.get(), m_fLog.get(),
                                                       m_fAbout.get(),    m_fTest.get()};
        for (QWidget *window : others)
            window->close();
    });
}

SuiteApp::~SuiteApp() = default;
