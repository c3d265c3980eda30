#include "hostlookups.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <thread>

namespace {

// The device answered over IPv4, so its IPv4 address is the one known to
// lead to its network.
QHostAddress addressOf(const QString &host)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0)
        return QHostAddress();
    QHostAddress first;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            first = address;
            break;
        }
        if (first.isNull())
            first = address;
    }
    freeaddrinfo(list);
    return first;
}

} // namespace

// Shared with the threads, which may outlive the object: a thread whose
// lookup returns after the object is gone finds no owner and just ends.
struct HostLookups::Mailbox
{
    explicit Mailbox(HostLookups *owner) : owner(owner) {}

    QMutex mutex;
    HostLookups *owner;
};

HostLookups::HostLookups(QObject *parent)
    : QObject(parent), mailbox(std::make_shared<Mailbox>(this))
{
}

HostLookups::~HostLookups()
{
    // A result posted before this is dropped with the object's events.
    const QMutexLocker locker(&mailbox->mutex);
    mailbox->owner = nullptr;
}

void HostLookups::lookUp(const QString &host)
{
    if (wanted.contains(host))
        return;
    wanted.insert(host);
    if (!running.contains(host))
        queued.append(host);
    startQueued();
}

void HostLookups::forget(const QString &host)
{
    wanted.remove(host);
    queued.removeOne(host);
}

void HostLookups::startQueued()
{
    while (running.size() < maxRunning && !queued.isEmpty()) {
        const QString host = queued.takeFirst();
        running.insert(host);
        std::thread([host, mailbox = mailbox] {
            const QHostAddress address = addressOf(host);
            const QMutexLocker locker(&mailbox->mutex);
            if (HostLookups *owner = mailbox->owner) {
                QMetaObject::invokeMethod(
                    owner, [owner, host, address] { owner->finish(host, address); },
                    Qt::QueuedConnection);
            }
        }).detach();
    }
}

void HostLookups::finish(const QString &host, const QHostAddress &address)
{
    running.remove(host);
    if (wanted.remove(host))
        emit found(host, address);
    startQueued();
}
