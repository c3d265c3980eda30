#include "backend.h"

#include <QMutexLocker>

#include <algorithm>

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
    if (changes.isEmpty())
        return {};
    const Change change = changes.takeFirst();
    switch (change.kind) {
    case Change::Added:
        return {change.name, change.address};
    case Change::Moved:
        return {change.name, change.address, QString::number(change.row)};
    case Change::Removed:
        break;
    }
    return {QString::number(change.row)};
}

void BackEnd::onBtnRescan()
{
    emit btnRescan();
}

void BackEnd::addDevice(const QString &name, const QString &address, const QString &key,
                        const QString &sender)
{
    addDevices({{name, address, key, sender}});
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
        changes.append({Change::Added, device.name, address, rowCount++});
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
        changes.append({Change::Moved, device.name, address, moved->row});
    } else if (rowCount < maxRows) {
        listed.append({address, device.sender, rowCount, searchNumber});
        changes.append({Change::Added, device.name, address, rowCount++});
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
    for (QList<Row> &listed : rows) {
        for (Row &row : listed) {
            if (row.row > removed)
                --row.row;
        }
    }
    --rowCount;
    changes.append({Change::Removed, QString(), QString(), removed});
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
}
