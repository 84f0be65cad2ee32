// The configuration page against a simulated Halvek on a real
// pseudo-terminal: the verified send with its difference list, a form that
// shows the values read, the leave guard, the pyro test with
// an injected clock, and the device clock.

#include "core/device_service.h"
#include "sim/sim_server.h"
#include "tests/support/accessibility.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/find_named.h"
#include "tests/support/service_timing.h"
#include "ui/pages/configuration.h"
#include "ui/pages/configuration_clock.h"
#include "ui/pages/configuration_pyro.h"
#include "ui/theme.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/hold_to_arm.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;
using tolvane::test::DialogAnswerer;

namespace {

// Drives the configuration page, its clock card and its pyro test card against a simulated board
// behind a real pseudo-terminal, through the same DeviceService the application uses. Each test
// builds a Rig, which owns a temporary settings file, the simulator, the service and the shown
// page, plus a Form that finds every control by the name a screen reader hears, so the tests act
// as an operator would. Time on the pyro card and the ARM button comes from the Rig's now_ms,
// moved by hand and applied with tick(), while device answers are awaited with QTRY and qWaitFor.
// DialogAnswerer answers every dialog and records its title, message and severity.
constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

// Every Rig applies this profile before it connects; pyro_locked_while_a_flight_downloads reads it
// back and raises only stream_timeout on top of it.
DeviceService::Timing test_timing()
{
    return test::fast_timing(1.0, 0.05);
}

// The page's controls, found as a screen reader names them.
struct Form {
    // Each control is looked up by its accessible name, so a renamed or unlabelled control stops
    // the run here instead of failing later as a null pointer. The two cards are found by type,
    // and their own controls are then searched inside each card, which is why the clock hint and
    // the pyro safety text can both be called "hint" without clashing.
    explicit Form(QWidget *page)
        : read_button(named<QPushButton>(page, u"Cihazdan oku"_s)),
          send_button(named<QPushButton>(page, u"Cihaza gönder"_s)),
          dual_switch(named<ToggleSwitch>(page, u"Çift deploy"_s)),
          main_altitude(named<QSpinBox>(page, u"Main açılma irtifası (100–1000 m)"_s)),
          safety_altitude(named<QSpinBox>(page, u"Emniyet irtifası"_s)),
          apogee_ms(named<DurationSlider>(page, u"Apogee kanal açık kalma süresi"_s)),
          main_ms(named<DurationSlider>(page, u"Main kanal açık kalma süresi"_s)),
          buzzer(named<DurationSlider>(page, u"Buzzer ses seviyesi"_s)),
          led(named<DurationSlider>(page, u"LED parlaklığı"_s)), clock_card(page->findChild<ClockCard *>()),
          pyro_card(page->findChild<PyroTestCard *>())
    {
        // The card lookups in the initialiser list are unchecked, so both are verified here,
        // before the body uses them as search roots.
        if (!clock_card || !pyro_card)
            qFatal("configuration page without its clock or pyro card");
        // Searches start at the card, not the page, so the same name elsewhere on the page cannot
        // be picked up.
        gnss_switch = named<ToggleSwitch>(clock_card, u"GNSS fix olunca saati GNSS'ten al"_s);
        time_edit = named<QTimeEdit>(clock_card, u"Elle saat ayarı"_s);
        sync_button = named<QPushButton>(clock_card, u"Eşitle"_s);
        write_button = named<QPushButton>(clock_card, u"Saati yaz"_s);
        clock_hint = named<QLabel>(clock_card, u"hint"_s);
        apogee_button = named<QPushButton>(pyro_card, u"Apogee"_s);
        main_button = named<QPushButton>(pyro_card, u"Main"_s);
        // Found by type because its caption, and so its name, changes with the arm state, for
        // example to "ARMED — Main" once armed.
        arm_button = pyro_card->findChild<HoldToArmButton *>();
        // Looked up as "danger" rather than by caption, since the caption carries a countdown such
        // as "ATEŞLE (10)" while armed.
        fire_button = named<QPushButton>(pyro_card, u"danger"_s);
        disarm_button = named<QPushButton>(pyro_card, u"Disarm et"_s);
        // The card's status line; the screen reader test records the name changes and alerts it
        // raises.
        state_label = named<QLabel>(pyro_card, u"pyroStateText"_s);
        safety_text = named<QLabel>(pyro_card, u"hint"_s);
        // A pointer from findChild is unchecked, unlike those from named(), so it is checked here.
        if (!arm_button)
            qFatal("pyro card without its ARM button");
    }
    // Wraps testing::find_named and turns a null result into qFatal with the name that was asked
    // for; static so the constructor body can call it with a card as the root.
    template <class T> static T *named(QWidget *page, const QString &name)
    {
        T *found = testing::find_named<T>(page, name);
        if (!found)
            qFatal("no single control named %s", qPrintable(name));
        return found;
    }

