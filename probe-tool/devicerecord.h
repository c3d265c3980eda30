#pragma once

#include <QtGlobal>

#include <cstddef>

// One WS-Discovery answer boiled down to a name and its device-service
// addresses. Records are compared byte for byte, so a record is always zeroed
// completely before it is filled.
struct DeviceRecord
{
    static constexpr int nameSize = 256;
    static constexpr int maxAddresses = 20;
    static constexpr int addressSize = 512;
    static constexpr int endpointSize = 256;
    static constexpr int modelSize = 256;

    char name[nameSize];
    qint32 addressCount;
    char addresses[maxAddresses][addressSize];
    // Who the device is, whatever its addresses: its endpoint reference,
    // which stays the same when the device gets a new address. Empty when
    // it sent none, or one that does not fit.
    char endpoint[endpointSize];
    // The IPv4 address the answer came from, in network byte order; 0 when
    // it is not known.
    quint32 sender;
    // The model from its hardware scope (or model scope), decoded as the
    // name is; empty when it sent neither.
    char model[modelSize];
};

static_assert(sizeof(DeviceRecord) == 11016, "DeviceRecord must be 11,016 bytes without gaps");
static_assert(offsetof(DeviceRecord, addresses) == DeviceRecord::nameSize + sizeof(qint32),
              "DeviceRecord must have no padding");
