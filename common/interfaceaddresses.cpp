#include "interfaceaddresses.h"

#include <QNetworkInterface>

QList<QNetworkAddressEntry> interfaceAddresses()
{
    QList<QNetworkAddressEntry> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    constexpr auto linked = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface &networkInterface : interfaces) {
        if ((networkInterface.flags() & linked) == linked)
            addresses.append(networkInterface.addressEntries());
    }
    return addresses;
}