    QPushButton *read_button;
    QPushButton *send_button;
    ToggleSwitch *dual_switch;
    QSpinBox *main_altitude;
    QSpinBox *safety_altitude;
    DurationSlider *apogee_ms;
    DurationSlider *main_ms;
    DurationSlider *buzzer;
    DurationSlider *led;
    // Neither pointer owns its widget: the page's widget tree holds them, and Form has no
    // destructor.
    ClockCard *clock_card;
    // Set through findChild by type; checked in the constructor body.
    PyroTestCard *pyro_card;
    // On the clock card.
    ToggleSwitch *gnss_switch = nullptr;
    QTimeEdit *time_edit = nullptr;
    QPushButton *sync_button = nullptr;
    QPushButton *write_button = nullptr;
    QLabel *clock_hint = nullptr;
    // On the pyro card.
    QPushButton *apogee_button = nullptr;
    QPushButton *main_button = nullptr;
    HoldToArmButton *arm_button = nullptr;
    QPushButton *fire_button = nullptr;
    QPushButton *disarm_button = nullptr;
    QLabel *state_label = nullptr;
    QLabel *safety_text = nullptr;
};

// A page over a real service and a simulated board, refreshed on every
// state update as the main window does, with an injected clock.
struct Rig {
    // The order is deliberate: the store is filled and the device seeded before the page exists,
    // so the page's first look at the store and the first device read already see them, and the
    // service gets its timing and options before any connect. Automatic reconnection is off, which
    // link_loss_resets_card_and_sends_nothing relies on once the simulator stops.
    explicit Rig(const SimDeviceConfig &cfg = {}, const std::function<void(QSettings &)> &settings = {},
                 const std::function<void(SimulatedDevice &)> &device = {})
        : store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat), sim(SimServer::start_pty(cfg))
    {
        // Empty hooks are skipped; tests that pass no settings start from an empty store.
        if (settings)
            settings(store);
        // The seed runs through with_device before the first connect, so the board reports these
        // values from the first read on.
        if (device)
            sim->with_device(device);
        service.set_timing(test_timing());
        service.set_connection_options(ConnectionOptions{.sync_clock = false, .auto_reconnect = false});
        // Every finished request is kept in arrival order; count() tallies them by tag, so a test
        // can prove that a command went out exactly once, or never.
        QObject::connect(&service, &DeviceService::requestFinished, &service,
                         [this](const RequestResult &r) { finished << r; });
        QObject::connect(&service, &DeviceService::pyroEvent, &service,
                         [this](const QString &text) { pyro_events << text; });
        // Built after the service and before Form, which searches the page's widgets in its
        // constructor.
        page =
            std::make_unique<ConfigurationPage>(PageContext{.service = &service, .settings_store = &store});
        form = std::make_unique<Form>(page.get());
        // The page only follows the device through refresh, connected to both state updates and
        // connection changes, as the main window connects it.
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &ConfigurationPage::refresh);
        QObject::connect(&service, &DeviceService::connectionChanged, page.get(),
                         &ConfigurationPage::refresh);
        // The pyro card's countdown and flash timing read now_ms, so a test moves time by
        // assigning now_ms and calling tick() instead of waiting.
        form->pyro_card->set_clock([this] { return now_ms; });
        page->attach_palette(LIGHT);
        // 1180 by 780 is the normal layout; density_switches_once_each_way shrinks the height to
        // 600 to reach the compact one.
        page->resize(1180, 780);
        // Shown so that visibility and the accessible state of the controls are real.
        page->show();
    }
    // Closes the link while the page still exists, then destroys the page before the rest of the
    // Rig goes.
    ~Rig()
    {
        service.disconnect();
        page.reset();
    }

    // True only once the config and status sections are fresh, the board is in CONFIG mode and the
    // page has already enabled Send and ARM, meaning refresh has run on that state; false after
    // WAIT_MS.
    bool connect_device()
    {
        service.connect_serial(sim->port_path());
        return QTest::qWaitFor(
            [&] {
                const DeviceState s = service.snapshot();
                return s.is_fresh(Section::Config) && s.is_fresh(Section::Status) && s.is_config_mode() &&
                       form->send_button->isEnabled() && form->arm_button->isEnabled();
            },
            WAIT_MS);
    }
    // Reads the values as the simulated board holds them, so writes are checked on the device side
    // rather than in the form.
    FieldMap stored()
    {
        return sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    }
    // Tallies finished requests by tag, such as "write_config" or "pyro_disarm"; the bool
    // comparison adds 0 or 1.
    int count(const QString &tag) const
    {
        int n = 0;
        for (const RequestResult &r : finished)
            n += r.tag == tag;
        return n;
    }
    // Holds the ARM button through the injected clock until it emits.
    void hold_arm()
    {
        HoldToArmButton *arm = form->arm_button;
        // The button gets the same clock as the card, so the press and the tick measure the hold
        // in test time.
        arm->set_clock([this] { return now_ms; });
        QTest::mousePress(arm, Qt::LeftButton);
        // Exactly HOLD_MS passes; the screen reader test shows HOLD_MS - 40 leaves the card idle,
        // so this full hold is what emits held().
        now_ms += HoldToArmButton::HOLD_MS;
        arm->tick();
        QTest::mouseRelease(arm, Qt::LeftButton);
    }
    // Picks the channel (0 is apogee, anything else main), holds ARM and waits for Armed, which
    // needs the board's answer; false on timeout. The numbers match the board's: arming 1 makes
    // armed_channel() return 1.
    bool arm(int channel)
    {
        (channel == 0 ? form->apogee_button : form->main_button)->click();
        hold_arm();
        return QTest::qWaitFor([&] { return form->pyro_card->phase() == PyroTestCard::Phase::Armed; },
                               WAIT_MS);
    }
    // nullopt while no channel is armed on the board.
    std::optional<int> sim_armed()
    {
        return sim->with_device([](SimulatedDevice &d) { return d.armed_channel(); });
    }
    int sim_fires()
    {
        return sim->with_device([](SimulatedDevice &d) { return d.fire_count(); });
    }

    // The directory and the prefs.ini inside it go with the Rig, so no test sees another's
    // settings.
    QTemporaryDir dir;
    QSettings store;
    std::unique_ptr<SimServer> sim;
    DeviceService service;
    std::unique_ptr<ConfigurationPage> page;
    std::unique_ptr<Form> form;
    QList<RequestResult> finished;
    QStringList pyro_events;
    // Shared test clock in milliseconds for the pyro card and the ARM button; only tests advance
    // it.
    qint64 now_ms = 100000;
};

// Interactive controls under a widget that assistive technology cannot name.
QStringList unnamed_controls(QWidget *root)
{
    // Only roles an operator can act on are checked; labels and status lines are not.
    static const QList<QAccessible::Role> interactive = {
        QAccessible::Button, QAccessible::CheckBox,     QAccessible::RadioButton, QAccessible::SpinBox,
        QAccessible::Slider, QAccessible::EditableText, QAccessible::ComboBox};
    QStringList out;
    // Held in std::function so the lambda can call itself for each child.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        if (!iface)
            return;
        // Controls marked invisible are skipped, and a name of only spaces counts as no name.
        if (interactive.contains(iface->role()) && !iface->state().invisible &&
            iface->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject *o = iface->object();
            // Reports the class and objectName so a failure shows which control lacks a name; "?"
            // when the interface has no QObject behind it.
            out << (o ? QString::fromLatin1(o->metaObject()->className()) + u' ' + o->objectName() : u"?"_s);
        }
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

QAccessibleInterface *accessible(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w);
}

// Marks the store as migrated; tests that pass this check afterwards that the flag is still
// "true", while form_shows_the_values_read starts without it and finds "true" after its own
// writes.
void migrated(QSettings &store)
{
    store.setValue(u"configuration/v2_migrated"_s, u"true"_s);
}

} // namespace

// Qt runs the slots in declaration order, each _data slot feeding rows to the slot after it; every
// test builds its own Rig, so nothing carries over between them.
class TestConfiguration : public QObject {
    Q_OBJECT
private slots:
    // Parameters
    void value_formats_data();
    void value_formats();
    void send_lists_differences_then_writes_and_verifies();
    void no_changes_sends_nothing();
    void mismatch_keeps_edits_and_names_the_key();
    void form_shows_the_values_read_data();
    void form_shows_the_values_read();
    void version1_board_writes_the_short_form();
    void loads_form_although_another_page_holds_edits();
    void edits_survive_another_page_write_and_read_replaces_them();
    void leave_guard_asks_only_with_own_edits();
    void density_switches_once_each_way();

    // Pyro
    void short_hold_sends_nothing_full_hold_arms_once();
    void fire_carries_token_after_confirmation();
    void countdown_follows_shorter_device_window_and_waits_for_disarm();
    void fire_refused_when_state_changed_during_question_data();
    void fire_refused_when_state_changed_during_question();
    void unconfirmed_disarm_raises_alarm();
    void unrequested_arm_is_taken_back();
    void link_loss_resets_card_and_sends_nothing();
    void arm_with_lost_answer_keeps_disarm_until_the_board_is_safe();
    void pyro_locked_while_a_flight_downloads();
    void screen_reader_runs_the_pyro_test();

    // Clock
    void sync_writes_computer_time_and_reads_it_back();
    void clock_hint_data();
    void clock_hint();
};

// ---- Parameters --------------------------------------------------------------------

