// The configuration editor against a simulated Halvek on a real
// pseudo-terminal: edits over the device's values, a verified write that
// clears only the keys it wrote, failed and lost writes that keep the edits,
// two sources side by side, reads, and edits made for another board.

#include "core/commands.h"
#include "core/config_editor.h"
#include "core/device_service.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;

Q_DECLARE_METATYPE(tolvane::RequestOutcome)

namespace {

constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

struct Rig {
    explicit Rig(const SimDeviceConfig &cfg = {}) : sim(SimServer::start_pty(cfg))
    {
        sim->with_device([](SimulatedDevice &d) {
            d.set_config_value(u"led_brightness"_s, 150);
            d.set_config_value(u"buzzer_volume"_s, 64);
            d.set_config_value(u"gnss_mode"_s, 0);
        });
        service.set_timing(test::fast_timing(0.5, 0.05));
        service.set_connection_options(ConnectionOptions{.sync_clock = false, .auto_reconnect = false});
        QObject::connect(&service, &DeviceService::startupFinished, &service, [this] { ++startups; });
    }
    ~Rig() { service.disconnect(); }
    bool connect(SimServer &s)
    {
        const int before = startups;
        service.connect_serial(s.port_path());
        return QTest::qWaitFor([&] { return startups > before; }, WAIT_MS);
    }
    bool connect() { return connect(*sim); }
    FieldMap stored()
    {
        return sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    }

    std::unique_ptr<SimServer> sim;
    DeviceService service;
    int startups = 0;
};

// Waits for the editor's own write to end and returns its result.
std::optional<RequestResult> wait_write(ConfigEditor &editor)
{
    QSignalSpy spy(&editor, &ConfigEditor::writeFinished);
    if (!spy.wait(WAIT_MS) && spy.isEmpty())
        return std::nullopt;
    return spy.first().first().value<RequestResult>();
}

} // namespace

class TestConfigEditor : public QObject {
    Q_OBJECT
private slots:
    void edits_ride_over_the_device_values();
    void write_is_verified_and_clears_only_the_keys_it_wrote();
    void failed_or_lost_write_keeps_the_edits_data();
    void failed_or_lost_write_keeps_the_edits();
    void two_sources_keep_their_own_edits();
    void read_replaces_the_edits();
    void edits_for_another_board_are_dropped();
};

void TestConfigEditor::edits_ride_over_the_device_values()
{
    Rig rig;
    ConfigEditor editor(&rig.service, u"a"_s);
    QVERIFY(!editor.ready());
    QVERIFY(rig.connect());
    QVERIFY(editor.ready());
    QCOMPARE(editor.device_values().value(u"led_brightness"_s).toInt(), 150);

    QSignalSpy changed(&editor, &ConfigEditor::editsChanged);
    editor.set(u"led_brightness"_s, 200);
    QCOMPARE(editor.value(u"led_brightness"_s).toInt(), 200);
    QCOMPARE(editor.value(u"buzzer_volume"_s).toInt(), 64); // the device's
    QVERIFY(rig.service.snapshot().config_dirty);
    QVERIFY(ConfigEditor::any_unsent(rig.service.snapshot()));
    // Setting the device's own value is no edit.
    editor.set(u"buzzer_volume"_s, 64);
    QVERIFY(!editor.has_edit(u"buzzer_volume"_s));
    editor.set(u"led_brightness"_s, 150);
    QVERIFY(!editor.has_edits());
    QVERIFY(!rig.service.snapshot().config_dirty);
    QCOMPARE(changed.count(), 2);

    // The differences of a mapping, in its order, keys equal to the device's left out.
    const QList<ConfigEditor::Change> changes =
        editor.changes(FieldMap{{u"buzzer_volume"_s, 96}, {u"led_brightness"_s, 150}, {u"gnss_mode"_s, 1}});
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).key, u"buzzer_volume"_s);
    QCOMPARE(changes.at(0).before.toInt(), 64);
    QCOMPARE(changes.at(0).after.toInt(), 96);
    QCOMPARE(changes.at(1).key, u"gnss_mode"_s);
}

void TestConfigEditor::write_is_verified_and_clears_only_the_keys_it_wrote()
{
    Rig rig;
    QVERIFY(rig.connect());
    ConfigEditor editor(&rig.service, u"a"_s);
    editor.set(u"led_brightness"_s, 200);
    editor.set(u"buzzer_volume"_s, 96);
    editor.set(u"telemetry_interval"_s, 250);

    // Two of the three go out; the third is changed while the write runs.
    const RequestId id =
        editor.write_changes(FieldMap{{u"led_brightness"_s, 200}, {u"telemetry_interval"_s, 250}});
    QVERIFY(id != 0);
    QVERIFY(editor.writing());
    QCOMPARE(editor.write_changes(FieldMap{{u"buzzer_volume"_s, 96}}), RequestId(0)); // one at a time
    editor.set(u"telemetry_interval"_s, 300);
    const auto result = wait_write(editor);
    QVERIFY(result);
    QVERIFY2(result->ok(), qPrintable(result->text));
    QCOMPARE(result->id, id);
    QVERIFY(!editor.writing());

    const FieldMap stored = rig.stored();
    QCOMPARE(stored.value(u"led_brightness"_s).toInt(), 200);
    QCOMPARE(stored.value(u"telemetry_interval"_s).toInt(), 250);
    QCOMPARE(stored.value(u"buzzer_volume"_s).toInt(), 64); // not written
    const FieldMap left = editor.edits();
    QCOMPARE(left.keys(), (QStringList{u"buzzer_volume"_s, u"telemetry_interval"_s}));
    QCOMPARE(left.value(u"telemetry_interval"_s).toInt(), 300);
    QVERIFY(rig.service.snapshot().config_dirty);

    // The rest, then nothing is left and the top bar has nothing to show.
    QVERIFY(editor.write_edits() != 0);
    QVERIFY(wait_write(editor).value().ok());
    QVERIFY(!editor.has_edits());
    QVERIFY(!ConfigEditor::any_unsent(rig.service.snapshot()));
    QCOMPARE(rig.stored().value(u"telemetry_interval"_s).toInt(), 300);
}

