/*
 * Provides the clock helpers, the per-section liveness verdict, the interface texts and labels
 * derived from the state, and the table-driven conversion between the configuration and LoRa
 * records and field maps. The steady clock is read through one atomic function pointer, so tests
 * can replace it while other threads read. Field maps are built and applied through X-macro
 * visitors that map each table row to the member of the same name. with_changes always starts from
 * the version's as_dict form and replaces only the given keys, so unchanged fields keep the
 * record's current values.
 */
#include "core/state.h"

#include "core/protocol_bytes.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace tolvane {

double now_stamp()
{
    // Milliseconds to seconds, keeping the fraction: 1500 ms gives 1.5.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

namespace {

double real_steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The acquire load in steady_seconds pairs with the release store in set_steady_clock, so a reader
// never calls a half-published pointer.
std::atomic<double (*)()> steady_clock_source{&real_steady_seconds};

} // namespace

double steady_seconds()
{
    return steady_clock_source.load(std::memory_order_acquire)();
}

qint64 steady_ms()
{
    // Floored, never rounded up: 2.0009 s gives 2000 ms.
    return qint64(std::floor(steady_seconds() * 1000.0));
}

void set_steady_clock(double (*clock)())
{
    // A null argument stores the real clock, so the pointer is never null when steady_seconds
    // calls it.
    steady_clock_source.store(clock ? clock : &real_steady_seconds, std::memory_order_release);
}

Liveness DeviceState::liveness(Section section, double now) const
{
    Liveness l;
    // Checked first, so a disconnected device reports Disconnected whatever its section data says;
    // session 0 means the device is not identified yet.
    if (!connection.connected || session == 0) {
        l.reason = NotLive::Disconnected;
        return l;
    }
    const auto i = static_cast<size_t>(section);
    // Data from an earlier session counts as unread. Two refusals in a row turn NotRead into
    // Refused.
    if (section_session[i] != session) {
        l.reason = section_refusals[i] >= SECTION_REFUSAL_LIMIT ? NotLive::Refused : NotLive::NotRead;
        return l;
    }
    // Clamped at zero in case `now` is earlier than the read. Read at 10.0: a `now` of 10.8 gives
    // age 0.8, which is live. A `now` of 11.5 gives 1.5, which is Paused while downloading, else
    // Refused after the limit, else Late.
    l.age_s = std::max(0.0, now - section_read_at[i]);
    if (*l.age_s <= LIVE_MAX_AGE_S)
        l.reason = NotLive::None;
    else if (downloading)
        l.reason = NotLive::Paused;
    else if (section_refusals[i] >= SECTION_REFUSAL_LIMIT)
        l.reason = NotLive::Refused;
    else
        l.reason = NotLive::Late;
    return l;
}

QString not_live_text(Section section, NotLive reason)
{
    // Only Refused depends on the section. Sections without a wording of their own fall through to
    // the status text.
    switch (reason) {
    case NotLive::None:
        return {};
    case NotLive::Disconnected:
        return QStringLiteral("Cihaz bağlı değil");
    case NotLive::NotRead:
        return QStringLiteral("Cihazdan veri bekleniyor…");
    case NotLive::Paused:
        return QStringLiteral("Canlı veri duraklatıldı · uçuş indiriliyor");
    case NotLive::Refused:
        switch (section) {
        case Section::Sensors:
            return QStringLiteral("Cihaz sensör verisi göndermiyor");
        case Section::Gnss:
            return QStringLiteral("Cihaz GNSS verisi göndermiyor");
        case Section::Power:
            return QStringLiteral("Cihaz batarya verisi göndermiyor");
        default:
            return QStringLiteral("Cihaz durum verisi göndermiyor");
        }
    case NotLive::Late:
        return QStringLiteral("Canlı veri gecikti · cihaz yanıt vermiyor");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

double ConnectionState::age_s() const
{
    return age_s(now_stamp());
}

double ConnectionState::age_s(double now) const
{
    // A stamp of zero or less means no answer yet. The large value makes every staleness
    // comparison fail as expected.
    if (last_packet_ts <= 0.0)
        return 1000000000.0;
    return std::max(0.0, now - last_packet_ts);
}

QString DeviceInfo::signature_label() const
{
    // An absent serial and a zero serial both count as unsigned. Otherwise the serial is
    // zero-padded to four digits after the prefix, so 7 gives 0007.
    if (!sig_serial || *sig_serial == 0)
        return QStringLiteral("İmzasız");
    return QStringLiteral("QENG-%1").arg(*sig_serial, 4, 10, QLatin1Char('0'));
}

QString DeviceInfo::battery_warning() const
{
    // No warning unless the battery configuration is locked. bat_determinate then picks between a
    // missing battery and an unverifiable one.
    if (!bat_config_locked)
        return {};
    if (bat_determinate)
        return QStringLiteral("Batarya algılanamadı — karta batarya takın");
    return QStringLiteral("Batarya durumu doğrulanamadı (yakıt ölçer arızası)");
}

bool SensorState::calib_complete() const
{
    // Complete only when all four are at least 3; one value of 2 fails it.
    return std::min({calib_sys, calib_gyro, calib_acc, calib_mag}) >= 3;
}

QString GnssState::quality_label() const
{
    // A fix below 2 means no fix, whatever the HDOP. The bounds are inclusive: an HDOP of 1.5 gets
    // the best label and 3.0 the second.
    if (fix < 2)
        return QStringLiteral("Fix yok");
    if (hdop <= 1.5)
        return QStringLiteral("Mukemmel");
    if (hdop <= 3.0)
        return QStringLiteral("Iyi");
    if (hdop <= 6.0)
        return QStringLiteral("Orta");
    return QStringLiteral("Zayif");
}

namespace {

// Runs fn on the member that holds a field. The table's names are the
// members' names, so a row without a member does not compile.
template <typename Record, typename Fn> void visit_member(Record &c, ConfigField f, Fn &&fn)
{
    switch (f) {
#define TOLVANE_BIND(name, ...)                                                                              \
    case ConfigField::name:                                                                                  \
        fn(c.name);                                                                                          \
        return;
        TOLVANE_CONFIG_FIELDS(TOLVANE_BIND)
#undef TOLVANE_BIND
    }
}

template <typename Record, typename Fn> void visit_member(Record &c, LoRaField f, Fn &&fn)
{
    switch (f) {
#define TOLVANE_BIND(name, ...)                                                                              \
    case LoRaField::name:                                                                                    \
        fn(c.name);                                                                                          \
        return;
        TOLVANE_LORA_FIELDS(TOLVANE_BIND)
#undef TOLVANE_BIND
    }
}

// Switches read as bool. Every other member is read as a 64-bit integer and narrowed to the
// member's type.
template <typename T> void assign(T &member, const QVariant &v)
{
    if constexpr (std::is_same_v<T, bool>)
        member = v.toBool();
    else
        member = static_cast<T>(v.toLongLong());
}

template <typename Record, typename Field> QVariant member_value(const Record &c, Field f)
{
    QVariant out;
    // The QVariant takes the member's own type, so switches come out as bool.
    visit_member(c, f, [&](const auto &member) { out = QVariant::fromValue(member); });
    return out;
}

// Copies every field of the table that `values` holds with a value.
template <typename Field, typename Record, std::size_t N>
void apply_fields(Record &c, const std::array<DeviceField, N> &table, const FieldMap &values)
{
    // Table index i must equal the enumerator's value Field(i); the tables and enums share this
    // order.
    for (std::size_t i = 0; i < N; ++i) {
        const QVariant v = values.value(table[i].name());
        if (v.isValid())
            visit_member(c, Field(i), [&](auto &member) { assign(member, v); });
    }
}

// `form` with the keys of `changes` replaced; every key must be in `form`
// already, and every value must fit its field.
FieldMap replaced(FieldMap form, const FieldMap &changes, const DeviceField *(*find)(QStringView),
                  const QString &form_name)
{
    // Each key must be a known field and also part of this form. Each value is range-checked and
    // converted before it is stored. `form` is a copy, so a throw leaves the record unchanged.
    for (const auto &[key, value] : changes) {
        const DeviceField *f = find(key);
        if (!f)
            throw PayloadError(QStringLiteral("%1 bilinmeyen alan").arg(key));
        if (!form.contains(key))
            throw PayloadError(QStringLiteral("%1 bu cihazin %2 alanlari arasinda yok").arg(key, form_name));
        form.set(key, field_variant(*f, checked_field_value(*f, value)));
    }
    return form;
}

} // namespace

FieldMap LoRaState::as_dict() const
{
    // Defaults to the version-2 form with a destination address.
    return as_dict(2, true);
}

FieldMap LoRaState::as_dict(int proto_ver, bool destination) const
{
    FieldMap map;
    map.reserve(int(LORA_FIELDS.size()));
    // Keys keep LORA_FIELDS order; fields outside this version's or destination's form are
    // skipped.
    for (std::size_t i = 0; i < LORA_FIELDS.size(); ++i)
        if (lora_field_in_form(LORA_FIELDS[i], proto_ver, destination))
            map.set(LORA_FIELDS[i].name(), value(LoRaField(i)));
    return map;
}

FieldMap LoRaState::with_changes(int proto_ver, bool destination, const FieldMap &changes) const
{
    return replaced(as_dict(proto_ver, destination), changes, find_lora_field, QStringLiteral("LoRa"));
}

QVariant LoRaState::value(LoRaField field) const
{
    return member_value(*this, field);
}

void LoRaState::apply(const FieldMap &values)
{
    apply_fields<LoRaField>(*this, LORA_FIELDS, values);
}

qint64 ConfigState::main_deploy_altitude_m() const
{
    // Centimetres to metres, floored: 15000 gives 150 and -50 gives -1.
    return qint64(std::floor(double(main_deploy_altitude) / 100.0));
}

FieldMap ConfigState::as_dict(int proto_ver) const
{
    FieldMap map;
    map.reserve(int(CONFIG_FIELDS.size()));
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i)
        if (config_field_in_form(CONFIG_FIELDS[i], proto_ver))
            map.set(CONFIG_FIELDS[i].name(), value(ConfigField(i)));
    return map;
}

FieldMap ConfigState::with_changes(int proto_ver, const FieldMap &changes) const
{
    // Every key is checked before any replacement, so a read-only field such as flight_id gets its
    // own message instead of "not in form". Unknown keys pass here and are rejected by replaced.
    for (const auto &item : changes) {
        const DeviceField *f = find_config_field(item.first);
        if (f && !f->writable())
            throw PayloadError(QStringLiteral("%1 salt okunur").arg(item.first));
    }
    return replaced(as_dict(proto_ver), changes, find_config_field, QStringLiteral("konfigurasyon"));
}

QVariant ConfigState::value(ConfigField field) const
{
    return member_value(*this, field);
}

void ConfigState::apply(const FieldMap &values)
{
    // Unlike with_changes, this copies read-only fields too, flight_id included.
    apply_fields<ConfigField>(*this, CONFIG_FIELDS, values);
}

} // namespace tolvane
