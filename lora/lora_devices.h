#pragma once

// The registry of LoRa devices. For now it holds only the primary device:
// the main window's own service.

#include "core/device_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tolvane {

struct ManagedLoRaDevice {
    QString key;
    QString port;
    QString description;
    DeviceService *service = nullptr;
    bool primary = false;
    QString status = QStringLiteral("Algılandı");
    QString error;

    bool connected() const;
    // Connected, and the LoRa settings have been read at least once.
    bool ready() const;
};

class LoRaDeviceRegistry : public QObject {
    Q_OBJECT
public:
    explicit LoRaDeviceRegistry(DeviceService *primary, QObject *parent = nullptr);

    DeviceService *primary_service() const { return _primary; }
    // The devices known now (the primary while its service is connected).
    QList<ManagedLoRaDevice> devices() const;
    std::optional<ManagedLoRaDevice> get(const QString &key) const;
    // Number of devices whose LoRa settings are ready.
    int ready_count() const;

    void refresh_primary();
    void shutdown();

signals:
    void devicesChanged();

private:
    QPointer<DeviceService> _primary;
    bool _has_primary = false;
};

} // namespace tolvane
