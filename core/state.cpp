#include "core/state.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tolvane {

double now_stamp()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double ConnectionState::age_s() const
{
    return age_s(now_stamp());
}

double ConnectionState::age_s(double now) const
{
    if (last_packet_ts <= 0.0)
        return 1000000000.0;
    return std::max(0.0, now - last_packet_ts);
}

QString DeviceInfo::signature_label() const
{
    if (!sig_serial || *sig_serial == 0)
        return QStringLiteral("İmzasız");
    return QStringLiteral("QENG-%1").arg(*sig_serial, 4, 10, QLatin1Char('0'));
}

QString DeviceInfo::battery_warning() const
{
    if (!bat_config_locked)
        return {};
    if (bat_determinate)
        return QStringLiteral("Batarya algılanamadı — karta batarya takın");
    return QStringLiteral("Batarya durumu doğrulanamadı (yakıt ölçer arızası)");
}

bool SensorState::calib_complete() const
{
    return std::min({calib_sys, calib_gyro, calib_acc, calib_mag}) >= 3;
}

QString GnssState::quality_label() const
{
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

struct LoRaField {
    const char *name;
    int LoRaState::*member;
};

constexpr LoRaField kLoRaFields[] = {
    {"addr_high", &LoRaState::addr_high},
    {"addr_low", &LoRaState::addr_low},
    {"net_id", &LoRaState::net_id},
    {"uart_baud", &LoRaState::uart_baud},
    {"uart_parity", &LoRaState::uart_parity},
    {"air_data_rate", &LoRaState::air_data_rate},
    {"tx_power", &LoRaState::tx_power},
    {"channel", &LoRaState::channel},
    {"rssi_byte", &LoRaState::rssi_byte},
    {"fixed_mode", &LoRaState::fixed_mode},
    {"ambient_rssi", &LoRaState::ambient_rssi},
    {"subpacket", &LoRaState::subpacket},
    {"crypt_key", &LoRaState::crypt_key},
    {"wor_role", &LoRaState::wor_role},
    {"wor_cycle", &LoRaState::wor_cycle},
    {"relay", &LoRaState::relay},
    {"lbt", &LoRaState::lbt},
    {"dest_addr_high", &LoRaState::dest_addr_high},
    {"dest_addr_low", &LoRaState::dest_addr_low},
};

} // namespace

FieldMap LoRaState::as_dict() const
{
    FieldMap map;
    for (const auto &f : kLoRaFields)
        map.set(QString::fromLatin1(f.name), this->*f.member);
    return map;
}

void LoRaState::apply(const FieldMap &values)
{
    for (const auto &f : kLoRaFields) {
        const QVariant v = values.value(QString::fromLatin1(f.name));
        if (v.isValid())
            this->*f.member = v.toInt();
    }
}

qint64 ConfigState::main_deploy_altitude_m() const
{
    return qint64(std::floor(double(main_deploy_altitude) / 100.0));
}

FieldMap ConfigState::as_dict(int proto_ver) const
{
    FieldMap map{
        {QStringLiteral("apogee_min_time"), apogee_min_time},
        {QStringLiteral("main_deploy_altitude"), main_deploy_altitude},
        {QStringLiteral("telemetry_interval"), telemetry_interval},
        {QStringLiteral("gnss_mode"), gnss_mode},
        {QStringLiteral("charge_mode"), charge_mode},
        {QStringLiteral("led_brightness"), led_brightness},
        {QStringLiteral("buzzer_volume"), buzzer_volume},
    };
    if (proto_ver >= 2) {
        map.set(QStringLiteral("deploy_mode"), deploy_mode);
        map.set(QStringLiteral("apogee_channel_open_ms"), apogee_channel_open_ms);
        map.set(QStringLiteral("main_channel_open_ms"), main_channel_open_ms);
        map.set(QStringLiteral("safety_altitude_m"), safety_altitude_m);
        map.set(QStringLiteral("comms_enabled"), comms_enabled);
        map.set(QStringLiteral("gnss_time_sync"), gnss_time_sync);
        map.set(QStringLiteral("battery_capacity_mah"), battery_capacity_mah);
    }
    return map;
}

} // namespace tolvane
