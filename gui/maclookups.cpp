#include "maclookups.h"

#include "neighbourtable.h"

#include <QSet>
#include <QTimer>

MacLookups::MacLookups(QObject *parent)
    : QObject(parent), worker(new QObject), timer(new QTimer(worker))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, worker, [this] { runRound(); });
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
}

MacLookups::~MacLookups()
{
    stopping = true;
    thread.quit();
    thread.wait();
}

void MacLookups::lookUp(int tag, quint32 ipv4)
{
    QMetaObject::invokeMethod(worker, [this, tag, ipv4] { add({tag, ipv4, -1}); });
}

void MacLookups::clear()
{
    // Queued behind the lookups asked for before, and so drops them too.
    QMetaObject::invokeMethod(worker, [this] { pending.clear(); });
}

void MacLookups::add(const Lookup &lookup)
{
    pending.append(lookup);
    // The lookups that arrive together share a round.
    if (!timer->isActive())
        timer->start(0);
}

void MacLookups::runRound()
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
    if (!pending.isEmpty())
        timer->start(roundIntervalMs);
}
