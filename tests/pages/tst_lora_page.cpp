// The LoRa page and its device cards against simulated devices on
// pseudo-terminals: the main connection's flight computer, and a ground
// station and a second flight computer found by the page's own scans.

#include "lora/lora_devices.h"
#include "lora/lora_model.h"
#include "sim/sim_server.h"
#include "tests/support/accessibility.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/find_named.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "ui/pages/lora.h"
#include "ui/pages/lora_card.h"
#include "ui/pages/lora_send.h"
#include "ui/theme.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tolvane;
using tolvane::test::DialogAnswerer;

namespace {

// Each wait below ends as soon as its condition holds, so this bound only lengthens a run that is
// already failing.
constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

// Timing for the Rig's main service; the services the registry opens for scanned ports get their
// own timing, set in Rig's constructor.
DeviceService::Timing test_timing()
{
    return test::fast_timing(2.0, 0.1);
}

// A simulated ground-station model with the seed defaulting to 2; callers pass other seeds so
// several such devices differ from one another.
SimDeviceConfig gantrel(quint64 seed = 2)
{
    SimDeviceConfig c;
    c.model = DeviceModel::GANTREL;
    c.seed = seed;
    return c;
}

// One page under test with everything it needs. Members are built in declaration order and
// destroyed in reverse, so each one the page points at exists before the page and outlives it.
struct Rig {
    // Started at once, so every test has a flight computer on a pseudo-terminal; a test may
    // replace it before connecting, as the first-protocol test does.
    std::unique_ptr<SimServer> main_sim = SimServer::start_pty();
    // Devices reached only by the page's scans: their ports go into `ports`, while the main device
    // is never listed there and is reached only through connect_serial.
    std::vector<std::unique_ptr<SimServer>> extras;
    DeviceService service;
    // Takes the service's address, which is why the service is declared before it and so outlives
    // it.
    LoRaDeviceRegistry registry{&service};
    LanguageManager language;
    // What the registry's port lister returns on each scan; add() appends to it, so a device added
    // later is seen by the next scan.
    QList<SerialTransport::PortInfo> ports;
    std::unique_ptr<LoRaPage> page;

    // The page's empty state and its information banner, by object name.
    QFrame *empty_state() const { return testing::find_named<QFrame>(page.get(), u"loraEmptyState"_s); }
    QFrame *info_banner() const { return testing::find_named<QFrame>(page.get(), u"loraInfoBanner"_s); }

    // The default 1000 × 700 gives the wide layout with six tile columns; tests pass the window
    // sizes they need.
    explicit Rig(QSize size = {1000, 700})
    {
        service.set_timing(test_timing());
        // Starts from the registry's own auxiliary timing and shortens only the settle and poll
        // values, so scanned devices answer well within the waits below.
        DeviceService::Timing aux = LoRaDeviceRegistry::auxiliary_timing();
        aux.settle_initial = 0.02;
        aux.settle_step = 0.005;
        aux.poll_interval = 0.1;
        registry.set_service_timing(aux);
        // The lambda returns a copy of `ports` on each call, so ports appended after construction
        // are still picked up.
        registry.set_port_lister([this] { return ports; });
        page = std::make_unique<LoRaPage>(
            PageContext{.service = &service, .language_manager = &language, .lora_registry = &registry});
        // Refreshed as the main window does while the page is shown.
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &LoRaPage::refresh);
        page->attach_palette(LIGHT);
        page->resize(size);
        page->show();
    }
    // Stops the registry and ends the main connection while the page still exists, then destroys
    // the page before the remaining members are torn down.
    ~Rig()
    {
        registry.shutdown();
        service.disconnect();
        page.reset();
    }
    // Lists the new port with the description "extra" and kind "usb", which the card's meta line
    // shows. The returned reference stays valid as the vector grows, since only the owning
    // pointers move.
    SimServer &add(const SimDeviceConfig &config)
    {
        extras.push_back(SimServer::start_pty(config));
        ports.append({extras.back()->port_path(), u"extra"_s, u"usb"_s});
        return *extras.back();
    }
    // Registry readiness alone is not enough: the primary card must exist and no longer be blank,
    // meaning it has rendered the values read from the device.
    bool connect_main()
    {
        service.connect_serial(main_sim->port_path());
        // Ready, and the card rendered from the values read.
        return QTest::qWaitFor(
            [&] {
                return registry.ready_count() >= 1 && page->card(u"primary"_s) &&
                       !page->card(u"primary"_s)->blank();
            },
            WAIT_MS);
    }
    // Connects the main device and lets the page's own scan find the others.
    bool connect_all()
    {
        if (!connect_main())
            return false;
        page->refresh(); // starts the first scan
        // The count includes the primary, so it holds only when every extra answered; a rig with a
        // muted device would wait out WAIT_MS here and fail.
        return QTest::qWaitFor(
            [&] { return !registry.scanning() && registry.ready_count() == int(extras.size()) + 1; },
            WAIT_MS);
    }
    // The registry keys scanned devices by "port:" plus their path, while the main connection's
    // card is keyed "primary".
    QString key_of(const SimServer &sim) const { return u"port:"_s + sim.port_path(); }
    // Reads what the simulator holds, not what the app shows, so tests can check what a write
    // really stored.
    FieldMap stored_lora(SimServer &sim)
    {
        return sim.with_device([](SimulatedDevice &d) { return d.stored_lora(); });
    }
    FieldMap stored_config(SimServer &sim)
    {
        return sim.with_device([](SimulatedDevice &d) { return d.stored_config(); });
    }
};

// A LoRa card's controls, found as a user's tools find them: the fields by
// the names a screen reader reads (their Turkish captions), the labels and
// buttons by object name.
struct BenchControls {
    // Not owned. Controls are looked up anew on every call, so a lookup by accessible name finds
    // nothing once a language change renames the fields.
    const DeviceBench *card;