void TestConfigEditor::failed_or_lost_write_keeps_the_edits_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<RequestOutcome>("outcome");
    QTest::newRow("read-back differs") << u"skew"_s << RequestOutcome::Mismatch;
    QTest::newRow("refused") << u"refuse"_s << RequestOutcome::Refused;
    QTest::newRow("answer lost") << u"mute"_s << RequestOutcome::TimedOut;
}

void TestConfigEditor::failed_or_lost_write_keeps_the_edits()
{
    QFETCH(QString, fault);
    QFETCH(RequestOutcome, outcome);
    Rig rig;
    QVERIFY(rig.connect());
    rig.sim->update_faults([&](SimFaults &f) {
        if (fault == u"skew"_s)
            f.skew_field = u"led_brightness"_s;
        else if (fault == u"refuse"_s)
            f.refuse_cmd = int(Cmd::SET_CONFIG);
        else {
            // The write is carried out but its answer never comes: unknown.
            f.mute = true;
            f.mute_cmd = int(Cmd::SET_CONFIG);
        }
    });
    ConfigEditor editor(&rig.service, u"a"_s);
    editor.set(u"led_brightness"_s, 200);
    QVERIFY(editor.write_edits() != 0);
    const auto result = wait_write(editor);
    QVERIFY(result);
    QCOMPARE(result->outcome, outcome);
    QCOMPARE(editor.edits(), (FieldMap{{u"led_brightness"_s, 200}}));
    QVERIFY(rig.service.snapshot().config_dirty);
    QVERIFY(!editor.writing());
}

void TestConfigEditor::two_sources_keep_their_own_edits()
{
    Rig rig;
    QVERIFY(rig.connect());
    ConfigEditor page(&rig.service, u"configuration"_s);
    ConfigEditor receiver(&rig.service, u"gnss"_s);
    QSignalSpy receiver_writes(&receiver, &ConfigEditor::writeFinished);
    page.set(u"led_brightness"_s, 200);
    receiver.set(u"gnss_mode"_s, 1);
    QCOMPARE(rig.service.snapshot().unsent_edits.size(), 2);

    // The page's write carries the device's receiver, not the other source's edit.
    QVERIFY(page.write_edits() != 0);
    QVERIFY(wait_write(page).value().ok());
    QCOMPARE(rig.stored().value(u"gnss_mode"_s).toInt(), 0);
    QVERIFY(!page.has_edits());
    QCOMPARE(receiver.edits(), (FieldMap{{u"gnss_mode"_s, 1}}));
    QVERIFY(rig.service.snapshot().config_dirty);
    QCOMPARE(receiver_writes.count(), 0); // not its write

    QVERIFY(receiver.write_edits() != 0);
    QVERIFY(wait_write(receiver).value().ok());
    QCOMPARE(rig.stored().value(u"gnss_mode"_s).toInt(), 1);
    QCOMPARE(rig.stored().value(u"led_brightness"_s).toInt(), 200);
    QVERIFY(!receiver.has_edits());
    QVERIFY(!rig.service.snapshot().config_dirty);
}

void TestConfigEditor::read_replaces_the_edits()
{
    Rig rig;
    QVERIFY(rig.connect());
    ConfigEditor mine(&rig.service, u"a"_s);
    ConfigEditor other(&rig.service, u"b"_s);
    mine.set(u"led_brightness"_s, 200);
    other.set(u"buzzer_volume"_s, 96);
    QSignalSpy reads(&mine, &ConfigEditor::readFinished);
    QVERIFY(mine.read() != 0);
    QVERIFY(reads.wait(WAIT_MS));
    QVERIFY(reads.first().first().value<RequestResult>().ok());
    QVERIFY(!mine.has_edits());
    QVERIFY(other.has_edits()); // another source's read is not this one's
}

void TestConfigEditor::edits_for_another_board_are_dropped()
{
    Rig rig;
    SimDeviceConfig second_cfg;
    second_cfg.seed = 7;
    second_cfg.device_id = QByteArray("SECONDBOARD1");
    auto second = SimServer::start_pty(second_cfg);
    QVERIFY(rig.connect());
    ConfigEditor editor(&rig.service, u"a"_s);
    editor.set(u"led_brightness"_s, 200);

    // The same board again keeps them.
    rig.service.disconnect();
    QVERIFY(rig.connect());
    QVERIFY(editor.has_edits());

    // Another board does not inherit them.
    QSignalSpy changed(&editor, &ConfigEditor::editsChanged);
    rig.service.disconnect();
    QVERIFY(rig.connect(*second));
    QVERIFY(!editor.has_edits());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!rig.service.snapshot().config_dirty);
}

QTEST_GUILESS_MAIN(TestConfigEditor)
#include "tst_config_editor.moc"
