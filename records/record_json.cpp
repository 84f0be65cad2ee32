#include "records/record_json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

void append_number(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, size_t(res.ptr - buf));
    const bool negative = s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    const size_t e = s.find('e');
    const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.')
            digits += c;
    if (negative)
        out += '-';
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const size_t whole = size_t(exponent) + 1;
            if (digits.size() <= whole) {
                out.append(digits.data(), qsizetype(digits.size()));
                out.append(QByteArray(qsizetype(whole - digits.size()), '0'));
                out += ".0";
            } else {
                out.append(digits.data(), qsizetype(whole));
                out += '.';
                out.append(digits.data() + whole, qsizetype(digits.size() - whole));
            }
        } else {
            out += "0.";
            out.append(QByteArray(qsizetype(-exponent - 1), '0'));
            out.append(digits.data(), qsizetype(digits.size()));
        }
        return;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out.append(digits.data() + 1, qsizetype(digits.size() - 1));
    }
    out += exponent < 0 ? "e-" : "e+";
    const int mag = std::abs(exponent);
    if (mag < 10)
        out += '0';
    out += QByteArray::number(mag);
}

// A JSON writer that keeps members in the order they are written: compact
// (no blanks at all) or indented (two spaces, ": " after keys).
class JsonWriter {
public:
    explicit JsonWriter(int indent) : _indent(indent) {}

    QByteArray take() { return std::move(_out); }
    void reserve(qsizetype n) { _out.reserve(n); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(const char *name)
    {
        element();
        _out += '"';
        _out += name;
        _out += _indent > 0 ? "\": " : "\":";
        _after_key = true;
    }
    void number(double v)
    {
        element();
        append_number(_out, v);
    }
    void integer(qint64 v)
    {
        element();
        _out += QByteArray::number(v);
    }
    void null()
    {
        element();
        _out += "null";
    }
    void boolean(bool v)
    {
        element();
        _out += v ? "true" : "false";
    }
    void string(const QString &text)
    {
        element();
        _out += '"';
        const QByteArray utf8 = text.toUtf8();
        for (char c : utf8) {
            switch (c) {
            case '"': _out += "\\\""; break;
            case '\\': _out += "\\\\"; break;
            case '\n': _out += "\\n"; break;
            case '\r': _out += "\\r"; break;
            case '\t': _out += "\\t"; break;
            case '\b': _out += "\\b"; break;
            case '\f': _out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                    _out += buf;
                } else {
                    _out += c;
                }
            }
        }
        _out += '"';
    }

    template <typename T> void member(const char *name, const T &value)
    {
        key(name);
        if constexpr (std::is_same_v<T, double>)
            number(value);
        else if constexpr (std::is_same_v<T, QString>)
            string(value);
        else
            integer(value);
    }
    void nullable(const char *name, const std::optional<double> &value)
    {
        key(name);
        if (value)
            number(*value);
        else
            null();
    }

private:
    // Separator and line break before a value or key.
    void element()
    {
        if (_after_key) {
            _after_key = false;
            return;
        }
        if (_counts.empty())
            return;
        if (_counts.back()++ > 0)
            _out += ',';
        newline();
    }
    void newline()
    {
        if (_indent <= 0)
            return;
        _out += '\n';
        _out.append(QByteArray(qsizetype(_counts.size()) * _indent, ' '));
    }
    void open(char c)
    {
        element();
        _out += c;
        _counts.push_back(0);
    }
    void close(char c)
    {
        const int n = _counts.back();
        _counts.pop_back();
        if (n > 0)
            newline();
        _out += c;
    }

    QByteArray _out;
    std::vector<int> _counts;
    int _indent;
    bool _after_key = false;
};

void write_samples(JsonWriter &w, const FlightSampleList &samples)
{
    w.begin_array();
    for (const FlightSample &s : samples) {
        w.begin_object();
        w.member("t_s", s.t_s);
        w.member("altitude_m", s.altitude_m);
        w.member("velocity_ms", s.velocity_ms);
        w.member("accel_g", s.accel_g);
        if (s.velocity_derived) {
            w.key("velocity_derived");
            w.boolean(true);
        }
        w.end_object();
    }
    w.end_array();
}

void write_events(JsonWriter &w, const FlightEventList &events)
{
    w.begin_array();
    for (const FlightEvent &e : events) {
        w.begin_object();
        w.member("t_s", e.t_s);
        w.member("label", e.label);
        w.member("event_flag", e.event_flag);
        w.member("flight_state", e.flight_state);
        w.member("counter", e.counter);
        w.member("source", e.source);
        w.end_object();
    }
    w.end_array();
}

void write_slow_samples(JsonWriter &w, const SlowSampleList &samples)
{
    w.begin_array();
    for (const SlowSample &s : samples) {
        w.begin_object();
        w.member("t_s", s.t_s);
        w.member("vspeed_ms", s.vspeed_ms);
        w.member("temp_c", s.temp_c);
        w.member("batt_mv", s.batt_mv);
        w.member("current_ma", s.current_ma);
        w.member("soc", s.soc);
        w.member("sats", s.sats);
        w.member("hdop", s.hdop);
        w.nullable("lat", s.lat);
        w.nullable("lon", s.lon);
        w.nullable("gnss_alt_m", s.gnss_alt_m);
        w.end_object();
    }
    w.end_array();
}

qsizetype size_estimate(const LocalFlightRecord &r)
{
    return 512 + r.samples().size() * 96 + r.events().size() * 110 + r.slow_samples().size() * 180;
}

} // namespace

QByteArray json_number_text(double value)
{
    QByteArray out;
    append_number(out, value);
    return out;
}

