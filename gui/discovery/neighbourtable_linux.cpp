#include "neighbourtable.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Adds the address pair of one RTM_NEWNEIGH message, if it has both.
void addEntry(const nlmsghdr *message, QHash<quint32, QString> &entries)
{
    const auto *neighbour = static_cast<const ndmsg *>(NLMSG_DATA(message));
    if (neighbour->ndm_family != AF_INET ||
        (neighbour->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)))
        return;
    int length = int(RTM_PAYLOAD(message));
    quint32 address = 0;
    bool hasAddress = false;
    QString mac;
    for (const rtattr *attribute = RTM_RTA(neighbour); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof address) {
            address = qFromBigEndian<quint32>(RTA_DATA(attribute));
            hasAddress = true;
        } else if (attribute->rta_type == NDA_LLADDR) {
            mac = NeighbourTable::macText(static_cast<const unsigned char *>(RTA_DATA(attribute)),
                                          int(RTA_PAYLOAD(attribute)));
        }
    }
    if (hasAddress && !mac.isEmpty())
        entries.insert(address, mac);
}

} // namespace

QHash<quint32, QString> NeighbourTable::read()
{
    QHash<quint32, QString> entries;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return entries;
    struct
    {
        nlmsghdr header;
        ndmsg body;
    } request = {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ndm_family = AF_INET;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        ::close(fd);
        return entries;
    }
    alignas(nlmsghdr) char buffer[32768];
    for (bool done = false; !done;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        int left = int(received);
        for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (message->nlmsg_type == RTM_NEWNEIGH)
                addEntry(message, entries);
        }
    }
    ::close(fd);
    return entries;
}

void NeighbourTable::solicit(quint32 ipv4)
{
    // An empty datagram makes the kernel ask the link for the address; the
    // discard port is the one least likely to mean anything to the device.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    target.sin_addr.s_addr = htonl(ipv4);
    ::sendto(fd, nullptr, 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&target),
             sizeof target);
    ::close(fd);
}
