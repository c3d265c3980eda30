#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

class ChildProcess;

// Runs the Lenscout prober and emits the non-empty lines of its standard
// output, terminator included, one device record per line: all the whole
// lines of one read at once, in order.
class Lenscout : public QObject
{
    Q_OBJECT

public:
    // Records with fields carry the endpoint that keys each device's row;
    // the runner of the announcements adds "--listen".
    explicit Lenscout(const QStringList &arguments = {QStringLiteral("--fields")},
                      QObject *parent = nullptr);
    ~Lenscout() override;

    // Starts the tool anew, killing a run that still goes on; nothing more of
    // the last run is emitted. Failure is silent.
    void start();
    bool waitForFinished(int msecs);
    // Whether the tool runs, or has ended with records not yet emitted.
    bool isRunning() const;

signals:
    void recordsReceived(const QStringList &records);

private slots:
    void handleDataReceived(const QByteArray &data);

private:
    const QStringList arguments;
    ChildProcess *childProcess;
    // One decoder for the whole output, fed whole lines only: Qt 6.4's UTF-8
    // decoder drops the byte that follows a sequence left incomplete at the
    // end of one call, where the tool's output chunks fall.
    QStringDecoder decoder{QStringDecoder::Utf8};
    // Output of the current run not yet cut into lines, as it came, so that a
    // character or a line split between two chunks is joined.
    QByteArray lineBuffer;
};
