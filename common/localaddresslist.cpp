#include "localaddresslist.h"

#include "interfaceaddresses.h"

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace {

// Number of leading octets (0 to 3) that two network-order addresses share.
int sharedOctets(quint32 a, quint32 b)
{
    unsigned char x[4];
    unsigned char y[4];
    std::memcpy(x, &a, 4);
    std::memcpy(y, &b, 4);
    int n = 0;
    while (n < 3 && x[n] == y[n])
        ++n;
    return n;
}

QList<QNetworkAddressEntry> hostEntries(const QList<QHostAddress> &ips)
{
    QList<QNetworkAddressEntry> result;
    result.reserve(ips.size());
    for (const QHostAddress &ip : ips) {
        QNetworkAddressEntry entry;
        entry.setIp(ip);
        entry.setPrefixLength(32);
        result.append(entry);
    }
    return result;
}

} // namespace

LocalAddressList::LocalAddressList() : LocalAddressList(interfaceAddresses()) {}

LocalAddressList::LocalAddressList(const QList<QNetworkAddressEntry> &candidates)
    : values(new quint32[capacity]), masks(new quint32[capacity])
{
    for (const QNetworkAddressEntry &entry : candidates) {
        if (isSearchable(entry.ip()))
            append(entry.ip(), entry.prefixLength());
    }
}

LocalAddressList::LocalAddressList(const QList<QHostAddress> &candidates)
    : LocalAddressList(hostEntries(candidates))
{
}

LocalAddressList::~LocalAddressList()
{
    delete[] values;
    delete[] masks;
}

void LocalAddressList::append(const QHostAddress &ip, int prefixLength)
{
    quint32 value = 0;
    if (inet_pton(AF_INET, ip.toString().toUtf8().constData(), &value) != 1)
        return; // not IPv4 text
    if (entries >= capacity)
        return;
    // A system that tells no prefix gives the address alone.
    if (prefixLength < 0 || prefixLength > 32)
        prefixLength = 32;
    values[entries] = value;
    masks[entries] = htonl(prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength));
    ++entries;
}

int LocalAddressList::prefixScore(quint32 a) const
{
    if (entries == 0)
        return -1;
    int best = 0;
    for (int i = 0; i < entries && best < 3; ++i)
        best = qMax(best, sharedOctets(values[i], a));
    return best;
}

bool LocalAddressList::holds(quint32 a) const
{
    for (int i = 0; i < entries; ++i) {
        if ((values[i] & masks[i]) == (a & masks[i]))
            return true;
    }
    return false;
}

QString LocalAddressList::addressText(int i) const
{
    char text[24] = {};
    if (!inet_ntop(AF_INET, &values[i], text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}
