/*
 * Writes flight records as JSON and reads the archive form back. archive_document and
 * raw_export_document drive JsonWriter, a byte-level writer whose separators and indentation come
 * from a stack of per-container element counts, with append_number giving the number text.
 * parse_archive_document runs json_reader::Reader with ArchiveReader as its handler, which follows
 * the container path in a frame stack, keeps only known top-level and integrity members, and turns
 * each series element into a typed record when its object closes. The parse then checks schema and
 * ranges, sorts the series and builds the record.
 */
#include "records/record_json.h"

#include "records/json_reader.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvane {

namespace {

void append_number(QByteArray &out, double value)
{
    // Non-finite values have no JSON form and are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest digits that read back as the same double, then laid out in
    // fixed notation for exponents -4 to 15 and in scientific otherwise.
    char sci[40];
    // Scientific form gives a one-digit mantissa, e.g. 1234.5 gives '1.2345e+03'; the loop
    // collects '12345' without the point, and the '+' is skipped because from_chars does not
    // accept it, leaving exponent 3.
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char *p = sci;
    const char *const end = res.ptr;
    char text[48];
    int n = 0;
    if (*p == '-')
        text[n++] = *p++;
    char digits[24];
    int count = 0;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // Exponent 3 gives whole = 4 digits before the point: '1234.5'. 100.0 ('1e+02') pads zeros to
    // '100' and adds '.0', so a whole double always keeps a fraction. Exponent -4 ('1.2e-04')
    // writes '0.' and three zeros before the digits: '0.00012'.
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            for (int i = 0; i < whole; ++i)
                text[n++] = i < count ? digits[i] : '0';
            text[n++] = '.';
            if (count > whole)
                for (int i = whole; i < count; ++i)
                    text[n++] = digits[i];
            else
                text[n++] = '0';
        } else {
            text[n++] = '0';
            text[n++] = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                text[n++] = '0';
            for (int i = 0; i < count; ++i)
                text[n++] = digits[i];
        }
    } else {
        // Scientific layout keeps an explicit sign and at least two exponent digits, e.g. 1e20
        // gives '1e+20' and 1.5e-7 gives '1.5e-07'.
        text[n++] = digits[0];
        if (count > 1) {
            text[n++] = '.';
            for (int i = 1; i < count; ++i)
                text[n++] = digits[i];
        }
        text[n++] = 'e';
        text[n++] = exponent < 0 ? '-' : '+';
        const int mag = exponent < 0 ? -exponent : exponent;
        if (mag < 10)
            text[n++] = '0';
        // to_chars returns the end of the digits written, from which the total length n is
        // recomputed.
        n = int(std::to_chars(text + n, text + sizeof text, mag).ptr - text);
    }
    out.append(text, n);
}

// A JSON writer that keeps members in the order they are written: compact
// (no blanks at all) or indented (two spaces, ": " after keys).
class JsonWriter {
public:
    explicit JsonWriter(int indent) : _indent(indent) {}

