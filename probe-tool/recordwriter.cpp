#include "recordwriter.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

RecordWriter::RecordWriter(std::FILE *stream)
    : stream(stream), thread(QThread::create([this] { run(); }))
{
    thread->start();
}

RecordWriter::~RecordWriter()
{
    {
        const QMutexLocker locker(&mutex);
        finishing = true;
        changed.wakeAll();
    }
    thread->wait();
}

void RecordWriter::write(const QByteArray &record)
{
    const QMutexLocker locker(&mutex);
    waiting += record;
    changed.wakeAll();
}

void RecordWriter::flush()
{
    QMutexLocker locker(&mutex);
    while (writing || !waiting.isEmpty())
        changed.wait(&mutex);
}

void RecordWriter::run()
{
    QMutexLocker locker(&mutex);
    for (;;) {
        while (waiting.isEmpty() && !finishing)
            changed.wait(&mutex);
        if (waiting.isEmpty())
            return;
        // All that waits in one write: a reader that was busy gets it at once.
        const QByteArray batch = std::exchange(waiting, QByteArray());
        writing = true;
        locker.unlock();
        std::fwrite(batch.constData(), 1, size_t(batch.size()), stream);
        std::fflush(stream);
        locker.relock();
        writing = false;
        changed.wakeAll();
    }
}
