// The datagram receiver takes what comes from the system at once, whole and
// in order, without waiting for anyone to ask for it, and keeps no more than
// its bound. Over a local datagram socket pair: no network is involved.

#include "datagramreceiver.h"

#include <QTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct SocketPair
{
    SocketPair()
    {
        socketpair(AF_UNIX, SOCK_DGRAM, 0, ends);
        // The sending side's own queue stays small, so that a receiver that
        // did not take the datagrams would stop the sends at once.
        const int small = 16 * 1024;
        setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~SocketPair()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    // Sends without blocking, waiting until the receiver has made room.
    bool send(const QByteArray &datagram) const
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (::send(ends[1], datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT) ==
                datagram.size())
                return true;
            QThread::msleep(1);
        }
        return false;
    }
    // The bytes sent that the receiving side has not taken yet.
    int untaken() const
    {
        int bytes = -1;
        ioctl(ends[1], SIOCOUTQ, &bytes);
        return bytes;
    }
    int ends[2] = {-1, -1};
};

QByteArray numbered(int i, qsizetype size)
{
    return QByteArray::number(i).leftJustified(size, '.');
}

} // namespace

class TestDatagramReceiver : public QObject
{
    Q_OBJECT

private slots:
    void burstIsTakenWithoutBeingAskedFor();
    void nothingComesInTime();
    void anEmptyDatagramIsOneToo();
    void beyondTheBoundDatagramsAreDropped();
    void failureComesAfterWhatWasReceived();
};

void TestDatagramReceiver::burstIsTakenWithoutBeingAskedFor()
{
    // Far more than the socket holds, all sent before the first is asked for.
    constexpr int count = 2000;
    SocketPair pair;
    DatagramReceiver receiver(pair.ends[0]);
    for (int i = 0; i < count; ++i)
        QVERIFY2(pair.send(numbered(i, 1400)), qPrintable(QString::number(i)));
    for (int i = 0; i < count; ++i) {
        DatagramReceiver::Datagram datagram;
        QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
        QCOMPARE(datagram.bytes, numbered(i, 1400));
        QCOMPARE(datagram.sender, 0u); // not IPv4
    }
}

void TestDatagramReceiver::nothingComesInTime()
{
    SocketPair pair;
    DatagramReceiver receiver(pair.ends[0]);
    DatagramReceiver::Datagram datagram;
    QCOMPARE(receiver.next(datagram, 100), DatagramReceiver::Result::TimedOut);
    QVERIFY(pair.send("late"));
    QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
    QCOMPARE(datagram.bytes, QByteArray("late"));
}

void TestDatagramReceiver::anEmptyDatagramIsOneToo()
{
    // It restarts the wait for the next answer, as any other does.
    SocketPair pair;
    DatagramReceiver receiver(pair.ends[0]);
    QVERIFY(pair.send(QByteArray()));
    DatagramReceiver::Datagram datagram;
    QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
    QCOMPARE(datagram.bytes, QByteArray());
}

void TestDatagramReceiver::beyondTheBoundDatagramsAreDropped()
{
    constexpr qsizetype size = 1400;
    constexpr int kept =
        int(DatagramReceiver::limitBytes / (size + DatagramReceiver::overheadBytes));
    SocketPair pair;
    DatagramReceiver receiver(pair.ends[0]);
    for (int i = 0; i < kept + 500; ++i)
        QVERIFY2(pair.send(numbered(i, size)), qPrintable(QString::number(i)));
    QTRY_COMPARE(pair.untaken(), 0);
    DatagramReceiver::Datagram datagram;
    for (int i = 0; i < kept; ++i) {
        QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
        QCOMPARE(datagram.bytes, numbered(i, size));
    }
    QCOMPARE(receiver.next(datagram, 500), DatagramReceiver::Result::TimedOut);
}

void TestDatagramReceiver::failureComesAfterWhatWasReceived()
{
    SocketPair pair;
    DatagramReceiver receiver(pair.ends[0]);
    QVERIFY(pair.send("first"));
    DatagramReceiver::Datagram datagram;
    QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
    // A pipe in the socket's place: the next receive fails.
    int pipeEnds[2];
    QCOMPARE(pipe(pipeEnds), 0);
    QVERIFY(pair.send("second"));
    QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Received);
    QCOMPARE(datagram.bytes, QByteArray("second"));
    QCOMPARE(dup2(pipeEnds[0], pair.ends[0]), pair.ends[0]);
    QCOMPARE(write(pipeEnds[1], "x", 1), ssize_t(1));
    QCOMPARE(receiver.next(datagram, 10000), DatagramReceiver::Result::Failed);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

QTEST_GUILESS_MAIN(TestDatagramReceiver)
#include "tst_datagramreceiver.moc"
