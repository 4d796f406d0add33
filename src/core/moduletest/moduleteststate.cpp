// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/moduletest/moduleteststate.h"

#include <algorithm>

// A start clears the flags and the progress. The serial test counts as chosen only once
// addSerialSteps reports an open test port. The maximum is 3 without the key test and 11 with it,
// and the serial steps later raise these to 7 and 15.
void ModuleTestState::beginStart(bool keysSelected)
{
    m_phase = Phase::Starting;
    m_aborted = false;
    m_keysSelected = keysSelected;
    m_serialSelected = false;
    m_value = 0;
    m_maximum = BaseSteps + (keysSelected ? KeyCount : 0);
}

void ModuleTestState::addSerialSteps()
{
    m_serialSelected = true;
    m_maximum += PortCount;
}

void ModuleTestState::stepDone()
{
    // Clamped so that a late step never pushes the bar past its maximum.
    m_value = std::min(m_value + 1, m_maximum);
}

bool ModuleTestState::beginPhases()
{
    if (m_keysSelected) {
        // The serial ports keep their values until the key phase has ended.
        m_keys.fill(UnderTest);
        m_phase = Phase::Keys;
        return true;
    }
    m_keys.fill(NotUnderTest);
    if (m_serialSelected) {
        beginSerialPhase();
        return true;
    }
    // Neither test was chosen, so both displays are cleared and the false result lets the caller
    // end the test at once.
    m_ports.fill(NotUnderTest);
    return false;
}

ModuleTestState::Report ModuleTestState::keyReported(int key)
{
    // A key already passed is no longer UnderTest, so a repeated report is ignored and never
    // counts twice.
    if (m_phase != Phase::Keys || key < 1 || key > KeyCount || m_keys[key - 1] != UnderTest)
        return Report::Ignored;
    m_keys[key - 1] = Passed;
    stepDone();
    if (std::all_of(m_keys.begin(), m_keys.end(), [](int v) { return v == Passed; })) {
        // With no serial test, the phase moves straight to Finishing, so port reports that arrive
        // later are ignored.
        if (!m_serialSelected) {
            m_ports.fill(NotUnderTest);
            m_phase = Phase::Finishing;
        }
        return Report::PhaseDone;
    }
    return Report::Passed;
}

void ModuleTestState::beginSerialPhase()
{
    m_ports.fill(UnderTest);
    m_phase = Phase::SerialPorts;
}

ModuleTestState::Report ModuleTestState::portReported(int port)
{
    if (m_phase != Phase::SerialPorts || port < 1 || port > PortCount
        || m_ports[port - 1] != UnderTest)
        return Report::Ignored;
    m_ports[port - 1] = Passed;
    stepDone();
    if (std::all_of(m_ports.begin(), m_ports.end(), [](int v) { return v == Passed; })) {
        m_phase = Phase::Finishing;
        return Report::PhaseDone;
    }
    return Report::Passed;
}

void ModuleTestState::beginFinish()
{
    m_phase = Phase::Finishing;
    // An aborted test keeps the progress value it had when the user ended it.
    if (!m_aborted)
        m_value = m_maximum;
}

void ModuleTestState::finished()
{
    m_phase = Phase::Idle;
}

void ModuleTestState::abandon()
{
    // An abandon while Starting or Finishing does not count as aborted.
    if (m_phase == Phase::Keys || m_phase == Phase::SerialPorts)
        m_aborted = true;
    // Only UnderTest entries are reset, so keys and ports that passed still show as passed.
    std::replace(m_keys.begin(), m_keys.end(), int(UnderTest), int(NotUnderTest));
    std::replace(m_ports.begin(), m_ports.end(), int(UnderTest), int(NotUnderTest));
}

void ModuleTestState::startFailed()
{
    m_phase = Phase::Idle;
}
