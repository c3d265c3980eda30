#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QThreadPool>

#include <atomic>

class DeviceReporter;

// Listens on the WS-Discovery port of every local network for the devices
// that announce themselves (Hello) and those that leave (Bye), and reports
// each until the process is ended. A Hello without addresses is followed by
// a Resolve to its sender. Probes, ours and other clients', are ignored.
//
// Any host may send announcements, so each sender has a share of what is
// reported, and so have all of them together, for as long as the listener
// runs: the program that starts it starts it anew for a new search.
class AnnouncementListener
{
public:
    static constexpr int messagesPerSender = 64;
    static constexpr int maxSenders = 1024;
    // Resolves at a time, and those waiting for one.
    static constexpr int maxResolves = 4;
    static constexpr int maxWaitingResolves = 16;

    explicit AnnouncementListener(DeviceReporter &reporter);
    ~AnnouncementListener();

    // Returns only when the port cannot be had, which it reports.
    void run();

private:
    void joinNewNetworks(qintptr socket);
    void handle(const QByteArray &datagram, const QHostAddress &sender);
    bool takeShare(const QHostAddress &sender);

    DeviceReporter &reporter;
    QSet<quint32> joined;
    QHash<quint32, int> heardFrom;
    std::atomic<int> resolvesTaken{0}; // running or waiting
    QThreadPool resolves;
};