QByteArray archive_document(const LocalFlightRecord &record)
{
    const FlightRecordFields &f = record.fields();
    JsonWriter w(0);
    w.reserve(size_estimate(record));
    w.begin_object();
    w.member("schema", qint64(ARCHIVE_SCHEMA));
    w.member("flight_id", f.flight_id);
    w.member("start_unix", f.start_unix);
    w.member("duration_s", f.duration_s);
    w.member("max_alt_m", f.max_alt_m);
    w.member("status", f.status);
    w.member("source", f.source);
    w.member("downloaded_at", f.downloaded_at);
    w.key("samples");
    write_samples(w, f.samples);
    w.member("board_serial", f.board_serial);
    w.key("events");
    write_events(w, f.events);
    w.key("slow_samples");
    write_slow_samples(w, f.slow_samples);
    w.end_object();
    return w.take();
}

QByteArray raw_export_document(const LocalFlightRecord &record)
{
    const FlightRecordFields &f = record.fields();
    JsonWriter w(2);
    w.reserve(size_estimate(record) * 2);
    w.begin_object();
    w.member("format", QStringLiteral("Tolvane decoded flight record"));
    w.member("flight_id", f.flight_id);
    w.member("source", f.source);
    w.member("start_unix", f.start_unix);
    w.key("samples");
    write_samples(w, f.samples);
    w.key("events");
    write_events(w, f.events);
    w.key("slow_samples");
    write_slow_samples(w, f.slow_samples);
    w.member("note", QStringLiteral("slow_samples: D3 (1 Hz) GNSS + yavas telemetri; fix yokken konum alanlari null."));
    w.end_object();
    return w.take();
}

namespace {

struct TopLevelInteger {
    const char *name;
    qint64 FlightRecordFields::*field;
    qint64 minimum;
    qint64 maximum;
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The series member: absent or null is empty; otherwise it must be an array.
const nlohmann::json *series_member(const nlohmann::json &doc, const char *name, bool &ok)
{
    static const nlohmann::json empty = nlohmann::json::array();
    const auto it = doc.find(name);
    if (it == doc.end() || it->is_null())
        return &empty;
    if (!it->is_array()) {
        ok = false;
        return &empty;
    }
    return &*it;
}

} // namespace

std::optional<ParsedArchiveFile> parse_archive_document(QByteArrayView bytes, double modified_at,
                                                        const QString &file_path, QString *error)
{
    const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) {
        fail(error, QStringLiteral("not valid JSON"));
        return std::nullopt;
    }
    if (!doc.is_object()) {
        fail(error, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const LooseValue schema = records_detail::member(doc, {QStringLiteral("schema"), "schema"});
    int schema_number = 0;
    if (schema.kind == LooseValue::Kind::Number && (schema.number == 1.0 || schema.number == 2.0))
        schema_number = int(schema.number);
    if (schema_number == 0) {
        fail(error, QStringLiteral("not an archive record (schema)"));
        return std::nullopt;
    }

    FlightRecordFields f;
    constexpr qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    static const TopLevelInteger integers[] = {
        {"flight_id", &FlightRecordFields::flight_id, 0, MAX_FLIGHT_ID},
        {"start_unix", &FlightRecordFields::start_unix, lo, hi},
        {"duration_s", &FlightRecordFields::duration_s, lo, hi},
        {"max_alt_m", &FlightRecordFields::max_alt_m, lo, hi},
        {"status", &FlightRecordFields::status, lo, hi},
        {"board_serial", &FlightRecordFields::board_serial, 0, MAX_BOARD_SERIAL},
    };
    for (const TopLevelInteger &i : integers) {
        const QString name = QString::fromLatin1(i.name);
        const LooseValue v = records_detail::member(doc, {name, i.name});
        if (v.kind == LooseValue::Kind::Missing) {
            if (i.field == &FlightRecordFields::flight_id) {
                fail(error, QStringLiteral("no flight_id"));
                return std::nullopt;
            }
            continue;
        }
        const std::optional<qint64> n = whole_number(v, i.minimum, i.maximum);
        if (!n) {
            fail(error, QStringLiteral("%1 is not a whole number in its range").arg(name));
            return std::nullopt;
        }
        f.*(i.field) = *n;
    }
    if (schema_number == LEGACY_ARCHIVE_SCHEMA)
        f.board_serial = 0;

    const LooseValue source = records_detail::member(doc, {QStringLiteral("source"), "source"});
    if (source.kind == LooseValue::Kind::Text && !source.text.isEmpty())
        f.source = source.text;
    else if (source.kind == LooseValue::Kind::Number)
        f.source = source.integer ? QString::number(*source.integer) : QString::number(source.number);
    f.downloaded_at =
        finite_number(records_detail::member(doc, {QStringLiteral("downloaded_at"), "downloaded_at"}), modified_at);

    bool shapes_ok = true;
    const nlohmann::json &samples = *series_member(doc, "samples", shapes_ok);
    const nlohmann::json &events = *series_member(doc, "events", shapes_ok);
    const nlohmann::json &slow = *series_member(doc, "slow_samples", shapes_ok);
    if (!shapes_ok) {
        fail(error, QStringLiteral("a series is not a list"));
        return std::nullopt;
    }
    f.samples = normalize_samples(samples);
    f.slow_samples = normalize_slow_samples(slow);
    QString event_error;
    std::optional<FlightEventList> ev = normalize_events(events, &event_error);
    if (!ev) {
        fail(error, event_error);
        return std::nullopt;
    }
    f.events = std::move(*ev);
    return ParsedArchiveFile{LocalFlightRecord(std::move(f), file_path), schema_number};
}

} // namespace tolvane