    // Moves the bytes out, leaving the writer's buffer empty.
    QByteArray take() { return std::move(_out); }
    void reserve(qsizetype n) { _out.reserve(n); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The name is copied as given, with no escaping, so it must not hold quotes, backslashes or
    // control bytes; the flag makes the next value follow the colon with no separator.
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
        char buf[24];
        _out.append(buf, qsizetype(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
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
            case '"':
                _out += "\\\"";
                break;
            case '\\':
                _out += "\\\\";
                break;
            case '\n':
                _out += "\\n";
                break;
            case '\r':
                _out += "\\r";
                break;
            case '\t':
                _out += "\\t";
                break;
            case '\b':
                _out += "\\b";
                break;
            case '\f':
                _out += "\\f";
                break;
            default:
                // Escaping works on UTF-8 bytes: those of 0x80 and up pass through unchanged,
                // keeping multi-byte characters intact, and the cast keeps them from counting as
                // control bytes where char is signed. Other control bytes become a backslash-u
                // escape with four lower-case hex digits, e.g. 0x1f.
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

    // Picks the writer call from the value's type: a double becomes a number, a QString a string,
    // and every other type goes to integer, so qint64 fields are written without a fraction.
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
    // An empty optional is written as null, so the member is always present.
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
        // The value right after a key takes no comma or line break, as the key already had them.
        if (_after_key) {
            _after_key = false;
            return;
        }
        // Outside any container, as for the root value, no separator is needed.
        if (_counts.empty())
            return;
        // The innermost container's count rises here, so its first element gets no comma and each
        // later one does.
        if (_counts.back()++ > 0)
            _out += ',';
        newline();
    }
    void newline()
    {
        if (_indent <= 0)
            return;
        _out += '\n';
        // Indentation is the nesting depth times _indent, so a member of the root object gets two
        // spaces at indent 2.
        _out.append(QByteArray(qsizetype(_counts.size()) * _indent, ' '));
    }
    void open(char c)
    {
        element();
        _out += c;
        _counts.push_back(0);
    }
    // The closer goes on its own line at the parent's depth only when the container had elements,
    // so empty ones stay '{}' and '[]'; at indent 2 an object with one member is '{', then '  "a":
    // 1', then '}' on three lines.
    void close(char c)
    {
        const int n = _counts.back();
        _counts.pop_back();
        if (n > 0)
            newline();
        _out += c;
    }

    QByteArray _out;
    // One element count per open container, innermost last; its size is the current depth.
    std::vector<int> _counts;
    int _indent;
    // Set by key and cleared by the next value or container.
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
        // Written only when set, so samples without it keep the shorter form.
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

// Rough bytes per item, used only to reserve the buffer; a wrong guess costs reallocation, not
// correctness.
qsizetype size_estimate(const LocalFlightRecord &r)
{
    return 512 + r.samples().size() * 96 + r.events().size() * 110 + r.slow_samples().size() * 180;
}

} // namespace

// The same number text as inside the documents, for callers outside this file.
QByteArray json_number_text(double value)
{
    QByteArray out;
    append_number(out, value);
    return out;
}

// Compact archive form: schema comes first and the members follow in a fixed order, as JsonWriter
// keeps the order of writing.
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
    // Later additions, written only when known: readers of the earlier form
    // ignore them, and files without them still read.
    if (!f.device_id.isEmpty())
        w.member("device_id", f.device_id);
    if (f.integrity) {
        w.key("integrity");
        w.begin_object();
        w.member("announced_records", f.integrity->announced_records);
        w.member("dropped_records", f.integrity->dropped_records);
        w.member("missing_records", f.integrity->missing_records);
        w.member("missing_chunks", f.integrity->missing_chunks);
        w.member("repeated_chunks", f.integrity->repeated_chunks);
        w.end_object();
    }
    w.end_object();
    return w.take();
}

// Indented export with its own member set, without schema, status, board serial or integrity; the
// reserve is doubled for the indentation.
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
    w.member("note", QStringLiteral(
                         "slow_samples: D3 (1 Hz) GNSS + yavas telemetri; fix yokken konum alanlari null."));
    w.end_object();
    return w.take();
}

namespace records_detail {

// One element of a series as the streaming parser collects it: the values
// of the series fields it holds (the last one wins for a repeated name).
struct StreamedElement {
    // Slots indexed by FieldKey::index, so one array serves the fields of every series.
    std::array<LooseValue, SERIES_KEY_COUNT> values;
    // Marks the slots this element holds; an unset slot may still keep a value from an earlier
    // element, so member checks this first.
    std::bitset<SERIES_KEY_COUNT> present;
};

// These overloads let the records_detail converters called in finish_element read a
// StreamedElement just as they read a Qt mapping.
bool is_mapping(const StreamedElement &)
{
    return true;
}

LooseValue member(const StreamedElement &e, const FieldKey &key)
{
    // A name outside the series fields (index -1) or one not seen in this element reads as
    // missing, never as a value left from an earlier element.
    if (key.index < 0 || !e.present.test(size_t(key.index)))
        return LooseValue::missing();
    return e.values[size_t(key.index)];
}

} // namespace records_detail

