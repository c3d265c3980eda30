#include "announcementlistener.h"
#include "devicereporter.h"
#include "discovererthread.h"
#include "localaddresslist.h"
#include "platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // When the reader of the records has gone, the tool still ends normally.
    Platform::ignoreBrokenPipe();
    // The largest that Linux grants without privileges: about 8,000 records
    // with fields, more than a busy window thread lets pile up.
    Platform::enlargePipe(stdout, 1024 * 1024);
    // Windows reads it from the executable's version resource.
    const QString version = Platform::productVersion();
    QCoreApplication::setApplicationVersion(version.isEmpty() ? QStringLiteral(LENSCOUT_VERSION)
                                                              : version);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Morvessa Lenscout"));
    parser.addVersionOption();
    const QCommandLineOption fields(
        QStringLiteral("fields"),
        QStringLiteral("Write each record as tab-separated fields, with the device's endpoint."));
    parser.addOption(fields);
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Probe nothing; report the devices that announce themselves or leave, as "
                       "fields, until ended."));
    parser.addOption(listen);
    parser.process(app);

    if (parser.isSet(listen)) {
        const LocalAddressList local;
        DeviceReporter announcements(&local, DeviceReporter::Form::Fields);
        AnnouncementListener(announcements).run();
        return 0;
    }

    addressList = new LocalAddressList;
    reporter = new DeviceReporter(addressList, parser.isSet(fields) ? DeviceReporter::Form::Fields
                                                                    : DeviceReporter::Form::Plain);

    const int n = addressList->count();
    auto *threads = new DiscovererThread[n];
    for (int i = 0; i < n; ++i) {
        threads[i].address = addressList->address(i);
        threads[i].start(QThread::InheritPriority);
    }
    for (int i = 0; i < n; ++i)
        threads[i].wait(QDeadlineTimer(QDeadlineTimer::Forever));

    delete[] threads;
    delete addressList;
    addressList = nullptr;
    delete reporter;
    reporter = nullptr;
    return 0;
}
