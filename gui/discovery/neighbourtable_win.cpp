#include "neighbourtable.h"

// winsock2.h and ws2tcpip.h before the others: the first would otherwise
// come as the old winsock.h, and iphlpapi.h declares the neighbour table
// only after the second.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

QHash<quint32, QString> NeighbourTable::read()
{
    QHash<quint32, QString> entries;
    PMIB_IPNET_TABLE2 table = nullptr;
    if (GetIpNetTable2(AF_INET, &table) != NO_ERROR)
        return entries;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPNET_ROW2 &row = table->Table[i];
        if (row.State == NlnsIncomplete || row.State == NlnsUnreachable)
            continue;
        const QString mac = macText(row.PhysicalAddress, int(row.PhysicalAddressLength));
        if (!mac.isEmpty())
            entries.insert(ntohl(row.Address.Ipv4.sin_addr.s_addr), mac);
    }
    FreeMibTable(table);
    return entries;
}

void NeighbourTable::solicit(quint32 ipv4)
{
    MIB_IPNET_ROW2 row = {};
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = htonl(ipv4);
    DWORD index = 0;
    if (GetBestInterface(htonl(ipv4), &index) != NO_ERROR)
        return;
    row.InterfaceIndex = index;
    // Blocks until the neighbour answers or the system gives up.
    ResolveIpNetEntry2(&row, nullptr);
}
