#include "recordwriter.h"

#include <utility>

RecordWriter::RecordWriter(std::FILE *stream) : stream(stream), thread([this] { run(); }) {}

RecordWriter::~RecordWriter()
{
    {
        const std::lock_guard locker(mutex);
        finishing = true;
        changed.notify_all();
    }
    thread.join();
}

void RecordWriter::write(const QByteArray &record)
{
    const std::lock_guard locker(mutex);
    waiting += record;
    changed.notify_all();
}

void RecordWriter::flush()
{
    std::unique_lock locker(mutex);
    changed.wait(locker, [this] { return !writing && waiting.isEmpty(); });
}

void RecordWriter::run()
{
    std::unique_lock locker(mutex);
    for (;;) {
        changed.wait(locker, [this] { return !waiting.isEmpty() || finishing; });
        if (waiting.isEmpty())
            return;
        // All that waits in one write: a reader that was busy gets it at once.
        const QByteArray batch = std::exchange(waiting, QByteArray());
        writing = true;
        locker.unlock();
        std::fwrite(batch.constData(), 1, size_t(batch.size()), stream);
        std::fflush(stream);
        locker.lock();
        writing = false;
        changed.notify_all();
    }
}
