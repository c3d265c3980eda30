#include "discoverysources.h"

#include "backend.h"
#include "lenscoutrunner.h"
#include "localnetworks.h"
#include "networkwatcher.h"
#include "recordintake.h"
#include "ssdpdiscovery.h"

#include <QTimer>

Lenscout *runnerInstance = nullptr;
SsdpDiscovery *ssdpInstance = nullptr;

namespace {

constexpr int progressCheckMs = 200;
constexpr int repeatAfterMs = 60000;
// Addresses and links change in bursts; the search waits for the last.
constexpr int settleMs = 500;

constexpr quint16 ssdpPort = 1900;
constexpr quint16 wsDiscoveryPort = 3702;

struct Searches
{
    Lenscout announcements{{QStringLiteral("--listen")}};
    // Looks while a search runs whether both ways have ended.
    QTimer progress;
    QTimer repeat;
    QTimer settle;
    NetworkWatcher watcher;
    QStringList networks; // those that the last search covered
    bool started = false; // the window's first search has begun
    bool running = false;
    bool inBackground = false;
    bool due = false; // a search in the background waits for the running one
};

Searches *searches = nullptr;

void checkProgress();
void checkNetworks();
void searchInBackground();

// Made with the first search when the ways were set up without createSources().
void setUpSearches()
{
    if (searches)
        return;
    searches = new Searches;
    searches->progress.setInterval(progressCheckMs);
    QObject::connect(&searches->progress, &QTimer::timeout, &searches->progress, checkProgress);
    searches->repeat.setInterval(repeatAfterMs);
    searches->repeat.setSingleShot(true);
    QObject::connect(&searches->repeat, &QTimer::timeout, &searches->repeat, searchInBackground);
    searches->settle.setInterval(settleMs);
    searches->settle.setSingleShot(true);
    QObject::connect(&searches->settle, &QTimer::timeout, &searches->settle, checkNetworks);
    QObject::connect(&searches->watcher, &NetworkWatcher::changed, &searches->settle,
                     [] { searches->settle.start(); });
    QObject::connect(&searches->announcements, &Lenscout::recordsReceived, &searches->announcements,
                     addLenscoutRecords, Qt::DirectConnection);
}

void search(bool inBackground)
{
    setUpSearches();
    if (inBackground) {
        ssdpInstance->searchAgain();
        runnerInstance->start();
    } else {
        // The search thread is joined before the prober restarts; a run that
        // has ended, or never began, is joined at once. Nothing of the search
        // that the user discards is shown afterwards: its fetches are
        // dropped, the prober's output ends with it, and the devices it
        // queued are forgotten.
        ssdpInstance->stop();
        runnerInstance->start();
        if (backEndInstance) {
            searches->announcements.start();
            backEndInstance->clearDevices();
            backEndInstance->setAnnouncementsHeard(wsDiscoveryPort, true);
        }
        ssdpInstance->start(QThread::InheritPriority);
    }
    searches->networks = LocalNetworks::current().toText();
    if (backEndInstance)
        backEndInstance->beginSearch(searches->networks, inBackground);
    searches->started = true;
    searches->running = true;
    searches->inBackground = inBackground;
    searches->due = false;
    searches->repeat.stop();
    searches->progress.start();
}

void searchInBackground()
{
    if (!searches->started)
        return; // the window starts the first search
    // A search on no network has nothing to interrupt.
    if (searches->running && !searches->inBackground && !searches->networks.isEmpty()) {
        searches->due = true;
        return;
    }
    search(true);
}

// A search has ended once the prober has exited and every record it wrote
// is taken, the SSDP search has read every answer of its answer window, and
// no description of it waits or is being fetched. Every row it brings is
// then in the back end's queue, which the window drains before it reads the
// state. Answers that come later still add rows; they do not make the
// search run again.
void checkProgress()
{
    if (runnerInstance->isRunning() || ssdpInstance->isSearching())
        return;
    searches->progress.stop();
    searches->running = false;
    if (backEndInstance) {
        backEndInstance->setAnnouncementsHeard(ssdpPort, ssdpInstance->hearsAnnouncements());
        backEndInstance->endSearch();
    }
    if (searches->due)
        search(true);
    else
        searches->repeat.start();
}

// Only a network that the last search did not cover asks for a search;
// the rows of one that went away stay until a Rescan.
void checkNetworks()
{
    const QStringList now = LocalNetworks::current().toText();
    for (const QString &network : now) {
        if (!searches->networks.contains(network)) {
            searchInBackground();
            return;
        }
    }
}

} // namespace

void createSources()
{
    runnerInstance = new Lenscout;
    QObject::connect(runnerInstance, &Lenscout::recordsReceived, runnerInstance, addLenscoutRecords,
                     Qt::DirectConnection);
    ssdpInstance = new SsdpDiscovery;
    QObject::connect(ssdpInstance, &SsdpDiscovery::dataReceived, ssdpInstance, addSsdpRecord,
                     Qt::DirectConnection);
    QObject::connect(ssdpInstance, &SsdpDiscovery::goodbye, ssdpInstance, removeSsdpDevice,
                     Qt::DirectConnection);
    setUpSearches();
}

void rescanAll()
{
    search(false);
}

void stopSources()
{
    delete searches;
    searches = nullptr;
    // The search thread is joined before the prober is touched.
    ssdpInstance->stop();
    delete ssdpInstance;
    ssdpInstance = nullptr;
    runnerInstance->waitForFinished(3000);
    delete runnerInstance;
    runnerInstance = nullptr;
}
