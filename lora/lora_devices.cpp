/*
 * Keeps a keyed registry of LoRa devices: the main application connection under "primary", plus
 * auxiliary boards found by a scan under "port:<name>", each with its own DeviceService. scan()
 * lists serial ports on the global thread pool, and a queued call hands the result to _on_listing,
 * which opens a service on each free, unprobed USB port. _finish_scan runs when the timer fires,
 * or at once when nothing was opened, and closes each auxiliary device that is not ready or
 * repeats a device id already seen. Per-key signal handlers keep status texts current and emit
 * devicesChanged; a LoRa write's request id stored on its entry lets only that result end the
 * write.
 */
#include "lora/lora_devices.h"

#include "core/commands.h"
#include "core/port_listing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Key of the entry that mirrors the main connection; auxiliary keys start with "port:", so they
// never collide with it.
const QString PRIMARY_KEY = u"primary"_s;
// Status texts per device; only the connecting status is tested later, marking a device whose scan
// has not finished.
const QString STATUS_CONNECTING = u"Bağlanıyor"_s;
const QString STATUS_READING = u"Ayarlar okunuyor"_s;
const QString STATUS_READ = u"Okundu"_s;
const QString STATUS_WRITING = u"Yazılıyor"_s;
const QString STATUS_VERIFIED = u"Doğrulandı"_s;
const QString STATUS_UNVERIFIED = u"Doğrulanamadı"_s;
const QString STATUS_FAILED = u"Okunamadı"_s;
// Set by _finish_scan on a board whose device id was already seen on another entry.
const QString STATUS_DUPLICATE = u"Yinelenen bağlantı"_s;
const QString NOT_CONNECTED = u"Hedef cihaz bağlı değil"_s;

// Wall-clock seconds since the epoch, with millisecond resolution, recorded as the last scan time.
double now_s()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A comparable form of a port name: an existing path is resolved through symbolic links, so a link
// and the node it points to compare equal; a missing path is kept as given.
QString canonical_port(const QString &name)
{
    const QFileInfo info(name);
    QString path = info.exists() ? info.canonicalFilePath() : name;
    if (path.isEmpty())
        path = name;
#ifdef Q_OS_WIN
    // Windows port names are compared without regard to case.
    path = path.toUpper();
#endif
    return path;
}

} // namespace

// ---------------------------------------------------------------- device

bool ManagedLoRaDevice::connected() const
{
    // Reads the service's latest snapshot on every call; a device without a service is never
    // connected.
    return service && service->snapshot().connection.connected;
}

bool ManagedLoRaDevice::ready() const
{
    // Ready means the service holds fresh LoRa settings, which is more than being connected.
    return service && service->is_fresh(Section::LoRa);
}

QString ManagedLoRaDevice::device_id() const
{
    // Identity fields are given only while the identity section is fresh, so a stale snapshot
    // never supplies an earlier board's id.
    return service && service->is_fresh(Section::Identity) ? service->snapshot().info.device_id : QString();
}

int ManagedLoRaDevice::model() const
{
    return service && service->is_fresh(Section::Identity) ? service->snapshot().info.model : 0;
}

QString ManagedLoRaDevice::model_name() const
{
    const QString name =
        service && service->is_fresh(Section::Identity) ? service->snapshot().info.model_name : QString();
    // The placeholder names "—" and "?" read as an unidentified device, the same as no name.
    if (name.isEmpty() || name == u"—"_s || name == u"?"_s)
        return u"Tanımlanamayan cihaz"_s;
    return name;
}

QString ManagedLoRaDevice::role() const
{
    const int m = model();
    // The role comes from the model number; any other model, including 0 for an unread identity,
    // is undefined.
    if (m == device_model_value(DeviceModel::HALVEK))
        return u"Uçuş kontrol kartı"_s;
    if (m == device_model_value(DeviceModel::GANTREL))
        return u"Yer istasyonu"_s;
    return u"Tanımsız"_s;
}

QString ManagedLoRaDevice::connection_label() const
{
    // Auxiliary devices are always opened as USB, so their label is rebuilt from the port; the
    // primary shows its connection's port text, then its transport text.
    if (!primary)
        return u"USB · "_s + port;
    if (!service)
        return u"—"_s;
    const ConnectionState c = service->snapshot().connection;
    if (!c.port.isEmpty())
        return c.port;
    if (!c.transport.isEmpty())
        return c.transport;
    return u"—"_s;
}

// ---------------------------------------------------------------- registry