void TestConfiguration::value_formats_data()
{
    // The rows pin the rounding: 15099 cm still shows 150 m, so centimetres are cut to whole
    // metres; buzzer 80 is 62.5 percent and half to even gives %62, while 32 gives an exact %25;
    // on-times below a second print in ms and from 1000 in seconds with a decimal comma, 1500
    // giving "1,5 sn".
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("altitude 15000 cm") << u"main_deploy_altitude"_s << QVariant(15000) << u"150 m"_s;
    QTest::newRow("altitude 15099 cm") << u"main_deploy_altitude"_s << QVariant(15099) << u"150 m"_s;
    QTest::newRow("buzzer 80 (62.5, half to even)") << u"buzzer_volume"_s << QVariant(80) << u"%62"_s;
    QTest::newRow("buzzer 32") << u"buzzer_volume"_s << QVariant(32) << u"%25"_s;
    QTest::newRow("led 64") << u"led_brightness"_s << QVariant(64) << u"%25"_s;
    QTest::newRow("led 129") << u"led_brightness"_s << QVariant(129) << u"%51"_s;
    QTest::newRow("on-time 900") << u"apogee_channel_open_ms"_s << QVariant(900) << u"900 ms"_s;
    QTest::newRow("on-time 1000") << u"main_channel_open_ms"_s << QVariant(1000) << u"1 sn"_s;
    QTest::newRow("on-time 1500") << u"apogee_channel_open_ms"_s << QVariant(1500) << u"1,5 sn"_s;
    // deploy_mode 1 and the two boolean keys are shown as on/off words, while charge_mode 2 prints
    // a mode name.
    QTest::newRow("dual on") << u"deploy_mode"_s << QVariant(1) << u"Açık"_s;
    QTest::newRow("gnss time off") << u"gnss_time_sync"_s << QVariant(false) << u"Kapalı"_s;
    QTest::newRow("comms on") << u"comms_enabled"_s << QVariant(true) << u"Açık"_s;
    QTest::newRow("charge mode") << u"charge_mode"_s << QVariant(2) << u"ILIMIT"_s;
}

void TestConfiguration::value_formats()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // value_text is static, so formatting is tested without a device or a page.
    QCOMPARE(ConfigurationPage::value_text(key, value), text);
}

void TestConfiguration::send_lists_differences_then_writes_and_verifies()
{
    // The values are seeded before connect so the form loads them; gnss_mode has no control on
    // this page and must survive the write unchanged.
    Rig rig({}, migrated, [](SimulatedDevice &d) {
        d.set_config_value(u"main_deploy_altitude"_s, 5000); // shown clamped to 100 m
        d.set_config_value(u"buzzer_volume"_s, 80);
        d.set_config_value(u"led_brightness"_s, 128); // off the slider's grid: shown as 129
        d.set_config_value(u"apogee_channel_open_ms"_s, 900);
        d.set_config_value(u"gnss_mode"_s, 2);
    });
    QVERIFY(rig.connect_device());
    Form &form = *rig.form;
    // 5000 cm is 50 m, below the spin box range, so the form shows its minimum of 100 m; that is
    // why the send list shows "50 m → 100 m" for a field the operator never touched.
    QCOMPARE(form.main_altitude->value(), 100);
    QCOMPARE(form.led->value(), 129);
    QCOMPARE(form.apogee_ms->value(), 900);
    // Loading device values into the form is no edit.
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));

    // buzzer 128 lists as %100 and apogee 1500 ms as "1,5 sn"; each setValue registers an unsent
    // edit under the page's source and marks the configuration dirty.
    form.buzzer->setValue(128);
    form.apogee_ms->setValue(1500);
    QVERIFY(rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    QVERIFY(rig.service.snapshot().config_dirty);

    // Says yes to every dialog: first the confirmation holding the list, then the success notice.
    DialogAnswerer answerer(true);
    form.send_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.titles.contains(u"Başarılı"_s), WAIT_MS);
    QCOMPARE(answerer.titles.first(), u"Konfigürasyonu gönder"_s);
    // The list's order is not the order of the edits: the untouched altitude comes first, the
    // buzzer and apogee edits after the LED.
    QCOMPARE(answerer.messages.first(),
             u"Aşağıdaki değişiklikler cihaza yazılacak ve geri okunarak doğrulanacak:\n\n"
             u"• Main açılma irtifası:  50 m  →  100 m\n"
             u"• Buzzer ses seviyesi:  %62  →  %100\n"
             u"• LED parlaklığı:  %50  →  %51\n"
             u"• Apogee kanal açık kalma süresi:  900 ms  →  1,5 sn"_s);
    QCOMPARE(answerer.messages.last(), u"Konfigürasyon yazıldı ve teyit edildi"_s);
    QCOMPARE(answerer.severities.last(), u"ok"_s);

    const FieldMap stored = rig.stored();
    // The form's 100 m is written back as 10000 cm.
    QCOMPARE(stored.value(u"main_deploy_altitude"_s).toInt(), 10000);
    QCOMPARE(stored.value(u"buzzer_volume"_s).toInt(), 128);
    QCOMPARE(stored.value(u"led_brightness"_s).toInt(), 129);
    QCOMPARE(stored.value(u"apogee_channel_open_ms"_s).toInt(), 1500);
    QCOMPARE(stored.value(u"gnss_mode"_s).toInt(), 2); // passed through untouched
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    QVERIFY(!rig.service.snapshot().config_dirty);
    // One write_config carries all four changes.
    QCOMPARE(rig.count(u"write_config"_s), 1);
    // Awaited because the button comes back only after the write has ended and the page has
    // refreshed.
    QTRY_VERIFY_WITH_TIMEOUT(form.send_button->isEnabled(), WAIT_MS);
}

void TestConfiguration::no_changes_sends_nothing()
{
    // LED 129 lies on the slider's grid, so the loaded form matches the board exactly.
    Rig rig({}, migrated, [](SimulatedDevice &d) { d.set_config_value(u"led_brightness"_s, 129); });
    QVERIFY(rig.connect_device());
    DialogAnswerer answerer(true);
    // Called directly instead of through the button; with nothing to send it shows only an info
    // notice, queues no write and leaves the page not writing.
    rig.page->send_to_device();
    QCOMPARE(answerer.titles, QStringList{u"Değişiklik yok"_s});
    QCOMPARE(answerer.messages, QStringList{u"Gönderilecek bir değişiklik yok."_s});
    QCOMPARE(answerer.severities, QStringList{u"info"_s});
    QCOMPARE(rig.count(u"write_config"_s), 0);
    QVERIFY(!rig.page->is_writing());
}

void TestConfiguration::mismatch_keeps_edits_and_names_the_key()
{
    Rig rig({}, migrated);
    // skew_field makes the board read back a value for safety_altitude_m that differs from what
    // was written, so the verification fails.
    rig.sim->update_faults([](SimFaults &f) { f.skew_field = u"safety_altitude_m"_s; });
    QVERIFY(rig.connect_device());
    rig.form->safety_altitude->setValue(900);
    DialogAnswerer answerer(true);
    rig.page->send_to_device();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.titles.contains(u"Yazma başarısız"_s), WAIT_MS);
    // The failure message starts with the mismatch and names the key, at "crit" severity.
    QVERIFY2(answerer.messages.last().startsWith(u"Teyit uyuşmadı"_s), qPrintable(answerer.messages.last()));
    QVERIFY(answerer.messages.last().contains(u"safety_altitude_m"_s));
    QCOMPARE(answerer.severities.last(), u"crit"_s);
    // The failed write keeps the page's unsent edit, the form still shows 900 and the migration
    // flag stays untouched.
    QVERIFY(rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    QCOMPARE(rig.form->safety_altitude->value(), 900); // the edit stays in the form
    QVERIFY(rig.store.value(u"configuration/v2_migrated"_s).toString() == u"true"_s);
}

