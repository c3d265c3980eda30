#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>

// Every address configured on the machine's network interfaces that have a
// link, with its prefix length, in the order the operating system lists
// them. An interface that is down or has no carrier is left out: nothing
// sent from it could reach a device. At least the IPv4 addresses: the
// Windows version asks for nothing else.
QList<QNetworkAddressEntry> interfaceAddresses();

// Whether ip is an IPv4 address that both searches send from: a global one
// (the private ranges included) or a link-local one (169.254/16), which a
// computer and cameras give themselves where no DHCP server answers. Never
// loopback, multicast, 0/8, 240/4 or the broadcast address.
bool isSearchable(const QHostAddress &ip);
