#include "maclookups.h"

#include "neighbourtable.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <utility>

MacLookups::MacLookups(QObject *parent) : QObject(parent), thread([this] { run(); }) {}

MacLookups::~MacLookups()
{
    {
        const std::lock_guard locker(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void MacLookups::lookUp(int tag, quint32 ipv4)
{
    {
        const std::lock_guard locker(mutex);
        added.append({tag, ipv4, -1});
    }
    changed.notify_all();
}

void MacLookups::clear()
{
    const std::lock_guard locker(mutex);
    added.clear();
    cleared = true;
}

void MacLookups::run()
{
    QList<Lookup> pending;
    std::unique_lock locker(mutex);
    for (;;) {
        // The lookups that arrive together share a round; those that come
        // while others wait for their next round join that one.
        if (pending.isEmpty())
            changed.wait(locker, [this] { return stopping || !added.isEmpty(); });
        else
            changed.wait_for(locker, std::chrono::milliseconds(roundIntervalMs),
                             [this] { return bool(stopping); });
        if (stopping)
            return;
        if (std::exchange(cleared, false))
            pending.clear();
        pending += std::exchange(added, {});
        if (pending.isEmpty())
            continue;
        locker.unlock();
        runRound(pending);
        locker.lock();
    }
}

void MacLookups::runRound(QList<Lookup> &pending)
{
    const QHash<quint32, QString> table = NeighbourTable::read();
    // Rows of one device, or of devices behind one address, ask once.
    QSet<quint32> asked;
    QList<Lookup> left;
    for (Lookup &lookup : pending) {
        if (stopping)
            return;
        const QString mac = table.value(lookup.ipv4);
        if (!mac.isEmpty()) {
            emit found(lookup.tag, mac);
        } else if (lookup.round < 0 &&
                   (asked.contains(lookup.ipv4) || asked.size() < solicitsPerRound)) {
            if (!asked.contains(lookup.ipv4)) {
                asked.insert(lookup.ipv4);
                NeighbourTable::solicit(lookup.ipv4);
            }
            lookup.round = 0;
            left.append(lookup);
        } else if (lookup.round < 0 || ++lookup.round < maxRounds) {
            left.append(lookup);
        }
    }
    pending = left;
}
