// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// The states of one module test: for each of the controller's eight keys and four serial ports
// whether it is not under test (0), under test (1) or has passed (2), the phase the test is in,
// and the count of the test's steps that its progress bar shows.
//
// A key counts only in the key phase and a serial port only in the serial-port phase, so
// reports that come while the application is read or written, or after the test has ended,
// change nothing.
class ModuleTestState
{
public:
    static constexpr int KeyCount = 8;
    static constexpr int PortCount = 4;
    enum Value { NotUnderTest = 0, UnderTest = 1, Passed = 2 };
    enum class Phase { Idle, Starting, Keys, SerialPorts, Finishing };
    enum class Report { Ignored, Passed, PhaseDone };

    // Steps of every test: listener open, application saved, test finished
    static constexpr int BaseSteps = 3;

    int BtnTestState(int key) const { return m_keys.at(key - 1); }
    int ComTestState(int port) const { return m_ports.at(port - 1); }
    Phase phase() const { return m_phase; }
    bool keysSelected() const { return m_keysSelected; }
    bool serialSelected() const { return m_serialSelected; }
    int progressValue() const { return m_value; }
    int progressMaximum() const { return m_maximum; }
    // The test was ended early by the user; until the next start.
    bool aborted() const { return m_aborted; }

    // A start begins: the progress maximum is 3, plus 8 for the key test.
    void beginStart(bool keysSelected);
    // The test serial port is open: four more steps, one for each of the controller's ports.
    void addSerialSteps();
    // One step done (listener open, application saved); never beyond the maximum.
    void stepDone();
    // The test image has been written: the first selected phase begins. Returns false when
    // neither test is selected and the test ends at once.
    bool beginPhases();
    // A key report. PhaseDone: this was the last key of the key phase; the serial-port phase
    // follows (beginSerialPhase) or the test ends.
    Report keyReported(int key);
    void beginSerialPhase();
    // A serial port answered the probe. PhaseDone: all four have passed.
    Report portReported(int port);
    // The saved application is being written back: the progress is full, unless the test was
    // aborted, whose progress stays where the user ended it.
    void beginFinish();
    void finished();
    // The test ends early: what is still under test goes back to "not under test". A test in
    // its key or serial-port phase counts as aborted.
    void abandon();
    // A start that failed before any phase: the test is over.
    void startFailed();

private:
    std::array<int, KeyCount> m_keys {};
    std::array<int, PortCount> m_ports {};
    Phase m_phase = Phase::Idle;
    bool m_keysSelected = false;
    bool m_serialSelected = false;
    bool m_aborted = false;
    int m_value = 0;
    int m_maximum = 0;
};
