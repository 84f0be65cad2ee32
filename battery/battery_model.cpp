/*
 * Turns a device's power section into what the battery page shows and keeps the sample history its
 * charts draw. PowerReading::of snapshots a DeviceState and empties the battery record when it was
 * not read on the current connection. BatteryHistory::append_state adds at most one sample per new
 * reading and restarts on a new session or board. evaluate_battery derives texts, severities,
 * numbers and flags from the reading plus the history's average current. The format functions turn
 * absent or non-finite values into a dash.
 */
#include "battery/battery_model.h"

#include "core/device_fields.h"
#include "core/health.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Built once on first use and returned by reference, so every absent value shares one dash text.
const QString &dash()
{
    static const QString text = battery_text::DASH.toString();
    return text;
}

// Keeps the more severe of two severities by rank; on equal ranks the first wins, so an unknown
// word never replaces a known one.
QString max_severity(const QString &a, const QString &b)
{
    return severity_rank(b) > severity_rank(a) ? b : a;
}

} // namespace

PowerReading PowerReading::of(const DeviceState &state, double now)
{
    PowerReading reading;
    reading.connected = state.connection.connected;
    reading.battery = state.battery;
    reading.live = state.liveness(Section::Power, now);
    reading.session = state.session;
    reading.device_id = state.info.device_id;
    // A reading of an earlier connection (another board, or this one before
    // it was unplugged) is no reading of the battery now connected.
    if (!state.is_fresh(Section::Power))
        reading.battery = BatteryState{};
    return reading;
}

bool BatteryHistory::append_state(const PowerReading &reading)
{
    const BatteryState &b = reading.battery;
    const double stamp = b.last_update;
    // A stamp of 0 means nothing was read; a stamp already seen adds nothing, so refreshing faster
    // than the device reports does not duplicate samples.
    if (!reading.connected || stamp == 0.0 || stamp == _last_stamp)
        return false;
    if (reading.session != _session || reading.device_id != _device_id) {
        // Another connection or board: the samples so far are not its own.
        clear();
        _session = reading.session;
        _device_id = reading.device_id;
    }
    // Recorded before the voltage check, so a rejected reading is still marked as seen and is not
    // weighed again on the next refresh.
    _last_stamp = stamp;
    const double power = b.power_w();
    if (b.voltage_mv <= 0 || !std::isfinite(power))
        return false;
    // Capacity is enforced before the push, so the deque never exceeds HISTORY_MAX_SAMPLES; at one
    // reading every 0.25 s, 1200 samples span 300 s.
    if (_samples.size() >= size_t(HISTORY_MAX_SAMPLES))
        _samples.pop_front();
    _samples.push_back(BatterySample{stamp, b.voltage_v(), b.current_ma, power});
    // Age is measured from the newest stamp. Example: a newest stamp of 1000.0 drops every sample
    // stamped before 700.0.
    while (!_samples.empty() && _samples.front().timestamp < stamp - HISTORY_WINDOW_S)
        _samples.pop_front();
    return true;
}

QList<BatterySample> BatteryHistory::samples(double seconds) const
{
    QList<BatterySample> out;
    if (_samples.empty())
        return out;
    // The window is counted back from the newest sample. Example: newest at 500 s with seconds 60
    // gives from 440 s. The copy starts at the first sample at or after that and takes every
    // sample behind it.
    const double from = _samples.back().timestamp - seconds;
    auto first = std::find_if(_samples.begin(), _samples.end(),
                              [from](const BatterySample &s) { return s.timestamp >= from; });
    out.reserve(qsizetype(std::distance(first, _samples.end())));
    std::copy(first, _samples.end(), std::back_inserter(out));
    return out;
}

std::optional<double> BatteryHistory::average_current(int count) const
{
    if (_samples.empty() || count <= 0)
        return std::nullopt;
    // Averages the newest n = min(size, count) samples. Example: currents -100, -120 and -140 with
    // count 20 give n 3 and -120 mA.
    const size_t n = std::min(_samples.size(), size_t(count));
    double sum = 0.0;
    for (auto it = _samples.end() - qsizetype(n); it != _samples.end(); ++it)
        sum += it->current_ma;
    return sum / double(n);
}

// Leaves _session and _device_id alone; append_state sets them itself right after clearing.
void BatteryHistory::clear()
{
    _samples.clear();
    _last_stamp = 0.0;
}

// Any other word, including neutral, ranks 0.
int severity_rank(QStringView severity)
{
    if (severity == u"crit")
        return 3;
    if (severity == u"warn")
        return 2;
    if (severity == u"ok")
        return 1;
    return 0;
}

