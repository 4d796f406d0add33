#include "core/common/directconnections.h"

#include <QNetworkProxyFactory>

void connectDirectly()
{
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}