void TestConfiguration::form_shows_the_values_read_data()
{
    QTest::addColumn<int>("led");
    QTest::addColumn<QStringList>("listed");
    // With 129 the untouched form has nothing to send; with 128 the only listed difference is the
    // LED's grid step, %50 to %51.
    QTest::newRow("LED on the slider's grid") << 129 << QStringList{};
    // The one difference an untouched form may list: the slider's grid.
    QTest::newRow("LED off the grid") << 128 << QStringList{u"• LED parlaklığı:  %50  →  %51"_s};
}

void TestConfiguration::form_shows_the_values_read()
{
    QFETCH(int, led);
    QFETCH(QStringList, listed);
    // This computer keeps other values, and has never written to a board.
    Rig rig(
        {},
        [](QSettings &s) {
            // The stored preferences disagree with the board and one is not even a number; the
            // checks below show the board's values win and are written back into the store.
            s.setValue(u"configuration/channel_open_ms"_s, u"2500"_s);
            s.setValue(u"configuration/min_altitude_m"_s, u"not a number"_s);
            s.setValue(u"configuration/deploy_mode"_s, u"single"_s);
            s.setValue(u"clock/gnss_sync"_s, u"false"_s);
        },
        [led](SimulatedDevice &d) {
            // 45000 cm is shown as 450 m.
            d.set_config_value(u"main_deploy_altitude"_s, 45000);
            d.set_config_value(u"buzzer_volume"_s, 80);
            d.set_config_value(u"led_brightness"_s, led);
            d.set_config_value(u"deploy_mode"_s, 1);
            d.set_config_value(u"apogee_channel_open_ms"_s, 1200);
            d.set_config_value(u"main_channel_open_ms"_s, 3000);
            d.set_config_value(u"safety_altitude_m"_s, 800);
            d.set_config_value(u"gnss_time_sync"_s, 1);
        });
    QVERIFY(rig.connect_device());
    ConfigurationPage &page = *rig.page;
    Form &form = *rig.form;
    QCOMPARE(form.main_altitude->value(), 450);
    QCOMPARE(form.buzzer->value(), 80);
    QCOMPARE(form.led->value(), 129);
    // deploy_mode 1 means dual deployment, which keeps the main-stage controls enabled.
    QVERIFY(page.is_dual_deploy());
    QVERIFY(form.dual_switch->isChecked());
    QVERIFY(form.main_ms->isEnabled() && form.main_altitude->isEnabled());
    QCOMPARE(form.apogee_ms->value(), 1200);
    QCOMPARE(form.main_ms->value(), 3000);
    QCOMPARE(form.safety_altitude->value(), 800);
    QVERIFY(form.gnss_switch->isChecked());
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    // The values read are mirrored into the store.
    QCOMPARE(rig.store.value(u"configuration/channel_open_ms"_s).toInt(), 1200);
    // The store's 2500 was replaced by the apogee on-time of 1200, and gnss_sync "false" by the
    // board's 1, so the store follows the board after a read.
    QCOMPARE(rig.store.value(u"clock/gnss_sync"_s).toString(), u"true"_s);

    {
        DialogAnswerer answerer(true);
        page.send_to_device();
        // Without a difference only the "no change" notice appears; with the LED off its grid the
        // confirmation lists exactly that line and the write goes through.
        if (listed.isEmpty()) {
            QCOMPARE(answerer.titles, QStringList{u"Değişiklik yok"_s});
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(answerer.titles.contains(u"Başarılı"_s), WAIT_MS);
            QCOMPARE(answerer.messages.first(),
                     u"Aşağıdaki değişiklikler cihaza yazılacak ve geri okunarak doğrulanacak:\n\n"_s +
                         listed.join(u'\n'));
        }
    }

    // Single deployment disables the main stage; its values are still sent.
    form.dual_switch->click();
    // Turning dual deployment off disables the main altitude and the main on-time.
    QVERIFY(!form.main_ms->isEnabled() && !form.main_altitude->isEnabled());
    DialogAnswerer answerer(true);
    page.send_to_device();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.titles.contains(u"Başarılı"_s), WAIT_MS);
    // The deploy change is the last listed line, and the main on-time of 3000 ms is still written
    // rather than cleared.
    QVERIFY(answerer.messages.first().endsWith(u"\n• Çift deploy:  Açık  →  Kapalı"_s));
    QCOMPARE(rig.stored().value(u"deploy_mode"_s).toInt(), 0);
    QCOMPARE(rig.stored().value(u"main_channel_open_ms"_s).toInt(), 3000);
    // This Rig never called migrated, yet the flag reads "true" after the page's own writes.
    QCOMPARE(rig.store.value(u"configuration/v2_migrated"_s).toString(), u"true"_s);
}

void TestConfiguration::version1_board_writes_the_short_form()
{
    SimDeviceConfig cfg;
    // A protocol-1 board, whose configuration lacks several fields of a newer board.
    cfg.proto_ver = 1;
    Rig rig(cfg, migrated);
    QVERIFY(rig.connect_device());
    ConfigurationPage &page = *rig.page;
    Form &form = *rig.form;
    // Fields the board does not have never make the form dirty.
    form.apogee_ms->setValue(4000);
    form.safety_altitude->setValue(1500);
    form.gnss_switch->click();
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    form.main_altitude->setValue(300);
    QVERIFY(rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));

    DialogAnswerer answerer(true);
    page.send_to_device();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.titles.contains(u"Başarılı"_s), WAIT_MS);
    const QString listed = answerer.messages.first();
    // The list holds only the altitude, 150 m to 300 m, written as 30000 cm; the unsupported
    // fields never appear.
    QVERIFY(listed.contains(u"• Main açılma irtifası:  150 m  →  300 m"_s));
    QVERIFY(!listed.contains(u"Apogee kanal"_s));
    QVERIFY(!listed.contains(u"Emniyet"_s));
    QCOMPARE(rig.stored().value(u"main_deploy_altitude"_s).toInt(), 30000);
    // The first write to a version-1 board migrates nothing.
    QCOMPARE(rig.store.value(u"configuration/v2_migrated"_s).toString(), u"true"_s);

    // Its clock cannot be written: "Eşitle" only copies the time.
    QVERIFY(!form.write_button->isEnabled());
    const QDateTime when(QDate(2026, 3, 1), QTime(7, 8, 9));
    // A fixed wall clock makes sync_from_pc deterministic; on this board it only copies the time
    // into the editor.
    form.clock_card->set_wall_clock([when] { return when; });
    form.clock_card->sync_from_pc();
    QCOMPARE(form.time_edit->time(), QTime(7, 8, 9));
    // write_manual queues nothing here; the hint explains that the clock field is written once the
    // protocol has one.
    form.clock_card->write_manual();
    QCOMPARE(rig.service.pending_jobs(), 0);
    QVERIFY(!form.clock_card->is_writing());
    QCOMPARE(form.clock_hint->text(), u"Saat alanı protokole eklenince cihaza yazılır."_s);
}

