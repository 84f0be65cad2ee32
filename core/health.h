#pragma once

// Flight-readiness verdict derived from a DeviceState alone, with a list of
// warnings written for the user. Priority: not ready, then preparation
// needed, then ready.

#include "core/state.h"

#include <QList>
#include <QString>

namespace tolvane {

inline constexpr int BATT_LOW_SOC = 30;
inline constexpr int BATT_CRITICAL_SOC = 15;
inline constexpr double HDOP_WEAK = 3.0;

enum class Readiness { READY, PREP_NEEDED, NOT_READY };

// Label and theme colour key of a verdict.
QString verdict_label(Readiness readiness);
QString verdict_color(Readiness readiness);

struct Warning {
    QString code;
    QString text;
    QString severity; // "crit" or "warn"

    bool is_critical() const { return severity == QLatin1String("crit"); }
    bool operator==(const Warning &) const = default;
};

// The warning catalogue, by code (IMU_ERROR, BARO_ERROR, FLASH_ERROR,
// BATT_CRITICAL, RTC_ERROR, NO_CONNECTION, CONFIG_UNREAD, GNSS_NO_FIX,
// CALIB_INCOMPLETE, BATT_LOW, CONFIG_DIRTY, LIVE_DATA_MISSING). An unknown code gives an empty
// warning.
Warning warning_for(const QString &code);
const QList<Warning> &warning_catalogue();

struct DeviceHealth {
    Readiness readiness = Readiness::NOT_READY;
    QList<Warning> warnings;

    QString verdict_label() const { return tolvane::verdict_label(readiness); }
    QString verdict_color() const { return tolvane::verdict_color(readiness); }
    QString summary_line() const;
};

// Reads the state and changes nothing. Values of a polled section that is
// not live at `now` (steady clock) are not judged: LIVE_DATA_MISSING stands
// for them and keeps the verdict from passing.
DeviceHealth evaluate(const DeviceState &state, double now);
DeviceHealth evaluate(const DeviceState &state);

} // namespace tolvane
