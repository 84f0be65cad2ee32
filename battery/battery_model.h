#pragma once

// The battery seen from the interface: one display-ready snapshot of the
// power readings (evaluate_battery) and a bounded history of voltage,
// current and power for the charts (BatteryHistory). Nothing here changes
// the device state. A reading that is absent or invalid becomes "—" or an
// absent number, never a zero.
//
// Texts are the interface's Turkish source texts; the page translates them.

#include "core/state.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace tolvane {

// At or below this voltage the battery is critical; within the margin above
// it, a warning.
inline constexpr double BROWNOUT_VOLTAGE = 3.2;
inline constexpr double BROWNOUT_WARNING_MARGIN = 0.15;
// History kept behind the newest sample (seconds), and its capacity.
inline constexpr double HISTORY_WINDOW_S = 300.0;
inline constexpr int HISTORY_MAX_SAMPLES = 1200;
// A current below this (mA) means the battery is discharging.
inline constexpr int DISCHARGE_CURRENT_MA = -20;

// The words of the evaluation that the page also decides by.
namespace battery_text {
inline constexpr QStringView DASH = u"—";
inline constexpr QStringView CHARGING = u"Şarj Oluyor";
inline constexpr QStringView DISCHARGING = u"Boşalıyor";
} // namespace battery_text

struct BatterySample {
    double timestamp = 0.0; // the reading's last_update
    double voltage_v = 0.0;
    int current_ma = 0;
    double power_w = 0.0;

    bool operator==(const BatterySample &) const = default;
};

// The power reading of a device state as the battery evaluation takes it:
// the battery record, and whether it belongs to the current connection.
struct PowerReading {
    bool connected = false;
    BatteryState battery; // last_update 0: nothing read on this connection
    // Whether the reading is live (read on this connection no longer than
    // LIVE_MAX_AGE_S ago), and why not.
    Liveness live;
    // The connection and the board the reading belongs to.
    quint64 session = 0;
    QString device_id;

    // `now` on the steady clock of the live ages.
    static PowerReading of(const DeviceState &state, double now);
    static PowerReading of(const DeviceState &state) { return of(state, steady_seconds()); }
};

class BatteryHistory {
public:
    // Adds one sample per new power reading: nothing while disconnected,
    // for a reading never made or already considered, or for one without a
    // voltage or with a power that is not finite. A reading of another
    // connection or another board than the samples' starts the history
    // anew. Drops samples more than HISTORY_WINDOW_S older than the newest
    // and keeps at most HISTORY_MAX_SAMPLES. True when a sample was added.
    bool append_state(const PowerReading &reading);
    bool append_state(const DeviceState &state) { return append_state(PowerReading::of(state)); }

    // The samples no older than `seconds` before the newest, oldest first.
    QList<BatterySample> samples(double seconds = 60.0) const;
    // Mean current of the last up to `count` samples; absent when empty.
    std::optional<double> average_current(int count = 20) const;
    qsizetype size() const { return qsizetype(_samples.size()); }
    bool isEmpty() const { return _samples.empty(); }
    void clear();

private:
    std::deque<BatterySample> _samples;
    double _last_stamp = 0.0;
    quint64 _session = 0;
    QString _device_id;
};

struct BatteryViewState {
    QString data_state;
    QString severity = QStringLiteral("neutral"); // ok, warn, crit, neutral
    QString status;
    std::optional<int> soc_value;
    std::optional<int> soh_value;
    QString health_label;
    QString health_severity = QStringLiteral("neutral"); // of the state of health
    QString voltage_text, current_text, power_text;
    QString remaining_text, full_text;
    QString average_current_text;
    // The same readings as numbers, for a display that writes them in the
    // interface language: volts, milliamperes, watts (signed: negative while
    // the battery discharges), milliampere-hours.
    std::optional<double> voltage_v, current_ma, power_w, remaining_mah, full_mah, average_current_ma;
    QString input_source, charger_state, power_system, charge_mode, energy_flow;

    // A reading of this connection exists (live or not).
    bool has_data = false;
    // It is not live; `stale_reason` says why (Turkish source text).
    bool stale = false;
    QString stale_reason;
    // The charge path, decided from the readings (all false without data).
    bool usb_present = false;
    bool charging = false;
    bool discharging = false; // current below DISCHARGE_CURRENT_MA
};

BatteryViewState evaluate_battery(const PowerReading &reading, const BatteryHistory &history);
// `now` on the steady clock of the live ages.
inline BatteryViewState evaluate_battery(const DeviceState &state, const BatteryHistory &history, double now)
{
    return evaluate_battery(PowerReading::of(state, now), history);
}

// "3.912 V", "+120 mA", "0.47 W" (the magnitude), "5000 mAh"; "—" for an
// absent or non-finite value, and for a negative capacity.
QString format_voltage(std::optional<double> volts, int precision = 3);
QString format_current(std::optional<double> milliamperes);
QString format_power(std::optional<double> watts);
QString format_capacity(std::optional<double> mah);

// The rank of a severity: neutral 0, ok 1, warn 2, crit 3.
int severity_rank(QStringView severity);

} // namespace tolvane
