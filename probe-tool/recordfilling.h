#pragma once

struct DeviceRecord;
struct wsdd__HelloType;
struct wsdd__ProbeMatchesType;
struct wsdd__ResolveMatchesType;

// Copies name, device-service addresses and endpoint reference of the first ProbeMatch of an
// answer into a zeroed record. Internal to the prober; the tests parse
// answers from memory through it.
void fillRecord(const wsdd__ProbeMatchesType &message, DeviceRecord &record);
// The same of a Hello, and of the answer to a Resolve.
void fillRecord(const wsdd__HelloType &message, DeviceRecord &record);
void fillRecord(const wsdd__ResolveMatchesType &message, DeviceRecord &record);
