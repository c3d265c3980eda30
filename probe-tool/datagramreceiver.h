#pragma once

#include <QByteArray>
#include <QQueue>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Takes the datagrams of a socket from the system in a thread of its own,
// as soon as they come, and keeps them until next() asks for one: parsing
// and reporting an answer takes many times longer than receiving it, and a
// burst of answers left in the socket's buffer meanwhile would overflow it.
class DatagramReceiver
{
public:
    struct Datagram
    {
        QByteArray bytes;
        quint32 sender = 0; // IPv4, network byte order; 0 when not IPv4
    };
    enum class Result { Received, TimedOut, Failed };

    // What may wait, each datagram counted with overheadBytes more: the
    // answers of as many devices as the reporter holds, at about 2 KB each.
    // Beyond it datagrams are dropped, as a full socket buffer drops them,
    // so that a flood cannot take memory without end.
    static constexpr qint64 limitBytes = 24 * 1024 * 1024;
    static constexpr qint64 overheadBytes = 256;

    // Receives from socket until destroyed; the socket must outlive it.
    explicit DatagramReceiver(qintptr socket);
    ~DatagramReceiver();

    DatagramReceiver(const DatagramReceiver &) = delete;
    DatagramReceiver &operator=(const DatagramReceiver &) = delete;

    // The oldest datagram that waits, waiting up to timeoutMs for one.
    // Failed once the socket has failed and every datagram before is taken.
    Result next(Datagram &datagram, int timeoutMs);

private:
    void run();

    qintptr socket;
    // Standard threads and locks rather than Qt's: ThreadSanitizer sees
    // every hand-over through them, where Qt's happen inside uninstrumented code.
    std::mutex mutex;
    std::condition_variable arrived;
    QQueue<Datagram> waiting;
    qint64 waitingBytes = 0;
    bool failed = false;
    std::atomic_bool stopping{false};
    std::thread thread;
};
