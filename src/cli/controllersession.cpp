// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/controllersession.h"

#include "core/common/plimerror.h"
#include "core/transfer/controllerconnect.h"

#include <climits>

// m_transfer is built from m_socket and m_dialogs, which the header declares before it, so both
// are constructed by the time its constructor runs; moving m_transfer above them would hand it
// unconstructed objects.
ControllerSession::ControllerSession(const QString &host, TransferLog &log,
                                     TransferProgress &progress, int timeLimitMs, quint16 port)
    : m_host(host)
    , m_port(port)
    , m_transfer(m_socket, log, progress, m_dialogs)
    , m_timeLimitMs(timeLimitMs)
{
    m_transfer.setTimeLimit(timeLimitMs);
    // The whole-exchange limit is ExchangeTimeLimitFactor times a single wait, computed in 64 bits
    // and capped at INT_MAX: 5000 ms gives 50000 ms, while 300000000 ms would give 3000000000,
    // which overflows int and so becomes INT_MAX.
    m_transfer.setExchangeTimeLimit(
        int(qMin<qint64>(qint64(ExchangeTimeLimitFactor) * timeLimitMs, INT_MAX)));
    m_transfer.setStrict(true);
    m_transfer.setSuccessBoxes(false);
}

ControllerSession::~ControllerSession()
{
    m_socket.abort();
}

QString ControllerSession::open()
{
    return ControllerConnect::open(m_socket, m_host, m_port, m_timeLimitMs);
}

TplimSuite1Image ControllerSession::read()
{
    // Clearing first makes lastError() describe this exchange only, not an earlier one.
    m_dialogs.clear();
    TplimSuite1Image image {};
    bool received = false;
    // A true return is not enough: the callback must also have delivered an image, or the
    // zero-initialized one would be returned as if it had arrived.
    if (!m_transfer.ToSuite([&](const TplimSuite1Image &arrived) {
            image = arrived;
            received = true;
        })
        || !received) {
        throw PlimError(m_dialogs.lastError());
    }
    return image;
}

void ControllerSession::write(const TplimSuite1Image &image)
{
    m_dialogs.clear();
    if (!m_transfer.ToPlim(image))
        throw PlimError(m_dialogs.lastError());
}