namespace {

using records_detail::StreamedElement;

enum class Series { None, Samples, Events, Slow };

// Field keys each series accepts, used by ArchiveReader::key to map a member name to its slot; t_s
// and source appear in more than one list and share one key. Series::None gets the empty list, so
// no member is kept.
const std::vector<const FieldKey *> &series_fields(Series s)
{
    const records_detail::SeriesKeys &k = records_detail::series_keys();
    static const std::vector<const FieldKey *> samples = {&k.t_s, &k.altitude_m, &k.velocity_ms, &k.accel_g,
                                                          &k.velocity_derived};
    static const std::vector<const FieldKey *> events = {&k.t_s,          &k.label,   &k.event_flag,
                                                         &k.flight_state, &k.counter, &k.source};
    static const std::vector<const FieldKey *> slow = {&k.t_s,       &k.lat,    &k.lon,     &k.gnss_alt_m,
                                                       &k.vspeed_ms, &k.temp_c, &k.batt_mv, &k.current_ma,
                                                       &k.soc,       &k.sats,   &k.hdop};
    static const std::vector<const FieldKey *> none;
    switch (s) {
    case Series::Samples:
        return samples;
    case Series::Events:
        return events;
    case Series::Slow:
        return slow;
    case Series::None:
        break;
    }
    return none;
}

// The members of the document's object that are not series.
const char *const TOP_LEVEL_NAMES[] = {"schema", "flight_id", "start_unix",    "duration_s",   "max_alt_m",
                                       "status", "source",    "downloaded_at", "board_serial", "device_id"};
// Sizes ArchiveReader::top; a name's position in TOP_LEVEL_NAMES is its slot there.
constexpr int TOP_LEVEL_COUNT = int(std::size(TOP_LEVEL_NAMES));

// The members of the integrity object, in the order of FlightIntegrity.
const char *const INTEGRITY_NAMES[] = {"announced_records", "dropped_records", "missing_records",
                                       "missing_chunks", "repeated_chunks"};
constexpr int INTEGRITY_COUNT = int(std::size(INTEGRITY_NAMES));
// Positions match INTEGRITY_NAMES, so slot i of ArchiveReader::integrity is stored through
// INTEGRITY_FIELDS[i].
qint64 FlightIntegrity::*const INTEGRITY_FIELDS[] = {
    &FlightIntegrity::announced_records, &FlightIntegrity::dropped_records, &FlightIntegrity::missing_records,
    &FlightIntegrity::missing_chunks, &FlightIntegrity::repeated_chunks};

// Reads an archive document in one pass, turning each series element into
// its typed record as soon as it is complete; nothing but the series'
// elements is kept. The result is what a parse of the whole document
// followed by the normalisers would give: the last of repeated names wins,
// elements that are not objects are skipped, nested values are "other".
class ArchiveReader {
public:
    // Top is the root object, SeriesList a series array, Element an object inside it, Integrity
    // the integrity object, and Skip any other container, whose contents are ignored.
    enum class Frame { Top, SeriesList, Element, Integrity, Skip };

    // Set when the document is well-formed JSON; check the rest after.
    bool root_is_object = false;
    bool shape_error = false; // a series that is neither a list nor null
    QString event_error;      // an event whose integers are not numbers
    // Top-level members by their TOP_LEVEL_NAMES slot; unknown names are dropped, and a container
    // under a known name is stored as other.
    std::array<LooseValue, TOP_LEVEL_COUNT> top;
    // The integrity object when the document has one.
    bool has_integrity = false;
    // Integrity members by position, reset to missing each time an integrity object opens.
    std::array<LooseValue, INTEGRITY_COUNT> integrity;
    FlightSampleList samples;
    FlightEventList events;
    SlowSampleList slow;

    bool null() { return value(LooseValue::null()); }
    bool boolean(bool v) { return value(LooseValue::of_boolean(v)); }
    bool integer(qint64 v) { return value(LooseValue::of_integer(v)); }
    bool number(double v) { return value(LooseValue::of_number(v)); }
    bool string(std::string_view v)
    {
        // In the integrity object a string is thus stored as other, which parse_archive_document
        // later counts as one loss; in series-list and Skip frames it is dropped unconverted.
        if (!wants_value())
            return value(LooseValue::other()); // only its place matters here
        return value(LooseValue::of_text(QString::fromUtf8(v.data(), qsizetype(v.size()))));
    }

