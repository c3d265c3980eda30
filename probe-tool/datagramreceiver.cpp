#include "datagramreceiver.h"

#include "platform.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

namespace {
// How soon the thread sees that it is to end while no datagram comes.
constexpr int pollMs = 50;
constexpr qint64 largestDatagram = 65536;
} // namespace

DatagramReceiver::DatagramReceiver(qintptr socket)
    : socket(socket), thread(QThread::create([this] { run(); }))
{
    thread->start();
}

DatagramReceiver::~DatagramReceiver()
{
    stopping = true;
    thread->wait();
}

DatagramReceiver::Result DatagramReceiver::next(Datagram &datagram, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&mutex);
    while (waiting.isEmpty() && !failed) {
        if (!arrived.wait(&mutex, deadline))
            break;
    }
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
        const QMutexLocker locker(&mutex);
        if (length == Platform::socketFailed) {
            failed = true;
            arrived.wakeAll();
            return;
        }
        if (waitingBytes + length + overheadBytes > limitBytes)
            continue;
        waiting.enqueue({buffer.left(length), sender});
        waitingBytes += length + overheadBytes;
        arrived.wakeAll();
    }
}