    template <class T> T *named(const QString &name) const { return testing::find_named<T>(card, name); }
    QLabel *name() const { return named<QLabel>(u"loraBenchName"_s); }
    QLabel *mark() const { return named<QLabel>(u"loraBenchMark"_s); }
    QLabel *meta() const { return named<QLabel>(u"loraBenchMeta"_s); }
    // The read and send buttons are told apart by their object names alone.
    QPushButton *read_button() const { return named<QPushButton>(u"ghost"_s); }
    QPushButton *send_button() const { return named<QPushButton>(u"primary"_s); }
    ToggleSwitch *comms_switch() const { return named<ToggleSwitch>(u"Haberleşme alt sistemi"_s); }
    QLabel *comms_hint() const { return named<QLabel>(u"loraHint"_s); }
    QSpinBox *address() const { return named<QSpinBox>(u"Kendi adresi"_s); }
    QSpinBox *dest_address() const { return named<QSpinBox>(u"Alıcı adresi"_s); }
    QSpinBox *channel() const { return named<QSpinBox>(u"Kanal"_s); }
    QLabel *frequency() const { return named<QLabel>(u"loraFieldFreq"_s); }
    QSpinBox *net_id() const { return named<QSpinBox>(u"Net ID"_s); }
    QComboBox *tx_power() const { return named<QComboBox>(u"TX gücü"_s); }
    QLineEdit *crypt_key() const { return named<QLineEdit>(u"Şifre anahtarı"_s); }
    QSpinBox *telemetry() const { return named<QSpinBox>(u"Veri gönderme sıklığı"_s); }
};

BenchControls controls_of(const DeviceBench *card)
{
    return {card};
}

// The send confirmation's key controls: the key shown, its show/hide toggle
// (the dialog's one checkable button, whatever the language), the key entry
// and the zero confirmation.
QLabel *shown_key(const LoRaSendDialog &d)
{
    return testing::find_named<QLabel>(&d, u"loraSendKey"_s);
}
// Returns the first checkable push button among the dialog's descendants, or nullptr when there is
// none.
QPushButton *key_toggle(const LoRaSendDialog &d)
{
    for (QPushButton *button : d.findChildren<QPushButton *>()) {
        if (button->isCheckable())
            return button;
    }
    return nullptr;
}
QLineEdit *key_entry(const LoRaSendDialog &d)
{
    return testing::find_named<QLineEdit>(&d, u"loraSendKeyEntry"_s);
}
// The first check box found among the dialog's descendants.
QCheckBox *zero_confirmation(const LoRaSendDialog &d)
{
    return d.findChild<QCheckBox *>();
}

// Runs `answer` on every send confirmation that opens while it lives (the
// dialog that asks for the key is answered through its own controls).
class SendDialogAnswerer : public QObject {
public:
    // Polls every 10 ms. Tests read the answer's results right after send_device returns, so the
    // dialog runs in its own event loop while this timer keeps firing inside it.
    explicit SendDialogAnswerer(std::function<void(LoRaSendDialog &)> answer) : _answer(std::move(answer))
    {
        _timer.setInterval(10);
        connect(&_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<LoRaSendDialog *>(w);
                // Skips hidden dialogs and any already marked, so each dialog is answered once
                // even though the timer keeps firing while the answer runs or the dialog stays
                // open.
                if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
                    continue;
                // Set before the answer runs, so a tick that arrives during a nested wait inside
                // the answer sees the mark and does not answer again.
                dialog->setProperty("answered", true);
                ++count;
                _answer(*dialog);
            }
        });
        _timer.start();
    }
    // How many confirmations have been answered; the key-zero test expects exactly one per send.
    int count = 0;

private:
    std::function<void(LoRaSendDialog &)> _answer;
    QTimer _timer;
};

// The texts of a dialog's labels with this object name, in order.
QStringList label_texts(QWidget *root, const QString &object_name)
{
    QStringList out;
    // findChildren searches recursively, so labels inside nested child widgets are collected too.
    for (QLabel *l : root->findChildren<QLabel *>(object_name))
        out << l->text();
    return out;
}

} // namespace

// Each slot builds its own Rig with fresh simulators, so no state carries over between tests; each
// _data slot feeds rows to the slot of the same name.
class TestLoRaPage : public QObject {
    Q_OBJECT
private slots:
    void empty_page();
    void one_device_layout();
    void several_devices_side_by_side();
    void card_before_its_settings_arrive();
    void edit_and_send();
    void first_protocol_board_verifies();
    void deviation_marked_and_written_back();
    void encryption_key_data();
    void encryption_key();
    void radio_reporting_key_zero_data();
    void radio_reporting_key_zero();
    void switch_is_an_edit();
    void cards_reachable_data();
    void cards_reachable();
    void failed_write_keeps_edits();
    void telemetry_switch_through_own_device();
    void failed_telemetry_write_reported();
    void unsent_edits_guard_reads_and_leaving();
    void device_vanishes_while_asking();
    void screen_reader_runs_the_cards_data();
    void screen_reader_runs_the_cards();
};

void TestLoRaPage::empty_page()
{
    Rig rig;
    // Before any connection the page shows only its empty state, with no banner and no cards.
    QVERIFY(rig.empty_state()->isVisible());
    QVERIFY(!rig.info_banner()->isVisible());
    QVERIFY(rig.page->cards_in_order().isEmpty());
}