    // Remembers what the next value or container belongs to. At the top level a name selects a
    // series, the integrity object or a slot, and any other name leaves all three unset so its
    // value is dropped. Keys inside Skip frames change nothing, as values there are ignored
    // anyway.
    bool key(std::string_view name)
    {
        if (_frames.back() == Frame::Top) {
            _key_index = -1;
            _key_series = Series::None;
            _key_integrity = name == "integrity";
            if (name == "samples")
                _key_series = Series::Samples;
            else if (name == "events")
                _key_series = Series::Events;
            else if (name == "slow_samples")
                _key_series = Series::Slow;
            else
                for (int i = 0; i < TOP_LEVEL_COUNT; ++i)
                    if (name == TOP_LEVEL_NAMES[i])
                        _key_index = i;
        } else if (_frames.back() == Frame::Element) {
            _key_index = -1;
            for (const FieldKey *f : series_fields(_series))
                if (name == f->utf8)
                    _key_index = f->index;
        } else if (_frames.back() == Frame::Integrity) {
            _key_index = -1;
            for (int i = 0; i < INTEGRITY_COUNT; ++i)
                if (name == INTEGRITY_NAMES[i])
                    _key_index = i;
        }
        return true;
    }

    bool start_object() { return open(true); }
    bool start_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

private:
    // Whether a value at this point is kept (so a text must be converted).
    bool wants_value() const
    {
        if (_frames.empty())
            return false;
        switch (_frames.back()) {
        case Frame::Top:
            return _key_index >= 0;
        case Frame::Element:
            return _key_index >= 0;
        case Frame::Integrity:
            return false; // only numbers count there
        default:
            return false;
        }
    }

    // Stores a scalar according to the current frame and key. A false stops the reader: a scalar
    // root has no frame, and a non-null scalar under a series name sets shape_error. A null under
    // a series name empties that series, so a later null replaces an earlier list.
    bool value(LooseValue v)
    {
        if (_frames.empty())
            return false; // the document is not an object
        switch (_frames.back()) {
        case Frame::Top:
            if (_key_series != Series::None) {
                if (v.kind != LooseValue::Kind::Null)
                    shape_error = true;
                clear_series(_key_series);
            } else if (_key_index >= 0) {
                top[size_t(_key_index)] = std::move(v);
            }
            return !shape_error;
        case Frame::Element:
            if (_key_index >= 0) {
                _element.values[size_t(_key_index)] = std::move(v);
                _element.present.set(size_t(_key_index));
            }
            return true;
        case Frame::Integrity:
            if (_key_index >= 0)
                integrity[size_t(_key_index)] = std::move(v);
            return true;
        case Frame::SeriesList: // an element that is not an object: skipped
        case Frame::Skip:
            return true;
        }
        return true;
    }

    // Starts a container. The root must be an object, or the read stops with root_is_object false.
    // A series name collects its list afresh, so the last list of a repeated name wins, and an
    // object there is a shape error. An integrity object resets its slots. Any other container
    // becomes Skip, first recorded as other under a known name or field.
    bool open(bool object)
    {
        if (_frames.empty()) {
            if (!object)
                return false;
            root_is_object = true;
            _frames.push_back(Frame::Top);
            return true;
        }
        switch (_frames.back()) {
        case Frame::Top:
            if (_key_series != Series::None) {
                if (object) {
                    shape_error = true;
                    return false;
                }
                _series = _key_series;
                clear_series(_series);
                _frames.push_back(Frame::SeriesList);
                return true;
            }
            if (_key_integrity && object) {
                has_integrity = true;
                integrity.fill(LooseValue::missing());
                _frames.push_back(Frame::Integrity);
                return true;
            }
            if (_key_index >= 0)
                top[size_t(_key_index)] = LooseValue::other();
            break;
        case Frame::SeriesList:
            // Only objects become elements; a nested array in a series is skipped whole.
            if (object) {
                _element.present.reset();
                _frames.push_back(Frame::Element);
                return true;
            }
            break;
        case Frame::Element:
            if (_key_index >= 0) {
                _element.values[size_t(_key_index)] = LooseValue::other();
                _element.present.set(size_t(_key_index));
            }
            break;
        case Frame::Integrity:
            if (_key_index >= 0)
                integrity[size_t(_key_index)] = LooseValue::other();
            break;
        case Frame::Skip:
            break;
        }
        _frames.push_back(Frame::Skip);
        return true;
    }

