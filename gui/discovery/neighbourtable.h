#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// The computer's neighbour (ARP) table, behind the calls that differ between
// Linux (netlink) and Windows (IP Helper). Addresses are IPv4 values in host
// byte order; link-layer addresses are written "00:1a:2b:3c:4d:5e".
namespace NeighbourTable {

// The IPv4 entries that hold a link-layer address: incomplete and failed
// entries are left out. Empty when the table cannot be read.
QHash<quint32, QString> read();

// Asks the system to find the link-layer address of ipv4, whose answer
// lands in the table; it may block until then (Windows).
void solicit(quint32 ipv4);

// Six bytes as "00:1a:2b:3c:4d:5e"; empty for any other length or all zeros.
QString macText(const unsigned char *bytes, int length);

} // namespace NeighbourTable
