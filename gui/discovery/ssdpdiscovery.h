#pragma once

#include "descriptionfetcher.h"
#include "ssdplocations.h"

#include <QString>
#include <QThread>

#include <atomic>

// SSDP search: the thread sends one M-SEARCH from every local IPv4 address
// and collects the LOCATION of every answer, and of every ssdp:alive
// announcement that it hears meanwhile on the SSDP port, with the goodbyes; in the GUI thread the
// fetcher fetches each new location's description and emits one device record per fetch, which this
// object passes on.
//
// start() begins a run; stop() ends it and drops what it found. Runs that
// follow with searchAgain() fetch only the locations that are new since the
// last stop(), within the same bounds.
class SsdpDiscovery : public QThread
{
    Q_OBJECT

public:
    SsdpDiscovery();

    // Whether a run has answers of its answer window still to take, or
    // descriptions to fetch. A run listens until it is ended, but devices
    // answer within the few seconds that the request allows.
    bool isSearching() const;
    // Ends the run and starts a new one that keeps what the last runs found:
    // a location fetched before is not fetched again.
    void searchAgain();
    // Ends the run (joining the search thread) and forgets its locations:
    // the fetches waiting are dropped and those running aborted, and none of
    // them emits a record. A new start() then searches afresh.
    void stop();

    // Whether the run hears announcements (NOTIFY) on the SSDP port, which
    // another program may hold for itself.
    bool hearsAnnouncements() const { return announcementsHeard; }

signals:
    void dataReceived(const QString &str, const QString &udn, const QString &sender,
                      const QString &model, const QString &serial);
    // A device said goodbye (ssdp:byebye) from sender.
    void goodbye(const QString &device, const QString &sender);

protected:
    void run() override;

private:
    // Set by the search thread once it has read every answer that arrived
    // within the answer window after its requests.
    std::atomic<bool> answersTaken{false};
    std::atomic<bool> announcementsHeard{true};
    SsdpLocations locations;
    DescriptionFetcher fetcher{locations}; // destroyed before the locations it takes
};
