/*
 * Builds the JSON documents the tool prints from device state and download results, and renders
 * any such document as one-line JSON or as an aligned table. variant_to_json, fieldmap_to_json and
 * fieldmaps_to_json call each other to turn field values, maps and lists of maps into JSON. The
 * builders fill an ordered_json object, so the order of their assignments is the printed member
 * order. render_table hands the document to render_value, which picks render_object for objects
 * and render_columns for non-empty lists of objects; both call back into render_value for nested
 * parts. Reals pass through real_json, so a NaN or infinity prints as null.
 */
#include "cli/cli_output.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// An empty optional becomes null; otherwise the held value is converted as its own type.
template <class T> CliJson optional_json(const std::optional<T> &value)
{
    return value ? CliJson(*value) : CliJson(nullptr);
}

// A real as JSON: a number, or null when it is not finite (JSON has no NaN).
CliJson real_json(double value)
{
    return std::isfinite(value) ? CliJson(value) : CliJson(nullptr);
}

// How one scalar appears in the table: null as "-", a string without quotes, anything else in its
// JSON spelling, e.g. true as "true" and 2.5 as "2.5".
std::string scalar_text(const CliJson &v)
{
    if (v.is_null())
        return "-";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

bool is_scalar(const CliJson &v)
{
    return !v.is_object() && !v.is_array();
}

// An empty array is excluded on purpose, so render_value prints "(none)" for it rather than a
// table with no columns.
bool is_list_of_objects(const CliJson &v)
{
    return v.is_array() && !v.empty() &&
           std::all_of(v.begin(), v.end(), [](const CliJson &e) { return e.is_object(); });
}

// Declared ahead because render_object and render_value call each other.
void render_value(const CliJson &v, const std::string &indent, std::string &out);

void render_columns(const CliJson &rows, const std::string &indent, std::string &out)
{
    // The columns are the union of all row keys in order of first appearance, e.g. rows {a,b} and
    // {b,c} give a, b, c.
    std::vector<std::string> columns;
    for (const auto &row : rows) {
        for (const auto &[key, value] : row.items()) {
            if (std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
        }
    }
    std::vector<std::vector<std::string>> cells;
    std::vector<size_t> widths;
    // Widths start at the header lengths, so a column is never narrower than its name.
    for (const auto &c : columns)
        widths.push_back(c.size());
    for (const auto &row : rows) {
        std::vector<std::string> line;
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto it = row.find(columns[i]);
            // A row without the column gets an empty cell; a nested object or array is shown as
            // compact JSON in its cell.
            std::string text = it == row.end()  ? std::string()
                               : is_scalar(*it) ? scalar_text(*it)
                                                : it->dump();
            widths[i] = std::max(widths[i], text.size());
            line.push_back(std::move(text));
        }
        cells.push_back(std::move(line));
    }
    auto emit_line = [&](const std::vector<std::string> &line) {
        std::string text = indent;
        for (size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            if (i + 1 < line.size())
                text += std::string(widths[i] - line[i].size() + 2, ' ');
        }
        // Trailing blanks are cut, so a row whose last cells are empty does not end in spaces.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    };
    emit_line(columns);
    for (const auto &line : cells)
        emit_line(line);
}

void render_object(const CliJson &obj, const std::string &indent, std::string &out)
{
    // Keys align only within this level; a nested object computes its own width when rendered.
    size_t width = 0;
    for (const auto &[key, value] : obj.items())
        width = std::max(width, key.size());
    for (const auto &[key, value] : obj.items()) {
        // Nested objects and lists of objects go under a "key:" line, two spaces further in,
        // instead of beside the key.
        if (value.is_object() || is_list_of_objects(value)) {
            out += indent + key + ":\n";
            render_value(value, indent + "  ", out);
        } else if (value.is_array()) {
            std::string joined;
            for (const auto &e : value) {
                if (!joined.empty())
                    joined += ", ";
                joined += is_scalar(e) ? scalar_text(e) : e.dump();
            }
            // A list of scalars is joined with ", " on the key's line; an empty list shows "-".
            out += indent + key + std::string(width - key.size() + 2, ' ') + (joined.empty() ? "-" : joined) +
                   "\n";
        } else {
            out += indent + key + std::string(width - key.size() + 2, ' ') + scalar_text(value) + "\n";
        }
    }
}

void render_value(const CliJson &v, const std::string &indent, std::string &out)
{
    if (v.is_object())
        render_object(v, indent, out);
    else if (is_list_of_objects(v))
        render_columns(v, indent, out);
    else if (v.is_array() && v.empty())
        out += indent + "(none)\n";
    else if (v.is_array()) {
        // A list mixing kinds, or holding arrays, prints one element per line.
        for (const auto &e : v)
            out += indent + (is_scalar(e) ? scalar_text(e) : e.dump()) + "\n";
    } else
        out += indent + scalar_text(v) + "\n";
}

} // namespace

CliJson variant_to_json(const QVariant &value)
{
    // Both an invalid QVariant and a null one become JSON null.
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Signed kinds widen to a signed 64-bit integer and unsigned kinds to an unsigned one, so
        // a large unsigned value never turns negative.
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // Float and double go through real_json, so a non-finite value yields null instead of an
        // unprintable number.
        return real_json(value.toDouble());
    case QMetaType::QString:
        return utf8(value.toString());
    case QMetaType::QVariantList: {
        CliJson arr = CliJson::array();
        for (const QVariant &e : value.toList())
            arr.push_back(variant_to_json(e));
        return arr;
    }
    default:
        break;
    }
    // Field maps and lists of field maps are recognised by their registered type id; any other
    // type falls back to the text QVariant gives for it.
    if (value.canConvert<FieldMap>() && value.typeId() == qMetaTypeId<FieldMap>())
        return fieldmap_to_json(value.value<FieldMap>());
    if (value.typeId() == qMetaTypeId<FieldMapList>())
        return fieldmaps_to_json(value.value<FieldMapList>());
    return utf8(value.toString());
}

