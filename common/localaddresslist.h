#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>
#include <QtGlobal>

// The IPv4 addresses that the searches send from (see isSearchable()), in
// enumeration order, each with the prefix length of its network. Each
// address is a 32-bit value in network byte order (the octets in address
// order in memory, as inet_pton writes them). Filled once; read-only
// afterwards.
class LocalAddressList
{
public:
    static constexpr int capacity = 256;

    // The addresses of every network interface with a link, in the order the
    // system lists them.
    LocalAddressList();
    explicit LocalAddressList(const QList<QNetworkAddressEntry> &candidates);
    // Addresses without a known network: each is a network of its own (/32).
    explicit LocalAddressList(const QList<QHostAddress> &candidates);
    ~LocalAddressList();

    LocalAddressList(const LocalAddressList &) = delete;
    LocalAddressList &operator=(const LocalAddressList &) = delete;

    int count() const { return entries; }
    quint32 address(int i) const { return values[i]; }

    // How many leading octets (3, 2, 1 or 0) a shares with the closest local
    // address; -1 when the list is empty.
    int prefixScore(quint32 a) const;
    // Whether a lies inside the network of one of the local addresses, by
    // its prefix length: a device there is reached without a router.
    bool holds(quint32 a) const;

    QString addressText(int i) const;

private:
    void append(const QHostAddress &ip, int prefixLength);

    int entries = 0;
    quint32 *values;
    quint32 *masks; // in network byte order, as the values
};
