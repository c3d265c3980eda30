#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Finds the link-layer (MAC) addresses of devices on this computer's
// networks, off the caller's thread: each round reads the neighbour table
// once for all the addresses asked for, asks the link for those not in it,
// and looks again in the next round. An address that has no entry after
// maxRounds rounds has none to find.
class MacLookups : public QObject
{
    Q_OBJECT

public:
    static constexpr int roundIntervalMs = 1000;
    static constexpr int maxRounds = 4;
    // Neighbour tables are small (Linux keeps 1,024 entries by default): a
    // round asks for no more than a share of that, so that the entries
    // asked for are not pushed out before they are read.
    static constexpr int solicitsPerRound = 256;

    explicit MacLookups(QObject *parent = nullptr);
    ~MacLookups() override;

    // Looks up the MAC address of ipv4 (host byte order) for tag; found()
    // tells the answer, if one comes. Thread-safe.
    void lookUp(int tag, quint32 ipv4);
    // Forgets every lookup under way.
    void clear();

signals:
    // From the lookup thread.
    void found(int tag, const QString &mac);

private:
    struct Lookup
    {
        int tag;
        quint32 ipv4;
        int round; // rounds since the link was asked; -1 before
    };

    void run();
    // One round over pending; what is left for the next round stays in it.
    void runRound(QList<Lookup> &pending);

    // Standard threads and locks rather than Qt's: ThreadSanitizer sees
    // every hand-over through them, where Qt's happen inside uninstrumented code.
    std::mutex mutex;
    std::condition_variable changed;
    QList<Lookup> added;  // since the last round
    bool cleared = false; // the lookups in the thread's hands are to go too
    // A round ends between two requests to the link, each of which may
    // block for seconds (Windows).
    std::atomic_bool stopping{false};
    std::thread thread;
};