    // Pops the frame; leaving an Element converts it, and a false from finish_element stops the
    // read.
    bool close()
    {
        const Frame f = _frames.back();
        _frames.pop_back();
        if (f == Frame::Element)
            return finish_element();
        return true;
    }

    // Converts the finished element with the records_detail converter of its series; an element
    // that yields no record is left out, and only an invalid event stops the read.
    bool finish_element()
    {
        switch (_series) {
        case Series::Samples:
            if (std::optional<FlightSample> s = records_detail::sample_from(_element))
                samples.append(*s);
            return true;
        case Series::Slow:
            if (std::optional<SlowSample> s = records_detail::slow_sample_from(_element))
                slow.append(*s);
            return true;
        case Series::Events: {
            FlightEvent e;
            switch (records_detail::event_from(_element, e, &event_error)) {
            case records_detail::EventOutcome::Kept:
                events.append(std::move(e));
                return true;
            case records_detail::EventOutcome::Skipped:
                return true;
            case records_detail::EventOutcome::Invalid:
                return false;
            }
            return true;
        }
        case Series::None:
            return true;
        }
        return true;
    }

    void clear_series(Series s)
    {
        switch (s) {
        case Series::Samples:
            samples.clear();
            break;
        case Series::Events:
            events.clear();
            break;
        case Series::Slow:
            slow.clear();
            break;
        case Series::None:
            break;
        }
    }

