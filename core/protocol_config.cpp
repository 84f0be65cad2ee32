/*
 * Turns flight-configuration and LoRa payloads into field maps and back, driven by the row tables
 * CONFIG_FIELDS and LORA_FIELDS. Each row's part selects the payload section it belongs to, and
 * its wire kind selects its byte width. Decoders choose sections from the payload length and read
 * the rows of each part in table order through read_field. Encoders first gather and check every
 * raw value into a Values record, so a bad value throws before any byte is written, and then emit
 * the parts in wire order. The static_asserts make a table whose part sizes disagree with the size
 * constants fail to compile.
 */
#include "core/protocol_config.h"

#include "core/device_fields.h"
#include "core/protocol_fields.h"

using namespace tolvane::fields;

namespace tolvane {

// The table and the payload forms agree.
static_assert(part_size(FieldPart::ConfigBase) == CONFIG_BASE_SIZE);
static_assert(CONFIG_BASE_SIZE + part_size(FieldPart::ConfigFlightId) == CONFIG_GET_V1_SIZE);
static_assert(part_size(FieldPart::ConfigTail) == CONFIG_TAIL_SIZE);
static_assert(CONFIG_SET_V2_SIZE + part_size(FieldPart::ConfigBattery) == CONFIG_SET_V2_BATTERY_SIZE);
static_assert(part_size(FieldPart::LoRaBase) + 1 == LORA_V1_SIZE); // and the reserved byte
static_assert(LORA_V1_SIZE + part_size(FieldPart::LoRaV2) == LORA_V2_SIZE);
static_assert(LORA_V2_SIZE + part_size(FieldPart::LoRaDestination) == LORA_V2_DEST_SIZE);

namespace {

// Collects the names of the rows of one part in table order; the exported key lists below are
// built from it once, at static initialisation.
template <std::size_t N> QStringList keys_of_part(const std::array<DeviceField, N> &table, FieldPart part)
{
    QStringList keys;
    for (const DeviceField &f : table)
        if (f.part == part)
            keys << f.name();
    return keys;
}

// Reads one row at the reader's position, with a width set by its wire kind: one byte for U8 and
// Flag, two for U16, three for U24, and four signed for I32. It throws PayloadError through the
// reader when the bytes run out.
qint64 read_field(ByteReader &r, const DeviceField &f)
{
    switch (f.wire) {
    case FieldWire::U8:
    case FieldWire::Flag:
        return r.u8();
    case FieldWire::U16:
        return r.u16();
    case FieldWire::U24:
        return read_u24(r);
    case FieldWire::I32:
        return r.i32();
    }
    return 0;
}

// The casts keep only the low bytes, so raw must already be range-checked, as config_values and
// encode_lora do before calling write.
void write_field(ByteWriter &w, const DeviceField &f, qint64 raw)
{
    switch (f.wire) {
    case FieldWire::U8:
    case FieldWire::Flag:
        w.u8(static_cast<quint8>(raw));
        break;
    case FieldWire::U16:
        w.u16(static_cast<quint16>(raw));
        break;
    case FieldWire::U24:
        write_u24(w, raw);
        break;
    case FieldWire::I32:
        w.i32(static_cast<qint32>(raw));
        break;
    }
}

// The value of a row in a mapping: nullopt when it is missing or absent,
// otherwise checked against the row.
std::optional<qint64> present_value(const FieldMap &m, const DeviceField &f)
{
    // An invalid and a null QVariant both count as absent, so an explicit null behaves like a
    // missing key.
    const QVariant v = m.value(f.name());
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return checked_field_value(f, v);
}

// True when no row of the part is absent from the map; a part with no rows gives true.
bool holds_all(const FieldMap &m, FieldPart part)
{
    for (const DeviceField &f : CONFIG_FIELDS)
        if (f.part == part && m.isAbsent(f.name()))
            return false;
    return true;
}

// The reader must already stand at the first byte of this part, because rows are read back to back
// in table order.
void decode_part(ByteReader &r, FieldMap &m, FieldPart part)
{
    for (const DeviceField &f : CONFIG_FIELDS)
        if (f.part == part)
            m.set(f.name(), field_variant(f, read_field(r, f)));
}

// Raw values of the rows of a table that a payload carries, checked before
// anything is written.
template <std::size_t N> struct Values {
    std::array<qint64, N> raw{};
    std::array<bool, N> carried{};

    // Emits the carried rows of one part in table order. Before a LoRaBase row, when the writer
    // has reached LORA_RESERVED_OFFSET bytes, a zero byte is inserted first, which matches the
    // byte decode_lora skips at the same offset.
    void write(ByteWriter &w, const std::array<DeviceField, N> &table, FieldPart part) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (!carried[i] || table[i].part != part)
                continue;
            if (table[i].part == FieldPart::LoRaBase && w.size() == LORA_RESERVED_OFFSET)
                w.u8(0); // reserved
            write_field(w, table[i], raw[i]);
        }
    }
};