void TestConfiguration::loads_form_although_another_page_holds_edits()
{
    Rig rig({}, migrated, [](SimulatedDevice &d) {
        d.set_config_value(u"main_deploy_altitude"_s, 45000);
        d.set_config_value(u"buzzer_volume"_s, 96);
    });
    // Another page's unsent edit before this page ever saw the device.
    rig.service.mark_unsent(u"gnss"_s, FieldMap{{u"gnss_mode"_s, 1}});
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->main_altitude->value(), 450, WAIT_MS);
    QCOMPARE(rig.form->buzzer->value(), 96);
    QVERIFY(rig.service.snapshot().config_dirty);
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    // Nothing of this page differs except the LED's grid.
    const DeviceState s = rig.service.snapshot();
    // difference_lines over collect(s) builds the list a send would confirm without opening a
    // dialog; the only entry is the LED, since the simulator's default brightness lies off the
    // slider's grid.
    QCOMPARE(rig.page->difference_lines(rig.page->collect(s), s),
             QStringList{u"• LED parlaklığı:  %50  →  %51"_s});
}

void TestConfiguration::edits_survive_another_page_write_and_read_replaces_them()
{
    Rig rig({}, migrated);
    QVERIFY(rig.connect_device());
    Form &form = *rig.form;
    form.main_altitude->setValue(700);

    // Another page writes the whole configuration with one change: no
    // notice here, the edit stays, and the migration flag is untouched.
    rig.store.setValue(u"configuration/v2_migrated"_s, u"false"_s);
    DialogAnswerer answerer(true);
    const DeviceState s = rig.service.snapshot();
    // Another page's full-configuration write with only telemetry_interval changed, sent straight
    // through the service.
    const RequestId other =
        rig.service.request_write_config(s.config.with_changes(2, FieldMap{{u"telemetry_interval"_s, 250}}));
    // Waits for that exact request id; processEvents then lets any queued reaction of the page run
    // before the checks that no dialog opened.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(rig.finished.begin(), rig.finished.end(),
                                         [&](const RequestResult &r) { return r.id == other; }),
                             WAIT_MS);
    QCoreApplication::processEvents();
    QVERIFY(answerer.titles.isEmpty());
    QCOMPARE(rig.store.value(u"configuration/v2_migrated"_s).toString(), u"false"_s);
    // The page's own edit outlives the other write: still unsent, and the form still shows 700.
    QVERIFY(rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    QCOMPARE(form.main_altitude->value(), 700);

    // Reading from the device replaces the edits without a question.
    form.read_button->click();
    // The read button replaces the 700 with the board's 150 m and drops the page's unsent edit,
    // with no question asked.
    QTRY_COMPARE_WITH_TIMEOUT(form.main_altitude->value(), 150, WAIT_MS);
    QVERIFY(!rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    QVERIFY(answerer.titles.isEmpty());
}

void TestConfiguration::leave_guard_asks_only_with_own_edits()
{
    Rig rig({}, migrated);
    QVERIFY(rig.connect_device());
    // A different source's unsent edit; the page only guards its own.
    rig.service.mark_unsent(u"battery"_s, FieldMap{{u"charge_mode"_s, 2}});
    QVERIFY(rig.page->can_navigate_away()); // not this page's edits
    rig.form->led->setValue(200);
    {
        // Answering no keeps the operator on the page, and the question is the unsent-changes
        // dialog.
        DialogAnswerer stay(false);
        QVERIFY(!rig.page->can_navigate_away());
        QCOMPARE(stay.titles, QStringList{u"Gönderilmemiş değişiklikler"_s});
    }
    {
        // Answering yes allows leaving.
        DialogAnswerer leave(true);
        QVERIFY(rig.page->can_navigate_away());
    }
    // Leaving keeps the edits, and the question comes again.
    QVERIFY(rig.service.has_unsent(ConfigurationPage::EDIT_SOURCE));
    // setValue(200) reads back as 199: the LED slider snaps to its own grid, as 128 showed as 129.
    QCOMPARE(rig.form->led->value(), 199);
}

void TestConfiguration::density_switches_once_each_way()
{
    Rig rig;
    ConfigurationPage &page = *rig.page;
    Form &form = *rig.form;
    QVERIFY(!page.is_compact());
    // 600 pixels of height switches to the compact layout: tighter spacing, compact sliders and
    // the pyro safety text hidden; going back to 780 restores the margins and the text.
    page.resize(1180, 600);
    QVERIFY(page.is_compact());
    QCOMPARE(page.body()->spacing(), 5);
    QVERIFY(form.apogee_ms->is_compact());
    QVERIFY(form.safety_text->isHidden());
    page.resize(1180, 780);
    QVERIFY(!page.is_compact());
    QCOMPARE(page.body()->contentsMargins(), QMargins(16, 10, 16, 14));
    QVERIFY(!form.apogee_ms->is_compact());
    QVERIFY(!form.safety_text->isHidden());
}

// ---- Pyro --------------------------------------------------------------------------

void TestConfiguration::short_hold_sends_nothing_full_hold_arms_once()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    HoldToArmButton *arm = form.arm_button;
    // The button reads the Rig's clock, so the hold below is measured in test time.
    arm->set_clock([&] { return rig.now_ms; });
    form.main_button->click();

    QTest::mousePress(arm, Qt::LeftButton);
    // 1400 ms is short of a full hold: releasing resets progress to zero, the card stays idle and
    // no job is queued.
    rig.now_ms += 1400;
    arm->tick();
    QTest::mouseRelease(arm, Qt::LeftButton);
    QCOMPARE(arm->progress(), 0.0);
    QCOMPARE(card.phase(), PyroTestCard::Phase::Idle);
    QCOMPARE(rig.service.pending_jobs(), 0);

    // A full hold leaves the card Arming until the board answers, with ARM and the channel buttons
    // locked.
    rig.hold_arm();
    // Until the device answers, neither ARM nor the channels take another press.
    QCOMPARE(card.phase(), PyroTestCard::Phase::Arming);
    QVERIFY(!arm->isEnabled());
    QVERIFY(!form.apogee_button->isEnabled());
    // A second held() while arming must not send a second arm: pyro_arm is counted once below.
    emit arm->held(); // as if a second hold got through
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Armed, WAIT_MS);
    QCOMPARE(rig.count(u"pyro_arm"_s), 1);
    // Main is channel 1 on the board.
    QCOMPARE(rig.sim_armed(), std::optional<int>(1));
    QCOMPARE(arm->text(), u"ARMED — Main"_s);
    QCOMPARE(arm->property("armed").toString(), u"true"_s);
    // The fire caption counts down from 10 s here; a board with a shorter window shortens it, as
    // the next test shows.
    QCOMPARE(form.fire_button->text(), u"ATEŞLE (10)"_s);
    QVERIFY(form.fire_button->isEnabled());
    QVERIFY(form.disarm_button->isEnabled());
    QVERIFY(!arm->isEnabled());

    // The operator's disarm: ARM stays locked until the device confirms.
    form.disarm_button->click();
    // Disarming, not Idle: ARM and fire stay locked until the board confirms, then ARM is enabled
    // again.
    QCOMPARE(card.phase(), PyroTestCard::Phase::Disarming);
    QVERIFY(!arm->isEnabled());
    QVERIFY(!form.fire_button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
    QCOMPARE(rig.sim_armed(), std::nullopt);
    QCOMPARE(arm->text(), u"ARM — basılı tut"_s);
    QVERIFY(arm->isEnabled());
}