CliJson fieldmap_to_json(const FieldMap &map)
{
    CliJson obj = CliJson::object();
    // The map's iteration order becomes the member order; a key met again overwrites the earlier
    // member.
    for (const auto &[key, value] : map)
        obj[utf8(key)] = variant_to_json(value);
    return obj;
}

CliJson fieldmaps_to_json(const FieldMapList &list)
{
    CliJson arr = CliJson::array();
    for (const FieldMap &m : list)
        arr.push_back(fieldmap_to_json(m));
    return arr;
}

QString readiness_name(Readiness readiness)
{
    switch (readiness) {
    case Readiness::READY:
        return QStringLiteral("READY");
    case Readiness::PREP_NEEDED:
        return QStringLiteral("PREP_NEEDED");
    case Readiness::NOT_READY:
        // The NOT_READY case breaks out to the shared return, so a value outside the three
        // enumerators also prints NOT_READY.
        break;
    }
    return QStringLiteral("NOT_READY");
}

CliJson ports_json(const QList<SerialTransport::PortInfo> &ports)
{
    CliJson arr = CliJson::array();
    for (const auto &p : ports) {
        CliJson o = CliJson::object();
        o["name"] = utf8(p.name);
        o["description"] = utf8(p.description);
        o["kind"] = utf8(p.kind);
        arr.push_back(std::move(o));
    }
    return arr;
}

CliJson info_json(const DeviceState &state)
{
    const DeviceInfo &i = state.info;
    CliJson o = CliJson::object();
    o["model"] = i.model;
    o["model_name"] = utf8(i.model_name);
    o["device_id"] = utf8(i.device_id);
    o["hw_rev"] = i.hw_rev;
    o["fw_version"] = i.fw_version;
    o["proto_version"] = i.proto_version;
    o["flight_count"] = i.flight_count;
    // A missing signature serial prints as null.
    o["sig_serial"] = optional_json(i.sig_serial);
    o["sig_status"] = i.sig_status;
    o["sig_valid"] = i.sig_valid;
    o["bat_present"] = i.bat_present;
    o["bat_determinate"] = i.bat_determinate;
    o["bat_config_locked"] = i.bat_config_locked;
    o["transport"] = utf8(state.connection.transport);
    o["port"] = utf8(state.connection.port);
    return o;
}

