/*
 * Turns a DeviceState into a readiness verdict with user-facing warnings, and supplies the
 * verdict's label, colour key and a one-line summary. evaluate raises warnings from a fixed
 * catalogue, each marked blocking or not: any blocking warning makes the verdict NOT_READY, other
 * warnings make it PREP_NEEDED, and none makes it READY. The warnings are then ordered critical
 * first, and summary_line reports the first one with a count of the others of the same severity.
 */
#include "core/health.h"

#include <algorithm>

namespace tolvane {

QString verdict_label(Readiness readiness)
{
    switch (readiness) {
    case Readiness::READY:
        return QStringLiteral("Ucusa Hazir");
    case Readiness::PREP_NEEDED:
        return QStringLiteral("Hazirlik Gerekli");
    case Readiness::NOT_READY:
        break;
    }
    return QStringLiteral("Uygun Degil");
}

QString verdict_color(Readiness readiness)
{
    switch (readiness) {
    case Readiness::READY:
        return QStringLiteral("ok");
    case Readiness::PREP_NEEDED:
        return QStringLiteral("warn");
    case Readiness::NOT_READY:
        break;
    }
    return QStringLiteral("crit");
}

const QList<Warning> &warning_catalogue()
{
    // Built once on first use and never changed, so the returned reference stays valid;
    // warning_for searches it in this order.
    static const QList<Warning> catalogue = {
        {QStringLiteral("IMU_ERROR"), QStringLiteral("IMU hatasi"), QStringLiteral("crit")},
        {QStringLiteral("BARO_ERROR"), QStringLiteral("Barometre hatasi"), QStringLiteral("crit")},
        {QStringLiteral("FLASH_ERROR"), QStringLiteral("Flash hatasi"), QStringLiteral("crit")},
        {QStringLiteral("BATT_CRITICAL"), QStringLiteral("Batarya seviyesi kritik"), QStringLiteral("crit")},
        {QStringLiteral("RTC_ERROR"), QStringLiteral("RTC hatasi"), QStringLiteral("crit")},
        {QStringLiteral("NO_CONNECTION"), QStringLiteral("Cihaz bagli degil"), QStringLiteral("crit")},
        {QStringLiteral("CONFIG_UNREAD"), QStringLiteral("Konfigurasyon okunamadi"), QStringLiteral("crit")},
        {QStringLiteral("GNSS_NO_FIX"), QStringLiteral("GNSS fix yok"), QStringLiteral("warn")},
        {QStringLiteral("CALIB_INCOMPLETE"), QStringLiteral("IMU kalibrasyonu eksik"),
         QStringLiteral("warn")},
        {QStringLiteral("BATT_LOW"), QStringLiteral("Batarya seviyesi dusuk"), QStringLiteral("warn")},
        {QStringLiteral("CONFIG_DIRTY"), QStringLiteral("Gonderilmemis ayar var"), QStringLiteral("warn")},
        {QStringLiteral("LIVE_DATA_MISSING"), QStringLiteral("Canli veri yok: durum degerlendirilemiyor"),
         QStringLiteral("crit")},
    };
    return catalogue;
}

Warning warning_for(const QString &code)
{
    for (const Warning &w : warning_catalogue()) {
        if (w.code == code)
            return w;
    }
    // An unknown code yields a Warning with empty code, text and severity, which is_critical
    // treats as not critical.
    return {};
}

QString DeviceHealth::summary_line() const
{
    if (readiness == Readiness::READY)
        return QStringLiteral("Tum kontroller gecti. Cihaz ucusa uygun.");
    QList<Warning> crit;
    QList<Warning> warn;
    for (const Warning &w : warnings)
        (w.is_critical() ? crit : warn).append(w);
    // A critical warning wins the line even when warnings came before it: one crit and three warns
    // give the crit's text alone, and three crits give the first crit's text plus " (+2 kritik)".
    if (!crit.isEmpty()) {
        QString line = crit.first().text;
        if (crit.size() > 1)
            line += QStringLiteral(" (+%1 kritik)").arg(crit.size() - 1);
        return line;
    }
    if (!warn.isEmpty()) {
        QString line = warn.first().text;
        if (warn.size() > 1)
            line += QStringLiteral(" (+%1 uyari)").arg(warn.size() - 1);
        return line;
    }
    // Reached only for a non-READY verdict with no warnings, which evaluate does not produce.
    return QStringLiteral("Durum degerlendiriliyor…");
}

DeviceHealth evaluate(const DeviceState &state)
{
    return evaluate(state, steady_seconds());
}

DeviceHealth evaluate(const DeviceState &state, double now)
{
    DeviceHealth health;
    // A disconnected state short-circuits: no section is checked, and NO_CONNECTION is the only
    // warning.
    if (!state.connection.connected) {
        health.readiness = Readiness::NOT_READY;
        health.warnings = {warning_for(QStringLiteral("NO_CONNECTION"))};
        return health;
    }

    // Each check judges only values that are live; a section that is not
    // live is unknown, and an unknown section never lets the verdict pass.
    const bool status_live = state.is_live(Section::Status, now);
    const bool sensors_live = state.is_live(Section::Sensors, now);
    const bool gnss_live = state.is_live(Section::Gnss, now);
    const bool power_live = state.is_live(Section::Power, now);

    // The flag bits are read into named booleans; each check below pairs its flag with the
    // matching section's own values.
    const int flags = state.health_flags;
    const bool baro_ok = flags & 0x01;
    const bool imu_ok = flags & 0x02;
    const bool gnss_fix = flags & 0x04;
    const bool batt_ok = flags & 0x08;
    const bool low_batt = flags & 0x10;

    QList<Warning> collected;
    bool blocking = false;
    // raise appends the catalogue warning and latches blocking once any blocking warning is
    // raised; later non-blocking ones cannot clear it.
    auto raise = [&](const char *code, bool isBlocking) {
        collected.append(warning_for(QString::fromLatin1(code)));
        blocking = blocking || isBlocking;
    };

    // A single LIVE_DATA_MISSING covers all four sections; checks that depend on a stale section
    // are skipped rather than judged on old values.
    if (!(status_live && sensors_live && gnss_live && power_live))
        raise("LIVE_DATA_MISSING", true);
    if (status_live && sensors_live && !(imu_ok && state.sensors.imu_valid))
        raise("IMU_ERROR", true);
    if (status_live && sensors_live && !(baro_ok && state.sensors.baro_valid))
        raise("BARO_ERROR", true);
    if (status_live && !StorageState::ready_for(state.storage.flash_healthy, state.storage.flash_free_kb))
        raise("FLASH_ERROR", true);
    // Computed once so that BATT_LOW is suppressed when the critical case already applies: a live
    // 10% charge raises only BATT_CRITICAL.
    const bool batt_critical =
        status_live && power_live && (state.battery.soc_percent <= BATT_CRITICAL_SOC || !batt_ok);
    if (batt_critical)
        raise("BATT_CRITICAL", true);
    // Example: with the fix flag set, fix 3 and hdop 4.2 still warn, because hdop exceeds
    // HDOP_WEAK (3.0).
    if (status_live && gnss_live && (!gnss_fix || state.gnss.fix < 3 || state.gnss.hdop > HDOP_WEAK))
        raise("GNSS_NO_FIX", false);
    if (sensors_live && !state.sensors.calib_complete())
        raise("CALIB_INCOMPLETE", false);
    if (status_live && power_live && (low_batt || state.battery.soc_percent <= BATT_LOW_SOC) &&
        !batt_critical)
        raise("BATT_LOW", false);
    // Not gated on any live section.
    if (state.config_dirty)
        raise("CONFIG_DIRTY", false);

    if (blocking)
        health.readiness = Readiness::NOT_READY;
    else if (!collected.isEmpty())
        health.readiness = Readiness::PREP_NEEDED;
    else
        health.readiness = Readiness::READY;

    // stable_partition moves critical warnings to the front and keeps raise order within each
    // group; summary_line relies on this for its first entry.
    std::stable_partition(collected.begin(), collected.end(),
                          [](const Warning &w) { return w.is_critical(); });
    health.warnings = collected;
    return health;
}

} // namespace tolvane
