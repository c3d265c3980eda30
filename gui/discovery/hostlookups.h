#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// Name lookups for the hosts of description locations, off the thread that
// owns the object. A name server that never answers holds getaddrinfo() for
// as long as the system's resolver settings say, and nothing can end it
// early: so each lookup runs in a thread of its own that nobody waits for,
// neither a transfer that gives up on it nor the process when it exits, and
// only a few run at once. Further hosts wait in turn, oldest first, until a
// running lookup returns; a host whose fetches all gave up is forgotten,
// queued or not. A hung lookup keeps its place until the resolver gives up.
class HostLookups : public QObject
{
    Q_OBJECT

public:
    // Devices announce literal addresses; a name is rare, and one that hangs
    // must not hold many threads.
    static constexpr int maxRunning = 4;

    explicit HostLookups(QObject *parent = nullptr);
    ~HostLookups() override;

    // Looks host up, once however often it is asked while its lookup waits
    // or runs; found() tells the result.
    void lookUp(const QString &host);
    // No one waits for host any more: it leaves the queue, and a running
    // lookup of it reports nothing.
    void forget(const QString &host);

signals:
    // An address of host, IPv4 if it has one; a null address when it has none.
    void found(const QString &host, const QHostAddress &address);

private:
    struct Mailbox; // where the lookup threads post their results

    void startQueued();
    void finish(const QString &host, const QHostAddress &address);

    std::shared_ptr<Mailbox> mailbox;
    QList<QString> queued; // oldest first
    QSet<QString> running;
    QSet<QString> wanted; // queued or running, and still waited for
};
