#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>

// The locations that the SSDP search has taken from the answers since it was
// last cleared (by a rescan: the runs in the background that follow it add
// to the same), each queued once for its description to be fetched: the
// search thread adds them, the GUI thread takes them. The hosts on the
// network choose what they announce, so the locations are bounded in what
// all of them add and in the size of each, and each sender has a fair share.
class SsdpLocations
{
public:
    // Far above a real network's, which are rarely more than a few hundred.
    // Each location becomes a row of the window, which holds some tens of
    // kilobytes for a long one.
    static constexpr qsizetype maxLocations = 2048;
    // Every sender's first locations are taken while the run has room: a
    // real device announces a handful, a gateway with embedded devices some
    // more.
    static constexpr qsizetype guaranteedLocationsPerSender = 64;
    // A sender's further locations (a media server with many virtual
    // devices, a proxy for a whole bus) are taken one per answer and only
    // while the run holds fewer than this, so that one host cannot crowd out
    // the devices that answer after it: they still find about half of the
    // run free.
    static constexpr qsizetype sharedLocations = maxLocations / 2;
    // Real devices announce URLs of well under 300 bytes. 2048 bytes leaves
    // room for long paths and still bounds what a run holds to a few
    // megabytes, even full of locations that are never fetched.
    static constexpr qsizetype maxLocationBytes = 2048;

    // Whether the caller has been asked to end.
    using StopCheck = std::function<bool()>;

    // Forgets every location and sender, so that a new run finds and reports
    // them again.
    void clear();
    // Queues each LOCATION of one answer or ssdp:alive announcement from
    // sender, as a location of the device that its USN names. Stops between
    // its lines once stopRequested() is true: a rescan or the exit waits for
    // it.
    void addAnswer(const QByteArray &datagram, const QHostAddress &sender,
                   const StopCheck &stopRequested);
    // Takes one datagram heard on the SSDP multicast port: a NOTIFY with
    // ssdp:alive as an answer, one with ssdp:byebye as its device's goodbye.
    // Anything else, searches included, is ignored.
    void addAnnouncement(const QByteArray &datagram, const QHostAddress &sender,
                         const StopCheck &stopRequested);
    // The device said goodbye from sender: its locations from there are
    // forgotten, queued ones too, so that it is fetched again when it comes
    // back. Each time counts against the sender's share as when it came.
    void forgetDevice(const QString &device, const QHostAddress &sender);
    // Goodbyes waiting for the GUI thread, at most this many: a flood of
    // them drops the rest.
    static constexpr qsizetype maxGoodbyes = 256;
    // A device's goodbye from sender, for the GUI thread to act on.
    void addGoodbye(const QString &device, const QHostAddress &sender);
    // The goodbyes since the last call, as pairs of device and sender.
    QList<QPair<QString, QString>> takeGoodbyes();

    // Takes the oldest queued location, with its sender and device when
    // asked; false when none is queued.
    bool takeFirst(QString &location, QString *sender = nullptr, QString *device = nullptr);
    bool hasPending() const;

    // The device that a USN names: its "uuid:…" up to the "::" that joins
    // the type it announces.
    static QString deviceOf(const QString &usn);

private:
    struct Pending
    {
        QByteArray location;
        QHostAddress sender;
        QString device;
    };

    bool canTake(const QHostAddress &sender) const;
    // Whether location was new and taken.
    bool add(const QString &location, const QHostAddress &sender, const QString &device);

    // The search thread's own. Kept in UTF-8, which a queued location shares.
    QSet<QByteArray> seenLocations;
    QMultiHash<QString, QByteArray> locationsOf; // by device and sender
    QHash<QHostAddress, qsizetype> takenFrom;
    // Locations taken since the last clear(), those forgotten again included.
    qsizetype taken = 0;

    QList<Pending> pendingLocations;
    QList<QPair<QString, QString>> goodbyes;
    mutable QMutex queueMutex; // guards pendingLocations and goodbyes
};