    // Path of open containers, root first; empty before the root opens.
    std::vector<Frame> _frames;
    // Slot of the last key in its frame, or -1 when that name is not kept.
    int _key_index = -1;
    bool _key_integrity = false;
    // Series named by the last top-level key, while _series keeps the list being read.
    Series _key_series = Series::None;
    Series _series = Series::None;
    // Reused for every element: open clears present and each member overwrites its slot.
    StreamedElement _element;
};

// A top-level integer member with its field and accepted range, for the table in
// parse_archive_document.
struct TopLevelInteger {
    const char *name;
    qint64 FlightRecordFields::*field;
    qint64 minimum;
    qint64 maximum;
};

// Stores the message only when error is non-null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::optional<ParsedArchiveFile> parse_archive_document(QByteArrayView bytes, double modified_at,
                                                        const QString &file_path, QString *error)
{
    ArchiveReader reader;
    json_reader::Reader json(bytes.begin(), bytes.end());
    const bool parsed = json.read(reader);
    // Checked in this order because each of these stops the reader and leaves parsed false: an
    // event error and a non-list series get their own messages, and only then is a false result
    // put down to the syntax or to a root that is not an object.
    if (!reader.event_error.isEmpty()) {
        fail(error, reader.event_error);
        return std::nullopt;
    }
    if (reader.shape_error) {
        fail(error, QStringLiteral("a series is not a list"));
        return std::nullopt;
    }
    if (!parsed) {
        fail(error,
             reader.root_is_object ? QStringLiteral("not valid JSON") : QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    // Looks a member up by name in reader.top and copies it; names outside TOP_LEVEL_NAMES read as
    // missing.
    const auto top = [&](const char *name) {
        for (int i = 0; i < TOP_LEVEL_COUNT; ++i)
            if (std::strcmp(TOP_LEVEL_NAMES[i], name) == 0)
                return reader.top[size_t(i)];
        return LooseValue::missing();
    };

    const LooseValue schema = top("schema");
    int schema_number = 0;
    // schema must be a JSON number equal to 1 or 2; text such as "2" and the number 2.5 are
    // refused.
    if (schema.kind == LooseValue::Kind::Number && (schema.number == 1.0 || schema.number == 2.0))
        schema_number = int(schema.number);
    if (schema_number == 0) {
        fail(error, QStringLiteral("not an archive record (schema)"));
        return std::nullopt;
    }

    FlightRecordFields f;
    constexpr qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    // flight_id and board_serial are bounded by their constants and the rest take any qint64; a
    // number is truncated toward zero, so 12.9 gives 12, and text spelling a number is accepted
    // too.
    static const TopLevelInteger integers[] = {
        {"flight_id", &FlightRecordFields::flight_id, 0, MAX_FLIGHT_ID},
        {"start_unix", &FlightRecordFields::start_unix, lo, hi},
        {"duration_s", &FlightRecordFields::duration_s, lo, hi},
        {"max_alt_m", &FlightRecordFields::max_alt_m, lo, hi},
        {"status", &FlightRecordFields::status, lo, hi},
        {"board_serial", &FlightRecordFields::board_serial, 0, MAX_BOARD_SERIAL},
    };
    for (const TopLevelInteger &i : integers) {
        const LooseValue v = top(i.name);
        // Only flight_id is required; other missing members keep the FlightRecordFields defaults.
        // A present null is not missing and is refused by whole_number.
        if (v.kind == LooseValue::Kind::Missing) {
            if (i.field == &FlightRecordFields::flight_id) {
                fail(error, QStringLiteral("no flight_id"));
                return std::nullopt;
            }
            continue;
        }
        const std::optional<qint64> n = whole_number(v, i.minimum, i.maximum);
        if (!n) {
            fail(error,
                 QStringLiteral("%1 is not a whole number in its range").arg(QLatin1StringView(i.name)));
            return std::nullopt;
        }
        f.*(i.field) = *n;
    }
    // Legacy-schema files get board_serial 0 whatever they hold, though the value still had to
    // pass the range check above.
    if (schema_number == LEGACY_ARCHIVE_SCHEMA)
        f.board_serial = 0;

    const LooseValue source = top("source");
    // A non-empty text source is kept, a number becomes its text (7 gives "7", 2.5 gives "2.5"),
    // and anything else leaves the default.
    if (source.kind == LooseValue::Kind::Text && !source.text.isEmpty())
        f.source = source.text;
    else if (source.kind == LooseValue::Kind::Number)
        f.source = source.integer ? QString::number(*source.integer) : QString::number(source.number);
    // A missing, non-numeric or infinite downloaded_at falls back to the caller's modified_at.
    f.downloaded_at = finite_number(top("downloaded_at"), modified_at);
    const LooseValue device_id = top("device_id");
    if (device_id.kind == LooseValue::Kind::Text)
        f.device_id = device_id.text;
    if (reader.has_integrity) {
        // A count that is not a whole number of at least 0 is taken as
        // unknown and counted as one loss: a damaged note must not turn an
        // incomplete record into a complete one.
        FlightIntegrity integrity;
        for (int i = 0; i < INTEGRITY_COUNT; ++i) {
            const LooseValue &v = reader.integrity[size_t(i)];
            // A missing count keeps the FlightIntegrity default; -3, a string or an object becomes
            // 1, while 2.7 truncates to 2.
            if (v.kind == LooseValue::Kind::Missing)
                continue;
            const std::optional<qint64> n = whole_number(v, 0, std::numeric_limits<qint64>::max());
            integrity.*(INTEGRITY_FIELDS[i]) = n ? *n : 1;
        }
        f.integrity = integrity;
    }

    // Elements were converted in document order, so each series is sorted before it is stored.
    records_detail::sort_samples(reader.samples);
    records_detail::sort_slow_samples(reader.slow);
    records_detail::sort_events(reader.events);
    f.samples = std::move(reader.samples);
    f.events = std::move(reader.events);
    f.slow_samples = std::move(reader.slow);
    return ParsedArchiveFile{LocalFlightRecord(std::move(f), file_path), schema_number};
}

} // namespace tolvane
