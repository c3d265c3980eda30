#include "interfaceaddresses.h"

bool isSearchable(const QHostAddress &ip)
{
    return ip.protocol() == QAbstractSocket::IPv4Protocol && ip != QHostAddress::Broadcast &&
           (ip.isGlobal() || ip.isLinkLocal());
}
