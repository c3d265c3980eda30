#include "announcementlistener.h"

#include "devicerecord.h"
#include "devicereporter.h"
#include "discoverer.h"
#include "localaddresslist.h"
#include "multicastgroup.h"
#include "platform.h"
#include "recordfilling.h"

#include "soapwsddProxy.h"

#include <QDeadlineTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>
#include <sstream>

namespace {

constexpr quint16 discoveryPort = 3702;
constexpr int networkLookMs = 2000;
constexpr int receiveBufferSize = 65536;
const QByteArray helloAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello";
const QByteArray byeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye";

// A proxy that parses one message from memory, as the prober parses answers.
struct MessageParser
{
    explicit MessageParser(const QByteArray &datagram)
        : proxy("soap.udp://239.255.255.250:3702/", SOAP_C_UTFSTRING),
          stream(datagram.toStdString())
    {
        proxy.soap->is = &stream;
    }
    ~MessageParser() { proxy.destroy(); }

    wsddProxy proxy;
    std::istringstream stream;
};

} // namespace

AnnouncementListener::AnnouncementListener(DeviceReporter &reporter) : reporter(reporter)
{
    resolves.setMaxThreadCount(maxResolves);
}

AnnouncementListener::~AnnouncementListener()
{
    resolves.clear();
    resolves.waitForDone();
}

void AnnouncementListener::run()
{
    // System services and other clients often hold the port too: every
    // socket bound with address reuse hears each datagram to the group.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, discoveryPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        reporter.sayUnheard();
        return;
    }
    QByteArray buffer(receiveBufferSize, '\0');
    QDeadlineTimer nextLook;
    for (;;) {
        // Networks that come up later are joined as they appear.
        if (nextLook.hasExpired()) {
            joinNewNetworks(socket.socketDescriptor());
            nextLook.setRemainingTime(networkLookMs);
        }
        if (!socket.waitForReadyRead(networkLookMs))
            continue;
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            const qint64 size = socket.readDatagram(buffer.data(), buffer.size(), &sender);
            if (size > 0)
                handle(buffer.left(size), sender);
        }
    }
}

void AnnouncementListener::joinNewNetworks(qintptr socket)
{
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    const LocalAddressList addresses;
    for (int i = 0; i < addresses.count(); ++i) {
        if (joined.contains(addresses.address(i)))
            continue;
        if (joinMulticastGroup(socket, group, QHostAddress(addresses.addressText(i))))
            joined.insert(addresses.address(i));
    }
}

bool AnnouncementListener::takeShare(const QHostAddress &sender)
{
    const quint32 key = sender.toIPv4Address();
    const auto found = heardFrom.find(key);
    if (found == heardFrom.end()) {
        if (heardFrom.size() >= maxSenders)
            return false;
        heardFrom.insert(key, 1);
        return true;
    }
    return ++*found <= messagesPerSender;
}

void AnnouncementListener::handle(const QByteArray &datagram, const QHostAddress &sender)
{
    // Only announcements are parsed; the action names them in every one.
    const bool hello = datagram.contains(helloAction);
    if ((!hello && !datagram.contains(byeAction)) || !takeShare(sender))
        return;

    DeviceRecord record;
    std::memset(&record, 0, sizeof record);
    record.sender = qToBigEndian(sender.toIPv4Address());
    MessageParser parser(datagram);
    if (!hello) {
        __wsdd__Bye bye;
        if (parser.proxy.recv_Bye(bye) != SOAP_OK || !bye.wsdd__Bye ||
            !bye.wsdd__Bye->wsa__EndpointReference.Address)
            return;
        Platform::copyText(record.endpoint, sizeof record.endpoint,
                           bye.wsdd__Bye->wsa__EndpointReference.Address);
        reporter.sayGoodbye(record);
        return;
    }
    __wsdd__Hello message;
    if (parser.proxy.recv_Hello(message) != SOAP_OK || !message.wsdd__Hello)
        return;
    fillRecord(*message.wsdd__Hello, record);
    if (record.addressCount > 0 || record.endpoint[0] == '\0') {
        reporter.announce(record);
        return;
    }
    // Its addresses are asked of the sender, never guessed.
    if (resolvesTaken >= maxResolves + maxWaitingResolves)
        return;
    ++resolvesTaken;
    const QString device = sender.toString();
    resolves.start([this, device, record] {
        Discoverer discoverer;
        const QByteArray endpoint(record.endpoint);
        DeviceRecord resolved;
        std::memset(&resolved, 0, sizeof resolved);
        if (discoverer.resolve(device, endpoint.constData(), resolved) &&
            resolved.addressCount > 0) {
            resolved.sender = record.sender;
            reporter.announce(resolved);
        }
        --resolvesTaken;
    });
}