void TestLoRaPage::one_device_layout()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    DeviceBench *card = rig.page->card(u"primary"_s);
    QVERIFY(!rig.empty_state()->isVisible());
    // At the default width of 1000 the page is not compact and lays tiles in six columns; resized
    // to 700 it turns compact, with three columns on both page and card, and hides the information
    // banner.
    QVERIFY(!rig.page->compact());
    QCOMPARE(rig.page->tile_columns(), 6);
    QVERIFY(rig.info_banner()->isVisible());
    QVERIFY(card->flight_computer());
    // A flight-computer card has seven rows, two more than a ground station's five, checked in the
    // next test.
    QCOMPARE(card->rows().size(), 7);
    QVERIFY(controls_of(card).comms_switch());
    // The device's values, its identity and no status mark once read.
    const LoRaState lora = rig.service.snapshot().lora;
    QCOMPARE(controls_of(card).address()->value(), address_of(lora));
    // The address box's tooltip carries the hex form of the same number.
    QCOMPARE(controls_of(card).address()->toolTip(), address_hex(address_of(lora)));
    QCOMPARE(controls_of(card).channel()->value(), lora.channel);
    QCOMPARE(controls_of(card).frequency()->text(), DeviceBench::frequency_text(lora.channel));
    QCOMPARE(controls_of(card).name()->text(), u"Halvek"_s);
    QVERIFY(!controls_of(card).mark()->isVisible());
    QVERIFY(controls_of(card).send_button()->isEnabled());
    QVERIFY(!card->dirty());

    rig.page->resize(700, 700);
    QVERIFY(rig.page->compact());
    QCOMPARE(rig.page->tile_columns(), 3);
    QCOMPARE(card->tile_columns(), 3);
    QVERIFY(!rig.info_banner()->isVisible());
}

void TestLoRaPage::several_devices_side_by_side()
{
    Rig rig;
    // The order of add() fixes the extras: ground is extras[0], the second flight computer
    // extras[1], the silent one extras[2].
    SimServer &ground = rig.add(gantrel());
    SimDeviceConfig second;
    second.seed = 3;
    SimServer &other = rig.add(second);
    // A port that never answers gets no card, not even while the scan
    // waits for it.
    SimDeviceConfig silent_config;
    silent_config.seed = 4;
    SimServer &silent = rig.add(silent_config);
    // With mute set the simulated device answers nothing at all.
    silent.update_faults([](SimFaults &f) { f.mute = true; });
    bool silent_card = false;
    // Records whether a card existed for the silent port at any change of the device list, not
    // only once the scan is over.
    QObject::connect(&rig.registry, &LoRaDeviceRegistry::devicesChanged, rig.page.get(),
                     [&] { silent_card = silent_card || rig.page->card(rig.key_of(silent)); });
    QVERIFY(rig.connect_main());
    rig.page->refresh(); // starts the first scan
    // The silent port enters the registry while it is probed, and the scan is still running at
    // that point.
    QVERIFY(QTest::qWaitFor([&] { return rig.registry.get(rig.key_of(silent)).has_value(); }, WAIT_MS));
    QVERIFY(rig.registry.scanning());
    QVERIFY(QTest::qWaitFor([&] { return !rig.registry.scanning(); }, WAIT_MS));
    QVERIFY(!silent_card);
    // Once the scan ends, the port that never answered is dropped from the registry as well.
    QVERIFY(!rig.registry.get(rig.key_of(silent)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.page->cards_in_order().size(), 3, WAIT_MS);
    // The primary first, then the flight computer, then the ground station.
    const QList<DeviceBench *> cards = rig.page->cards_in_order();
    QCOMPARE(cards[0]->key(), u"primary"_s);
    QCOMPARE(cards[1]->key(), rig.key_of(other));
    QCOMPARE(cards[2]->key(), rig.key_of(ground));
    // Three cards make the page compact even at the default 1000-pixel width and hide the banner,
    // unlike the single-card layout.
    QVERIFY(rig.page->compact());
    QVERIFY(!rig.info_banner()->isVisible());
    // The two flight computers are told apart by their connections.
    QVERIFY(controls_of(cards[1]).meta()->isVisible());
    // The meta line joins the kind given in add(), "usb" shown as "USB", and the port path.
    QCOMPARE(controls_of(cards[1]).meta()->text(), u"USB · "_s + other.port_path());
    QVERIFY(controls_of(cards[0]).meta()->text() != controls_of(cards[1]).meta()->text());
    // A ground station's card has five fields and no switch.
    QVERIFY(!cards[2]->flight_computer());
    QCOMPARE(cards[2]->rows().size(), 5);
    QVERIFY(!controls_of(cards[2]).comms_switch());
    QVERIFY(!controls_of(cards[2]).dest_address());
    QCOMPARE(controls_of(cards[2]).name()->text(), u"Gantrel"_s);
    // Three cards are taller than the page: the wheel scrolls them, also
    // over a number box, which keeps its value.
    QScrollBar *bar = rig.page->scroll()->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, WAIT_MS);
    QSpinBox *box = controls_of(cards[0]).channel();
    const int channel_before = box->value();
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    // An angle delta of -120 is one wheel notch downward, delivered straight to the spin box at
    // its centre.
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    QVERIFY(bar->value() > 0);
    QCOMPARE(box->value(), channel_before);
    QVERIFY(!cards[0]->dirty());

    // The page searches no further while it knows two devices or more.
    const double last = rig.registry.last_scan_at();
    // With three devices known, two or more, a refresh starts no scan and leaves the last scan
    // time unchanged.
    rig.page->refresh();
    QVERIFY(!rig.registry.scanning());
    QCOMPARE(rig.registry.last_scan_at(), last);

    // A device that goes takes its card with it; the main connection ending
    // keeps the others.
    rig.extras[1]->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->card(rig.key_of(other)), WAIT_MS);
    rig.service.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->card(u"primary"_s), WAIT_MS);
    // Only the ground station remains: the silent device never had a card and the second flight
    // computer has gone.
    QCOMPARE(rig.page->cards_in_order().size(), 1);
    QVERIFY(rig.page->card(rig.key_of(ground)));
}

