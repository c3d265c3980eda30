#pragma once

#include "recordwriter.h"

#include <QByteArray>
#include <QMultiHash>
#include <QMutex>

struct DeviceRecord;
class LocalAddressList;

// Prints one record per distinct answer on standard output, handed at once
// to a writer of its own, so that a slow reader never holds up a receive:
// "\n[" name "] <" address ">\n\n", or with fields, one line of
// "key=value" fields separated by tabs (see fieldsLine()).
class DeviceReporter
{
public:
    static constexpr int capacity = 10000;

    enum class Form { Plain, Fields };

    explicit DeviceReporter(const LocalAddressList *addressList, Form form = Form::Plain);
    ~DeviceReporter();

    DeviceReporter(const DeviceReporter &) = delete;
    DeviceReporter &operator=(const DeviceReporter &) = delete;

    void report(const DeviceRecord &record);
    // A device announced itself: printed whatever was printed before, as it
    // may have left in between.
    void announce(const DeviceRecord &record);
    // A device said goodbye: "event=bye", its endpoint and sender, as fields.
    void sayGoodbye(const DeviceRecord &record);
    // Announcements cannot be heard: "event=unheard".
    void sayUnheard();
    // Returns once every record reported so far has been written.
    void flush();
    // The address slot to print, -1 for none: the first of those whose IPv4
    // host lies on one of the local networks, preferring one that is not
    // link-local; without such a host, the one that shares the most leading
    // octets with a local address; the first on a tie.
    int chooseAddress(const DeviceRecord &record) const;

    // The record line with fields: name, address, endpoint, from and model, each
    // value with the bytes below 0x20, DEL and "%" percent-encoded, so that
    // neither a tab nor a line end can stand in one.
    static QByteArray fieldsLine(const DeviceRecord &record, int address);

private:
    // Plain records are told apart by name and addresses alone, as they
    // print nothing else; records with fields by all they carry.
    size_t comparedBytes() const;
    void write(const DeviceRecord &record);
    void writeLine(const QByteArray &line);
    static QByteArray senderText(const DeviceRecord &record);

    Form form;
    int count = 0;
    DeviceRecord *records;
    // Hash of each stored record to its slot: the duplicate check compares
    // only the records that can be equal instead of scanning the table.
    QMultiHash<size_t, int> index;
    const LocalAddressList *addressList;
    QMutex mutex;
    RecordWriter output{stdout};
};