void TestConfiguration::fire_carries_token_after_confirmation()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    int asked = 0;
    // An injected question answered no is asked once and sends no fire.
    card.set_fire_question([&](QWidget *) {
        ++asked;
        return false;
    });
    QVERIFY(rig.arm(0));
    form.fire_button->click(); // cancelled: nothing is sent
    QCOMPARE(asked, 1);
    QCOMPARE(rig.count(u"pyro_fire"_s), 0);

    // The real question, answered "Ateşle".
    card.set_fire_question([](QWidget *parent) {
        // The real confirmation dialog at "crit" severity, answered yes by DialogAnswerer.
        return confirm(parent, u"ATEŞLE"_s, u"Pyro kanalı enerjilenecek. Bu işlem geri alınamaz."_s,
                       u"Ateşle"_s, u"Vazgeç"_s, u"crit"_s);
    });
    DialogAnswerer answerer(true);
    form.fire_button->click();
    QCOMPARE(answerer.titles, QStringList{u"ATEŞLE"_s});
    QCOMPARE(answerer.severities, QStringList{u"crit"_s});
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim_fires(), 1, WAIT_MS);
    // Channel 0, the apogee channel chosen by arm(0), is the one the board fired.
    QCOMPARE(rig.sim->with_device([](SimulatedDevice &d) { return d.last_fired_channel(); }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
    QCOMPARE(form.state_label->text(), u"ATEŞLENDİ — otomatik disarm"_s);
    // After a fire the card goes Idle without a disarm of its own; its status line tells of the
    // automatic disarm.
    QCOMPARE(rig.count(u"pyro_disarm"_s), 0); // no disarm of the card's own after a fire
    // Once FLASH_MS has passed, the status line returns to the idle guidance.
    rig.now_ms += PyroTestCard::FLASH_MS;
    card.tick();
    QCOMPARE(form.state_label->text(),
             u"Kanal seçin ve ARM edin. 10 sn içinde ateşlenmezse otomatik disarm."_s);
}

void TestConfiguration::countdown_follows_shorter_device_window_and_waits_for_disarm()
{
    SimDeviceConfig cfg;
    // The board's auto-disarm window of 5 s is shorter than the card's 10 s, and the card follows
    // the shorter one.
    cfg.auto_disarm_s = 5;
    Rig rig(cfg);
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    QVERIFY(rig.arm(1));
    const qint64 armed_at = rig.now_ms; // when the arm was asked for
    QCOMPARE(form.fire_button->text(), u"ATEŞLE (5)"_s);
    // 999 ms remain, and the caption shows 1, so the seconds left round up rather than down.
    rig.now_ms = armed_at + 4001;
    card.tick();
    QCOMPARE(form.fire_button->text(), u"ATEŞLE (1)"_s);
    QVERIFY(form.fire_button->isEnabled());

    // At the window's end the card asks for a disarm and waits in Disarming; it claims "disarmed"
    // only after the board confirms.
    rig.now_ms = armed_at + 5000;
    card.tick();
    // Disarm asked, not yet confirmed: ARM stays locked, no "disarmed" claim.
    QCOMPARE(card.phase(), PyroTestCard::Phase::Disarming);
    QVERIFY(!form.fire_button->isEnabled());
    QVERIFY(!form.arm_button->isEnabled());
    QVERIFY(form.state_label->text() != u"Otomatik disarm edildi"_s);
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
    QCOMPARE(form.state_label->text(), u"Otomatik disarm edildi"_s);
    // Exactly one disarm request, and the board has nothing armed.
    QCOMPARE(rig.count(u"pyro_disarm"_s), 1);
    QCOMPARE(rig.sim_armed(), std::nullopt);
    QVERIFY(form.arm_button->isEnabled());
}

void TestConfiguration::fire_refused_when_state_changed_during_question_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("countdown ran out") << u"expired"_s;
    QTest::newRow("board left CONFIG") << u"left_config"_s;
    QTest::newRow("board disconnected") << u"disconnected"_s;
    QTest::newRow("operator disarmed") << u"disarmed"_s;
}

void TestConfiguration::fire_refused_when_state_changed_during_question()
{
    QFETCH(QString, change);
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    QVERIFY(rig.arm(0));
    // The question changes the state while the dialog would be open and then answers yes, so the
    // card must check the state again before sending anything.
    card.set_fire_question([&](QWidget *) {
        if (change == u"expired"_s) {
            // 10000 ms runs past the card's default countdown.
            rig.now_ms += 10000;
        } else if (change == u"left_config"_s) {
            rig.sim->with_device([](SimulatedDevice &d) { d.power_cycle(); });
            // power_cycle disarms too: arm again behind the page's back
            // is not needed; the state must show the board out of CONFIG.
            if (!QTest::qWaitFor([&] { return !rig.service.snapshot().is_config_mode(); }, WAIT_MS))
                return false;
        } else if (change == u"disconnected"_s) {
            // The link drops while the question is open.
            rig.service.disconnect();
        } else {
            // The operator's own disarm during the question.
            card.disarm();
        }
        return true;
    });
    // fire is called directly; events are then processed and 50 ms pass, and neither the service
    // nor the board has seen a fire.
    card.fire();
    QCoreApplication::processEvents();
    QCOMPARE(rig.count(u"pyro_fire"_s), 0);
    QTest::qWait(50);
    QCOMPARE(rig.sim_fires(), 0);
}

void TestConfiguration::unconfirmed_disarm_raises_alarm()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    QVERIFY(rig.arm(0));
    // The board carries out the disarm but never answers it.
    rig.sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = int(Cmd::PYRO_DISARM);
    });
    DialogAnswerer answerer(true);
    form.disarm_button->click();
    // The request has ended without an answer, and no alarm has appeared yet.
    QTRY_VERIFY_WITH_TIMEOUT(rig.count(u"pyro_disarm"_s) == 1, WAIT_MS);
    QVERIFY(answerer.titles.isEmpty());
    // After DISARM_CONFIRM_MS, a tick raises one crit alarm; the card stays Disarming with ARM
    // locked, and Disarm stays available for another try.
    rig.now_ms += PyroTestCard::DISARM_CONFIRM_MS;
    card.tick();
    QCOMPARE(answerer.titles, QStringList{u"Disarm teyit edilmedi"_s});
    QCOMPARE(answerer.severities, QStringList{u"crit"_s});
    QCOMPARE(card.phase(), PyroTestCard::Phase::Disarming);
    QVERIFY(!form.arm_button->isEnabled());
    QVERIFY(form.disarm_button->isEnabled()); // the operator can ask again
    // A further tick does not repeat the alarm for the same request.
    card.tick();
    QCOMPARE(answerer.titles.size(), 1); // once per request

    // With answers back on, a second disarm is confirmed and the card returns to Idle.
    rig.sim->update_faults([](SimFaults &f) { f.mute = false; });
    form.disarm_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
}

