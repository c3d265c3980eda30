#pragma once

#include "descriptiontransfers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTimer;
class SsdpLocations;

// The HTTP side of the SSDP search, in the GUI thread: a timer takes the
// queued locations, fetches each one's description and emits one device
// record, "[" friendly name "] <" location ">\r\n", per location.
//
// Each host has its own share of fetches at a time, and all of them
// together are bounded: a host that holds its fetches open delays only its
// own later ones, and the hosts that wait take their turns, so that one
// host's long queue never delays another's first fetch. A redirect is a
// fetch of its own, in the share of the host it leads to, within the time
// bound of the location's first fetch.
class DescriptionFetcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int fetchTimeoutMs = 10000;
    static constexpr int maxRedirects = 5;
    // As many connections as a browser opens to one host; all hosts together
    // hold a bounded number of sockets and description buffers.
    static constexpr int maxFetchesPerHost = 6;
    static constexpr int maxFetches = 64;

    // Takes the locations that source queues; source outlives the fetcher.
    explicit DescriptionFetcher(SsdpLocations &source, QObject *parent = nullptr);
    ~DescriptionFetcher() override;

    // Whether url is one that is fetched: http or https. Any other scheme
    // could make us read local files (file:///dev/zero would never end).
    static bool canFetch(const QUrl &url);
    // The text of the first friendlyName element of a device description,
    // verbatim; "Unknown" without one.
    static QString friendlyName(const QString &description);
    // The text of the first UDN element of a device description, the root
    // device's, without surrounding white space; empty without one.
    static QString udn(const QString &description);
    // The root device's manufacturer, modelName and serialNumber, as the
    // text of the elements, read by an XML reader where the description
    // parses as far as the root device's end, and else taken as the first
    // element of each name is, as friendlyName() takes it.
    struct Details
    {
        QString manufacturer;
        QString modelName;
        QString serialNumber;
    };
    static Details details(const QString &description);
    // The model as the window shows it: "manufacturer modelName", the
    // manufacturer left out where the model name begins with it.
    static QString model(const Details &details);
    // The device record of a fetched description.
    static QString record(const QString &name, const QUrl &url);

    // Takes every goodbye and location queued in the source, reports at
    // once those that cannot be fetched, and starts fetches as the shares
    // allow. The fetch timer calls it every 100 ms.
    void fetchQueued();
    // True when no location is queued in the source, no fetch waits for its
    // share and none runs.
    bool isIdle() const;
    // Drops the waiting fetches and aborts the running ones; none of them
    // emits a record.
    void clear();

signals:
    // udn is the description's, or where it names none or was not fetched,
    // the device that the announcement's USN names, or empty; sender is the
    // host that announced the location; model and serial are empty where the
    // description names none or was not fetched.
    void dataReceived(const QString &str, const QString &udn, const QString &sender,
                      const QString &model, const QString &serial);
    // The device said goodbye from sender; its fetches have been dropped.
    void goodbye(const QString &device, const QString &sender);

private slots:
    void slotXmlReceived(quint64 transfer, const DescriptionTransfers::Answer &answer);

private:
    struct Fetch
    {
        QUrl location;  // as announced: the address of its record
        QUrl target;    // the location, or where it redirected to
        QString sender; // the host that announced the location
        QString device; // as the announcement's USN names it
        int redirectsLeft = maxRedirects;
        qint64 deadline = 0; // on the monotonic clock; 0 until the first start
    };

    // The key of a fetch's share: the host alone, whatever the scheme, port
    // or user information.
    static QString hostOf(const Fetch &fetch) { return fetch.target.host(); }
    void enqueue(const Fetch &fetch, bool first);
    void failExpired(qint64 now);
    // Takes the waiting fetches that gone is true for out of their queues.
    QList<Fetch> removeWaiting(const std::function<bool(const Fetch &)> &gone);
    // Drops the device's fetches, none of which reports a record then.
    void dropDevice(const QString &device, const QString &sender);
    void handOut();
    void start(Fetch fetch);
    void fail(const Fetch &fetch);

    SsdpLocations &source;
    QTimer *fetchTimer;
    DescriptionTransfers transfers;
    QHash<QString, QList<Fetch>> waiting; // per host, oldest first
    QList<QString> turns;                 // the hosts that wait, in turn
    qsizetype nextTurn = 0;
    qsizetype waitingCount = 0;
    qsizetype waitingRedirects = 0;
    QHash<quint64, Fetch> running;
    QHash<QString, int> runningPerHost;
};
