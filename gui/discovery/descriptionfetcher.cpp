#include "descriptionfetcher.h"

#include "ssdplocations.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int fetchIntervalMs = 100;

const QString unknownName = QStringLiteral("Unknown");

qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

// The trimmed text of the first element called name, from its first
// opening tag to the next closing one; empty without both.
QString firstElementText(const QString &description, const QString &name)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype p = description.indexOf(open);
    const qsizetype q = description.indexOf(QLatin1String("</") + name + QLatin1Char('>'), p);
    if (p < 0 || q < 0)
        return QString();
    return description.mid(p + open.size(), q - p - open.size()).trimmed();
}

// The element of details that a child element of the root device fills.
QString *detailField(DescriptionFetcher::Details &details, QStringView name)
{
    if (name == QLatin1String("manufacturer"))
        return &details.manufacturer;
    if (name == QLatin1String("modelName"))
        return &details.modelName;
    if (name == QLatin1String("serialNumber"))
        return &details.serialNumber;
    return nullptr;
}

QStringView localName(QStringView qualifiedName)
{
    return qualifiedName.mid(qualifiedName.lastIndexOf(QLatin1Char(':')) + 1);
}

// Reads the root device's children. Namespaces are not processed: devices
// use prefixes they never declare. False when the reader fails before the
// root device ends.
bool readDetails(const QString &description, DescriptionFetcher::Details &details)
{
    QXmlStreamReader reader(description);
    reader.setNamespaceProcessing(false);
    int deviceDepth = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (deviceDepth < 0 && localName(reader.qualifiedName()) == QLatin1String("device")) {
                deviceDepth = depth;
            } else if (depth == deviceDepth + 1) {
                if (QString *field = detailField(details, localName(reader.qualifiedName()))) {
                    *field = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                    --depth;
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth-- == deviceDepth)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

DescriptionFetcher::Details DescriptionFetcher::details(const QString &description)
{
    Details read;
    if (readDetails(description, read))
        return read;
    return {firstElementText(description, QStringLiteral("manufacturer")),
            firstElementText(description, QStringLiteral("modelName")),
            firstElementText(description, QStringLiteral("serialNumber"))};
}

QString DescriptionFetcher::model(const Details &details)
{
    if (details.manufacturer.isEmpty() ||
        details.modelName.startsWith(details.manufacturer, Qt::CaseInsensitive))
        return details.modelName;
    if (details.modelName.isEmpty())
        return details.manufacturer;
    return details.manufacturer + QLatin1Char(' ') + details.modelName;
}

DescriptionFetcher::DescriptionFetcher(SsdpLocations &source, QObject *parent)
    : QObject(parent), source(source), fetchTimer(new QTimer(this))
{
    connect(fetchTimer, &QTimer::timeout, this, &DescriptionFetcher::fetchQueued);
    connect(&transfers, &DescriptionTransfers::finished, this,
            &DescriptionFetcher::slotXmlReceived);
    fetchTimer->start(fetchIntervalMs);
}

DescriptionFetcher::~DescriptionFetcher()
{
    fetchTimer->stop();
    delete fetchTimer;
    // The transfers still running end with their member, connections and all.
}

bool DescriptionFetcher::canFetch(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void DescriptionFetcher::fetchQueued()
{
    failExpired(monotonicMs());
    const auto goodbyes = source.takeGoodbyes();
    for (const auto &[device, sender] : goodbyes)
        dropDevice(device, sender);
    QString location;
    QString sender;
    QString device;
    while (waitingCount < SsdpLocations::maxLocations &&
           source.takeFirst(location, &sender, &device)) {
        const QUrl url(location, QUrl::TolerantMode);
        // Any other scheme is reported as failed without any access.
        if (canFetch(url))
            enqueue({url, url, sender, device}, false);
        else
            emit dataReceived(record(unknownName, url), device, sender, QString(), QString());
    }
    handOut();
}

bool DescriptionFetcher::isIdle() const
{
    return waitingCount == 0 && running.isEmpty() && !source.hasPending();
}

void DescriptionFetcher::clear()
{
    transfers.abortAll();
    running.clear();
    runningPerHost.clear();
    waiting.clear();
    turns.clear();
    nextTurn = 0;
    waitingCount = 0;
    waitingRedirects = 0;
}

void DescriptionFetcher::enqueue(const Fetch &fetch, bool first)
{
    const QString host = hostOf(fetch);
    QList<Fetch> &queue = waiting[host];
    if (queue.isEmpty())
        turns.append(host);
    // A redirect goes on with a fetch that has begun: ahead of its host's new ones.
    if (first)
        queue.prepend(fetch);
    else
        queue.append(fetch);
    ++waitingCount;
    if (fetch.deadline != 0)
        ++waitingRedirects;
}

void DescriptionFetcher::failExpired(qint64 now)
{
    // Only redirects have begun, and so have a time bound, while they wait.
    if (waitingRedirects == 0)
        return;
    const QList<Fetch> expired = removeWaiting(
        [now](const Fetch &fetch) { return fetch.deadline != 0 && fetch.deadline <= now; });
    for (const Fetch &fetch : expired)
        fail(fetch);
}

QList<DescriptionFetcher::Fetch>
DescriptionFetcher::removeWaiting(const std::function<bool(const Fetch &)> &gone)
{
    QList<Fetch> removed;
    for (qsizetype i = 0; i < turns.size();) {
        QList<Fetch> &queue = waiting[turns.at(i)];
        for (const Fetch &fetch : std::as_const(queue)) {
            if (!gone(fetch))
                continue;
            removed.append(fetch);
            --waitingCount;
            if (fetch.deadline != 0)
                --waitingRedirects;
        }
        queue.removeIf(gone);
        if (!queue.isEmpty()) {
            ++i;
            continue;
        }
        waiting.remove(turns.at(i));
        turns.removeAt(i);
        if (nextTurn > i)
            --nextTurn;
    }
    return removed;
}

void DescriptionFetcher::dropDevice(const QString &device, const QString &sender)
{
    const auto gone = [&](const Fetch &fetch) {
        return fetch.device == device && fetch.sender == sender;
    };
    for (auto it = running.begin(); it != running.end();) {
        if (!gone(it.value())) {
            ++it;
            continue;
        }
        transfers.abort(it.key());
        const QString host = hostOf(it.value());
        if (--runningPerHost[host] <= 0)
            runningPerHost.remove(host);
        it = running.erase(it);
    }
    removeWaiting(gone);
    emit goodbye(device, sender);
}

void DescriptionFetcher::handOut()
{
    // Round the hosts that wait, one fetch each turn, until every one left
    // has its share full or all fetches run.
    qsizetype passed = 0; // hosts passed over in a row
    while (running.size() < maxFetches && passed < turns.size()) {
        if (nextTurn >= turns.size())
            nextTurn = 0;
        const QString host = turns.at(nextTurn);
        if (runningPerHost.value(host) >= maxFetchesPerHost) {
            ++passed;
            ++nextTurn;
            continue;
        }
        passed = 0;
        QList<Fetch> &queue = waiting[host];
        const Fetch fetch = queue.takeFirst();
        --waitingCount;
        if (fetch.deadline != 0)
            --waitingRedirects;
        if (queue.isEmpty()) {
            waiting.remove(host);
            turns.removeAt(nextTurn);
        } else {
            ++nextTurn;
        }
        start(fetch);
    }
}

void DescriptionFetcher::start(Fetch fetch)
{
    const qint64 now = monotonicMs();
    if (fetch.deadline == 0)
        fetch.deadline = now + fetchTimeoutMs;
    const qint64 left = fetch.deadline - now;
    const quint64 transfer = left > 0 ? transfers.get(fetch.target, int(left)) : 0;
    if (transfer == 0) {
        fail(fetch);
        return;
    }
    running.insert(transfer, fetch);
    ++runningPerHost[hostOf(fetch)];
}

void DescriptionFetcher::fail(const Fetch &fetch)
{
    emit dataReceived(record(unknownName, fetch.location), fetch.device, fetch.sender, QString(),
                      QString());
}

void DescriptionFetcher::slotXmlReceived(quint64 transfer,
                                         const DescriptionTransfers::Answer &answer)
{
    const auto found = running.constFind(transfer);
    if (found == running.cend())
        return;
    Fetch fetch = found.value();
    running.erase(found);
    const QString host = hostOf(fetch);
    if (--runningPerHost[host] <= 0)
        runningPerHost.remove(host);

    const bool lessSafe = fetch.target.scheme() == QLatin1String("https") &&
                          answer.redirect.scheme() == QLatin1String("http");
    if (answer.complete && fetch.redirectsLeft > 0 && canFetch(answer.redirect) && !lessSafe) {
        fetch.target = answer.redirect;
        --fetch.redirectsLeft;
        enqueue(fetch, true);
        handOut();
        return;
    }
    handOut();
    if (!(answer.complete && answer.status >= 200 && answer.status < 300)) {
        fail(fetch);
        return;
    }
    const QString description = QString::fromUtf8(answer.body);
    const QString described = udn(description);
    const Details read = details(description);
    emit dataReceived(record(friendlyName(description), fetch.location),
                      described.isEmpty() ? fetch.device : described, fetch.sender, model(read),
                      read.serialNumber);
}

QString DescriptionFetcher::friendlyName(const QString &description)
{
    // Taken verbatim: devices write the name as they like, and the window shows it so.
    const QLatin1String open("<friendlyName>");
    const qsizetype p = description.indexOf(open);
    const qsizetype q = description.indexOf(QLatin1String("</friendlyName>"));
    if (p < 0 || q <= p)
        return unknownName;
    return description.mid(p + open.size(), q - p - open.size());
}

QString DescriptionFetcher::udn(const QString &description)
{
    return firstElementText(description, QStringLiteral("UDN"));
}

QString DescriptionFetcher::record(const QString &name, const QUrl &url)
{
    return QLatin1Char('[') + name + QLatin1String("] <") + url.toString() + QLatin1String(">\r\n");
}