void TestLoRaPage::card_before_its_settings_arrive()
{
    Rig rig;
    // With mute_cmd set only the LoRa read goes unanswered, so the connection completes but the
    // LoRa values never arrive.
    rig.main_sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = cmd_code(Cmd::GET_LORA);
    });
    rig.service.connect_serial(rig.main_sim->port_path());
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->card(u"primary"_s) && rig.service.snapshot().connection.connected,
                             WAIT_MS);
    DeviceBench *card = rig.page->card(u"primary"_s);
    // A blank card shows dashes and the reading mark, and disables its rows and its send button,
    // but keeps the read button for another try.
    QVERIFY(card->blank());
    QCOMPARE(controls_of(card).address()->text(), u"—"_s);
    QCOMPARE(controls_of(card).channel()->text(), u"—"_s);
    QCOMPARE(controls_of(card).frequency()->text(), u"—"_s);
    QCOMPARE(controls_of(card).mark()->text(), u"Okunuyor"_s);
    QVERIFY(!card->rows().first()->isEnabled());
    QVERIFY(!controls_of(card).send_button()->isEnabled());
    QVERIFY(controls_of(card).read_button()->isEnabled());
    QVERIFY(!card->dirty());
}

void TestLoRaPage::edit_and_send()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    DeviceBench *card = rig.page->card(u"primary"_s);
    // Found by their Turkish names, before the switch to English renames them.
    QSpinBox *channel = controls_of(card).channel();
    QSpinBox *dest_address = controls_of(card).dest_address();
    QComboBox *tx_power = controls_of(card).tx_power();
    QVERIFY(channel && dest_address && tx_power);
    // The frequency follows the channel at once: channel 40 reads 890,125 MHz and 23 reads 873,125
    // MHz, 1 MHz per channel, with the comma decimal kept after the switch to English.
    channel->setValue(40);
    QCOMPARE(controls_of(card).frequency()->text(), u"890,125 MHz"_s);
    QVERIFY(card->dirty());
    QCOMPARE(controls_of(card).mark()->text(), u"Yerel değişiklik"_s);
    // Switching language mid-edit keeps the edits; the later dialog title and mark are expected in
    // English.
    rig.language.set_language(u"en"_s);
    channel->setValue(23);
    QCOMPARE(controls_of(card).frequency()->text(), u"873,125 MHz"_s);
    dest_address->setValue(300);
    tx_power->setCurrentIndex(2);

    DialogAnswerer answerer(true);
    // The answerer accepts the confirmation. The write then runs asynchronously, so the card still
    // reports sending right after the click.
    QTest::mouseClick(controls_of(card).send_button(), Qt::LeftButton);
    QCOMPARE(answerer.titles, QStringList{u"Send LoRa settings"_s});
    QVERIFY(card->sending());
    QCOMPARE(controls_of(card).mark()->text(), u"Sending"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    QVERIFY(!card->dirty());
    const FieldMap stored = rig.stored_lora(*rig.main_sim);
    QCOMPARE(stored.value(u"channel"_s).toInt(), 23);
    QCOMPARE(stored.value(u"tx_power"_s).toInt(), 2);
    // 300 is split over two bytes: high 1 and low 44, since 1 × 256 + 44 = 300.
    QCOMPARE(stored.value(u"dest_addr_high"_s).toInt() * 256 + stored.value(u"dest_addr_low"_s).toInt(), 300);
    // The card follows the device again once clean.
    QTRY_COMPARE_WITH_TIMEOUT(channel->value(), 23, WAIT_MS);
}

