// The LoRa device registry against several simulated devices, each on a
// pseudo-terminal of its own: a flight computer on the main connection, and
// a ground station and a second flight computer found by scans.

#include "lora/lora_devices.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

constexpr int WAIT_MS = 15000;

DeviceService::Timing quick_timing()
{
    return test::fast_timing(1.0, 0.05);
}

SimDeviceConfig gantrel(quint64 seed = 2)
{
    SimDeviceConfig c;
    c.model = DeviceModel::GANTREL;
    c.seed = seed;
    return c;
}

SimDeviceConfig halvek(quint64 seed)
{
    SimDeviceConfig c;
    c.seed = seed;
    return c;
}

struct Rig {
    std::unique_ptr<SimServer> main_sim;
    std::vector<std::unique_ptr<SimServer>> extras;
    DeviceService main;
    LoRaDeviceRegistry registry{&main};
    QList<SerialTransport::PortInfo> ports;

    explicit Rig(const SimDeviceConfig &main_config = halvek(1)) : main_sim(SimServer::start_pty(main_config))
    {
        main.set_timing(quick_timing());
        // Scans wait as the product does for the LoRa answer; only the
        // settling after opening is shortened.
        DeviceService::Timing aux = LoRaDeviceRegistry::auxiliary_timing();
        aux.settle_initial = 0.02;
        aux.settle_step = 0.005;
        aux.identify_retry_wait = 0.05;
        registry.set_service_timing(aux);
        registry.set_port_lister([this] { return ports; });
        // The main device is listed under its terminal's own name, while
        // the main connection opened it through a symbolic link.
        ports.append({main_sim->pty_path(), u"main"_s, u"usb"_s});
    }
    SimServer &add(const SimDeviceConfig &config, const QString &kind = u"usb"_s)
    {
        extras.push_back(SimServer::start_pty(config));
        ports.append({extras.back()->port_path(), u"extra"_s, kind});
        return *extras.back();
    }
    bool connect_main()
    {
        QSignalSpy started(&main, &DeviceService::startupFinished);
        main.connect_serial(main_sim->port_path());
        return started.wait(WAIT_MS) || started.size() > 0;
    }
    bool scan()
    {
        QSignalSpy state(&registry, &LoRaDeviceRegistry::scanStateChanged);
        registry.scan();
        return QTest::qWaitFor([&] { return !registry.scanning(); }, WAIT_MS);
    }
    QString key_of(const SimServer &sim) const { return u"port:"_s + sim.port_path(); }
    QStringList keys() const
    {
        QStringList out;
        for (const ManagedLoRaDevice &d : registry.devices())
            out << d.key;
        return out;
    }
};

} // namespace

class TestLoRaRegistry : public QObject {
    Q_OBJECT
private slots:
    void scan_finds_the_further_devices();
    void duplicates_keep_one_entry();
    void slow_device_kept_silent_removed();
    void scans_are_quiet();
    void devices_come_and_go();
    void writes_reach_their_own_device();
    void empty_listing_ends_at_once();
    void same_port_by_canonical_path();
};