QString format_voltage(std::optional<double> volts, int precision)
{
    if (!volts || !std::isfinite(*volts))
        return dash();
    return QString::number(*volts, 'f', precision) + u" V"_s;
}

QString format_current(std::optional<double> milliamperes)
{
    if (!milliamperes || !std::isfinite(*milliamperes))
        return dash();
    // The plus flag forces a sign, so charging shows +120 mA; the value is rounded to whole
    // milliamperes.
    return QString::asprintf("%+.0f mA", *milliamperes);
}

QString format_power(std::optional<double> watts)
{
    if (!watts || !std::isfinite(*watts))
        return dash();
    // The sign is dropped here; the view state keeps the signed number.
    return QString::number(std::abs(*watts), 'f', 2) + u" W"_s;
}

QString format_capacity(std::optional<double> mah)
{
    if (!mah || !std::isfinite(*mah) || *mah < 0)
        return dash();
    // llround rounds halves away from zero, so 4799.5 mAh shows as 4800 mAh.
    return QString::number(qint64(std::llround(*mah))) + u" mAh"_s;
}

// Works in stages. Each reading is checked into an optional, then the data state and base severity
// are chosen, then the status. Severity is raised from voltage and charge, and the charge path,
// health and formatted numbers are filled last.
BatteryViewState evaluate_battery(const PowerReading &reading, const BatteryHistory &history)
{
    const BatteryState &b = reading.battery;
    BatteryViewState v;

    // A battery from an earlier connection was already emptied by PowerReading::of, so its zero
    // stamp counts as no data here.
    const bool data = reading.connected && b.last_update != 0.0;
    const bool stale = data && !reading.live.live();
    v.has_data = data;
    v.stale = stale;
    if (stale)
        v.stale_reason = not_live_text(Section::Power, reading.live.reason);

    std::optional<int> soc, soh, current, remaining, full;
    std::optional<double> voltage, power;
    if (data) {
        // Out-of-range percentages become absent rather than clamped, so 101 % reads as an invalid
        // state of charge.
        if (b.soc_percent >= 0 && b.soc_percent <= 100)
            soc = b.soc_percent;
        if (b.soh_percent >= 0 && b.soh_percent <= 100)
            soh = b.soh_percent;
        // Power is taken only with a positive voltage, so a missing voltage leaves both values
        // absent.
        if (b.voltage_mv > 0) {
            voltage = b.voltage_v();
            power = b.power_w();
        }
        current = b.current_ma;
        // Capacities show only when full is positive; remaining follows full even when negative,
        // and format_capacity then shows a dash.
        if (b.full_mah > 0) {
            remaining = b.remaining_mah;
            full = b.full_mah;
        }
    }
    v.soc_value = soc;
    v.soh_value = soh;

    if (!reading.connected) {
        v.data_state = u"Cihaz Bağlı Değil"_s;
        v.severity = u"neutral"_s;
    } else if (!data) {
        v.data_state = u"Batarya Verileri Okunuyor"_s;
        v.severity = u"neutral"_s;
    } else if (!soc) {
        v.data_state = u"Geçersiz SOC Verisi"_s;
        v.severity = u"crit"_s;
    } else if (stale) {
        v.data_state = u"Güncel Değil"_s;
        v.severity = u"warn"_s;
    } else {
        v.data_state = u"Canlı"_s;
        v.severity = u"ok"_s;
    }

    // Example: -140 mA is discharging; -10 mA is not.
    const bool discharging = current && *current < DISCHARGE_CURRENT_MA;
    // Branch order sets precedence. A charge at or below BATT_CRITICAL_SOC reads Kritik Batarya
    // even while charging. Tam Dolu needs 99 % or more with under 50 mA either way; the current is
    // known here because data holds.
    if (!data)
        v.status = reading.connected ? dash() : u"Cihaz Bağlı Değil"_s;
    else if (!soc)
        v.status = u"Değerlendirilemiyor"_s;
    else if (*soc <= BATT_CRITICAL_SOC)
        v.status = u"Kritik Batarya"_s;
    else if (b.low_battery || *soc <= BATT_LOW_SOC)
        v.status = u"Düşük Batarya"_s;
    else if (b.charging)
        v.status = battery_text::CHARGING.toString();
    else if (*soc >= 99 && std::abs(*current) < 50)
        v.status = u"Tam Dolu"_s;
    else if (discharging)
        v.status = battery_text::DISCHARGING.toString();
    else
        v.status = u"Beklemede"_s;

    // Low readings raise the severity; they never lower it (an unreadable
    // state of charge stays critical at a merely low voltage).
    QString reading_severity;
    // Voltage is checked before charge. Example: 3.30 V is within the 0.15 V margin above 3.2 V
    // and gives warn; 3.20 V gives crit.
    if (voltage && *voltage <= BROWNOUT_VOLTAGE)
        reading_severity = u"crit"_s;
    else if (voltage && *voltage <= BROWNOUT_VOLTAGE + BROWNOUT_WARNING_MARGIN)
        reading_severity = u"warn"_s;
    else if (soc && *soc <= BATT_CRITICAL_SOC)
        reading_severity = u"crit"_s;
    else if (soc && (b.low_battery || *soc <= BATT_LOW_SOC))
        reading_severity = u"warn"_s;
    // Only raises: a neutral or ok base becomes warn or crit, while a crit base stays crit.
    if (!reading_severity.isEmpty())
        v.severity = max_severity(v.severity, reading_severity);

    if (data) {
        v.usb_present = b.usb_present;
        v.charging = b.charging;
        v.discharging = discharging;
        if (b.usb_present && b.charging)
            v.energy_flow = u"USB → Sistem + Batarya"_s;
        else if (b.usb_present)
            v.energy_flow = u"USB → Sistem"_s;
        else if (discharging)
            v.energy_flow = u"Batarya → Sistem"_s;
        else
            v.energy_flow = u"Belirsiz"_s;
        v.input_source = b.usb_present ? u"USB"_s : u"Harici Güç Yok"_s;
        if (b.charging)
            v.charger_state = battery_text::CHARGING.toString();
        else if (soc && *soc >= 99)
            v.charger_state = u"Şarj Tamamlandı"_s;
        else if (b.usb_present)
            v.charger_state = u"Beklemede"_s;
        else
            v.charger_state = u"Harici Güç Yok"_s;
        v.power_system = b.usb_present ? u"USB\u2019den besleniyor"_s : u"Bataryadan besleniyor"_s;
        // A charge mode code is looked up only within CHARGE_MODES' bounds; a negative or
        // too-large code reads Desteklenmiyor.
        v.charge_mode = (b.charge_mode >= 0 && b.charge_mode < int(CHARGE_MODES.size()))
                            ? CHARGE_MODES.at(size_t(b.charge_mode)).toString()
                            : u"Desteklenmiyor"_s;
    } else {
        // Without data, every charge-path text is a dash and the flags keep their false defaults.
        v.energy_flow = v.input_source = v.charger_state = v.power_system = v.charge_mode = dash();
    }

    // Example: SOH 80 falls in 75..89 and reads Kabul Edilebilir with ok; 59 reads Servis Önerilir
    // with crit.
    if (!soh) {
        v.health_label = dash();
        v.health_severity = u"neutral"_s;
    } else if (*soh >= 90) {
        v.health_label = u"İyi"_s;
        v.health_severity = u"ok"_s;
    } else if (*soh >= 75) {
        v.health_label = u"Kabul Edilebilir"_s;
        v.health_severity = u"ok"_s;
    } else if (*soh >= 60) {
        v.health_label = u"Zayıflıyor"_s;
        v.health_severity = u"warn"_s;
    } else {
        v.health_label = u"Servis Önerilir"_s;
        v.health_severity = u"crit"_s;
    }

    v.voltage_v = voltage;
    // The integer readings are widened to double for the numeric fields.
    v.current_ma = current ? std::optional<double>(*current) : std::nullopt;
    v.power_w = power;
    v.remaining_mah = remaining ? std::optional<double>(*remaining) : std::nullopt;
    v.full_mah = full ? std::optional<double>(*full) : std::nullopt;
    // With fewer than five samples, or without data, the average stays absent and its text is a
    // dash; otherwise the newest 20 at most are averaged.
    if (data && history.size() >= 5)
        v.average_current_ma = history.average_current();
    v.voltage_text = format_voltage(voltage);
    v.current_text = format_current(current ? std::optional<double>(*current) : std::nullopt);
    v.power_text = format_power(power);
    v.remaining_text = format_capacity(remaining ? std::optional<double>(*remaining) : std::nullopt);
    v.full_text = format_capacity(full ? std::optional<double>(*full) : std::nullopt);
    v.average_current_text =
        (data && history.size() >= 5) ? format_current(history.average_current()) : dash();
    return v;
}

} // namespace tolvane