void TestLoRaPage::first_protocol_board_verifies()
{
    // A board of the first protocol version reports fifteen LoRa fields:
    // the send carries those only, so the read-back can match.
    Rig rig;
    SimDeviceConfig v1;
    v1.proto_ver = 1;
    // Replaces the simulator Rig started before anything connects to it; the assignment destroys
    // the old server.
    rig.main_sim = SimServer::start_pty(v1);
    QVERIFY(rig.connect_main());
    QCOMPARE(rig.service.snapshot().info.proto_version, 1);
    DeviceBench *card = rig.page->card(u"primary"_s);
    controls_of(card).channel()->setValue(31);
    DialogAnswerer answerer(true);
    rig.page->send_device(u"primary"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    // The only dialog must be the Turkish confirmation, since the language is never changed here;
    // any other dialog, such as a failure report, fails the check and prints its messages.
    QVERIFY2(answerer.titles == QStringList{u"LoRa ayarlarını gönder"_s},
             qPrintable(answerer.messages.join(u'\n')));
    QVERIFY(!card->dirty());
    QCOMPARE(rig.stored_lora(*rig.main_sim).value(u"channel"_s).toInt(), 31);
}

void TestLoRaPage::deviation_marked_and_written_back()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    // The device runs another air rate than the product's.
    FieldMap odd = rig.service.snapshot().lora.as_dict(2, true);
    odd.set(u"air_data_rate"_s, 4);
    rig.service.request_write_lora(odd);
    QTRY_COMPARE_WITH_TIMEOUT(rig.service.snapshot().lora.air_data_rate, 4, WAIT_MS);
    DeviceBench *card = rig.page->card(u"primary"_s);
    // Tile 2 is the air-rate tile, and it is the only one marked.
    QTRY_VERIFY_WITH_TIMEOUT(card->tiles()[2]->differs(), WAIT_MS);
    QCOMPARE(card->tiles()[2]->findChild<QLabel *>(u"loraTileLabel"_s)->text(), u"Air Rate"_s);
    QCOMPARE(card->tiles()[2]->property("state").toString(), u"differ"_s);
    QCOMPARE(card->tiles()[2]->findChild<QLabel *>(u"loraTileValue"_s)->property("state").toString(),
             u"differ"_s);
    // Read, not only coloured: the setting's name, its value, and that it differs.
    QAccessibleInterface *tile_value =
        QAccessible::queryAccessibleInterface(card->tiles()[2]->findChild<QLabel *>(u"loraTileValue"_s));
    QCOMPARE(tile_value->text(QAccessible::Name), u"Air Rate"_s);
    QVERIFY(!tile_value->text(QAccessible::Description).isEmpty());
    QCOMPARE(QAccessible::queryAccessibleInterface(card->tiles()[2])->text(QAccessible::Description),
             u"Cihazdaki değer profilden farklı"_s);
    for (int i = 0; i < card->tiles().size(); ++i) {
        if (i != 2)
            QVERIFY(!card->tiles()[i]->differs());
    }
    // A send writes the fixed value back, and the mark goes; the
    // confirmation names it.
    QStringList fixes;
    // Collects the values the confirmation lists, then accepts; send_device returns only after
    // this has run, so `fixes` is filled at the next check.
    SendDialogAnswerer answerer([&](LoRaSendDialog &d) {
        fixes = label_texts(&d, u"loraSendValue"_s);
        d.accept();
    });
    rig.page->send_device(u"primary"_s);
    QVERIFY(fixes.contains(u"Air Rate: 4.8 kbps"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    // The send stores the product's value, 3, replacing the 4 written above.
    QCOMPARE(rig.stored_lora(*rig.main_sim).value(u"air_data_rate"_s).toInt(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!card->tiles()[2]->differs(), WAIT_MS);
    QVERIFY(QAccessible::queryAccessibleInterface(card->tiles()[2])->text(QAccessible::Description) !=
            u"Cihazdaki değer profilden farklı"_s);
}

void TestLoRaPage::encryption_key_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // -1: refused; -2: the device keeps its key
    // "0x1A2B" is read as hexadecimal, 6699.
    QTest::newRow("hexadecimal") << u"0x1A2B"_s << 0x1A2B;
    QTest::newRow("largest") << u"65535"_s << 65535;
    // 65535 is the largest key accepted; one more is refused, like a negative number or
    // non-numeric text.
    QTest::newRow("one above") << u"65536"_s << -1;
    QTest::newRow("negative") << u"-4"_s << -1;
    QTest::newRow("not a number") << u"abc"_s << -1;
    QTest::newRow("empty keeps the key") << u""_s << -2;
}

void TestLoRaPage::encryption_key()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    Rig rig;
    QVERIFY(rig.connect_main());
    const int before = rig.stored_lora(*rig.main_sim).value(u"crypt_key"_s).toInt();
    DeviceBench *card = rig.page->card(u"primary"_s);
    // The net id change dirties the card so a send has something to write; the device's own net id
    // is 7, as the refused rows check.
    controls_of(card).net_id()->setValue(9);
    controls_of(card).crypt_key()->setText(typed);
    DialogAnswerer answerer(true);
    // The key that will be written is shown, hidden until asked for.
    QString hidden, shown;
    // Runs while the confirmation is open, before it is accepted: records the masked text, presses
    // the show toggle, then records the revealed key.
    answerer.before_answer = [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<LoRaSendDialog *>(w);
            if (!d || !d->isVisible())
                continue;
            hidden = shown_key(*d)->text();
            key_toggle(*d)->click();
            shown = shown_key(*d)->text();
        }
    };
    rig.page->send_device(u"primary"_s);
    // A refused key shows a single warning instead of the confirmation: no write starts, the edits
    // stay, and the device keeps net id 7.
    if (stored == -1) {
        QCOMPARE(answerer.titles, QStringList{u"Geçersiz şifre anahtarı"_s});
        QVERIFY(!card->sending());
        QVERIFY(card->dirty());
        QCOMPARE(rig.stored_lora(*rig.main_sim).value(u"net_id"_s).toInt(), 7);
        return;
    }
    // An empty field sends the key the device already holds, as read from the simulator before the
    // edit.
    const int written = stored == -2 ? before : stored;
    QCOMPARE(answerer.titles, QStringList{u"LoRa ayarlarını gönder"_s});
    QCOMPARE(hidden, LoRaSendDialog::masked_key());
    QCOMPARE(shown, address_hex(written));
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    QCOMPARE(answerer.titles.size(), 1);
    QCOMPARE(rig.stored_lora(*rig.main_sim).value(u"net_id"_s).toInt(), 9);
    QCOMPARE(rig.stored_lora(*rig.main_sim).value(u"crypt_key"_s).toInt(), written);
    QVERIFY(controls_of(card).crypt_key()->text().isEmpty()); // never filled from the device
}

void TestLoRaPage::radio_reporting_key_zero_data()
{
    QTest::addColumn<QString>("answer"); // "cancel", "refuse", "type", "zero"
    QTest::addColumn<int>("stored");     // the key the radio holds after; -1: as before
    QTest::newRow("cancelled") << u"cancel"_s << -1;
    QTest::newRow("no answer goes nowhere") << u"refuse"_s << -1;
    // 0x2B3C is 11068.
    QTest::newRow("key typed in the question") << u"type"_s << 0x2B3C;
    QTest::newRow("0x0000 confirmed") << u"zero"_s << 0;
}

