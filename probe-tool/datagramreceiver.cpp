#include "datagramreceiver.h"

#include "platform.h"

#include <chrono>

namespace {
// How soon the thread sees that it is to end while no datagram comes.
constexpr int pollMs = 50;
constexpr qint64 largestDatagram = 65536;
} // namespace

DatagramReceiver::DatagramReceiver(qintptr socket) : socket(socket), thread([this] { run(); }) {}

DatagramReceiver::~DatagramReceiver()
{
    stopping = true;
    thread.join();
}

DatagramReceiver::Result DatagramReceiver::next(Datagram &datagram, int timeoutMs)
{
    std::unique_lock locker(mutex);
    arrived.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                     [this] { return !waiting.isEmpty() || failed; });
    if (waiting.isEmpty())
        return failed ? Result::Failed : Result::TimedOut;
    datagram = waiting.dequeue();
    waitingBytes -= datagram.bytes.size() + overheadBytes;
    return Result::Received;
}

void DatagramReceiver::run()
{
    QByteArray buffer(largestDatagram, Qt::Uninitialized);
    while (!stopping) {
        quint32 sender = 0;
        const qint64 length =
            Platform::receiveDatagram(socket, buffer.data(), buffer.size(), sender, pollMs);
        if (length == Platform::noDatagram)
            continue;
        const std::lock_guard locker(mutex);
        if (length == Platform::socketFailed) {
            failed = true;
            arrived.notify_all();
            return;
        }
        if (waitingBytes + length + overheadBytes > limitBytes)
            continue;
        waiting.enqueue({buffer.left(length), sender});
        waitingBytes += length + overheadBytes;
        arrived.notify_all();
    }
}
