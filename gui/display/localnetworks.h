#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QPair>
#include <QStringList>

// The IPv4 networks on which this computer has an address that the searches
// send from, each once, in the order of their addresses: where both
// discovery ways search, and so where a device's page opens directly;
// elsewhere it opens only through a router.
class LocalNetworks
{
public:
    // The networks of the machine's interfaces as they are now.
    static LocalNetworks current();
    // The networks of entries that hold an address that the searches send from.
    explicit LocalNetworks(const QList<QNetworkAddressEntry> &entries = {});
    // Networks as toText() writes them; a text that names none is left out.
    static LocalNetworks fromText(const QStringList &texts);

    bool isEmpty() const { return networks.isEmpty(); }
    // One "192.0.2.0/24" per network.
    QStringList toText() const;
    bool contains(const QHostAddress &host) const;

    friend bool operator==(const LocalNetworks &a, const LocalNetworks &b)
    {
        return a.networks == b.networks;
    }

private:
    void add(const QHostAddress &ip, int prefixLength);

    QList<QPair<QHostAddress, int>> networks;
};