// The configuration of the SET form and, in the GET form, around the flight
// id: the base, then the tail when the map holds every version-2 field,
// then the battery field when the tail is written and the capacity is
// present and not zero. The battery field only ever follows the tail: after
// the bare base it would be read as a flight id.
Values<CONFIG_FIELDS.size()> config_values(const FieldMap &m, bool with_tail)
{
    // With with_tail false, as for a version-1 GET answer, neither the tail nor the battery is
    // gathered, so only the base values have to be valid.
    const bool tail = with_tail && holds_all(m, FieldPart::ConfigTail);
    Values<CONFIG_FIELDS.size()> v;
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i) {
        const DeviceField &f = CONFIG_FIELDS[i];
        if (f.part == FieldPart::ConfigBase || (tail && f.part == FieldPart::ConfigTail)) {
            // Base and tail values are checked here, before any byte is written.
            v.raw[i] = checked_field_value(f, m.value(f.name()));
            v.carried[i] = true;
        } else if (tail && f.part == FieldPart::ConfigBattery) {
            const auto capacity = present_value(m, f);
            // An absent capacity and a capacity of 0 both leave the row uncarried, so the two
            // battery bytes are left out.
            v.raw[i] = capacity.value_or(0);
            v.carried[i] = v.raw[i] != 0;
        }
    }
    return v;
}

} // namespace

const QStringList CONFIG_BASE_FIELDS = keys_of_part(CONFIG_FIELDS, FieldPart::ConfigBase);
const QStringList CONFIG_V2_FIELDS = keys_of_part(CONFIG_FIELDS, FieldPart::ConfigTail);
// The LoRaBase keys with crypt_key removed.
const QStringList LORA_BYTE_FIELDS = [] {
    QStringList keys = keys_of_part(LORA_FIELDS, FieldPart::LoRaBase);
    keys.removeOne(key_of(LoRaField::crypt_key));
    return keys;
}();
const QStringList LORA_V2_FIELDS = keys_of_part(LORA_FIELDS, FieldPart::LoRaV2);

// ---- Configuration --------------------------------------------------------

FieldMap decode_config(QByteArrayView payload)
{
    require_size(payload, CONFIG_BASE_SIZE, "Konfigurasyon yuku");
    const qsizetype n = payload.size();
    // The form follows from the length alone. For 23 bytes (the SET form) the decoder reads the
    // base, the tail and the battery. For 24 bytes it reads the base, the flight id (24 ≥ 15) and
    // the tail (24 ≥ 24), but no battery (24 < 26). For 16 to 20 bytes or 22 it reads the base and
    // the flight id and ignores the rest.
    const bool set_form = n == CONFIG_SET_V2_SIZE || n == CONFIG_SET_V2_BATTERY_SIZE;
    ByteReader r(payload);
    FieldMap m;
    m.reserve(int(CONFIG_FIELDS.size()));
    decode_part(r, m, FieldPart::ConfigBase);
    if (!set_form && n >= CONFIG_GET_V1_SIZE)
        decode_part(r, m, FieldPart::ConfigFlightId);
    if (set_form || n >= CONFIG_GET_V2_SIZE)
        decode_part(r, m, FieldPart::ConfigTail);
    // Battery is read only at exactly 23 bytes or at 26 and more.
    if (n == CONFIG_SET_V2_BATTERY_SIZE || n >= CONFIG_GET_V2_BATTERY_SIZE)
        decode_part(r, m, FieldPart::ConfigBattery);
    return m;
}

