#include "networkwatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

// The kernel's routing socket, subscribed to address and link changes.
struct NetworkWatcher::Source
{
    int socket = -1;
    QSocketNotifier *notifier = nullptr;
};

NetworkWatcher::NetworkWatcher(QObject *parent) : QObject(parent)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl local = {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0) {
        source = new Source{fd, new QSocketNotifier(fd, QSocketNotifier::Read, this)};
        connect(source->notifier, &QSocketNotifier::activated, this, &NetworkWatcher::poll);
        return;
    }
    if (fd >= 0)
        close(fd);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &NetworkWatcher::changed);
    timer->start(pollIntervalMs);
}

NetworkWatcher::~NetworkWatcher()
{
    if (source) {
        delete source->notifier;
        close(source->socket);
        delete source;
    }
}

void NetworkWatcher::poll()
{
    // The messages only say that something changed; a burst is one change.
    char buffer[8192];
    while (recv(source->socket, buffer, sizeof buffer, 0) > 0) {
    }
    emit changed();
}
