#include "networkwatcher.h"

#include <QTimer>

// winsock2.h and ws2tcpip.h before the others: the first would otherwise
// come as the old winsock.h, and iphlpapi.h declares the address and
// interface tables only after the second.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

// Windows tells of new addresses and of interfaces that go up or down, from
// a thread of its own. Wine accepts the requests but never calls back, so
// the look every two seconds runs here in any case.
struct NetworkWatcher::Source
{
    HANDLE addresses = nullptr;
    HANDLE interfaces = nullptr;
};

namespace {

void notify(PVOID watcher)
{
    // Queued to the watcher's thread, which drops the call if the watcher has gone.
    QMetaObject::invokeMethod(static_cast<NetworkWatcher *>(watcher), &NetworkWatcher::changed,
                              Qt::QueuedConnection);
}

void CALLBACK addressChanged(PVOID watcher, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE)
{
    notify(watcher);
}

void CALLBACK interfaceChanged(PVOID watcher, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE)
{
    notify(watcher);
}

} // namespace

NetworkWatcher::NetworkWatcher(QObject *parent) : QObject(parent), source(new Source)
{
    NotifyUnicastIpAddressChange(AF_INET, addressChanged, this, FALSE, &source->addresses);
    NotifyIpInterfaceChange(AF_INET, interfaceChanged, this, FALSE, &source->interfaces);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &NetworkWatcher::changed);
    timer->start(pollIntervalMs);
}

NetworkWatcher::~NetworkWatcher()
{
    // Returns once no callback runs any more.
    if (source->addresses)
        CancelMibChangeNotify2(source->addresses);
    if (source->interfaces)
        CancelMibChangeNotify2(source->interfaces);
    delete source;
}
