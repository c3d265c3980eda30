#include "networkwatcher.h"

#include <QTimer>

// winsock2.h before the others, which would bring in the old winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <ws2tcpip.h>

// Windows tells of new addresses and of interfaces that go up or down, from
// a thread of its own. Wine accepts the requests but never calls back, so
// the look every two seconds runs here in any case.
struct NetworkWatcher::Source
{
    HANDLE addresses = nullptr;
    HANDLE interfaces = nullptr;
    NetworkWatcher *watcher = nullptr;
};

namespace {

void notify(NetworkWatcher::Source *source)
{
    // Queued to the watcher's thread, which drops the call if the watcher has gone.
    QMetaObject::invokeMethod(source->watcher, &NetworkWatcher::changed, Qt::QueuedConnection);
}

void CALLBACK addressChanged(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE)
{
    notify(static_cast<NetworkWatcher::Source *>(context));
}

void CALLBACK interfaceChanged(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE)
{
    notify(static_cast<NetworkWatcher::Source *>(context));
}

} // namespace

NetworkWatcher::NetworkWatcher(QObject *parent) : QObject(parent), source(new Source)
{
    source->watcher = this;
    NotifyUnicastIpAddressChange(AF_INET, addressChanged, source, FALSE, &source->addresses);
    NotifyIpInterfaceChange(AF_INET, interfaceChanged, source, FALSE, &source->interfaces);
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
