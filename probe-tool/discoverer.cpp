#include "discoverer.h"

#include "abortthread.h"
#include "datagramreceiver.h"
#include "devicerecord.h"
#include "platform.h"
#include "recordfilling.h"

#include "soapwsddProxy.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace {

const char endpoint[] = "soap.udp://239.255.255.250:3702/";
const char discoveryTo[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
const char probeAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
const char resolveAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Resolve";
constexpr int receiveTimeoutSeconds = 6;
// A device answers a Resolve at once, or not at all.
constexpr int resolveTimeoutSeconds = 2;
// Room for a burst of answers from a large site (about 3,000 of 1.4 KB)
// while the thread is busy with earlier ones. Windows grants it; Linux caps
// it at net.core.rmem_max.
constexpr int receiveBufferBytes = 4 * 1024 * 1024;

void destroyProxy(wsddProxy *&proxy)
{
    proxy->destroy();
    delete proxy;
    proxy = nullptr;
}

// A failed receive ends the collection only when the address has gone quiet
// or its socket failed; anything else was one unusable message.
bool endsCollection(const soap *context, qint64 waitedMs)
{
    if (!soap_valid_socket(context->socket) || context->errnum != 0)
        return true;
    return context->error == SOAP_EOF && waitedMs >= receiveTimeoutSeconds * 1000;
}

} // namespace

// gSOAP reads a UDP message like a stream and would take the next datagram
// as the continuation of a truncated or broken one, losing the answer in it.
// This receive hook hands the parser at most one datagram per message, taken
// from those that the receiver has kept, and never lets it fall back to
// standard input when there is no socket.
size_t Discoverer::receiveOneDatagram(soap *context, char *buffer, size_t length)
{
    auto *gate = static_cast<ReceiveGate *>(context->user);
    if (gate->datagramTaken || !gate->datagrams)
        return 0;
    gate->datagramTaken = true;
    DatagramReceiver::Datagram datagram;
    switch (gate->datagrams->next(datagram, context->recv_timeout * 1000)) {
    case DatagramReceiver::Result::Received:
        break;
    case DatagramReceiver::Result::Failed:
        context->errnum = -1; // no system error number comes along; any ends the collection
        return 0;
    case DatagramReceiver::Result::TimedOut:
        return 0;
    }
    const size_t size = std::min(length, size_t(datagram.bytes.size()));
    std::memcpy(buffer, datagram.bytes.constData(), size);
    std::memset(&context->peer, 0, sizeof context->peer);
    context->peer.in.sin_family = AF_INET;
    context->peer.in.sin_addr.s_addr = datagram.sender;
    context->peerlen = sizeof context->peer.in;
    return size;
}

Discoverer::Discoverer() = default;

Discoverer::~Discoverer()
{
    close();
}

bool Discoverer::open(const char *endpointUrl, const char *action)
{
    close();
    // No exchange without its watchdog: nothing else would end a receive that hangs.
    watchdog = std::make_unique<AbortThread>();
    if (!watchdog->watch()) {
        watchdog.reset();
        return false;
    }
    // Names and addresses are kept as the UTF-8 the device sent.
    proxy = new (std::nothrow) wsddProxy(endpointUrl, SOAP_C_UTFSTRING);
    if (!proxy)
        return false;

    // The header points at the text, which has to outlive the send.
    messageId = Platform::newMessageId();
    proxy->soap_header(nullptr, const_cast<char *>(messageId.constData()), nullptr, nullptr,
                       nullptr, nullptr, const_cast<char *>(discoveryTo),
                       const_cast<char *>(action), nullptr);

    proxy->soap->frecv = receiveOneDatagram;
    proxy->soap->user = &gate;
    return true;
}

bool Discoverer::probe(quint32 address, DeviceRecord &record)
{
    if (!open(endpoint, probeAction))
        return false;
    multicastInterface = address;
    proxy->soap->recv_timeout = receiveTimeoutSeconds;
    // gSOAP sets this on the socket that the send opens.
    proxy->soap->rcvbuf = receiveBufferBytes;
    proxy->soap->sndbuf = 0; // the system's default; gSOAP's own is 64 KiB
    proxy->soap->ipv4_multicast_if = reinterpret_cast<char *>(&multicastInterface);

    // No Types and no scope text: every target service on the link answers.
    wsdd__ScopesType scopes;
    wsdd__ProbeType request;
    request.Scopes = &scopes;
    proxy->send_Probe(nullptr, nullptr, &request);
    startReceiving();
    return nextMatch(record);
}

void Discoverer::startReceiving()
{
    if (soap_valid_socket(proxy->soap->socket)) {
        datagrams = std::make_unique<DatagramReceiver>(qintptr(proxy->soap->socket));
        gate.datagrams = datagrams.get();
    }
}

bool Discoverer::resolve(const QString &device, const char *endpointReference, DeviceRecord &record)
{
    const QByteArray target = "soap.udp://" + device.toLatin1() + ":3702/";
    if (!open(target.constData(), resolveAction))
        return false;
    proxy->soap->recv_timeout = resolveTimeoutSeconds;
    wsdd__ResolveType request;
    request.wsa__EndpointReference.Address = const_cast<char *>(endpointReference);
    bool resolved = false;
    if (proxy->send_Resolve(nullptr, nullptr, &request) == SOAP_OK) {
        startReceiving();
        __wsdd__ResolveMatches answer;
        gate.datagramTaken = false;
        watchdog->arm();
        const int status = proxy->recv_ResolveMatches(answer);
        watchdog->disarm();
        if (status == SOAP_OK && answer.wsdd__ResolveMatches) {
            fillRecord(*answer.wsdd__ResolveMatches, record);
            resolved = true;
        }
    }
    close();
    return resolved;
}

bool Discoverer::nextMatch(DeviceRecord &record)
{
    while (proxy) {
        __wsdd__ProbeMatches answer;
        gate.datagramTaken = false;
        QElapsedTimer waited;
        waited.start();
        watchdog->arm();
        const int status = proxy->recv_ProbeMatches(answer);
        watchdog->disarm();

        if (status == SOAP_OK) {
            if (answer.wsdd__ProbeMatches)
                fillRecord(*answer.wsdd__ProbeMatches, record);
            if (proxy->soap->peer.addr.sa_family == AF_INET)
                record.sender = proxy->soap->peer.in.sin_addr.s_addr;
            // The record holds copies; what the context parsed is not needed any more.
            proxy->destroy();
            return true;
        }
        if (endsCollection(proxy->soap, waited.elapsed())) {
            endExchange();
            return false;
        }
        proxy->destroy(); // skip the unusable message and listen on
    }
    return false;
}

// The receiver goes before the socket that it reads.
void Discoverer::endExchange()
{
    gate.datagrams = nullptr;
    datagrams.reset();
    destroyProxy(proxy);
}

void Discoverer::close()
{
    if (proxy)
        endExchange();
    if (watchdog) {
        watchdog->finish();
        watchdog->wait();
        watchdog.reset();
    }
}