LoRaDeviceRegistry::LoRaDeviceRegistry(DeviceService *primary, QObject *parent)
    : QObject(parent), _primary(primary), _lister(&DeviceService::list_serial_ports)
{
    // Single-shot: the timer is started once all probes are open and ends the scan when it fires.
    _scan_timer.setSingleShot(true);
    _scan_timer.setInterval(SCAN_TIMEOUT_MS);
    connect(&_scan_timer, &QTimer::timeout, this, &LoRaDeviceRegistry::_finish_scan);
    // The primary entry follows the main service's connection and state, and its request results
    // pass through the same write matching as auxiliaries.
    if (primary) {
        connect(primary, &DeviceService::connectionChanged, this, &LoRaDeviceRegistry::refresh_primary);
        connect(primary, &DeviceService::stateUpdated, this, &LoRaDeviceRegistry::refresh_primary);
        connect(primary, &DeviceService::requestFinished, this,
                [this](const RequestResult &r) { _on_request(PRIMARY_KEY, r); });
    }
    // Listings running on the pool reach the registry only through this guard, which the
    // destructor clears under its mutex.
    _listing_guard->registry = this;
    // Adds the primary entry at once if the main service is already connected.
    refresh_primary();
}

LoRaDeviceRegistry::~LoRaDeviceRegistry()
{
    {
        // Clearing the pointer under the mutex waits for a pool task that is posting its result
        // and stops any later task from posting.
        std::lock_guard lock(_listing_guard->mutex);
        _listing_guard->registry = nullptr;
    }
    // Then closes every auxiliary device, each with the default disconnect wait.
    shutdown();
}

void LoRaDeviceRegistry::set_port_lister(PortLister lister)
{
    // A null lister restores the default system listing.
    _lister = lister ? std::move(lister) : PortLister(&DeviceService::list_serial_ports);
}

DeviceService::Timing LoRaDeviceRegistry::auxiliary_timing()
{
    DeviceService::Timing t;
    // Auxiliary devices give up on a request after 3.5 s.
    t.request_timeout = 3.5;
    // The worker of a closed device ends on its own (its carrier is closed
    // at once); the interface thread does not wait for it.
    t.disconnect_wait = 0.0;
    return t;
}

ConnectionOptions LoRaDeviceRegistry::auxiliary_options()
{
    ConnectionOptions o;
    // Auxiliary links leave the device clock alone and are not reopened after a drop;
    // _on_connection removes such a device instead.
    o.sync_clock = false;
    o.auto_reconnect = false;
    return o;
}

void LoRaDeviceRegistry::set_service_timing(const DeviceService::Timing &timing)
{
    // Applies only to services opened by later scans; existing ones keep their timing.
    _timing = timing;
}

void LoRaDeviceRegistry::set_scan_timeout_ms(int ms)
{
    // Takes effect from the next start of the scan timer.
    _scan_timer.setInterval(ms);
}

bool LoRaDeviceRegistry::same_port(const QString &a, const QString &b)
{
    // Empty names never match, so an entry without a port, such as a Wi-Fi primary, holds nothing.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return canonical_port(a) == canonical_port(b);
}

QString LoRaDeviceRegistry::port_of_label(const QString &label)
{
    // Only the serial label prefixes are known: "Bluetooth · /dev/rfcomm0" gives "/dev/rfcomm0",
    // while a "Wi-Fi · ..." label gives an empty string.
    for (const QString &prefix : {u"USB · "_s, u"Bluetooth · "_s}) {
        if (label.startsWith(prefix))
            return label.mid(prefix.size());
    }
    return {};
}

QList<ManagedLoRaDevice> LoRaDeviceRegistry::devices() const
{
    // Sort keys are taken once per entry, since each accessor reads the service snapshot again.
    struct Row {
        ManagedLoRaDevice device;
        bool ready;
        bool connected;
        QString model;
    };
    QList<Row> rows;
    rows.reserve(_entries.size());
    for (const Entry &e : _entries)
        rows.append({e.device, e.device.ready(), e.device.connected(), e.device.model_name()});
    // Ready devices first, then connected ones, then by model name, port and key; keys are unique,
    // so the order is total and the same between calls.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.ready != b.ready)
            return a.ready;
        if (a.connected != b.connected)
            return a.connected;
        if (a.model != b.model)
            return a.model < b.model;
        if (a.device.port != b.device.port)
            return a.device.port < b.device.port;
        return a.device.key < b.device.key;
    });
    QList<ManagedLoRaDevice> out;
    out.reserve(rows.size());
    for (const Row &r : rows)
        out.append(r.device);
    return out;
}

