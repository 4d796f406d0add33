// SPDX-License-Identifier: GPL-3.0-or-later
// Test events and serial replies come from anything on the network or the line: any bytes, in
// any order, must leave the test states within their rules.
#include "core/moduletest/moduleteststate.h"
#include "core/protocol/serialprobe.h"
#include "core/protocol/testevent.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: which tests are selected; then runs of bytes, each prefixed by its length,
    // alternately taken as a datagram and as text read from the serial port.
    if (size == 0)
        return 0;
    ModuleTestState state;
    state.beginStart(data[0] & 1);
    if (data[0] & 2)
        state.addSerialSteps();
    state.stepDone();
    state.stepDone();
    state.beginPhases();
    SerialProbe probe;
    size_t at = 1;
    bool datagram = true;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at + 1), int(length));
        at += 1 + length;
        if (datagram) {
            const int key = TestEvent::keyNumber(bytes);
            if (key < 0 || key > 8 || (key != 0 && bytes.size() != 4))
                __builtin_trap();
            if (state.keyReported(key) == ModuleTestState::Report::PhaseDone
                && state.serialSelected())
                state.beginSerialPhase();
        } else {
            for (const int port : probe.feed(QString::fromLatin1(bytes))) {
                if (port < 1 || port > 4)
                    __builtin_trap();
                state.portReported(port);
            }
        }
        datagram = !datagram;
        if (state.progressValue() > state.progressMaximum())
            __builtin_trap();
        for (int k = 1; k <= 8; ++k)
            if (state.BtnTestState(k) < 0 || state.BtnTestState(k) > 2)
                __builtin_trap();
    }
    return 0;
}