CliJson status_json(const DeviceState &state, const DeviceHealth &health)
{
    CliJson storage = CliJson::object();
    storage["flash_healthy"] = state.storage.flash_healthy;
    storage["flash_free_kb"] = state.storage.flash_free_kb;
    storage["ready_to_record"] = state.storage.ready_to_record;
    // Timestamps and scaled readings go through real_json; counts, flags and integer readings are
    // written as they are.
    storage["last_update"] = real_json(state.storage.last_update);

    const SensorState &s = state.sensors;
    CliJson sensors = CliJson::object();
    sensors["imu_valid"] = s.imu_valid;
    sensors["baro_valid"] = s.baro_valid;
    sensors["mag_valid"] = s.mag_valid;
    sensors["ax_mg"] = s.ax_mg;
    sensors["ay_mg"] = s.ay_mg;
    sensors["az_mg"] = s.az_mg;
    sensors["gx"] = real_json(s.gx);
    sensors["gy"] = real_json(s.gy);
    sensors["gz"] = real_json(s.gz);
    sensors["roll"] = real_json(s.roll);
    sensors["pitch"] = real_json(s.pitch);
    sensors["yaw"] = real_json(s.yaw);
    // A magnetometer axis with no reading, or a non-finite one, prints as null.
    sensors["mx_ut"] = s.mx_ut ? real_json(*s.mx_ut) : CliJson(nullptr);
    sensors["my_ut"] = s.my_ut ? real_json(*s.my_ut) : CliJson(nullptr);
    sensors["mz_ut"] = s.mz_ut ? real_json(*s.mz_ut) : CliJson(nullptr);
    sensors["pressure_pa"] = s.pressure_pa;
    sensors["temperature_c"] = real_json(s.temperature_c);
    sensors["altitude_cm"] = s.altitude_cm;
    sensors["calib_sys"] = s.calib_sys;
    sensors["calib_gyro"] = s.calib_gyro;
    sensors["calib_acc"] = s.calib_acc;
    sensors["calib_mag"] = s.calib_mag;
    sensors["last_update"] = real_json(s.last_update);

    const GnssState &g = state.gnss;
    CliJson gnss = CliJson::object();
    gnss["fix"] = g.fix;
    gnss["satellites"] = g.satellites;
    gnss["hdop"] = real_json(g.hdop);
    gnss["latitude"] = real_json(g.latitude);
    gnss["longitude"] = real_json(g.longitude);
    gnss["gnss_altitude_m"] = real_json(g.gnss_altitude_m);
    gnss["vertical_speed_ms"] = real_json(g.vertical_speed_ms);
    gnss["max_altitude_m"] = real_json(g.max_altitude_m);
    gnss["last_update"] = real_json(g.last_update);

    const BatteryState &b = state.battery;
    CliJson battery = CliJson::object();
    battery["soc_percent"] = b.soc_percent;
    battery["voltage_mv"] = b.voltage_mv;
    battery["current_ma"] = b.current_ma;
    battery["charge_mode"] = b.charge_mode;
    battery["usb_present"] = b.usb_present;
    battery["charging"] = b.charging;
    battery["low_battery"] = b.low_battery;
    battery["remaining_mah"] = b.remaining_mah;
    battery["full_mah"] = b.full_mah;
    battery["soh_percent"] = b.soh_percent;
    battery["runtime_min"] = b.runtime_min;
    battery["last_update"] = real_json(b.last_update);

    CliJson warnings = CliJson::array();
    // Only the warning codes are listed, in the order the health check gave them.
    for (const Warning &w : health.warnings)
        warnings.push_back(utf8(w.code));
    CliJson readiness = CliJson::object();
    readiness["verdict"] = utf8(readiness_name(health.readiness));
    readiness["warnings"] = std::move(warnings);

    CliJson o = CliJson::object();
    o["flight_state"] = state.flight_state;
    o["health_flags"] = state.health_flags;
    o["storage"] = std::move(storage);
    o["sensors"] = std::move(sensors);
    o["gnss"] = std::move(gnss);
    o["battery"] = std::move(battery);
    o["packet_loss"] = real_json(state.connection.packet_loss);
    o["readiness"] = std::move(readiness);
    return o;
}

