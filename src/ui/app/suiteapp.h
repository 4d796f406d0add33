// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/editor/tfsuite.h"

#include <memory>

class QDialog;
class TfAbout;
class TfLog;
class TfTest;
class TfTransfer;
class TfMain;
class TfMPFSip;
class UiDialogs;

// The program's windows, created once in their fixed order and kept until the program ends.
// Only the main window is shown; the others are opened from its menu.
class SuiteApp
{
public:
    SuiteApp(UiDialogs &dialogs, const SuiteEnvironment &environment);
    ~SuiteApp();

    TfSuite &fSuite() { return *m_fSuite; }
    TfTransfer &fTransfer() { return *m_fTransfer; }
    TfLog &fLog() { return *m_fLog; }
    TfAbout &fAbout() { return *m_fAbout; }
    TfTest &fTest() { return *m_fTest; }
    TfMain &fMain() { return *m_fMain; }
    TfMPFSip &fMPFSip() { return *m_fMPFSip; }

    // Gives a window with an address list (addDiscoveredAddress) every controller address found
    // so far and then each one found later, so that its list misses none, however late the
    // window was created.
    template<typename Window>
    static void feedDiscoveredAddresses(TfSuite &suite, Window *window)
    {
        for (const QString &address : suite.discoveredAddresses())
            window->addDiscoveredAddress(address);
        QObject::connect(
            &suite, &TfSuite::controllerFound, window,
            [window](const QString &address) { window->addDiscoveredAddress(address); });
    }

private:
    std::unique_ptr<TfSuite> m_fSuite;
    std::unique_ptr<TfTransfer> m_fTransfer;
    std::unique_ptr<TfLog> m_fLog;
    std::unique_ptr<TfMain> m_fMain;
    std::unique_ptr<TfMPFSip> m_fMPFSip;
    std::unique_ptr<TfAbout> m_fAbout;
    std::unique_ptr<TfTest> m_fTest;
};