void TestLoRaRegistry::scan_finds_the_further_devices()
{
    Rig rig;
    SimServer &ground = rig.add(gantrel());
    SimServer &second = rig.add(halvek(3));
    SimServer &paired = rig.add(gantrel(4), u"bt"_s);
    QVERIFY(rig.connect_main());
    QCOMPARE(rig.keys(), QStringList{u"primary"_s});

    QStringList ever; // every key the registry held during the scan
    connect(&rig.registry, &LoRaDeviceRegistry::devicesChanged, this, [&] {
        for (const ManagedLoRaDevice &d : rig.registry.devices())
            if (!ever.contains(d.key))
                ever << d.key;
    });
    QVERIFY(rig.scan());
    QVERIFY(rig.registry.last_scan_at() > 0.0);
    // One scan finds both, ready: the primary, the ground station and the
    // second flight computer; the Bluetooth port is never opened, nor the
    // main device's port under its other name.
    QCOMPARE(rig.keys().size(), 3);
    QVERIFY(rig.keys().contains(u"primary"_s));
    QVERIFY(rig.keys().contains(rig.key_of(ground)));
    QVERIFY(rig.keys().contains(rig.key_of(second)));
    QVERIFY(!rig.keys().contains(rig.key_of(paired)));
    QVERIFY2(!ever.contains(u"port:"_s + rig.main_sim->pty_path()), qPrintable(ever.join(u", "_s)));
    QCOMPARE(ever.size(), 3);
    QCOMPARE(rig.registry.auxiliary_count(), 2);
    QCOMPARE(rig.registry.ready_count(), 3);
    QCOMPARE(paired.with_device([](SimulatedDevice &d) { return d.request_count(); }), 0);

    const ManagedLoRaDevice g = *rig.registry.get(rig.key_of(ground));
    QCOMPARE(g.status, u"Okundu"_s);
    QCOMPARE(g.model_name(), u"Gantrel"_s);
    QCOMPARE(g.role(), u"Yer istasyonu"_s);
    QCOMPARE(g.connection_label(), u"USB · "_s + ground.port_path());
    QCOMPARE(rig.registry.get(u"primary"_s)->role(), u"Uçuş kontrol kartı"_s);
    // The main connection was never disturbed by a second client.
    QVERIFY(rig.main.snapshot().connection.connected);
    QCOMPARE(rig.main.snapshot().connection.packet_loss, 0.0);
}

void TestLoRaRegistry::duplicates_keep_one_entry()
{
    SimDeviceConfig main_config = halvek(1);
    main_config.device_id = QByteArray("HALVEK-TWIN1");
    Rig rig(main_config);
    SimDeviceConfig twin = gantrel(5);
    twin.device_id = QByteArray("GANTREL-TWIN");
    rig.add(twin);
    rig.add(twin);
    // A device with the main device's identifier never removes the primary.
    SimDeviceConfig main_twin = halvek(9);
    main_twin.device_id = main_config.device_id;
    rig.add(main_twin);
    QVERIFY(rig.connect_main());
    QVERIFY(rig.scan());
    // The primary and one of the two ground stations; the flight computer
    // that carries the primary's identifier is the duplicate, whatever the
    // order of the ports.
    QCOMPARE(rig.keys().size(), 2);
    QVERIFY(rig.keys().contains(u"primary"_s));
    QCOMPARE(rig.registry.get(u"primary"_s)->device_id(), rig.main.snapshot().info.device_id);
    for (const ManagedLoRaDevice &d : rig.registry.devices()) {
        if (!d.primary)
            QCOMPARE(d.model_name(), u"Gantrel"_s);
    }
    QCOMPARE(rig.registry.auxiliary_count(), 1);
}

void TestLoRaRegistry::slow_device_kept_silent_removed()
{
    Rig rig;
    SimServer &slow = rig.add(gantrel(6));
    slow.update_faults([](SimFaults &f) {
        f.late_ms = 3000;
        f.late_cmd = cmd_code(Cmd::GET_LORA);
    });
    SimServer &silent = rig.add(gantrel(7));
    silent.update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = cmd_code(Cmd::GET_LORA);
    });
    QVERIFY(rig.connect_main());
    QVERIFY(rig.scan());
    QVERIFY(rig.keys().contains(rig.key_of(slow)));
    QCOMPARE(rig.registry.get(rig.key_of(slow))->status, u"Okundu"_s);
    QVERIFY(!rig.keys().contains(rig.key_of(silent)));
    QCOMPARE(rig.registry.auxiliary_count(), 1);
}