QByteArray encode_set_config(const FieldMap &config)
{
    // Parts that config_values did not carry write nothing. For example, a full base and tail with
    // a capacity of 2000 gives 12 + 9 + 2 = 23 bytes, and the same map with a capacity of 0 gives
    // 21 bytes.
    const auto values = config_values(config, true);
    ByteWriter w(CONFIG_SET_V2_BATTERY_SIZE);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigBase);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigTail);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigBattery);
    return w.take();
}

QByteArray encode_get_config(const FieldMap &config, qint64 flight_id, int proto_ver)
{
    const DeviceField &id = field_of(ConfigField::flight_id);
    // The flight id is checked before writing and written as its own row between the base and the
    // tail. With proto_ver 1 the result is always 15 bytes.
    checked_range(flight_id, id.min, id.max, id.name());
    const auto values = config_values(config, proto_ver >= 2);
    ByteWriter w(CONFIG_GET_V2_BATTERY_SIZE);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigBase);
    write_field(w, id, flight_id);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigTail);
    values.write(w, CONFIG_FIELDS, FieldPart::ConfigBattery);
    return w.take();
}

// ---- LoRa -----------------------------------------------------------------

FieldMap decode_lora(QByteArrayView payload)
{
    require_size(payload, LORA_V1_SIZE, "LoRa yuku");
    ByteReader r(payload);
    FieldMap m;
    m.reserve(int(LORA_FIELDS.size()));
    auto decode = [&](FieldPart part) {
        for (const DeviceField &f : LORA_FIELDS) {
            if (f.part != part)
                continue;
            // The reserved byte is skipped, not stored, when the reader stands at
            // LORA_RESERVED_OFFSET before a row.
            if (r.pos() == LORA_RESERVED_OFFSET)
                r.skip(1);
            m.set(f.name(), field_variant(f, read_field(r, f)));
        }
    };
    decode(FieldPart::LoRaBase);
    // The version-2 fields come as a group of four, the destination as a
    // pair; a shorter remainder is left alone.
    if (r.has(LORA_V2_SIZE - LORA_V1_SIZE)) {
        decode(FieldPart::LoRaV2);
        if (r.has(LORA_V2_DEST_SIZE - LORA_V2_SIZE))
            decode(FieldPart::LoRaDestination);
    }
    return m;
}

QByteArray encode_lora(const FieldMap &lora)
{
    // The four version-2 bytes go out only when none of their rows is absent. The destination also
    // needs them, because decode_lora reads the destination only after the version-2 group.
    bool v2 = true;
    bool dest = true;
    for (const DeviceField &f : LORA_FIELDS) {
        if (f.part == FieldPart::LoRaV2)
            v2 = v2 && !lora.isAbsent(f.name());
        else if (f.part == FieldPart::LoRaDestination)
            dest = dest && !lora.isAbsent(f.name());
    }
    dest = dest && v2;

    Values<LORA_FIELDS.size()> values;
    for (std::size_t i = 0; i < LORA_FIELDS.size(); ++i) {
        const DeviceField &f = LORA_FIELDS[i];
        if ((f.part == FieldPart::LoRaV2 && !v2) || (f.part == FieldPart::LoRaDestination && !dest))
            continue;
        values.carried[i] = true;
        // crypt_key is found by the address of its table row. When absent it becomes 0; when
        // present it is still range-checked.
        if (&f == &field_of(LoRaField::crypt_key))
            values.raw[i] = present_value(lora, f).value_or(0);
        else
            values.raw[i] = checked_field_value(f, lora.value(f.name()));
    }

    // The result is 15, 19 or 21 bytes, depending on v2 and dest.
    ByteWriter w(LORA_V2_DEST_SIZE);
    values.write(w, LORA_FIELDS, FieldPart::LoRaBase);
    values.write(w, LORA_FIELDS, FieldPart::LoRaV2);
    values.write(w, LORA_FIELDS, FieldPart::LoRaDestination);
    return w.take();
}

} // namespace tolvane
