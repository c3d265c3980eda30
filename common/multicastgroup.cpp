#include "multicastgroup.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

bool joinMulticastGroup(qintptr socket, const QHostAddress &group, const QHostAddress &localAddress)
{
    ip_mreq request = {};
    request.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
    request.imr_interface.s_addr = htonl(localAddress.toIPv4Address());
    return setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP,
                      reinterpret_cast<const char *>(&request), sizeof request) == 0;
}