std::optional<ManagedLoRaDevice> LoRaDeviceRegistry::get(const QString &key) const
{
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd())
        return std::nullopt;
    // A copy of the device, so later status changes do not show in it.
    return it->device;
}

int LoRaDeviceRegistry::ready_count() const
{
    int n = 0;
    for (const Entry &e : _entries)
        n += e.device.ready() ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------- primary

void LoRaDeviceRegistry::refresh_primary()
{
    const bool connected = _primary && _primary->snapshot().connection.connected;
    if (connected) {
        const ConnectionState c = _primary->snapshot().connection;
        // The port comes from the connection's port label, or else from its transport label unless
        // that is the Wi-Fi or empty marker; a Wi-Fi link keeps an empty port and so holds no
        // serial port.
        QString port = port_of_label(c.port);
        if (port.isEmpty() && c.transport != u"Wi-Fi"_s && c.transport != u"—"_s)
            port = port_of_label(c.transport);
        // operator[] creates the entry on first connection; later calls update it in place and
        // keep its pending write id.
        Entry &e = _entries[PRIMARY_KEY];
        e.device.key = PRIMARY_KEY;
        e.device.description = u"Ana uygulama bağlantısı"_s;
        e.device.service = _primary;
        e.device.primary = true;
        e.device.port = port;
        // A write's own statuses last until its completion.
        if (!e.write)
            e.device.status = e.device.ready() ? STATUS_READ : STATUS_READING;
    } else {
        _entries.remove(PRIMARY_KEY);
    }
    // Emitted on every call, even when nothing changed.
    emit devicesChanged();
}

// ---------------------------------------------------------------- scanning

bool LoRaDeviceRegistry::_held(const QString &port) const
{
    // A port counts as held by the primary in any state, and by an auxiliary only while it still
    // has a service.
    for (const Entry &e : _entries) {
        if (e.device.primary) {
            if (same_port(e.device.port, port))
                return true;
        } else if (e.device.service && same_port(e.device.port, port)) {
            return true;
        }
    }
    return false;
}

void LoRaDeviceRegistry::scan()
{
    // One scan at a time; calls during a scan or after shutdown are ignored.
    if (_scanning || _shut_down)
        return;
    _scanning = true;
    // The generation travels with the listing, so _on_listing can drop a result from a scan that
    // shutdown has already ended.
    const quint64 generation = ++_scan_generation;
    emit scanStateChanged(true);
    // Refreshed before listing, so the primary's port is already known to _held.
    refresh_primary();

    // Listing the ports can take a while (the system asks every driver):
    // it runs on the shared pool, and the result comes back as a queued call.
    QThreadPool::globalInstance()->start([lister = _lister, guard = _listing_guard, generation] {
        PortListing listing = run_port_lister(lister);
        // The lock makes checking the registry and posting to it one step against the destructor
        // clearing the pointer.
        std::lock_guard lock(guard->mutex);
        if (LoRaDeviceRegistry *registry = guard->registry) {
            QMetaObject::invokeMethod(
                registry,
                [registry, generation, listing = std::move(listing)] {
                    // Runs on the registry's own thread, through the queued call.
                    registry->_on_listing(generation, listing.ports, listing.error);
                },
                Qt::QueuedConnection);
        }
    });
}

void LoRaDeviceRegistry::rescan()
{
    if (_scanning || _shut_down)
        return;
    // Forgetting every probed port makes this scan reopen each free USB port, including ones
    // rejected before.
    _probed.clear();
    scan();
}

void LoRaDeviceRegistry::_on_listing(quint64 generation, const PortList &ports, const QString &error)
{
    if (!_scanning || generation != _scan_generation)
        return; // a scan that shutdown ended
    if (!error.isEmpty()) {
        _scanning = false;
        // A failed listing still counts as a finished scan and records its time.
        _last_scan_at = now_s();
        emit scanStateChanged(false);
        emit operationFinished(u"scan"_s, false, u"Port listesi okunamadı: "_s + error);
        return;
    }
    // The primary may have changed while the ports were listed.
    refresh_primary();

    // A port that left the listing is forgotten: a device plugged in there
    // again is probed again.
    QSet<QString> listed;
    for (const SerialTransport::PortInfo &info : ports)
        listed.insert(canonical_port(info.name));
    // E.g. probed {A, B} and listed {B, C} leave {B}, so A is probed again if it reappears.
    _probed.intersect(listed);

    int opened = 0;
    for (const SerialTransport::PortInfo &info : ports) {
        if (info.kind != u"usb"_s) // Bluetooth ports are never opened by a scan
            continue;
        if (_held(info.name))
            continue; // the main connection's port, or a device that stays open
        const QString canonical = canonical_port(info.name);
        if (_probed.contains(canonical))
            continue; // probed before, and listed ever since
        const QString key = u"port:"_s + info.name;
        if (_entries.contains(key))
            continue; // listed twice
        // Marked probed before the outcome is known, so a board that fails or duplicates is not
        // reopened by later scans while its port stays listed.
        _probed.insert(canonical);
        ++_probe_count;
        // Parented to the registry; _close disconnects it and schedules its deletion.
        auto *service = new DeviceService(this);
        service->set_timing(_timing);
        service->set_connection_options(auxiliary_options());
        Entry &e = _entries[key];
        e.device.key = key;
        e.device.port = info.name;
        e.device.description = info.description;
        e.device.service = service;
        e.device.status = STATUS_CONNECTING;
        // _auxiliary lists the keys that shutdown must close.
        _auxiliary << key;
        // Handlers are attached before the connection starts, so its first signals already reach
        // the entry.
        _watch(key, service);
        service->connect_serial(info.name, u"usb"_s);
        ++opened;
    }
    emit devicesChanged();
    if (opened == 0) {
        // Nothing to wait for.
        QMetaObject::invokeMethod(this, &LoRaDeviceRegistry::_finish_scan, Qt::QueuedConnection);
        return;
    }
    // The scan then ends when the timer fires, whether or not every probe has finished.
    _scan_timer.start();
}

void LoRaDeviceRegistry::_finish_scan()
{
    // A second end, or one after shutdown, finds the flag clear and does nothing.
    if (!_scanning)
        return;
    _scan_timer.stop();
    _scanning = false;
    _last_scan_at = now_s();

    QStringList rejected;
    QStringList seen;
    // The main connection's device is never the duplicate: a further port
    // that reaches the same board is.
    if (const auto it = _entries.constFind(PRIMARY_KEY); it != _entries.constEnd()) {
        if (const QString id = it->device.device_id(); !id.isEmpty())
            seen << id;
    }
    // devices() puts ready entries first, so among ready boards with one id the kept one comes
    // first in display order: with equal model names, the lower port name.
    for (const ManagedLoRaDevice &d : devices()) {
        const QString id = d.device_id();
        if (d.primary)
            continue;
        // An auxiliary that is not ready when the scan ends, or is ready without a device id, is
        // rejected as failed.
        if (d.ready() && !id.isEmpty()) {
            if (seen.contains(id)) {
                _entries[d.key].device.status = STATUS_DUPLICATE;
                rejected << d.key;
            } else {
                seen << id;
            }
        } else {
            _entries[d.key].device.status = STATUS_FAILED;
            rejected << d.key;
        }
    }
    // Rejected devices are closed only after every status has been set.
    for (const QString &key : std::as_const(rejected))
        _close(key);
    emit scanStateChanged(false);
    emit devicesChanged();
}

void LoRaDeviceRegistry::_close(const QString &key, bool wait)
{
    const auto it = _entries.find(key);
    if (it == _entries.end() || it->device.primary)
        return; // already gone (removal is idempotent), or not ours to close
    // A guarded pointer, so a service already deleted is skipped.
    QPointer<DeviceService> service = it->device.service;
    _entries.erase(it);
    _auxiliary.removeAll(key);
    if (service) {
        // Detach first: the service's last signals must not reach a device
        // that is gone.
        QObject::disconnect(service, nullptr, this, nullptr);
        // Restores the default Timing's disconnect wait in place of the zero from
        // auxiliary_timing, so this close waits for the worker.
        if (wait) {
            DeviceService::Timing t = service->timing();
            t.disconnect_wait = DeviceService::Timing{}.disconnect_wait;
            service->set_timing(t);
        }
        service->disconnect();
        // Deferred deletion, because _close can run inside one of this service's own signals, as
        // from _on_connection.
        service->deleteLater();
    }
}

void LoRaDeviceRegistry::shutdown()
{
    _scan_timer.stop();
    const bool was_scanning = _scanning;
    _scanning = false;
    ++_scan_generation; // a listing still running reports to no scan
    // Iterates a copy, because _close removes keys from _auxiliary.
    for (const QString &key : QStringList(_auxiliary))
        _close(key, true);
    if (was_scanning)
        emit scanStateChanged(false);
}

// ---------------------------------------------------------------- per device

void LoRaDeviceRegistry::_watch(const QString &key, DeviceService *service)
{
    // Each handler captures the key and looks the entry up again, so signals that arrive after the
    // entry is removed are ignored.
    connect(service, &DeviceService::connectionChanged, this,
            [this, key](bool connected) { _on_connection(key, connected); });
    connect(service, &DeviceService::stateUpdated, this, [this, key] { _on_state(key); });
    connect(service, &DeviceService::logEvent, this,
            [this, key](const QString &text, const QString &level) { _on_log(key, text, level); });
    connect(service, &DeviceService::requestFinished, this,
            [this, key](const RequestResult &r) { _on_request(key, r); });
}

void LoRaDeviceRegistry::_on_connection(const QString &key, bool connected)
{
    const auto it = _entries.find(key);
    if (it == _entries.end())
        return;
    if (connected) {
        // While a write is pending, its writing status is kept.
        if (!it->write)
            it->device.status = STATUS_READING;
    } else if (it->device.status != STATUS_CONNECTING) {
        // Unplugged after the scan: the device is gone. One that fails to
        // open or identify during a scan stays listed until the scan ends.
        // Its port is probed once more if it is still listed at the next
        // scan (a board that restarted).
        const RequestId write = it->write;
        // The write id is copied above because _close erases the entry; removing the port from
        // _probed lets the next scan reopen it.
        _probed.remove(canonical_port(it->device.port));
        _close(key);
        if (write)
            emit operationFinished(key, false, NOT_CONNECTED);
    }
    emit devicesChanged();
}

void LoRaDeviceRegistry::_on_state(const QString &key)
{
    const auto it = _entries.find(key);
    if (it == _entries.end())
        return;
    if (!it->write && it->device.connected())
        it->device.status = it->device.ready() ? STATUS_READ : STATUS_READING;
    emit devicesChanged();
}

void LoRaDeviceRegistry::_on_log(const QString &key, const QString &text, const QString &level)
{
    // Only error and warning lines are kept, as the device's last error.
    if (level != u"err"_s && level != u"warn"_s)
        return;
    const auto it = _entries.find(key);
    if (it == _entries.end())
        return;
    it->device.error = text;
    // An error that mentions LoRa marks the device failed unless a write owns its status.
    if (text.contains(u"lora"_s, Qt::CaseInsensitive) && !it->write)
        it->device.status = STATUS_FAILED;
    emit devicesChanged();
}

void LoRaDeviceRegistry::_on_request(const QString &key, const RequestResult &result)
{
    const auto it = _entries.find(key);
    if (it == _entries.end() || !it->write || it->write != result.id)
        return; // not this registry's LoRa write (another page's request)
    it->write = 0;
    // The write's final status depends only on result.ok().
    it->device.status = result.ok() ? STATUS_VERIFIED : STATUS_UNVERIFIED;
    emit devicesChanged();
    emit operationFinished(key, result.ok(), result.text);
}

// ---------------------------------------------------------------- requests

void LoRaDeviceRegistry::request_read(const QString &key)
{
    const auto it = _entries.find(key);
    // An unknown or disconnected key is ignored without any signal, unlike write().
    if (it == _entries.end() || !it->device.connected())
        return;
    it->device.status = STATUS_READING;
    // The reading status stays until a state update with fresh LoRa settings reaches _on_state.
    it->device.service->request_read_lora();
    emit devicesChanged();
}

void LoRaDeviceRegistry::request_read_all()
{
    // Goes through devices(), so reads start in display order.
    for (const ManagedLoRaDevice &d : devices()) {
        if (d.connected())
            request_read(d.key);
    }
}

void LoRaDeviceRegistry::write(const QString &key, const FieldMap &payload)
{
    const auto it = _entries.find(key);
    if (it == _entries.end() || !it->device.connected()) {
        // The caller always hears back, even for a key that no longer exists.
        emit operationFinished(key, false, NOT_CONNECTED);
        return;
    }
    it->device.status = STATUS_WRITING;
    // The returned request id marks this entry's write; only a requestFinished that carries it
    // ends the write in _on_request.
    it->write = it->device.service->request_write_lora(payload);
    emit devicesChanged();
}

} // namespace tolvane
