#include "backend.h"

#include "maclookups.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

BackEnd *backEndInstance = nullptr;

BackEnd::BackEnd(QObject *parent) : QObject(parent), macLookups(new MacLookups(this))
{
    backEndInstance = this;
    connect(macLookups, &MacLookups::found, this, &BackEnd::takeMac);
}

BackEnd::~BackEnd()
{
    if (backEndInstance == this)
        backEndInstance = nullptr;
}

QString BackEnd::userName() const
{
    return m_userName;
}

void BackEnd::setUserName(const QString &value)
{
    if (value == m_userName)
        return;
    m_userName = value;
    emit userNameChanged();
}

QString BackEnd::appVersion() const
{
    return m_appVersion;
}

void BackEnd::setAppVersion(const QString &value)
{
    // The window reads the version once, so it has no change signal.
    if (value != m_appVersion)
        m_appVersion = value;
}

QStringList BackEnd::getDevice()
{
    QMutexLocker locker(&deviceMutex);
    if (changes.isEmpty())
        return {};
    const Change change = changes.takeFirst();
    if (change.kind == Change::Removed)
        return {QString::number(change.row)};
    const DeviceDetails &details = change.details;
    return {change.name,
            change.address,
            change.kind == Change::Moved ? QString::number(change.row) : QString(),
            details.model,
            details.serial,
            details.way,
            details.ip};
}

QStringList BackEnd::getMacAddresses()
{
    QMutexLocker locker(&deviceMutex);
    return std::exchange(foundMacs, {});
}

void BackEnd::lookUpMac(int row, const QString &ip)
{
    const QHostAddress host(ip);
    if (rowsWithMac.contains(row) || host.protocol() != QAbstractSocket::IPv4Protocol ||
        !localNetworks.contains(host))
        return;
    macTags.insert(nextMacTag, row);
    macLookups->lookUp(nextMacTag++, host.toIPv4Address());
}

void BackEnd::takeMac(int tag, const QString &mac)
{
    QMutexLocker locker(&deviceMutex);
    const auto found = macTags.constFind(tag);
    if (found == macTags.cend())
        return;
    const int row = found.value();
    macTags.erase(found);
    if (rowsWithMac.contains(row))
        return;
    rowsWithMac.insert(row);
    foundMacs << QString::number(row) << mac;
}

void BackEnd::onBtnRescan()
{
    emit btnRescan();
}

void BackEnd::addDevice(const QString &name, const QString &address, const QString &key,
                        const DeviceDetails &details, const QString &sender)
{
    addDevices({{name, address, key, details, sender}});
}

void BackEnd::addDevices(const QList<Device> &devices)
{
    QMutexLocker locker(&deviceMutex);
    for (const Device &device : devices)
        addLocked(device);
}

void BackEnd::addLocked(const Device &device)
{
    const QString &address = device.address;
    if (device.key.isEmpty()) {
        lookUpMac(rowCount, device.details.ip);
        changes.append({Change::Added, device.name, address, rowCount++, device.details});
        return;
    }
    QList<Row> &listed = rows[device.key];
    Row *moved = nullptr;
    for (Row &known : listed) {
        if (known.address == address) {
            known.search = searchNumber;
            return;
        }
        // A row that this search has not found yet is the device's old place.
        if (!moved && known.search != searchNumber)
            moved = &known;
    }
    if (moved) {
        moved->address = address;
        moved->sender = device.sender;
        moved->search = searchNumber;
        lookUpMac(moved->row, device.details.ip);
        changes.append({Change::Moved, device.name, address, moved->row, device.details});
    } else if (rowCount < maxRows) {
        listed.append({address, device.sender, rowCount, searchNumber});
        lookUpMac(rowCount, device.details.ip);
        changes.append({Change::Added, device.name, address, rowCount++, device.details});
    } else if (listed.isEmpty()) {
        rows.remove(device.key);
    }
}

void BackEnd::removeDevice(const QString &key, const QString &sender)
{
    QMutexLocker locker(&deviceMutex);
    const auto found = rows.find(key);
    if (found == rows.end() || sender.isEmpty())
        return;
    const auto leaving = std::find_if(found->begin(), found->end(),
                                      [&sender](const Row &row) { return row.sender == sender; });
    if (leaving == found->end())
        return;
    const int removed = leaving->row;
    found->erase(leaving);
    if (found->isEmpty())
        rows.erase(found);
    closeGap(removed);
    changes.append({Change::Removed, QString(), QString(), removed, {}});
}

void BackEnd::closeGap(int removed)
{
    const auto above = [removed](int row) {
        return row > removed ? row - 1 : row;
    };
    for (QList<Row> &listed : rows) {
        for (Row &row : listed)
            row.row = above(row.row);
    }
    --rowCount;
    for (auto it = macTags.begin(); it != macTags.end();) {
        if (it.value() == removed) {
            it = macTags.erase(it);
            continue;
        }
        it.value() = above(it.value());
        ++it;
    }
    QSet<int> withMac;
    for (int row : std::as_const(rowsWithMac)) {
        if (row != removed)
            withMac.insert(above(row));
    }
    rowsWithMac = withMac;
    QStringList macs;
    for (qsizetype i = 0; i + 1 < foundMacs.size(); i += 2) {
        const int row = foundMacs.at(i).toInt();
        if (row != removed)
            macs << QString::number(above(row)) << foundMacs.at(i + 1);
    }
    foundMacs = macs;
}

void BackEnd::beginSearch(const QStringList &networks, bool inBackground)
{
    ++searchNumber;
    searchedNetworks = networks;
    localNetworks = LocalNetworks::fromText(networks);
    if (networks.isEmpty())
        state = NoNetwork;
    else if (!inBackground || state == NoNetwork || state == NotStarted)
        state = Searching;
}

void BackEnd::endSearch()
{
    endedAt = QDateTime::currentDateTime();
    if (state == Searching)
        state = Ended;
}

void BackEnd::setAnnouncementsHeard(quint16 port, bool heard)
{
    if (heard)
        unheardPorts.removeAll(port);
    else if (!unheardPorts.contains(port))
        unheardPorts.append(port);
}

QString BackEnd::announcementsNote() const
{
    if (unheardPorts.isEmpty())
        return QString();
    QStringList ports;
    for (quint16 port : unheardPorts)
        ports.append(QString::number(port));
    return tr("Devices that come or go are not announced to Finderly: another program holds UDP "
              "port %1. Rescan finds them.")
        .arg(ports.join(QLatin1String(", ")));
}

void BackEnd::clearDevices()
{
    // The rows go with the window's table.
    QMutexLocker locker(&deviceMutex);
    changes.clear();
    rows.clear();
    rowCount = 0;
    macLookups->clear();
    macTags.clear();
    rowsWithMac.clear();
    foundMacs.clear();
}
