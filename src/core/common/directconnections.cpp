// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/common/directconnections.h"

#include <QNetworkProxyFactory>

void connectDirectly()
{
    // From here on, Qt's default proxy lookup ignores the system's proxy settings.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}
