#include "ssdpdiscovery.h"

#include "localaddresslist.h"
#include "multicastgroup.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHostAddress>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

const QByteArray searchRequest = QByteArrayLiteral("M-SEARCH * HTTP/1.1\r\n"
                                                   "HOST:239.255.255.250:1900\r\n"
                                                   "MAN:\"ssdp:discover\"\r\n"
                                                   "ST:ssdp:all\r\n"
                                                   "MX:3\r\n"
                                                   "\r\n");
constexpr quint16 sourcePort = 1901;
constexpr quint16 ssdpPort = 1900;
constexpr int receiveBufferSize = 64000;
constexpr int idleSleepMs = 10;
// The request's MX of 3 s, and a second for the network and slow devices.
constexpr qint64 answerWindowMs = 4000;

} // namespace

SsdpDiscovery::SsdpDiscovery()
{
    connect(&fetcher, &DescriptionFetcher::dataReceived, this, &SsdpDiscovery::dataReceived);
    connect(&fetcher, &DescriptionFetcher::goodbye, this, &SsdpDiscovery::goodbye);
}

bool SsdpDiscovery::isSearching() const
{
    return isRunning() && (!answersTaken || !fetcher.isIdle());
}

void SsdpDiscovery::searchAgain()
{
    requestInterruption();
    wait();
    answersTaken = false;
    start(QThread::InheritPriority);
}

void SsdpDiscovery::stop()
{
    requestInterruption();
    wait();
    // The search thread has ended: its locations are the GUI thread's now.
    locations.clear();
    fetcher.clear();
    answersTaken = false;
}

void SsdpDiscovery::run()
{
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    const LocalAddressList addresses;
    // Devices announce themselves to the group on the SSDP port, which
    // system services often hold too: every socket bound with address reuse
    // hears each datagram. It is bound before the requests go out, which a
    // device may answer with announcements as well.
    auto announcements = std::make_unique<QUdpSocket>();
    announcementsHeard =
        announcements->bind(QHostAddress::AnyIPv4, ssdpPort,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    for (int i = 0; announcementsHeard && i < addresses.count(); ++i)
        joinMulticastGroup(announcements->socketDescriptor(), group,
                           QHostAddress(addresses.addressText(i)));

    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (int i = 0; i < addresses.count(); ++i) {
        sockets.push_back(std::make_unique<QUdpSocket>());
        QUdpSocket &socket = *sockets.back();
        if (!socket.bind(QHostAddress(addresses.addressText(i)), sourcePort,
                         QAbstractSocket::ShareAddress))
            continue;
        if (socket.writeDatagram(searchRequest, group, ssdpPort) == -1)
            qDebug("Failed to send UDP datagram");
    }

    const QDeadlineTimer answerWindow(answerWindowMs);

    QByteArray buffer(receiveBufferSize, '\0');
    const SsdpLocations::StopCheck stopRequested = [this] {
        return isInterruptionRequested();
    };
    // One datagram of socket, if one waits, to take; whether one was read.
    // An empty datagram counts as read too: sleeping after each one would
    // let a flood of them starve the real answers.
    const auto readOne = [&](QUdpSocket &socket, auto take) {
        // A socket whose bind failed never has data.
        if (socket.state() != QAbstractSocket::BoundState || !socket.hasPendingDatagrams())
            return false;
        // The sender is asked for, as each one may add only its share.
        QHostAddress sender;
        const qint64 size = socket.readDatagram(buffer.data(), buffer.size(), &sender);
        if (size > 0)
            (locations.*take)(QByteArray::fromRawData(buffer.constData(), size), sender,
                              stopRequested);
        return size >= 0;
    };
    while (!isInterruptionRequested()) {
        // A pass that begins after the window and finds nothing has read
        // every answer that arrived within it.
        const bool windowOver = answerWindow.hasExpired();
        // One datagram a pass from each socket: a flood of announcements
        // cannot starve the answers, nor one network's answers another's.
        bool received = false;
        for (const auto &socket : sockets)
            received |= readOne(*socket, &SsdpLocations::addAnswer);
        received |= readOne(*announcements, &SsdpLocations::addAnnouncement);
        if (!received) {
            if (windowOver)
                answersTaken = true;
            msleep(idleSleepMs);
        }
    }
}
