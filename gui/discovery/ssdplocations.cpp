#include "ssdplocations.h"

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <utility>

void SsdpLocations::clear()
{
    seenLocations.clear();
    locationsOf.clear();
    takenFrom.clear();
    taken = 0;
    QMutexLocker locker(&queueMutex);
    pendingLocations.clear();
    goodbyes.clear();
}

bool SsdpLocations::canTake(const QHostAddress &sender) const
{
    const qsizetype bound =
        takenFrom.value(sender) < guaranteedLocationsPerSender ? maxLocations : sharedLocations;
    return taken < bound;
}

void SsdpLocations::addAnswer(const QByteArray &datagram, const QHostAddress &sender,
                              const StopCheck &stopRequested)
{
    // Nothing of the answer could be queued, so it is not even decoded.
    if (!canTake(sender))
        return;
    // Header lines end in CR LF only; the header name is matched in any case,
    // at the very start of the line and with the colon right behind it.
    const QLatin1String header("LOCATION:");
    const QStringList lines = QString::fromUtf8(datagram).split(QLatin1String("\r\n"));
    const QLatin1String usnHeader("USN:");
    const auto usn = std::find_if(lines.cbegin(), lines.cend(), [&usnHeader](const QString &line) {
        return line.startsWith(usnHeader, Qt::CaseInsensitive);
    });
    const QString device = usn == lines.cend() ? QString() : deviceOf(usn->mid(usnHeader.size()));
    for (const QString &line : lines) {
        if (stopRequested() || !canTake(sender))
            return;
        // Past its first ones, one new location per answer: a device names
        // one in each, and only a flood packs a thousand into one.
        if (line.startsWith(header, Qt::CaseInsensitive) &&
            add(line.mid(header.size()).trimmed(), sender, device) &&
            takenFrom.value(sender) > guaranteedLocationsPerSender)
            return;
    }
}

void SsdpLocations::addAnnouncement(const QByteArray &datagram, const QHostAddress &sender,
                                    const StopCheck &stopRequested)
{
    if (!datagram.startsWith("NOTIFY * "))
        return;
    const QList<QByteArray> lines = datagram.split('\n');
    QByteArray kind;
    QByteArray usn;
    for (const QByteArray &line : lines) {
        const QByteArray header = line.left(line.indexOf(':')).trimmed().toUpper();
        if (header == "NTS")
            kind = line.mid(line.indexOf(':') + 1).trimmed();
        else if (header == "USN")
            usn = line.mid(line.indexOf(':') + 1).trimmed();
    }
    if (kind == "ssdp:alive") {
        addAnswer(datagram, sender, stopRequested);
    } else if (kind == "ssdp:byebye" && !usn.isEmpty()) {
        const QString device = deviceOf(QString::fromUtf8(usn));
        forgetDevice(device, sender);
        addGoodbye(device, sender);
    }
}

void SsdpLocations::forgetDevice(const QString &device, const QHostAddress &sender)
{
    const QString key = device + QLatin1Char(' ') + sender.toString();
    const QList<QByteArray> locations = locationsOf.values(key);
    if (locations.isEmpty())
        return;
    locationsOf.remove(key);
    for (const QByteArray &location : locations)
        seenLocations.remove(location);
    QMutexLocker locker(&queueMutex);
    pendingLocations.removeIf([&](const Pending &pending) {
        return pending.device == device && pending.sender == sender;
    });
}

void SsdpLocations::addGoodbye(const QString &device, const QHostAddress &sender)
{
    const QPair<QString, QString> goodbye(device, sender.toString());
    QMutexLocker locker(&queueMutex);
    if (goodbyes.size() < maxGoodbyes && !goodbyes.contains(goodbye))
        goodbyes.append(goodbye);
}

QList<QPair<QString, QString>> SsdpLocations::takeGoodbyes()
{
    QMutexLocker locker(&queueMutex);
    return std::exchange(goodbyes, {});
}

QString SsdpLocations::deviceOf(const QString &usn)
{
    const QString text = usn.trimmed();
    const qsizetype end = text.indexOf(QLatin1String("::"));
    return end < 0 ? text : text.left(end);
}

bool SsdpLocations::add(const QString &location, const QHostAddress &sender, const QString &device)
{
    const QByteArray key = location.toUtf8();
    if (key.size() > maxLocationBytes || seenLocations.contains(key))
        return false;
    seenLocations.insert(key);
    if (!device.isEmpty())
        locationsOf.insert(device + QLatin1Char(' ') + sender.toString(), key);
    ++takenFrom[sender];
    ++taken;
    QMutexLocker locker(&queueMutex);
    pendingLocations.append({key, sender, device});
    return true;
}

bool SsdpLocations::takeFirst(QString &location, QString *sender, QString *device)
{
    QMutexLocker locker(&queueMutex);
    if (pendingLocations.isEmpty())
        return false;
    const Pending pending = pendingLocations.takeFirst();
    location = QString::fromUtf8(pending.location);
    if (sender)
        *sender = pending.sender.toString();
    if (device)
        *device = pending.device;
    return true;
}

bool SsdpLocations::hasPending() const
{
    QMutexLocker locker(&queueMutex);
    return !pendingLocations.isEmpty();
}
