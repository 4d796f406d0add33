// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FakeDialogs;
class QWidget;
class SuiteApp;
class TfMain;
class TfTest;

// What places a busy indicator of window wrongly: each indicator ("aniBtn3") belongs beside its
// label ("lblBtn3"), 16 pixels to the left of the label's left edge, on the label's middle line,
// over no other display. Checked whether the indicator shows or not.
QStringList misplacedIndicators(QWidget *window);

// Takes the program's windows, one after the other, through the states that change what they
// show, and hands each window in each state to a visitor (the text-fit test checks it, the
// screenshot tool photographs it). Every window is shown for its visit and hidden after it.
class WindowTour
{
public:
    using Visit = std::function<void(QWidget *window, const QString &state)>;

    // app: the program's windows, made with dialogs. host: a controller that serves the image
    // transfer on port (a simulator or a test's fake); empty to leave out the connected states.
    WindowTour(SuiteApp &app, FakeDialogs &dialogs, const QString &host, quint16 port);
    ~WindowTour();

    void run(const Visit &visit);
    // What did not come about on the way (a window not shown, a state not reached): a visit
    // after it shows another state than its name says.
    QStringList failures() const { return m_failures; }

private:
    void expect(bool reached, const QString &what);
    void mainWindow(const Visit &visit);
    void transfer(const Visit &visit);
    void moduleTest(const Visit &visit);
    // The module test window while a test runs: in its key phase and its serial-port phase
    void runningTest(TfTest &window, const Visit &visit);
    void firmware(const Visit &visit);
    void show(QWidget *window);

    SuiteApp &m_app;
    FakeDialogs &m_dialogs;
    QString m_host;
    quint16 m_port;
    QStringList m_failures;
};
