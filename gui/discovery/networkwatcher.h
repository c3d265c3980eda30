#pragma once

#include <QObject>

// Tells when the computer's IPv4 addresses or links may have changed: a
// lease, an autoconfigured address, a plugged cable. The operating system
// says so where it can; elsewhere, and where its word may never come, a
// cheap look every two seconds stands in. Says nothing of what changed:
// the listener compares.
class NetworkWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 2000;

    explicit NetworkWatcher(QObject *parent = nullptr);
    ~NetworkWatcher() override;

signals:
    void changed();

private:
    void poll(); // reads the system's notifications

    struct Source; // the platform's notifications
    Source *source = nullptr;
};
