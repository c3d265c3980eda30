#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// Writes records to a stream from a thread of its own, in the order they
// came: a reader that falls behind holds up that thread alone, never the
// threads that receive answers, whose sockets would overflow meanwhile.
// Records wait in memory until written; the reporter's table, which bounds
// how many there are, bounds that too.
class RecordWriter
{
public:
    explicit RecordWriter(std::FILE *stream);
    // Writes what waits, then ends.
    ~RecordWriter();

    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    void write(const QByteArray &record);
    // Returns once all that came before has been written, or has failed to
    // be: a stream whose reader has gone takes nothing.
    void flush();

private:
    void run();

    std::FILE *stream;
    // Standard threads and locks rather than Qt's: ThreadSanitizer sees
    // every hand-over through them, where Qt's happen inside uninstrumented code.
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray waiting;
    bool writing = false;
    bool finishing = false;
    std::thread thread;
};
