#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>

class AbortThread;
class DatagramReceiver;
class wsddProxy;
struct DeviceRecord;
struct soap;

// The WS-Discovery exchange of one local address: one multicast Probe, then
// one ProbeMatches answer per receive; or one Resolve sent to a device.
class Discoverer : public QObject
{
    Q_OBJECT

public:
    Discoverer();
    ~Discoverer() override;

    // Sends a new Probe out of address (network byte order) and receives the
    // first answer into record; true when one arrived.
    bool probe(quint32 address, DeviceRecord &record);
    // Asks device (an IPv4 address) for the addresses of the endpoint that
    // said Hello without them, and fills record from its answer; true when
    // one came.
    bool resolve(const QString &device, const char *endpointReference, DeviceRecord &record);
    // Receives the next answer into record; false once the address has been
    // quiet for the receive timeout or its socket failed.
    bool nextMatch(DeviceRecord &record);
    void close();

private:
    // State of the receive hook that limits one message to one datagram.
    struct ReceiveGate
    {
        DatagramReceiver *datagrams = nullptr;
        bool datagramTaken = false;
    };
    static size_t receiveOneDatagram(soap *context, char *buffer, size_t length);
    // A new exchange with endpointUrl: its proxy, watchdog and header.
    bool open(const char *endpointUrl, const char *action);
    // Once the request is sent: its socket's answers are taken from now on.
    void startReceiving();
    void endExchange();

    wsddProxy *proxy = nullptr;
    // Takes the answers from the Probe's socket while earlier ones are parsed.
    std::unique_ptr<DatagramReceiver> datagrams;
    // Watches every receive of this address, from the Probe to close().
    std::unique_ptr<AbortThread> watchdog;
    ReceiveGate gate;
    quint32 multicastInterface = 0; // the context points here while the Probe is sent
    QByteArray messageId;
};
