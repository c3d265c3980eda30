// The record writer hands records on whole and in order, and taking one
// never waits for the reader: records pile up while nobody reads.

#include "recordwriter.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray record(int i)
{
    return "name=Cam " + QByteArray::number(i) + "\taddress=http://192.0.2.10/\n";
}

// Read through a file of its own: the writer's descriptor moves the offset it shares.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void recordsComeOutWholeAndInOrder();
    void writingNeverWaitsForTheReader();
};

void TestRecordWriter::recordsComeOutWholeAndInOrder()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    std::FILE *stream = fdopen(dup(file.handle()), "w");
    QVERIFY(stream);
    QByteArray expected;
    {
        RecordWriter writer(stream);
        for (int i = 0; i < 1000; ++i) {
            writer.write(record(i));
            expected += record(i);
        }
        writer.flush();
        QCOMPARE(contents(file.fileName()), expected);
        writer.write(record(1000));
        expected += record(1000);
    } // what waits is written before the writer goes
    std::fclose(stream);
    QCOMPARE(contents(file.fileName()), expected);
}

void TestRecordWriter::writingNeverWaitsForTheReader()
{
    // Far more than the pipe holds, all handed over before anything is read.
    constexpr int count = 50000;
    int ends[2];
    QCOMPARE(pipe(ends), 0);
    std::FILE *stream = fdopen(ends[1], "w");
    QVERIFY(stream);
    auto *writer = new RecordWriter(stream);
    QScopedPointer<QThread> handing(QThread::create([writer] {
        for (int i = 0; i < count; ++i)
            writer->write(record(i));
    }));
    handing->start();
    QVERIFY(handing->wait(60000));

    QByteArray expected;
    for (int i = 0; i < count; ++i)
        expected += record(i);
    QByteArray read;
    char chunk[65536];
    while (read.size() < expected.size()) {
        const ssize_t length = ::read(ends[0], chunk, sizeof chunk);
        QVERIFY(length > 0);
        read.append(chunk, length);
    }
    QCOMPARE(read, expected);
    delete writer;
    std::fclose(stream);
    ::close(ends[0]);
}

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
