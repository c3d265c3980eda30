#include "backend.h"

#include <QMutexLocker>

BackEnd *backEndInstance = nullptr;

BackEnd::BackEnd(QObject *parent) : QObject(parent)
{
    backEndInstance = this;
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
    if (deviceNames.isEmpty())
        return {};
    const int row = deviceRows.takeFirst();
    QStringList device{deviceNames.takeFirst(), deviceAddresses.takeFirst()};
    if (row >= 0)
        device.append(QString::number(row));
    return device;
}

void BackEnd::onBtnRescan()
{
    emit btnRescan();
}

void BackEnd::addDevice(const QString &name, const QString &address, const QString &key)
{
    addDevices({{name, address, key}});
}

void BackEnd::addDevices(const QList<Device> &devices)
{
    QMutexLocker locker(&deviceMutex);
    for (const Device &device : devices)
        addLocked(device);
}

void BackEnd::addLocked(const Device &device)
{
    const QString &key = device.key;
    const QString &address = device.address;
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
    if (row < 0)
        ++rowCount;
    deviceRows.append(row);
    deviceNames.append(device.name);
    deviceAddresses.append(address);
}

void BackEnd::beginSearch(const QStringList &networks, bool inBackground)
{
    ++searchNumber;
    searchedNetworks = networks;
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
    deviceNames.clear();
    deviceAddresses.clear();
    deviceRows.clear();
    rows.clear();
    rowCount = 0;
}
