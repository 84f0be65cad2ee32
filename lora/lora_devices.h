#pragma once

// The registry of the devices whose LoRa radios are edited side by side: the
// main window's own service is the primary device, and a scan opens the
// further USB serial ports with device services of the registry's own. It
// keeps the devices that identify themselves and deliver their LoRa settings
// in time, drops duplicates by device identifier, tracks a status text per
// device, and routes reads and verified writes to each device's own service.
//
// Scans are quiet: a device that answered stays open between scans, and a
// port is probed once while it stays listed (a port that did not answer is
// tried again when it leaves the listing and comes back, or on rescan()).
// Nothing is written to a further device on its own: its connections set no
// clock. Listing the ports runs on the shared thread pool, and closing a
// further device never waits for its worker on the interface thread.
//
// Everything else runs on the interface thread; the services' signals arrive
// as queued calls.

#include "core/device_service.h"
#include "core/transport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {

struct ManagedLoRaDevice {
    QString key;         // "primary", or "port:" + the port name
    QString port;        // the port name as listed (empty for the primary without one)
    QString description; // the listing's description; "Ana uygulama bağlantısı" for the primary
    QPointer<DeviceService> service;
    bool primary = false;
    QString status = QStringLiteral("Algılandı");
    QString error; // the last warning or error line of the device's service

    bool connected() const;
    // Connected, and the LoRa settings were read on the current connection.
    bool ready() const;
    QString device_id() const;
    int model() const;
    // The identity's model name, or "Tanımlanamayan cihaz".
    QString model_name() const;
    // "Uçuş kontrol kartı", "Yer istasyonu" or "Tanımsız".
    QString role() const;
    // "USB · port" for a device the registry opened; the main link's label
    // for the primary.
    QString connection_label() const;
};

class LoRaDeviceRegistry : public QObject {
    Q_OBJECT
public:
    // How long a scan waits for the devices it opened to become ready.
    static constexpr int SCAN_TIMEOUT_MS = 4200;

    using PortList = QList<SerialTransport::PortInfo>;
    using PortLister = std::function<PortList()>;

    explicit LoRaDeviceRegistry(DeviceService *primary, QObject *parent = nullptr);
    ~LoRaDeviceRegistry() override;

    DeviceService *primary_service() const { return _primary; }

    // Ordered: ready first, then connected, then by model name, then by port.
    QList<ManagedLoRaDevice> devices() const;
    std::optional<ManagedLoRaDevice> get(const QString &key) const;
    int ready_count() const;

    bool scanning() const { return _scanning; }
    // Unix seconds when the last scan ended; 0 before the first.
    double last_scan_at() const { return _last_scan_at; }
    // The services this registry opened and still holds.
    int auxiliary_count() const { return int(_auxiliary.size()); }
    // How many ports the scans have opened so far (each open is one probe).
    int probe_count() const { return _probe_count; }

    // Replaces the port listing (tests list their pseudo-terminals).
    void set_port_lister(PortLister lister);
    // The waits of the services of further devices: the product's, except
    // that a request may take up to 3.5 s, since a radio module can be slow
    // to report its settings and a scan waits SCAN_TIMEOUT_MS for them, and
    // that closing one does not wait for its worker to end.
    static DeviceService::Timing auxiliary_timing();
    // What the connections of further devices do on their own: nothing
    // (no clock write, no reconnection).
    static ConnectionOptions auxiliary_options();
    // Waits and time-outs given to the services of further devices.
    void set_service_timing(const DeviceService::Timing &timing);
    void set_scan_timeout_ms(int ms);

    // Whether two port names name the same port: symbolic links resolved;
    // letter case folded only where port names ignore it (Windows).
    static bool same_port(const QString &a, const QString &b);
    // The port of a serial link label ("USB · /dev/ttyACM0"); empty for
    // anything else.
    static QString port_of_label(const QString &label);

public slots:
    void refresh_primary();
    // Probes the USB ports that are new since the last scan; the devices
    // already open stay as they are. Ignored while a scan runs.
    void scan();
    // The operator's fresh search: forgets which ports did not answer, so
    // that the scan tries every listed port that holds no device.
    void rescan();
    void request_read(const QString &key);
    void request_read_all();
    // Hands a LoRa write to the device's service; the outcome arrives as
    // operationFinished(key, …) for this write's own request.
    void write(const QString &key, const FieldMap &payload);
    // Stops a scan and closes every device the registry opened.
    void shutdown();

signals:
    void devicesChanged();
    void scanStateChanged(bool scanning);
    void operationFinished(const QString &key, bool ok, const QString &message);

private:
    struct Entry {
        ManagedLoRaDevice device;
        RequestId write = 0; // the outstanding LoRa write
    };

    // Shared with a listing running on the thread pool: the registry clears
    // it when it goes, and a listing that finishes later reports to nobody.
    struct ListingGuard {
        std::mutex mutex;
        LoRaDeviceRegistry *registry = nullptr;
    };

    void _on_listing(quint64 generation, const PortList &ports, const QString &error);
    void _finish_scan();
    // Removes a device the registry opened. Its worker ends on its own
    // unless `wait` (shutdown), which gives it the product's time to end.
    void _close(const QString &key, bool wait = false);
    void _watch(const QString &key, DeviceService *service);
    void _on_connection(const QString &key, bool connected);
    void _on_state(const QString &key);
    void _on_log(const QString &key, const QString &text, const QString &level);
    void _on_request(const QString &key, const RequestResult &result);
    bool _held(const QString &port) const;

    QPointer<DeviceService> _primary;
    QHash<QString, Entry> _entries;
    QStringList _auxiliary; // keys of the devices opened by this registry
    bool _scanning = false;
    quint64 _scan_generation = 0;
    double _last_scan_at = 0.0;
    // Ports a scan opened, by their canonical names, for as long as they
    // stay listed: a scan does not open them again.
    QSet<QString> _probed;
    int _probe_count = 0;
    std::shared_ptr<ListingGuard> _listing_guard = std::make_shared<ListingGuard>();
    QTimer _scan_timer;
    PortLister _lister;
    DeviceService::Timing _timing = auxiliary_timing();
    bool _shut_down = false;
};

} // namespace tolvane
