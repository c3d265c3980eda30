#pragma once

#include "localnetworks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class MacLookups;

// What a device tells of itself beside its name and address.
struct DeviceDetails
{
    QString model;
    QString serial;
    QString way; // "ONVIF" or "UPnP"
    QString ip;  // the IPv4 address it answered from; empty when not known
};

// The one native object that the window talks to: a first-in, first-out queue
// of found devices, drained by polling getDevice(), and the rescan request.
//
// Each device has one row, keyed by what it is: a search that finds a listed
// device again at a new address moves its row there, and one that finds it
// where it was changes nothing. Two devices that give the same key in one
// search (cloned firmware does) keep a row each. A device that says goodbye
// from the host it answered from loses its row.
class BackEnd : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString appVersion READ appVersion WRITE setAppVersion)
    // Read by the window on its timer, as it reacts to no signal.
    Q_PROPERTY(SearchState searchState READ searchState)
    Q_PROPERTY(QStringList networks READ networks)
    // When the last search, shown or in the background, ended.
    Q_PROPERTY(QDateTime searchEndedAt READ searchEndedAt)
    // Why devices that come or go are not heard; empty while they are.
    Q_PROPERTY(QString announcementsNote READ announcementsNote)
    QML_ELEMENT

public:
    enum SearchState {
        NotStarted,
        Searching,
        // Both ways have ended and no description is being fetched.
        Ended,
        // The computer has no network to search.
        NoNetwork
    };
    Q_ENUM(SearchState)

    explicit BackEnd(QObject *parent = nullptr);
    ~BackEnd() override;

    QString userName() const;
    void setUserName(const QString &value);
    QString appVersion() const;
    void setAppVersion(const QString &value);

    // Keyed rows since the last clearDevices(), far above a real network's:
    // the prober's record table and the SSDP search's locations. Background
    // searches add to the same rows, so a host that makes up devices cannot
    // grow them without end.
    static constexpr int maxRows = 10000 + 2048;

    // The oldest queued change, removed from the queue: [name, address, row,
    // model, serial, way, IP address], where row is empty for a new row,
    // appended after the others, or the row of a device that moved; [row]
    // for the row of a device that left, after which the rows below it move
    // up. Rows are counted in the order in which the window took them. An
    // empty list when nothing is queued.
    Q_INVOKABLE QStringList getDevice();
    // The MAC addresses found since the last call, as [row, MAC, row, MAC,
    // ...]: each row's once, however often its device moves.
    Q_INVOKABLE QStringList getMacAddresses();
    Q_INVOKABLE void onBtnRescan();

    struct Device
    {
        QString name;
        QString address;
        QString key;
        DeviceDetails details;
        QString sender; // the host whose goodbye counts
    };

    // A device found at address; key says which device it is. Without a key
    // the device gets a new row, whatever was listed before.
    // A device on the computer's networks gets its MAC address looked up.
    void addDevice(const QString &name, const QString &address, const QString &key = QString(),
                   const DeviceDetails &details = {}, const QString &sender = QString());
    // As addDevice() for each in order, under one lock: the records of a
    // read of the prober's output come in thousands at a time.
    void addDevices(const QList<Device> &devices);
    // The device key said goodbye from the host sender: its row goes if it
    // answered from there. Any other host's goodbye changes nothing.
    void removeDevice(const QString &key, const QString &sender);
    // Forgets every row and queued device: a rescan discards the search they
    // belong to, and the window empties its table.
    void clearDevices();

    SearchState searchState() const { return state; }
    // The networks that the current search covers, as "192.0.2.0/24".
    QStringList networks() const { return searchedNetworks; }
    // A search of networks begins, or none when there are none. A search in
    // the background keeps the state that the window shows, unless there
    // was no network to search before.
    void beginSearch(const QStringList &networks, bool inBackground = false);
    void endSearch();
    QDateTime searchEndedAt() const { return endedAt; }
    // Whether announcements are heard on the UDP port of each way, which
    // another program may hold for itself.
    void setAnnouncementsHeard(quint16 port, bool heard);
    QString announcementsNote() const;

signals:
    void userNameChanged();
    void btnRescan();

private:
    struct Row
    {
        QString address;
        QString sender;
        int row;
        int search; // the last search that found the device
    };
    struct Change
    {
        enum Kind { Added, Moved, Removed } kind;
        QString name;
        QString address;
        int row;
        DeviceDetails details;
    };

    void addLocked(const Device &device);
    // The rows below a removed one move up, and so do their MAC lookups.
    void closeGap(int removed);

    void lookUpMac(int row, const QString &ip);
    void takeMac(int tag, const QString &mac);

    QString m_userName;
    QList<Change> changes;
    QHash<QString, QList<Row>> rows;
    MacLookups *macLookups;
    LocalNetworks localNetworks;
    // Lookups under way by their tag, which no clear reuses, to their row.
    QHash<int, int> macTags;
    int nextMacTag = 0;
    QSet<int> rowsWithMac;
    QStringList foundMacs;
    int rowCount = 0;
    int searchNumber = 0;
    QDateTime endedAt;
    QList<quint16> unheardPorts;
    QString m_appVersion;
    QMutex deviceMutex;
    SearchState state = NotStarted;
    QStringList searchedNetworks;
};

// The instance that the native side uses: the most recently constructed one.
extern BackEnd *backEndInstance;
