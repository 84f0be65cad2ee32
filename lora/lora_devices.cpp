#include "lora/lora_devices.h"

#include "core/device_service.h"

namespace tolvane {

bool ManagedLoRaDevice::connected() const
{
    return service && service->snapshot().connection.connected;
}

bool ManagedLoRaDevice::ready() const
{
    if (!service)
        return false;
    const DeviceState s = service->snapshot();
    return s.connection.connected && s.lora.last_update != 0.0;
}

LoRaDeviceRegistry::LoRaDeviceRegistry(DeviceService *primary, QObject *parent)
    : QObject(parent), _primary(primary)
{
    if (primary) {
        connect(primary, &DeviceService::connectionChanged, this, &LoRaDeviceRegistry::refresh_primary);
        connect(primary, &DeviceService::stateUpdated, this, &LoRaDeviceRegistry::refresh_primary);
    }
    refresh_primary();
}

QList<ManagedLoRaDevice> LoRaDeviceRegistry::devices() const
{
    QList<ManagedLoRaDevice> list;
    if (!_primary)
        return list;
    const DeviceState s = _primary->snapshot();
    if (!s.connection.connected)
        return list;
    ManagedLoRaDevice d;
    d.key = QStringLiteral("primary");
    d.description = QStringLiteral("Ana uygulama bağlantısı");
    d.service = _primary;
    d.primary = true;
    d.status = s.lora.last_update != 0.0 ? QStringLiteral("Okundu") : QStringLiteral("Ayarlar okunuyor");
    list << d;
    return list;
}

std::optional<ManagedLoRaDevice> LoRaDeviceRegistry::get(const QString &key) const
{
    for (const ManagedLoRaDevice &d : devices()) {
        if (d.key == key)
            return d;
    }
    return std::nullopt;
}

int LoRaDeviceRegistry::ready_count() const
{
    int n = 0;
    for (const ManagedLoRaDevice &d : devices())
        n += d.ready() ? 1 : 0;
    return n;
}

void LoRaDeviceRegistry::refresh_primary()
{
    const bool has = _primary && _primary->snapshot().connection.connected;
    if (has != _has_primary) {
        _has_primary = has;
        emit devicesChanged();
    }
}

void LoRaDeviceRegistry::shutdown()
{
    // Only the primary is held, and the main window disconnects it itself.
}

} // namespace tolvane
