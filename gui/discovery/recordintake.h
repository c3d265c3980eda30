#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

// The characters strictly between the first open and the first close
// character of text; empty when either is missing or close comes first.
QString textBetween(const QString &text, QChar open, QChar close);
// Scheme, host and port of url, as "scheme://host[:port]".
QString originOf(const QString &url);

// Record intake: each device record becomes a device of the back end, keyed
// by what the device is rather than where it is, so that a device that
// answers a later search from a new address keeps its row. The prober
// writes "[" name "] <" address ">" or, with fields, tab-separated
// "key=value" fields (name, address, endpoint, from, model, and event=bye
// for a device that leaves); its addresses are cut to their origin, and its
// devices are keyed by their endpoint. SSDP's records are "[" name "] <"
// location ">", kept whole, and keyed by the device's UDN. Without either
// key, a device is keyed by its address. sender is the host the device
// answered from, the only one whose goodbye counts. The prober's devices
// are found by ONVIF, with the model of its "model" field; SSDP's by UPnP,
// with the model and serial number of their descriptions.
// The prober's records of one read are taken in one go.
void addLenscoutRecords(const QStringList &records);
void addSsdpRecord(const QString &record, const QString &udn = QString(),
                   const QString &sender = QString(), const QString &model = QString(),
                   const QString &serial = QString());
// An SSDP device said goodbye (ssdp:byebye).
void removeSsdpDevice(const QString &udn, const QString &sender);

// The fields of a prober record with fields, percent-decoded, by key.
QHash<QString, QString> recordFields(const QString &record);