void TestConfiguration::unrequested_arm_is_taken_back()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    // An arm the card never asked for is taken back with one disarm, leaving the card Idle with
    // fire disabled.
    rig.service.request_pyro_arm(1); // not the card's request
    QTRY_COMPARE_WITH_TIMEOUT(rig.count(u"pyro_disarm"_s), 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
    QCOMPARE(rig.sim_armed(), std::nullopt);
    QVERIFY(!form.fire_button->isEnabled());
}

void TestConfiguration::link_loss_resets_card_and_sends_nothing()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    QVERIFY(rig.arm(1));
    // Checks the simulator really served requests before it is stopped.
    const int requests = rig.sim->with_device([](SimulatedDevice &d) { return d.request_count(); });
    QVERIFY(requests > 0);
    // Stopping the simulator drops the link, and with no auto-reconnect it stays down.
    rig.sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.service.snapshot().connection.connected, WAIT_MS);
    // The card returns to Idle with the plain captions, both buttons disabled and a not-connected
    // status line.
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Idle, WAIT_MS);
    QCOMPARE(form.arm_button->text(), u"ARM — basılı tut"_s);
    QCOMPARE(form.fire_button->text(), u"ATEŞLE"_s);
    QVERIFY(!form.fire_button->isEnabled());
    QVERIFY(!form.arm_button->isEnabled());
    QCOMPARE(form.state_label->text(), u"Cihaz bağlı değil"_s);
    // 20000 ms past any countdown, a tick sends neither a disarm nor a fire over the dead link.
    rig.now_ms += 20000;
    card.tick();
    QCOMPARE(rig.count(u"pyro_disarm"_s), 0);
    QCOMPARE(rig.count(u"pyro_fire"_s), 0);
}

// The board armed the channel but its answer was lost: the card does not
// fall back to idle ("ARM başarısız") while the line may be live. It shows
// the unknown state with Disarm available until the board acknowledges the
// disarm the service sends at once.
void TestConfiguration::arm_with_lost_answer_keeps_disarm_until_the_board_is_safe()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    // The card's phase, Disarm availability and status text, taken at one pyro event.
    struct Seen {
        PyroTestCard::Phase phase;
        bool disarm_enabled;
        QString text;
    };
    QList<Seen> seen; // the card as each pyro event leaves it
    // Records the card's state at each pyro event, as the event leaves it.
    QObject::connect(&rig.service, &DeviceService::pyroEvent, &card, [&] {
        seen << Seen{card.phase(), form.disarm_button->isEnabled(), form.state_label->text()};
    });
    rig.sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = int(Cmd::PYRO_ARM);
        // Only the first PYRO_ARM answer is dropped; later answers arrive.
        f.mute_times = 1;
    });
    form.apogee_button->click();
    rig.hold_arm();
    // Two events: ArmUnknown with Disarm enabled while the safety disarm is sent, then Idle once
    // it is confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, WAIT_MS);
    QCOMPARE(seen[0].phase, PyroTestCard::Phase::ArmUnknown);
    QVERIFY(seen[0].disarm_enabled);
    QCOMPARE(seen[0].text, u"ARM yanıtı alınamadı · güvenlik için disarm gönderiliyor"_s);
    QCOMPARE(seen[1].phase, PyroTestCard::Phase::Idle);
    QCOMPARE(seen[1].text, u"ARM yanıtı alınamadı · kart disarm edildi"_s);
    QCOMPARE(rig.sim_armed(), std::nullopt);
    // The lost arm still finishes as one pyro_arm request, and the status line keeps the
    // lost-answer text instead of a plain arm failure.
    QTRY_COMPARE_WITH_TIMEOUT(rig.count(u"pyro_arm"_s), 1, WAIT_MS);
    QCOMPARE(form.state_label->text(), u"ARM yanıtı alınamadı · kart disarm edildi"_s); // not "ARM başarısız"
    // ARM comes back only after the FLASH_MS display has passed.
    rig.now_ms += PyroTestCard::FLASH_MS;
    card.tick();
    QVERIFY(form.arm_button->isEnabled());
}

// A download holds the device for minutes: the card is locked with the
// reason, and the service would refuse an arm as busy rather than queue it.
void TestConfiguration::pyro_locked_while_a_flight_downloads()
{
    Rig rig;
    DeviceService::Timing t = rig.service.timing();
    // Raised so the download outlives the simulator's stall below.
    t.stream_timeout = 5.0;
    rig.service.set_timing(t);
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    // The simulated download pauses for 2500 ms partway, holding the device busy.
    rig.sim->update_faults([](SimFaults &f) {
        f.download_stall_after = 2;
        f.download_stall_ms = 2500;
    });
    const RequestId download = rig.service.request_download_flight(2);
    // While the download runs, ARM and the channel buttons are locked and the status line gives
    // the reason.
    QTRY_VERIFY_WITH_TIMEOUT(!form.arm_button->isEnabled(), WAIT_MS);
    QCOMPARE(form.state_label->text(), u"Canlı veri duraklatıldı · uçuş indiriliyor"_s);
    QVERIFY(!form.apogee_button->isEnabled());
    // Even a full hold that reaches the button leaves the card Idle and sends no pyro_arm.
    rig.hold_arm(); // a hold that gets through anyway
    QCOMPARE(card.phase(), PyroTestCard::Phase::Idle);
    QCOMPARE(rig.count(u"pyro_arm"_s), 0);
    // The lambda is called in place, and QTRY evaluates the whole expression again on each try, so
    // finished is scanned anew every time.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const RequestResult &r : rig.finished)
                if (r.id == download)
                    return true;
            return false;
        }(),
        WAIT_MS);
    // Once the download has finished, ARM is enabled again and the board has nothing armed.
    QTRY_VERIFY_WITH_TIMEOUT(form.arm_button->isEnabled(), WAIT_MS);
    QCOMPARE(rig.sim_armed(), std::nullopt);
}

