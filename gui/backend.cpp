#include "backend.h"

#include "maclookups.h"

#include <QMutexLocker>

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
    const DeviceDetails &details = change.details;
    return {
        change.name,   change.address, change.row >= 0 ? QString::number(change.row) : QString(),
        details.model, details.serial, details.way,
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
                        const DeviceDetails &details)
{
    QMutexLocker locker(&deviceMutex);
    int row = -1;
    if (!key.isEmpty()) {
        QList<Row> &listed = rows[key];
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
            moved->search = searchNumber;
            row = moved->row;
        } else if (rowCount < maxRows) {
            listed.append({address, rowCount, searchNumber});
        } else {
            if (listed.isEmpty())
                rows.remove(key);
            return;
        }
    }
    lookUpMac(row < 0 ? rowCount : row, details.ip);
    if (row < 0)
        ++rowCount;
    changes.append({name, address, row, details});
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