void TestLoRaPage::radio_reporting_key_zero()
{
    // The radio holds a key but reports 0: a send with a blank key field
    // would write 0 and break the link to the other radio.
    QFETCH(QString, answer);
    QFETCH(int, stored);
    Rig rig;
    // The fault makes reads report key 0 while the simulator keeps its real nonzero key.
    rig.main_sim->update_faults([](SimFaults &f) { f.lora_key_reads_zero = true; });
    QVERIFY(rig.connect_main());
    QCOMPARE(rig.service.snapshot().lora.crypt_key, 0);
    const FieldMap before = rig.stored_lora(*rig.main_sim);
    QVERIFY(before.value(u"crypt_key"_s).toInt() != 0);
    DeviceBench *card = rig.page->card(u"primary"_s);
    controls_of(card).channel()->setValue(44);

    // accept_enabled starts true, so the check that it was disabled cannot pass unless the dialog
    // was actually seen.
    bool asked = false, accept_enabled = true, still_open = false;
    SendDialogAnswerer answerer([&](LoRaSendDialog &d) {
        asked = d.asks_for_key();
        accept_enabled = testing::dialog_accept(d)->isEnabled();
        if (answer == u"refuse"_s) {
            d.accept(); // Enter, say: the key is still unknown
            still_open = d.isVisible();
            d.reject();
        } else if (answer == u"type"_s) {
            key_entry(d)->setText(u"0x2B3C"_s);
            // Revealing the typed key proves the dialog will write 0x2B3C rather than the reported
            // 0.
            key_toggle(d)->click();
            QCOMPARE(shown_key(d)->text(), u"0x2B3C"_s);
            testing::dialog_accept(d)->click();
        } else if (answer == u"zero"_s) {
            // Ticking the zero confirmation is what lets the dialog accept key 0.
            zero_confirmation(d)->click();
            testing::dialog_accept(d)->click();
        } else {
            d.reject();
        }
    });
    rig.page->send_device(u"primary"_s);
    // Exactly one dialog opens for the send, whatever the answer.
    QCOMPARE(answerer.count, 1);
    QVERIFY(asked);
    QVERIFY(!accept_enabled);
    if (answer == u"refuse"_s)
        QVERIFY(still_open);
    // For the cancel and refuse rows nothing is written: the whole stored LoRa map equals the one
    // taken before the edit.
    if (stored == -1) {
        QVERIFY(!card->sending());
        QVERIFY(card->dirty());
        QCOMPARE(rig.stored_lora(*rig.main_sim), before);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    QVERIFY(!card->dirty());
    const FieldMap after = rig.stored_lora(*rig.main_sim);
    QCOMPARE(after.value(u"channel"_s).toInt(), 44);
    QCOMPARE(after.value(u"crypt_key"_s).toInt(), stored);
}

void TestLoRaPage::switch_is_an_edit()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    DeviceBench *card = rig.page->card(u"primary"_s);
    QVERIFY(controls_of(card).comms_switch()->isChecked());
    // One signal for the single click, so the switch counts as an edit like any field.
    QSignalSpy dirty(card, &DeviceBench::dirtyChanged);
    controls_of(card).comms_switch()->click();
    QCOMPARE(dirty.size(), 1);
    QVERIFY(card->dirty());
    QCOMPARE(controls_of(card).mark()->text(), u"Yerel değişiklik"_s);
    // Renders on fresh readings keep the operator's choice.
    const double read_at = rig.service.snapshot().lora.last_update;
    // Forces a fresh read, waits for its timestamp to pass the old one, then renders: the
    // unchecked switch survives new readings while the card is dirty.
    rig.registry.request_read(u"primary"_s);
    QTRY_VERIFY_WITH_TIMEOUT(rig.service.snapshot().lora.last_update > read_at, WAIT_MS);
    rig.page->render();
    QVERIFY(!controls_of(card).comms_switch()->isChecked());
    {
        // Declines, so leaving is refused; the block ends its life before the send's answerer
        // starts polling.
        DialogAnswerer stay(false);
        QVERIFY(!rig.page->can_navigate_away());
        QCOMPARE(stay.titles, QStringList{u"Gönderilmemiş LoRa ayarları"_s});
    }
    // The confirmation lists it; sending it writes the configuration.
    QStringList captions, values;
    SendDialogAnswerer answerer([&](LoRaSendDialog &d) {
        captions = label_texts(&d, u"loraSendCaption"_s);
        values = label_texts(&d, u"loraSendValue"_s);
        d.accept();
    });
    rig.page->send_device(u"primary"_s);
    QCOMPARE(captions, QStringList{u"Haberleşme alt sistemi"_s});
    // The change is shown as the old value, an arrow, and the new value.
    QCOMPARE(values, (QStringList{u"Açık"_s, u"→"_s, u"Kapalı"_s}));
    // The card is clean as soon as send_device returns, while the configuration reaches the
    // simulator later, hence the timed wait.
    QVERIFY(!card->dirty());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored_config(*rig.main_sim).value(u"comms_enabled"_s).toBool(), false,
                              WAIT_MS);
}

void TestLoRaPage::cards_reachable_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("side_by_side");
    // The page inside the window at its minimum and its default size, and
    // at the default size with the menu expanded.
    QTest::newRow("two, smallest window") << 2 << QSize(568, 372) << 1;
    QTest::newRow("two, default window") << 2 << QSize(1062, 654) << 2;
    QTest::newRow("four, smallest window") << 4 << QSize(568, 372) << 1;
    QTest::newRow("four, default window") << 4 << QSize(1062, 654) << 2;
    QTest::newRow("four, default window, menu open") << 4 << QSize(918, 654) << 2;
}