CliJson config_json(const DeviceState &state)
{
    // The writable fields of the device's version, with the read-only flight
    // id in its payload place.
    FieldMap values;
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i) {
        const DeviceField &f = CONFIG_FIELDS[i];
        // Read-only fields are always included; writable ones only when config_field_in_form
        // admits them for the device's protocol version. The index i is converted to ConfigField
        // to read the value, so table position and enum value are taken to correspond.
        if (!f.writable() || config_field_in_form(f, state.info.proto_version))
            values.set(f.name(), state.config.value(ConfigField(i)));
    }
    return fieldmap_to_json(values);
}

CliJson lora_json(const DeviceState &state)
{
    // Member order is whatever as_dict yields.
    return fieldmap_to_json(state.lora.as_dict());
}

CliJson rtc_json(const DeviceState &state)
{
    CliJson o = CliJson::object();
    o["rtc_unix"] = state.rtc_unix;
    o["rtc_source"] = state.rtc_source;
    return o;
}

CliJson flights_json(const DeviceState &state)
{
    CliJson arr = CliJson::array();
    for (const FlightLogEntry &e : state.flights.entries) {
        CliJson o = CliJson::object();
        o["flight_id"] = e.flight_id;
        o["start_unix"] = e.start_unix;
        o["duration_s"] = e.duration_s;
        o["max_alt_m"] = e.max_alt_m;
        o["status"] = e.status;
        arr.push_back(std::move(o));
    }
    return arr;
}

CliJson integrity_json(const DownloadIntegrity &integrity)
{
    CliJson o = CliJson::object();
    // complete and unreadable_records are computed by DownloadIntegrity; the other members are its
    // stored counts.
    o["complete"] = integrity.complete();
    o["unreadable_records"] = integrity.unreadable_records();
    o["announced_records"] = integrity.announced_records;
    o["received_records"] = integrity.received_records;
    o["dropped_records"] = integrity.dropped_records;
    o["missing_records"] = integrity.missing_records;
    o["missing_chunks"] = integrity.missing_chunks;
    o["repeated_chunks"] = integrity.repeated_chunks;
    return o;
}

CliJson download_json(qint64 flight_id, const FieldMapList &samples, const FieldMapList &events,
                      const FieldMapList &slow)
{
    CliJson o = CliJson::object();
    o["flight_id"] = flight_id;
    // Samples and events are written as delivered; only the slow samples are patched below.
    o["samples"] = fieldmaps_to_json(samples);
    o["events"] = fieldmaps_to_json(events);
    CliJson slow_json = fieldmaps_to_json(slow);
    // A slow sample without a fix carries no position: its three position
    // members are null rather than missing.
    for (auto &row : slow_json) {
        for (const char *key : {"lat", "lon", "gnss_alt_m"}) {
            if (!row.contains(key))
                row[key] = nullptr;
        }
    }
    o["slow_samples"] = std::move(slow_json);
    return o;
}

std::string render_table(const CliJson &doc)
{
    std::string out;
    // Rendering starts with no indent; a bare scalar document prints as a single line.
    render_value(doc, std::string(), out);
    return out;
}

std::string render_json(const CliJson &doc)
{
    // Texts from a device are untrusted: invalid UTF-8 is replaced, never fatal.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace tolvane
