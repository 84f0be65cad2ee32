#pragma once

// What tolvane-cli prints: JSON documents built from the device state
// records (member order = the records' field order; truth values as JSON
// booleans, counts and codes as integers, scaled values as numbers, absent
// values as null) and a readable table rendered from the same documents.

#include "core/device_service_types.h"
#include "core/fieldmap.h"
#include "core/health.h"
#include "core/state.h"
#include "core/transport.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <string>

namespace tolvane {

using CliJson = nlohmann::ordered_json;

// A field value as JSON: an invalid QVariant is null; booleans, integers,
// reals and texts keep their kind; maps and lists nest.
CliJson variant_to_json(const QVariant &value);
CliJson fieldmap_to_json(const FieldMap &map);
CliJson fieldmaps_to_json(const FieldMapList &list);

// "READY", "PREP_NEEDED" or "NOT_READY".
QString readiness_name(Readiness readiness);

CliJson ports_json(const QList<SerialTransport::PortInfo> &ports);
// The DeviceInfo fields (without last_seen), then transport and port.
CliJson info_json(const DeviceState &state);
CliJson status_json(const DeviceState &state, const DeviceHealth &health);
// The configuration fields a device of the state's protocol version
// reports: the seven base fields, flight_id, and for version 2 the
// version-2 fields and the battery capacity.
CliJson config_json(const DeviceState &state);
// The nineteen LoRa parameter fields.
CliJson lora_json(const DeviceState &state);
CliJson rtc_json(const DeviceState &state);
CliJson flights_json(const DeviceState &state);
// What a download lost on the way: announced, received, dropped and
// missing records, missing and repeated chunks, unreadable records and
// whether the download is complete.
CliJson integrity_json(const DownloadIntegrity &integrity);
CliJson download_json(qint64 flight_id, const FieldMapList &samples, const FieldMapList &events,
                      const FieldMapList &slow);

// The readable form: objects as aligned "key  value" lines (nested objects
// indented under their key), lists of objects as column tables.
std::string render_table(const CliJson &doc);
// The JSON form: one document on one line, then a newline.
std::string render_json(const CliJson &doc);

} // namespace tolvane