void TestLoRaPage::cards_reachable()
{
    QFETCH(int, devices);
    QFETCH(QSize, size);
    QFETCH(int, side_by_side);
    Rig rig(size);
    rig.add(gantrel());
    // devices counts the primary, and the add above is the second. For four devices, i = 2 adds a
    // flight computer and i = 3 a ground station, each with seed 10 + i, that is 12 and 13.
    for (int i = 2; i < devices; ++i) {
        SimDeviceConfig c = i % 2 ? gantrel(quint64(10 + i)) : SimDeviceConfig{};
        c.seed = quint64(10 + i);
        rig.add(c);
    }
    QVERIFY(rig.connect_all());
    QTRY_COMPARE_WITH_TIMEOUT(rig.page->cards_in_order().size(), devices, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(rig.page->card_columns(), side_by_side, WAIT_MS);
    const QList<DeviceBench *> cards = rig.page->cards_in_order();
    // With two columns the first two cards share a row, hence the equal y.
    if (side_by_side == 2)
        QTRY_COMPARE_WITH_TIMEOUT(cards[1]->y(), cards[0]->y(), WAIT_MS);
    StaticPageArea *area = rig.page->scroll();
    for (const QString &language : {u"tr"_s, u"en"_s}) {
        rig.language.set_language(language);
        // Both languages are checked because caption lengths change what the cards need in width.
        rig.page->retranslate();
        // Lets the layouts settle before any geometry is measured.
        QApplication::processEvents();
        const QRect viewport = area->viewport()->rect();
        for (DeviceBench *card : cards) {
            // Not squeezed below what its contents need.
            QVERIFY2(card->width() >= card->minimumSizeHint().width(), qPrintable(card->key()));
            // Every part of every card can be scrolled into the window.
            for (QWidget *part :
                 {static_cast<QWidget *>(controls_of(card).send_button()), card->rows().last()->control(),
                  static_cast<QWidget *>(card->tiles().last())}) {
                // ensureVisible takes canvas coordinates: the part's centre with half its size as
                // margins, so the whole part should come into view.
                const QPoint in_canvas = part->mapTo(rig.page->canvas(), QPoint(0, 0));
                area->ensureVisible(in_canvas.x() + part->width() / 2, in_canvas.y() + part->height() / 2,
                                    part->width() / 2, part->height() / 2);
                // The part's rectangle in viewport coordinates after scrolling; it must lie wholly
                // inside the viewport.
                const QRect at(part->mapTo(area->viewport(), QPoint(0, 0)), part->size());
                QVERIFY2(viewport.contains(at), qPrintable(card->key() + u" "_s + language));
            }
        }
    }
    // The scroll bar reaches the last card's bottom.
    QScrollBar *bar = area->verticalScrollBar();
    // At the scroll maximum the last card's bottom must be inside the viewport.
    bar->setValue(bar->maximum());
    const QRect last(cards.last()->mapTo(area->viewport(), QPoint(0, 0)), cards.last()->size());
    QVERIFY(last.bottom() <= area->viewport()->height());
}

void TestLoRaPage::failed_write_keeps_edits()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    // skew_field makes the simulator store a different channel from the one sent, so the read-back
    // after the write does not match.
    rig.main_sim->update_faults([](SimFaults &f) { f.skew_field = u"channel"_s; });
    DeviceBench *card = rig.page->card(u"primary"_s);
    controls_of(card).channel()->setValue(30);
    DialogAnswerer answerer(true);
    rig.page->send_device(u"primary"_s);
    // Two dialogs: the accepted confirmation, then the failure report naming the field.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 2, WAIT_MS);
    QCOMPARE(answerer.titles.last(), u"LoRa yazma başarısız"_s);
    QVERIFY(answerer.messages.last().contains(u"channel"_s));
    QVERIFY(card->dirty());
    QVERIFY(!card->sending());
    // The operator's 30 survives the failure for another try.
    QCOMPARE(controls_of(card).channel()->value(), 30);
}

void TestLoRaPage::telemetry_switch_through_own_device()
{
    Rig rig;
    SimDeviceConfig second;
    second.seed = 3;
    SimServer &other = rig.add(second);
    QVERIFY(rig.connect_all());
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->card(rig.key_of(other)), WAIT_MS);
    DeviceBench *card = rig.page->card(rig.key_of(other));
    QVERIFY(card->flight_computer());
    // Snapshots of both devices before the edits, to prove that only this card's device and only
    // its configuration change.
    const FieldMap main_before = rig.stored_config(*rig.main_sim);
    const FieldMap other_before = rig.stored_config(other);
    const int lora_before = rig.stored_lora(other).value(u"channel"_s).toInt();

    // Radio off: no LoRa settings go out, one configuration write to this
    // card's own device, with the device's own values besides the switch
    // and the interval, and the card is clean at once.
    controls_of(card).channel()->setValue(60);
    controls_of(card).telemetry()->setValue(1000);
    controls_of(card).comms_switch()->setChecked(false);
    QCOMPARE(controls_of(card).comms_hint()->text(),
             u"Kapalıyken telemetri yayını durur; cihaz komut almaz."_s);
    DialogAnswerer answerer(true);
    // send_device returns with the card already clean and not sending, unlike a LoRa send, which
    // stays in progress until it is read back.
    rig.page->send_device(card->key());
    QVERIFY(!card->dirty());
    QVERIFY(!card->sending());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored_config(other).value(u"comms_enabled"_s).toBool(), false, WAIT_MS);
    const FieldMap after = rig.stored_config(other);
    QCOMPARE(after.value(u"telemetry_interval"_s).toInt(), 1000);
    // Fields the card does not edit keep this device's values, not defaults or the main device's.
    for (const QString &key : {u"battery_capacity_mah"_s, u"led_brightness"_s, u"main_deploy_altitude"_s})
        QCOMPARE(after.value(key), other_before.value(key));
    QCOMPARE(rig.stored_lora(other).value(u"channel"_s).toInt(), lora_before);
    QCOMPARE(rig.stored_config(*rig.main_sim), main_before);
    // The switch follows the device once read back.
    QTRY_COMPARE_WITH_TIMEOUT(rig.registry.get(card->key())->service->snapshot().config.comms_enabled, false,
                              WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!controls_of(card).comms_switch()->isChecked(), WAIT_MS);

    // Only the interval changes: the LoRa settings and then the
    // configuration are written.
    controls_of(card).comms_switch()->setChecked(true);
    controls_of(card).telemetry()->setValue(700);
    rig.page->send_device(card->key());
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending(), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored_config(other).value(u"telemetry_interval"_s).toInt(), 700, WAIT_MS);
    QCOMPARE(rig.stored_config(other).value(u"comms_enabled"_s).toBool(), true);
}

void TestLoRaPage::failed_telemetry_write_reported()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    // The board stores another interval than the one sent.
    rig.main_sim->update_faults([](SimFaults &f) { f.skew_field = u"telemetry_interval"_s; });
    DeviceBench *card = rig.page->card(u"primary"_s);
    controls_of(card).telemetry()->setValue(900);
    controls_of(card).comms_switch()->setChecked(false); // the configuration write alone
    DialogAnswerer answerer(true);
    rig.page->send_device(u"primary"_s);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 2, WAIT_MS);
    QCOMPARE(answerer.titles.last(), u"Haberleşme ayarları yazılamadı"_s);
    QVERIFY2(answerer.messages.last().contains(u"telemetry_interval"_s),
             qPrintable(answerer.messages.last()));
    // The card shows what the device holds, not the value that failed.
    const int held = rig.stored_config(*rig.main_sim).value(u"telemetry_interval"_s).toInt();
    // The skewed simulator stored something other than 900; the card must show that held value
    // once re-read.
    QVERIFY(held != 900);
    QTRY_COMPARE_WITH_TIMEOUT(controls_of(card).telemetry()->value(), held, WAIT_MS);
}