void TestConfiguration::screen_reader_runs_the_pyro_test()
{
    Rig rig;
    // Checked before connecting: every interactive control already has a name.
    QStringList unnamed = unnamed_controls(rig.page.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    QVERIFY(rig.connect_device());
    PyroTestCard &card = *rig.form->pyro_card;
    const Form &form = *rig.form;
    form.arm_button->set_clock([&] { return rig.now_ms; });
    // The fire question always answers yes, so the accessible press alone fires.
    card.set_fire_question([](QWidget *) { return true; });
    // The card's state line is a status bar whose changes are heard.
    QCOMPARE(accessible(form.state_label)->role(), QAccessible::StatusBar);
    // Collects the accessibility events raised from here on.
    testing::EventRecorder recorder;

    // Choose Main, then the ARM button's press action starts the timed hold.
    QAccessibleActionInterface *choose_main = accessible(form.main_button)->actionInterface();
    QVERIFY(choose_main);
    // Main is chosen through its first accessible action, as a screen reader would.
    choose_main->doAction(choose_main->actionNames().first());
    QTRY_VERIFY(form.main_button->isChecked());
    QAccessibleInterface *arm = accessible(form.arm_button);
    // The press action starts the timed hold: 40 ms short of HOLD_MS the card is still idle, and
    // the last 40 ms arm it.
    arm->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    rig.now_ms += HoldToArmButton::HOLD_MS - 40;
    form.arm_button->tick();
    QCOMPARE(card.phase(), PyroTestCard::Phase::Idle);
    rig.now_ms += 40;
    form.arm_button->tick();
    QTRY_COMPARE_WITH_TIMEOUT(card.phase(), PyroTestCard::Phase::Armed, WAIT_MS);
    // The accessible name follows the caption, and the ARM button reports disabled once armed.
    QCOMPARE(arm->text(QAccessible::Name), u"ARMED — Main"_s);
    QVERIFY(arm->state().disabled);
    // The status line announces the armed channel with the seconds left as a name change, not as
    // an alert.
    QTRY_VERIFY2(recorder.heard(form.state_label, QAccessible::NameChanged)
                     .contains(u"ARMED — %1 sn içinde otomatik disarm"_s.arg(card.seconds_left())),
                 qPrintable(recorder.heard(form.state_label, QAccessible::NameChanged).join(u'\n')));
    QVERIFY(recorder.heard(form.state_label, QAccessible::Alert).isEmpty());
    // Checked again after the state change: new captions must not leave a control unnamed.
    unnamed = unnamed_controls(rig.page.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));

    // Pressing fire through accessibility fires channel 1, the chosen Main channel.
    accessible(form.fire_button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim_fires(), 1, WAIT_MS);
    QCOMPARE(rig.sim->with_device([](SimulatedDevice &d) { return d.last_fired_channel(); }), 1);
    // The fire is an alert.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.heard(form.state_label, QAccessible::Alert),
                              QStringList{u"ATEŞLENDİ — otomatik disarm"_s}, WAIT_MS);
    // The fire is announced once as an alert, and the status line's name holds the same text.
    QCOMPARE(accessible(form.state_label)->text(QAccessible::Name), u"ATEŞLENDİ — otomatik disarm"_s);
}

// ---- Clock -------------------------------------------------------------------------

void TestConfiguration::sync_writes_computer_time_and_reads_it_back()
{
    Rig rig;
    QVERIFY(rig.connect_device());
    ClockCard &clock = *rig.form->clock_card;
    const Form &form = *rig.form;
    // A fixed wall clock makes the written time predictable.
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26, 53));
    clock.set_wall_clock([when] { return when; });
    int rtc_signals = 0;
    connect(&rig.service, &DeviceService::rtcFinished, this, [&] { ++rtc_signals; });
    // Sync starts a write at once: both buttons lock and the editor shows the wall time until the
    // write ends.
    form.sync_button->click();
    QVERIFY(clock.is_writing());
    QVERIFY(!form.sync_button->isEnabled());
    QVERIFY(!form.write_button->isEnabled());
    QCOMPARE(form.time_edit->time(), QTime(9, 26, 53));
    QTRY_VERIFY_WITH_TIMEOUT(!clock.is_writing(), WAIT_MS);
    // Exactly one rtcFinished for one sync.
    QCOMPARE(rtc_signals, 1);
    const qint64 t = when.toSecsSinceEpoch();
    const qint64 on_device = rig.sim->with_device([](SimulatedDevice &d) { return d.rtc_unix(); });
    // Up to 5 s are allowed for the simulated clock running on between write and read.
    QVERIFY2(on_device >= t && on_device <= t + 5, qPrintable(QString::number(on_device - t)));
    const DeviceState s = rig.service.snapshot();
    QVERIFY(s.rtc_unix >= t && s.rtc_unix <= t + 5);
    // Source 1 is shown as "PC" in the hint.
    QCOMPARE(s.rtc_source, 1);
    // Only the hour and the first minute digit are compared, so a minute passing during the test
    // does not fail it.
    QVERIFY2(form.clock_hint->text().startsWith(u"Cihaz saati: 09:2"_s), qPrintable(form.clock_hint->text()));
    QVERIFY(form.clock_hint->text().endsWith(u" · Kaynak: PC"_s));
    QVERIFY(form.sync_button->isEnabled());

    // By hand: today's date with the editor's time.
    form.time_edit->setTime(QTime(22, 0, 5));
    // A manual write combines the wall clock's date with the editor's time.
    form.write_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!clock.is_writing(), WAIT_MS);
    const qint64 manual = QDateTime(QDate(2026, 3, 14), QTime(22, 0, 5)).toSecsSinceEpoch();
    const qint64 written = rig.sim->with_device([](SimulatedDevice &d) { return d.rtc_unix(); });
    QVERIFY(written >= manual && written <= manual + 5);
}

void TestConfiguration::clock_hint_data()
{
    QTest::addColumn<int>("proto");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("rtc");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("hint");
    // A fixed local time of 13:14:15 as the device clock value for the rows.
    const qint64 t = QDateTime(QDate(2026, 5, 1), QTime(13, 14, 15)).toSecsSinceEpoch();
    QTest::newRow("version 1") << 1 << true << t << 1 << u"Saat alanı protokole eklenince cihaza yazılır."_s;
    QTest::newRow("never read") << 2 << false << t << 1 << u"Cihaz saati henüz okunmadı."_s;
    QTest::newRow("unset") << 2 << true << qint64(0) << 0 << u"Cihaz saati ayarsız — Eşitle ile yazın."_s;
    // Read at 1000.0 and shown at 1010.4, so 10 s are added: 13:14:15 becomes 13:14:25.
    QTest::newRow("from GNSS, 10 s after the read")
        << 2 << true << t << 2 << u"Cihaz saati: 13:14:25 · Kaynak: GNSS"_s;
    // A source number the card does not know is shown as unset.
    QTest::newRow("unknown source") << 2 << true << t << 7 << u"Cihaz saati: 13:14:25 · Kaynak: ayarsız"_s;
}

void TestConfiguration::clock_hint()
{
    QFETCH(int, proto);
    QFETCH(bool, read);
    QFETCH(qint64, rtc);
    QFETCH(int, source);
    QFETCH(QString, hint);
    // A DeviceState built by hand, so hint_for is tested without any device.
    DeviceState s;
    s.connection.connected = true;
    // Session 3 with the Identity section and, when read, the Clock section tagged 3 means both
    // were read on this connection.
    s.session = 3;
    s.section_session[size_t(Section::Identity)] = 3;
    if (read)
        s.section_session[size_t(Section::Clock)] = 3;
    s.info.proto_version = proto;
    s.rtc_unix = rtc;
    s.rtc_source = source;
    // A read time of zero stands for never read, which pairs with the Clock section left untagged.
    s.rtc_read_at = read ? 1000.0 : 0.0;
    QCOMPARE(ClockCard::hint_for(s, 1010.4), hint);
    // A clock read on an earlier connection is never shown.
    s.session = 4;
    // The connection moves to session 4 while the clock was read in session 3, so the stale
    // reading counts as unread; version 1 is left out because its hint was the same whether read
    // or not.
    s.section_session[size_t(Section::Identity)] = 4;
    if (proto >= 2)
        QCOMPARE(ClockCard::hint_for(s, 1010.4), u"Cihaz saati henüz okunmadı."_s);
}

// QTEST_MAIN creates a full application, which the widgets and the accessibility queries need.
QTEST_MAIN(TestConfiguration)
#include "tst_configuration.moc"
