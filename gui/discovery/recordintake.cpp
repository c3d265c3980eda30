#include "recordintake.h"

#include "backend.h"

#include <QHostAddress>
#include <QUrl>

#include <utility>

namespace {

struct RecordFields
{
    QString name;
    QString address;
};

// Both ways write "[" name "] <" address ">" and a line end, and an address
// holds no "] <": so the name runs from the first "[" to the last "] <",
// and may hold brackets of either kind ("[TV] Samsung 7 Series (50)", "a<b>c").
// Anything else is read from the first brackets of each kind.
RecordFields splitRecord(const QString &record)
{
    const QLatin1String separator("] <");
    const qsizetype open = record.indexOf(QLatin1Char('['));
    const qsizetype middle = record.lastIndexOf(separator);
    const qsizetype close = record.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && middle > open && close >= middle + separator.size()) {
        const qsizetype addressStart = middle + separator.size();
        return {record.mid(open + 1, middle - open - 1),
                record.mid(addressStart, close - addressStart)};
    }
    return {textBetween(record, QLatin1Char('['), QLatin1Char(']')),
            textBetween(record, QLatin1Char('<'), QLatin1Char('>'))};
}

QString addressKey(const QString &address)
{
    return QLatin1String("address:") + address;
}

constexpr quint16 wsDiscoveryPort = 3702;

// The IPv4 address that text holds; empty for anything else.
QString ipv4Text(const QString &text)
{
    const QHostAddress host(text);
    return host.protocol() == QAbstractSocket::IPv4Protocol ? host.toString() : QString();
}

QString ipv4Host(const QString &url)
{
    return ipv4Text(QUrl(url, QUrl::TolerantMode).host());
}

const QString onvif = QStringLiteral("ONVIF");

QString udnKey(const QString &udn)
{
    return QLatin1String("udn:") + udn;
}

} // namespace

QString textBetween(const QString &text, QChar open, QChar close)
{
    const qsizetype p = text.indexOf(open);
    const qsizetype q = text.indexOf(close);
    if (p < 0 || q <= p)
        return QString();
    return text.mid(p + 1, q - p - 1);
}

QString originOf(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    QString host = parsed.host(QUrl::FullyDecoded);
    // An IPv6 literal keeps its brackets, or the link would not open.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString origin = parsed.scheme() + QLatin1String("://") + host;
    if (parsed.port(-1) > 0)
        origin += QLatin1Char(':') + QString::number(parsed.port(-1));
    return origin;
}

QHash<QString, QString> recordFields(const QString &record)
{
    QHash<QString, QString> fields;
    const QStringList parts = record.trimmed().split(QLatin1Char('\t'));
    for (const QString &part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals > 0) {
            fields.insert(part.left(equals), QString::fromUtf8(QByteArray::fromPercentEncoding(
                                                 part.mid(equals + 1).toUtf8())));
        }
    }
    return fields;
}

void addLenscoutRecords(const QStringList &records)
{
    QList<BackEnd::Device> devices;
    devices.reserve(records.size());
    for (const QString &record : records) {
        if (!record.startsWith(QLatin1String("name=")) &&
            !record.startsWith(QLatin1String("event="))) {
            const RecordFields fields = splitRecord(record);
            const QString address = originOf(fields.address);
            devices.append({fields.name,
                            address,
                            addressKey(address),
                            {QString(), QString(), onvif, ipv4Host(address)},
                            QString()});
            continue;
        }
        const QHash<QString, QString> fields = recordFields(record);
        const QString address = originOf(fields.value(QStringLiteral("address")));
        const QString endpoint = fields.value(QStringLiteral("endpoint"));
        const QString key =
            endpoint.isEmpty() ? addressKey(address) : QLatin1String("endpoint:") + endpoint;
        const QString sender = fields.value(QStringLiteral("from"));
        const QString event = fields.value(QStringLiteral("event"));
        if (event.isEmpty()) {
            // The sender is where the device is, whatever address it announces.
            const QString from = ipv4Text(sender);
            devices.append({fields.value(QStringLiteral("name")),
                            address,
                            key,
                            {fields.value(QStringLiteral("model")), QString(), onvif,
                             from.isEmpty() ? ipv4Host(address) : from},
                            sender});
            continue;
        }
        // Events act in their place among the records.
        backEndInstance->addDevices(std::exchange(devices, {}));
        if (event == QLatin1String("unheard"))
            backEndInstance->setAnnouncementsHeard(wsDiscoveryPort, false);
        else if (event == QLatin1String("bye"))
            backEndInstance->removeDevice(key, sender);
    }
    backEndInstance->addDevices(devices);
}

void addSsdpRecord(const QString &record, const QString &udn, const QString &sender,
                   const QString &model, const QString &serial)
{
    const RecordFields fields = splitRecord(record);
    backEndInstance->addDevice(
        fields.name, fields.address, udn.isEmpty() ? addressKey(fields.address) : udnKey(udn),
        {model, serial, QStringLiteral("UPnP"), ipv4Host(fields.address)}, sender);
}

void removeSsdpDevice(const QString &udn, const QString &sender)
{
    backEndInstance->removeDevice(udnKey(udn), sender);
}
