// Looks up the MAC address of each IPv4 address given, through MacLookups,
// where it runs: inside a test's network namespace. Prints "address mac"
// per answer, and ends once every address has one or the rounds are over.

#include "maclookups.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList addresses = app.arguments().mid(1);
    MacLookups lookups;
    int left = int(addresses.size());
    QTextStream out(stdout);
    QObject::connect(&lookups, &MacLookups::found, &app, [&](int tag, const QString &mac) {
        out << addresses.at(tag) << ' ' << mac << Qt::endl;
        if (--left == 0)
            app.quit();
    });
    for (int i = 0; i < addresses.size(); ++i)
        lookups.lookUp(i, QHostAddress(addresses.at(i)).toIPv4Address());
    QTimer::singleShot((MacLookups::maxRounds + 1) * MacLookups::roundIntervalMs, &app,
                       &QCoreApplication::quit);
    return app.exec();
}
