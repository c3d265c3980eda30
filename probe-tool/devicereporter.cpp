#include "devicereporter.h"

#include "devicerecord.h"
#include "localaddresslist.h"
#include "platform.h"

#include <QIODevice>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The host of an address slot as an IPv4 value in network byte order, when
// it has four dot-separated parts; a part that is no number counts as 0 and
// a part above 255 by its low 8 bits.
bool hostAsIPv4(const char *slot, quint32 &value)
{
    const QString host = QUrl(QString::fromUtf8(slot), QUrl::TolerantMode).host(QUrl::FullyDecoded);
    const QStringList parts = host.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 4)
        return false;
    unsigned char octets[4];
    for (int i = 0; i < 4; ++i)
        octets[i] = static_cast<unsigned char>(parts[i].toUShort(nullptr, 10) & 0xff);
    std::memcpy(&value, octets, sizeof value);
    return true;
}

bool isLinkLocal(quint32 host)
{
    const auto *octets = reinterpret_cast<const unsigned char *>(&host);
    return octets[0] == 169 && octets[1] == 254;
}

// Hashes the text in use only, a few dozen bytes instead of 10,500: equal
// records still hash alike, and the byte-for-byte comparison decides.
size_t contentHash(const DeviceRecord &record)
{
    size_t hash = qHashBits(record.name, qstrnlen(record.name, sizeof record.name));
    hash = qHash(record.addressCount, hash);
    for (const char *slot : record.addresses)
        hash = qHashBits(slot, qstrnlen(slot, DeviceRecord::addressSize), hash);
    return hash;
}

void appendField(QByteArray &line, const char *key, const char *text, std::size_t size)
{
    if (!line.isEmpty())
        line += '\t';
    line += key;
    line += '=';
    for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f || byte == '%') {
            line += '%';
            line += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            line += char(byte);
        }
    }
}

} // namespace

DeviceReporter::DeviceReporter(const LocalAddressList *addressList, Form form)
    // Zeroed allocation: pages of the table that no record reaches are never touched.
    : form(form), records(static_cast<DeviceRecord *>(std::calloc(capacity, sizeof(DeviceRecord)))),
      addressList(addressList)
{
    Q_CHECK_PTR(records);
    index.reserve(capacity);
}

DeviceReporter::~DeviceReporter()
{
    std::free(records);
}

void DeviceReporter::report(const DeviceRecord &record)
{
    const size_t hash = contentHash(record);
    QMutexLocker locker(&mutex);
    for (auto it = index.constFind(hash); it != index.cend() && it.key() == hash; ++it) {
        if (std::memcmp(&records[it.value()], &record, comparedBytes()) == 0)
            return;
    }
    if (count >= capacity)
        return;
    std::memcpy(&records[count], &record, sizeof record);
    index.insert(hash, count++);
    write(record);
}

void DeviceReporter::announce(const DeviceRecord &record)
{
    QMutexLocker locker(&mutex);
    write(record);
}

void DeviceReporter::sayGoodbye(const DeviceRecord &record)
{
    QByteArray line("event=bye");
    appendField(line, "endpoint", record.endpoint, sizeof record.endpoint);
    appendField(line, "from", senderText(record).constData(), 16);
    QMutexLocker locker(&mutex);
    writeLine(line);
}

void DeviceReporter::sayUnheard()
{
    QMutexLocker locker(&mutex);
    writeLine("event=unheard");
}

void DeviceReporter::writeLine(const QByteArray &line)
{
    output.write(line + '\n');
}

void DeviceReporter::write(const DeviceRecord &record)
{
    const int k = chooseAddress(record);
    if (k < 0)
        return;
    if (form == Form::Fields) {
        writeLine(fieldsLine(record, k));
        return;
    }
    char line[1024] = {};
    Platform::formatText(line, sizeof line, "\n[%s] <%s>\n", record.name, record.addresses[k]);

    // The text stream's own conversion, byte for byte as it wrote to standard output.
    QByteArray text;
    QTextStream(&text, QIODevice::WriteOnly) << line << Qt::endl;
    output.write(text);
}

void DeviceReporter::flush()
{
    output.flush();
}

size_t DeviceReporter::comparedBytes() const
{
    return form == Form::Fields ? sizeof(DeviceRecord) : offsetof(DeviceRecord, endpoint);
}

QByteArray DeviceReporter::fieldsLine(const DeviceRecord &record, int address)
{
    QByteArray line;
    appendField(line, "name", record.name, sizeof record.name);
    appendField(line, "address", record.addresses[address], DeviceRecord::addressSize);
    appendField(line, "endpoint", record.endpoint, sizeof record.endpoint);
    appendField(line, "from", senderText(record).constData(), 16);
    appendField(line, "model", record.model, sizeof record.model);
    return line;
}

QByteArray DeviceReporter::senderText(const DeviceRecord &record)
{
    char from[16] = {};
    const auto *octets = reinterpret_cast<const unsigned char *>(&record.sender);
    if (record.sender != 0)
        Platform::formatText(from, sizeof from, "%u.%u.%u.%u", octets[0], octets[1], octets[2],
                             octets[3]);
    return QByteArray(from);
}

int DeviceReporter::chooseAddress(const DeviceRecord &record) const
{
    const int n = record.addressCount;
    if (n <= 1)
        return n - 1;
    int best = -1;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        quint32 host;
        if (!hostAsIPv4(record.addresses[i], host))
            continue;
        // An address on one of this computer's networks can be reached, and
        // among those a routable one outlives the link-local one beside it.
        // Leading octets in common only say which of the others looks closest.
        const bool reachable = addressList->holds(host);
        const int score = (reachable ? 8 : 0) + (reachable && !isLinkLocal(host) ? 4 : 0) +
                          addressList->prefixScore(host);
        if (score > best) {
            best = score;
            k = i;
        }
    }
    return k;
}
