// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/firmware/xifsubnet.h"

#include <QStringList>

#include <optional>

namespace {

// Parts end at every "." and at blanks and control characters.
QStringList addressParts(const QString &address)
{
    // Every separator ends a part, even an empty one, so "10..0.1" gives four parts with an empty
    // second one and a trailing "." adds an empty last part; the count check in xifCompareIPSubnet
    // counts these too.
    QStringList parts;
    QString part;
    for (const QChar c : address) {
        if (c == QLatin1Char('.') || c.unicode() <= ' ' || c.category() == QChar::Other_Control) {
            parts << part;
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts << part;
    return parts;
}

std::optional<int> hostNumber(const QString &part)
{
    bool ok = false;
    const int number = part.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

bool xifCompareIPSubnet(const QString &sIP1, const QString &sIP2, QString &sIPProposal)
{
    const QStringList device = addressParts(sIP1);
    const QStringList local = addressParts(sIP2);
    if (device.size() < 4 || local.size() < 4)
        return false;

    bool result = true;
    // The network parts are compared as text, so "010" and "10" differ.
    for (int k = 0; k < 3; ++k) {
        if (device.at(k) != local.at(k))
            result = false;
    }

    // A host part that is no number counts as 0, in the comparison as in the proposal
    const int deviceHost = hostNumber(device.at(3)).value_or(0);
    const int localHost = hostNumber(local.at(3)).value_or(0);
    if (deviceHost == localHost)
        result = false;

    // Worked numbers: a device host of 10 proposes ".11"; 254 gives 255, which is pulled back to
    // 253. The sum is taken in qint64, so adding one to the largest int cannot overflow.
    qint64 proposal = qint64(deviceHost) + 1;
    if (proposal > 254)
        proposal = 253;
    sIPProposal = device.at(0) + QLatin1Char('.') + device.at(1) + QLatin1Char('.') + device.at(2)
        + QLatin1Char('.') + QString::number(proposal);
    return result;
}
