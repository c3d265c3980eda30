#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QStringList>

// Addresses from their text, for a LocalAddressList made of chosen addresses.
inline QList<QHostAddress> hosts(const QStringList &texts)
{
    QList<QHostAddress> list;
    for (const QString &text : texts)
        list << QHostAddress(text);
    return list;
}

// Addresses with their networks, from "192.0.2.1/24"; an address alone is a /32.
inline QList<QNetworkAddressEntry> networkEntries(const QStringList &texts)
{
    QList<QNetworkAddressEntry> list;
    for (const QString &text : texts) {
        const QStringList parts = text.split(QLatin1Char('/'));
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(parts.at(0)));
        entry.setPrefixLength(parts.value(1, QStringLiteral("32")).toInt());
        list << entry;
    }
    return list;
}