void TestLoRaRegistry::scans_are_quiet()
{
    Rig rig;
    SimServer &ground = rig.add(gantrel());
    SimServer &second = rig.add(halvek(3));
    // Another maker's board: it takes the bytes and never answers.
    SimServer &foreign = rig.add(gantrel(7));
    foreign.update_faults([](SimFaults &f) { f.mute = true; });
    const FieldMap second_config = second.with_device([](SimulatedDevice &d) { return d.stored_config(); });
    QVERIFY(rig.connect_main());
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.probe_count(), 3);
    QCOMPARE(rig.registry.ready_count(), 3);
    QVERIFY(!rig.registry.get(rig.key_of(foreign)));
    const int foreign_requests = foreign.with_device([](SimulatedDevice &d) { return d.request_count(); });
    QVERIFY(foreign_requests > 0); // it was asked who it is
    // Nothing was written to the boards found: no clock, no configuration.
    for (SimServer *sim : {&ground, &second})
        QCOMPARE(sim->with_device([](SimulatedDevice &d) { return d.rtc_source(); }), 0);
    QCOMPARE(second.with_device([](SimulatedDevice &d) { return d.stored_config(); }), second_config);

    // Nothing changes: further scans open no port; the devices found stay
    // open on the connection they were read on.
    const QPointer<DeviceService> ground_service = rig.registry.get(rig.key_of(ground))->service;
    QSignalSpy ground_drops(ground_service.data(), &DeviceService::connectionChanged);
    for (int i = 0; i < 3; ++i)
        QVERIFY(rig.scan());
    QCOMPARE(rig.registry.probe_count(), 3);
    QCOMPARE(rig.registry.get(rig.key_of(ground))->service, ground_service);
    QVERIFY(ground_drops.isEmpty());
    QCOMPARE(foreign.with_device([](SimulatedDevice &d) { return d.request_count(); }), foreign_requests);
    QCOMPARE(rig.registry.ready_count(), 3);

    // A new port is probed, the others are not.
    SimServer &late = rig.add(gantrel(8));
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.probe_count(), 4);
    QVERIFY(rig.registry.get(rig.key_of(late))->ready());

    // The silent port leaves the listing and comes back: tried once more.
    const SerialTransport::PortInfo foreign_port = rig.ports.takeAt(3);
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.probe_count(), 4);
    rig.ports.append(foreign_port);
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.probe_count(), 5);
    QVERIFY(foreign.with_device([](SimulatedDevice &d) { return d.request_count(); }) > foreign_requests);

    // The operator's fresh search tries the silent port again, and leaves
    // the devices that are open alone.
    rig.registry.rescan();
    QVERIFY(QTest::qWaitFor([&] { return !rig.registry.scanning(); }, WAIT_MS));
    QCOMPARE(rig.registry.probe_count(), 6);
    QCOMPARE(rig.registry.get(rig.key_of(ground))->service, ground_service);
    QVERIFY(ground_drops.isEmpty());
    QCOMPARE(rig.registry.ready_count(), 4);
}

void TestLoRaRegistry::devices_come_and_go()
{
    Rig rig;
    rig.add(gantrel());
    rig.add(halvek(3));
    QVERIFY(rig.connect_main());
    QVERIFY(rig.scan());
    QCOMPARE(rig.keys().size(), 3);

    // Unplugging a further device removes it.
    const QString gone = rig.key_of(*rig.extras[0]);
    rig.extras[0]->stop();
    QVERIFY(QTest::qWaitFor([&] { return !rig.registry.get(gone); }, WAIT_MS));
    QCOMPARE(rig.registry.auxiliary_count(), 1);

    // The main connection ends: the primary goes, the other device stays.
    rig.main.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return !rig.registry.get(u"primary"_s); }, WAIT_MS));
    QCOMPARE(rig.keys(), QStringList{rig.key_of(*rig.extras[1])});
    QVERIFY(rig.registry.get(rig.keys().first())->ready());

    // A new connection to another board: its settings are not ready until
    // read on that connection.
    auto other = SimServer::start_pty(halvek(8));
    QSignalSpy started(&rig.main, &DeviceService::startupFinished);
    rig.main.connect_serial(other->port_path());
    QVERIFY(QTest::qWaitFor([&] { return rig.registry.get(u"primary"_s).has_value(); }, WAIT_MS));
    QVERIFY(QTest::qWaitFor([&] { return rig.registry.get(u"primary"_s)->ready(); }, WAIT_MS));
    QCOMPARE(rig.registry.get(u"primary"_s)->device_id(), rig.main.snapshot().info.device_id);

    // Shutting down closes the devices the registry opened; twice is harmless.
    rig.registry.shutdown();
    rig.registry.shutdown();
    QCOMPARE(rig.registry.auxiliary_count(), 0);
    QCOMPARE(rig.keys(), QStringList{u"primary"_s});
}

