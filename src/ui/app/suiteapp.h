#pragma once

#include "editor/tfsuite.h"

#include <memory>

class QDialog;
class TfAbout;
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
    TfAbout &fAbout() { return *m_fAbout; }
    TfMain &fMain() { return *m_fMain; }
    TfMPFSip &fMPFSip() { return *m_fMPFSip; }

private:
    std::unique_ptr<TfSuite> m_fSuite;
    std::unique_ptr<TfMain> m_fMain;
    std::unique_ptr<TfMPFSip> m_fMPFSip;
    std::unique_ptr<QDialog> m_fTransfer;
    std::unique_ptr<TfAbout> m_fAbout;
    std::unique_ptr<QDialog> m_fTest;
};