void TestLoRaPage::unsent_edits_guard_reads_and_leaving()
{
    Rig rig;
    QVERIFY(rig.connect_main());
    DeviceBench *card = rig.page->card(u"primary"_s);
    // A clean card can be left without a question.
    QVERIFY(rig.page->can_navigate_away());
    controls_of(card).net_id()->setValue(99);
    {
        // Declines every question: leaving is refused and the read does not discard the edit.
        DialogAnswerer answerer(false);
        QVERIFY(!rig.page->can_navigate_away());
        QCOMPARE(answerer.titles, QStringList{u"Gönderilmemiş LoRa ayarları"_s});
        rig.page->read_device(u"primary"_s);
        QCOMPARE(answerer.titles.last(), u"Yerel değişiklikler"_s);
        QVERIFY(card->dirty());
        QCOMPARE(controls_of(card).net_id()->value(), 99);
    }
    // Accepting lets the read drop the edits at once; the box then returns to the device's 7.
    DialogAnswerer answerer(true);
    rig.page->read_device(u"primary"_s);
    QVERIFY(!card->dirty());
    QTRY_COMPARE_WITH_TIMEOUT(controls_of(card).net_id()->value(), 7, WAIT_MS);
}

void TestLoRaPage::device_vanishes_while_asking()
{
    Rig rig;
    SimServer &ground = rig.add(gantrel());
    QVERIFY(rig.connect_all());
    const QString key = rig.key_of(ground);
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->card(key), WAIT_MS);
    controls_of(rig.page->card(key)).net_id()->setValue(42);
    DialogAnswerer answerer(true);
    bool vanished = false;
    // The device is unplugged while the question is open.
    answerer.before_answer = [&] {
        // Runs while the question is open: the ground station stops and the registry must drop it
        // before the answer, so the page handles an answer for a device that is gone.
        ground.stop();
        vanished = QTest::qWaitFor([&] { return !rig.registry.get(key); }, WAIT_MS);
    };
    rig.page->read_device(key);
    // A single question, with no second dialog for the vanished device.
    QCOMPARE(answerer.titles.size(), 1);
    QVERIFY(vanished);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->card(key), WAIT_MS);
    QCOMPARE(rig.page->cards_in_order().size(), 1);
}

void TestLoRaPage::screen_reader_runs_the_cards_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("send");
    // The channel field's and send button's accessible names expected in each language.
    QTest::newRow("tr") << u"tr"_s << u"Kanal"_s << u"Cihaza gönder"_s;
    QTest::newRow("en") << u"en"_s << u"Channel"_s << u"Send to device"_s;
}

void TestLoRaPage::screen_reader_runs_the_cards()
{
    using namespace tolvane::testing;
    QFETCH(QString, language);
    QFETCH(QString, channel);
    QFETCH(QString, send);
    Rig rig;
    SimServer &ground = rig.add(gantrel());
    QVERIFY(rig.connect_all());
    QTRY_COMPARE_WITH_TIMEOUT(rig.page->cards_in_order().size(), 2, WAIT_MS);
    rig.language.set_language(language);
    rig.page->retranslate();
    // Every control of both cards has a name in the interface language.
    const QStringList unnamed = unnamed_controls(rig.page.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));

    // The ground station's card, run through its accessibility interfaces:
    // the channel set and the send activated reach that device.
    DeviceBench *card = rig.page->card(rig.key_of(ground));
    QAccessibleInterface *box = find_control(card, channel, QAccessible::SpinBox);
    QVERIFY(box && box->valueInterface());
    // Setting the value through the accessible value interface changes the spin box as a user's
    // tool would, and that dirties the card.
    box->valueInterface()->setCurrentValue(55);
    QVERIFY(card->dirty());
    QAccessibleInterface *button = find_control(card, send, QAccessible::PushButton);
    QVERIFY(button);
    // The confirmation's key toggle works the same way.
    QStringList dialog_unnamed;
    QString shown;
    SendDialogAnswerer answerer([&](LoRaSendDialog &d) {
        dialog_unnamed = unnamed_controls(&d);
        // The toggle's accessible name follows the language; if it is not found the key stays
        // masked and the comparison of the shown key fails.
        if (QAccessibleInterface *toggle =
                find_control(&d, language == u"en"_s ? u"Show the key"_s : u"Anahtarı göster"_s))
            activate(toggle);
        shown = shown_key(d)->text();
        d.accept();
    });
    QVERIFY(activate(button));
    QTRY_VERIFY_WITH_TIMEOUT(!card->sending() && !card->dirty(), WAIT_MS);
    QVERIFY2(dialog_unnamed.isEmpty(), qPrintable(dialog_unnamed.join(u'\n')));
    // After the toggle the confirmation shows the ground station's own stored key in hex.
    QCOMPARE(shown, address_hex(rig.stored_lora(ground).value(u"crypt_key"_s).toInt()));
    QCOMPARE(rig.stored_lora(ground).value(u"channel"_s).toInt(), 55);

    // The fresh search, run the same way, starts a scan.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.scanning(), WAIT_MS);
    QAccessibleInterface *rescan = find_control(
        rig.page.get(), language == u"en"_s ? u"Search for devices again"_s : u"Cihazları yeniden ara"_s,
        QAccessible::PushButton);
    QVERIFY(rescan);
    // Spied only after any earlier scan has ended, so the signal caught comes from the button.
    QSignalSpy scans(&rig.registry, &LoRaDeviceRegistry::scanStateChanged);
    QVERIFY(activate(rescan));
    QTRY_VERIFY_WITH_TIMEOUT(!scans.isEmpty(), WAIT_MS);
    // The first scanStateChanged carries true, the scan starting.
    QVERIFY(scans.first().first().toBool());
}

// QTEST_MAIN supplies main, creating the application object and running every private slot in
// declaration order; the generated meta-object file included after it provides the code for the
// Q_OBJECT class declared in this source.
QTEST_MAIN(TestLoRaPage)
#include "tst_lora_page.moc"