void TestLoRaRegistry::writes_reach_their_own_device()
{
    Rig rig;
    SimServer &ground = rig.add(gantrel());
    SimServer &second = rig.add(halvek(3));
    QVERIFY(rig.connect_main());
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.ready_count(), 3);

    QSignalSpy done(&rig.registry, &LoRaDeviceRegistry::operationFinished);
    auto payload_for = [&](const QString &key, int channel) {
        const DeviceState s = rig.registry.get(key)->service->snapshot();
        FieldMap p = s.lora.as_dict(s.info.proto_version, has_lora_destination(s.info.model));
        p.set(u"channel"_s, channel);
        return p;
    };
    const QString g = rig.key_of(ground);
    const QString h = rig.key_of(second);
    // A configuration write of another page on the main connection is not
    // taken for the LoRa write that follows it.
    rig.main.request_write_config(rig.main.snapshot().config.as_dict(2));
    rig.registry.write(u"primary"_s, payload_for(u"primary"_s, 11));
    rig.registry.write(g, payload_for(g, 12));
    rig.registry.write(h, payload_for(h, 13));
    QCOMPARE(rig.registry.get(g)->status, u"Yazılıyor"_s);
    QVERIFY(QTest::qWaitFor([&] { return done.size() == 3; }, WAIT_MS));
    for (const QList<QVariant> &args : std::as_const(done))
        QVERIFY2(args.at(1).toBool(), qPrintable(args.at(0).toString() + u": "_s + args.at(2).toString()));
    QCOMPARE(rig.main_sim->with_device([](SimulatedDevice &d) { return d.stored_lora(); })
                 .value(u"channel"_s)
                 .toInt(),
             11);
    QCOMPARE(
        ground.with_device([](SimulatedDevice &d) { return d.stored_lora(); }).value(u"channel"_s).toInt(),
        12);
    QCOMPARE(
        second.with_device([](SimulatedDevice &d) { return d.stored_lora(); }).value(u"channel"_s).toInt(),
        13);

    // A write the device does not store as sent fails with the service's text.
    ground.update_faults([](SimFaults &f) { f.skew_field = u"net_id"_s; });
    done.clear();
    rig.registry.write(g, payload_for(g, 14));
    QVERIFY(QTest::qWaitFor([&] { return done.size() == 1; }, WAIT_MS));
    QCOMPARE(done.first().at(0).toString(), g);
    QCOMPARE(done.first().at(1).toBool(), false);
    QVERIFY(done.first().at(2).toString().contains(u"net_id"_s));

    // A device that is gone.
    done.clear();
    rig.registry.write(u"port:/dev/nothing"_s, FieldMap{});
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(2).toString(), u"Hedef cihaz bağlı değil"_s);
}

void TestLoRaRegistry::empty_listing_ends_at_once()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    // Only the main device's port is listed: nothing is opened, and the
    // scan ends on the next turn of the event loop.
    QVERIFY(rig.scan());
    QCOMPARE(rig.registry.auxiliary_count(), 0);
    QVERIFY(rig.registry.last_scan_at() > 0.0);

    // A failed listing ends the scan with its own report.
    rig.registry.set_port_lister(
        []() -> QList<SerialTransport::PortInfo> { throw std::runtime_error("no ports"); });
    QSignalSpy done(&rig.registry, &LoRaDeviceRegistry::operationFinished);
    QVERIFY(rig.scan());
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(0).toString(), u"scan"_s);
    QCOMPARE(done.first().at(2).toString(), u"Port listesi okunamadı: no ports"_s);
}

void TestLoRaRegistry::same_port_by_canonical_path()
{
    auto sim = SimServer::start_pty();
    QVERIFY(LoRaDeviceRegistry::same_port(sim->port_path(), sim->pty_path()));
    QVERIFY(!LoRaDeviceRegistry::same_port(sim->port_path(), u"/dev/null"_s));
    QVERIFY(!LoRaDeviceRegistry::same_port(QString(), QString()));
    QCOMPARE(LoRaDeviceRegistry::port_of_label(u"USB · /dev/ttyACM0"_s), u"/dev/ttyACM0"_s);
    QCOMPARE(LoRaDeviceRegistry::port_of_label(u"Bluetooth · COM7"_s), u"COM7"_s);
    QCOMPARE(LoRaDeviceRegistry::port_of_label(u"Wi-Fi · 10.0.0.2:5760"_s), QString());
}

QTEST_GUILESS_MAIN(TestLoRaRegistry)
#include "tst_lora_registry.moc"
