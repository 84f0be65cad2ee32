// The connection, about and settings pages, the connection page against
// simulated devices on real pseudo-terminals.

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "sim/sim_server.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/failing_settings.h"
#include "tests/support/find_named.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/about.h"
#include "ui/pages/base.h"
#include "ui/pages/connection.h"
#include "ui/pages/settings.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/settings_controls.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

using namespace tolvane;
using tolvane::test::DialogAnswerer;

namespace {

// The limit for every qWaitFor here and for draining the thread pool. qWaitFor returns as soon as
// its condition holds, so the large value only lengthens a wait that is already failing.
constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

// Shared by ConnectionRig and the reconnect test. The reconnect test takes a copy and shortens its
// reconnect delays before handing it to its own service.
DeviceService::Timing test_timing()
{
    return test::fast_timing(2.0, 0.1);
}

// The connection page's controls, found as a user's tools find them: by
// object name, by the names a screen reader reads, or inside their panel.
struct ConnectionControls {
    // A reference, so the struct must not outlive the page. Every accessor searches the page again
    // on each call, so widgets that a refresh rebuilds or renames are found afresh.
    const ConnectionPage &page;

    // Callers dereference the result without a null check, so a missing widget ends the test with
    // a crash rather than a failed comparison.
    template <class T = QWidget> T *named(const QString &name) const
    {
        return tolvane::testing::find_named<T>(&page, name);
    }
    QLabel *hero_title() const { return named<QLabel>(QStringLiteral("connectionStatusTitle")); }
    QLabel *hero_text() const { return named<QLabel>(QStringLiteral("connectionStatusText")); }
    // The status pill is the first StatusPill anywhere under the hero frame, since findChild
    // searches recursively.
    StatusPill *pill() const
    {
        return named<QFrame>(QStringLiteral("connectionHero"))->findChild<StatusPill *>();
    }
    // Found by its Turkish accessible name, so this lookup only works while the page shows
    // Turkish. The reconnect test switches back to Turkish before it uses this again.
    ToggleSwitch *reconnect_switch() const
    {
        return named<ToggleSwitch>(QStringLiteral("Otomatik yeniden bağlan"));
    }
    // The caption is the label whose buddy is the switch (found by type: the
    // switch's name follows the language).
    QLabel *reconnect_caption() const
    {
        // Returns the first label buddied to any ToggleSwitch, or null when no label has such a
        // buddy.
        for (QLabel *label : page.findChildren<QLabel *>()) {
            if (qobject_cast<ToggleSwitch *>(label->buddy()))
                return label;
        }
        return nullptr;
    }
    QFrame *reconnect_banner() const { return named<QFrame>(QStringLiteral("reconnectBanner")); }
    QLabel *reconnect_text() const { return named<QLabel>(QStringLiteral("reconnectText")); }
    // The stop control is the first push button inside the banner.
    QPushButton *reconnect_stop() const { return reconnect_banner()->findChild<QPushButton *>(); }
    QFrame *port_panel() const { return named<QFrame>(QStringLiteral("portPanel")); }
    QPushButton *refresh_button() const { return named<QPushButton>(QStringLiteral("Yenile")); }
    // Recursive search for frames named portRow inside the port panel. It is empty when the empty
    // state is shown instead.
    QList<QFrame *> port_rows() const
    {
        return port_panel()->findChildren<QFrame *>(QStringLiteral("portRow"));
    }
    QFrame *empty_state() const { return named<QFrame>(QStringLiteral("portEmptyState")); }
    QLabel *empty_title() const { return named<QLabel>(QStringLiteral("portEmptyTitle")); }
    QLabel *empty_text() const { return named<QLabel>(QStringLiteral("portEmptyText")); }
    QFrame *device_card() const { return named<QFrame>(QStringLiteral("deviceCard")); }
    QLabel *device_name() const
    {
        return device_card()->findChild<QLabel *>(QStringLiteral("deviceTileName"));
    }
    ElidedLabel *device_detail() const
    {
        return device_card()->findChild<ElidedLabel *>(QStringLiteral("deviceTileDetail"));
    }
    // In the order of the identity fields.
    QList<ElidedLabel *> identity_values() const
    {
        // The tests index this list: [1] carries the signature state property, [2] the identifier,
        // [3] the firmware. One test also expects exactly six entries.
        return device_card()->findChildren<ElidedLabel *>(QStringLiteral("deviceMetricValue"));
    }
    QPushButton *disconnect_button() const { return named<QPushButton>(QStringLiteral("Bağlantıyı kes")); }
    // The latest event line under the page.
    ElidedLabel *footer() const { return named<ElidedLabel>(QStringLiteral("hint")); }
};

// Cheap aggregate construction holding only a reference, so the tests build one per assertion
// instead of keeping one across refreshes.
ConnectionControls controls_of(const ConnectionPage &page)
{
    return {page};
}

// Matches each row's "port" property against the path and returns that row's button. Null while
// the port is not listed, which is why qWaitFor polls it as the sign that a scan has finished.
QPushButton *row_connect_button(ConnectionPage &page, const QString &port)
{
    for (QFrame *row : controls_of(page).port_rows()) {
        if (row->property("port").toString() == port)
            return row->findChild<QPushButton *>();
    }
    return nullptr;
}

// A connection page over a real service, refreshed on every state update
// as the main window does.
struct ConnectionRig {
    // The timing is set before the page exists. Both stateUpdated and connectionChanged drive
    // refresh, so the page is current after any update. Showing the page makes isVisible checks
    // meaningful.
    ConnectionRig()
    {
        service.set_timing(test_timing());
        page = std::make_unique<ConnectionPage>(PageContext{.service = &service});
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &ConnectionPage::refresh);
        QObject::connect(&service, &DeviceService::connectionChanged, page.get(), &ConnectionPage::refresh);
        page->attach_palette(LIGHT);
        page->resize(1000, 700);
        page->show();
    }
    // The link is closed while the page still exists. The page is then destroyed before the
    // service member goes (page is declared after service, so it would go first in any case).
    ~ConnectionRig()
    {
        service.disconnect();
        page.reset();
    }
    // Lists exactly the given port (kind as given).
    void list_only(const QString &port, const QString &kind = QStringLiteral("usb"))
    {
        // Both the port and its description field are the path itself. The kind defaults to "usb";
        // passing "bt" makes the device card's detail text start with "Bluetooth".
        page->set_port_lister([port, kind] { return PortList{{port, port, kind}}; });
    }
    // Returns false when the row does not appear within WAIT_MS, so the caller's QVERIFY fails. A
    // true result only means the button was clicked: callers still wait for the connection or the
    // refusal.
    bool connect_through_row(const QString &port)
    {
        // The scan is asynchronous, so the row is polled for rather than expected at once.
        page->scan_ports();
        if (!QTest::qWaitFor([&] { return row_connect_button(*page, port) != nullptr; }, WAIT_MS))
            return false;
        row_connect_button(*page, port)->click();
        return true;
    }
    DeviceService service;
    std::unique_ptr<ConnectionPage> page;
};

// The shared failing settings format.
bool &g_fail_writes = tolvane::testing::fail_settings_writes();
// Called to get the QSettings format that every test store here is opened with. That format is
// what lets g_fail_writes make writes fail.
const auto store_format = tolvane::testing::failing_settings_format;

struct SettingsRig {
    // Members initialise in declaration order, so the temporary directory exists before the store
    // opens a file in it. The page receives pointers to every member built before it. The language
    // starts as Turkish, which is why the lookups by title and button text use Turkish names.
    SettingsRig()
        : store(dir.filePath(QStringLiteral("prefs.prefs")), store_format()), prefs(&store),
          language(QStringLiteral("tr")), formatter(&prefs, &language),
          page(PageContext{.language_manager = &language,
                           .app_settings = &prefs,
                           .units = &formatter,
                           .settings_store = &store})
    {
        page.attach_palette(LIGHT);
        page.resize(1200, 800);
        page.show();
    }
    // The page's parts, found as a user's tools find them: a preference's
    // control by the name a screen reader reads (the preference's title),
    // the rest by object name or button text.
    QWidget *control(const QString &key) const
    {
        // Null for a key that has no SettingDef; otherwise the control is the widget whose
        // accessible name is the preference title.
        const SettingDef *def = find_setting(key);
        return def ? tolvane::testing::find_named<QWidget>(&page, def->title) : nullptr;
    }
    // A preference's sample ("101,325 kPa"), labelled by the preference's title.
    QLabel *sample(const QString &key) const
    {
        const SettingDef *def = find_setting(key);
        return def ? tolvane::testing::find_labelled<QLabel>(&page, def->title) : nullptr;
    }
    // Walks up from the control's parents to the enclosing PreferenceLine. Null if the control is
    // not found or no ancestor is a PreferenceLine.
    PreferenceLine *line(const QString &key) const
    {
        QWidget *widget = control(key);
        while (widget && !qobject_cast<PreferenceLine *>(widget))
            widget = widget->parentWidget();
        return qobject_cast<PreferenceLine *>(widget);
    }
    QWidget *island() const
    {
        return tolvane::testing::find_named<QWidget>(&page, QStringLiteral("settingsIsland"));
    }
    Divider *footer_divider() const
    {
        auto *footer = tolvane::testing::find_named<QWidget>(&page, QStringLiteral("settingsFooter"));
        // Null-safe at both steps, though the density test dereferences the result directly.
        return footer ? footer->findChild<Divider *>() : nullptr;
    }
    QPushButton *reset_button() const
    {
        return tolvane::testing::find_named<QPushButton>(&page, QStringLiteral("Varsayılan ayarlara dön"));
    }
    QLabel *status_label() const
    {
        return tolvane::testing::find_named<QLabel>(&page, QStringLiteral("settingsSaveStatus"));
    }
    // Declared first, so it is destroyed last, after the store that writes into it.
    QTemporaryDir dir;
    QSettings store;
    AppSettings prefs;
    LanguageManager language;
    UnitFormatter formatter;
    SettingsPage page;
};

// When a check fails here, it returns from this helper only. The test is already marked failed,
// and its next comparison reports the mismatch.
void click_option(QWidget *control, const QVariant &value)
{
    if (auto *segments = qobject_cast<SegmentedControl *>(control)) {
        QPushButton *button = segments->button(value);
        QVERIFY2(button, "no segment for the value");
        button->click();
        return;
    }
    auto *combo = qobject_cast<QComboBox *>(control);
    QVERIFY2(combo, "control is neither segmented nor a select box");
    // findData compares against each item's user data, so value must be stored as that data (for
    // example "dms" for coordinates).
    const int index = combo->findData(value);
    QVERIFY(index >= 0);
    // setCurrentIndex does not emit activated, which Qt only emits for user picks. It is emitted
    // by hand so the page reacts as it would to a real choice.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// An empty QVariant for any control that is neither segmented nor a select box.
QVariant shown_value(QWidget *control)
{
    if (auto *segments = qobject_cast<SegmentedControl *>(control))
        return segments->value();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentData();
    return {};
}

} // namespace

class TestPages : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and before each data row.
    void init() { g_fail_writes = false; }

    // ---- page frame
    void canvas_fits_without_resizing_back_and_forth();

    // ---- connection page
    void port_list_shows_simulated_port();
    void connecting_fills_identity_card();
    // Each _data function is run by QtTest to build rows. The matching test then runs once per
    // row, reading the row through QFETCH.
    void refusal_shows_notice_data();
    void refusal_shows_notice();
    void vanished_port_returns_to_list();
    void disconnect_asks_first();
    void scan_error_then_recovery();
    void page_closed_during_scan();
    void identity_card_from_state_data();
    void identity_card_from_state();
    void connection_texts_follow_language();
    void reconnect_switch_and_attempts();

    // ---- about page
    void about_column_and_link();

    // ---- settings page
    void settings_rows_store_data();
    void settings_rows_store();
    void settings_failed_store_rolls_back();
    void settings_restore_asks_first();
    void settings_samples_follow_language();
    void settings_density_switches_at_thresholds();
};

// A page whose content asks a little more height than the viewport has:
// fitting it on every refresh must leave it alone once it fits, not squeeze
// it and have the scroll area enlarge it again (a whole-page layout and
// repaint on every refresh).
void TestPages::canvas_fits_without_resizing_back_and_forth()
{
    // A bare BasePage with an empty context: no service is needed to test fitting.
    BasePage page{PageContext{}};
    page.resize(600, 300);
    auto *wrapped = new QLabel(u"Word-wrapped text that asks for a height for its width, "
                               u"as the hints of the configuration page's cards do."_s);
    wrapped->setWordWrap(true);
    page.body()->addWidget(wrapped);
    auto *tall = new QWidget;
    page.body()->addWidget(tall);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const int viewport = page.scroll()->viewport()->height();
    // Sizes the filler so the label and the filler together ask two pixels more than the viewport.
    // For example, with a 280-pixel viewport and a 40-pixel label at the canvas width, the filler
    // gets a minimum of 242, giving 282 before any layout margins or spacing.
    tall->setMinimumHeight(viewport - wrapped->heightForWidth(page.canvas()->width()) + 2);

    int resizes = 0;
    // Counts resize events delivered to the canvas. It returns false so every event still reaches
    // the canvas.
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize)
                ++*count;
            return false;
        }
    } counter(&resizes);
    // Warm-up passes let the canvas settle before counting starts, so the resizes of the first fit
    // are not counted.
    for (int i = 0; i < 3; ++i) {
        page.fit_canvas_to_viewport();
        QCoreApplication::processEvents();
    }
    page.canvas()->installEventFilter(&counter);
    // Each round fits the canvas, then resets the label text as a refresh would. Events are
    // processed after both steps so that any posted relayout runs inside the round. Any resize in
    // these five rounds counts as a back-and-forth.
    for (int i = 0; i < 5; ++i) {
        page.fit_canvas_to_viewport();
        QCoreApplication::processEvents();
        wrapped->setText(wrapped->text()); // what a refresh's texts do
        QCoreApplication::processEvents();
    }
    QCOMPARE(resizes, 0);
    QVERIFY(page.canvas()->height() >= viewport);
    // Horizontally the canvas exactly matches the viewport; vertically it may only be at least as
    // tall.
    QCOMPARE(page.canvas()->width(), page.scroll()->viewport()->width());
}

void TestPages::port_list_shows_simulated_port()
{
    // The simulated device listens on a real pseudo-terminal, whose path is read back as the port.
    auto sim = SimServer::start_pty();
    const QString port = sim->port_path();
    // The port reaches the page's own lister through this variable, so this test leaves the lister
    // unset and relies on the path being listed from it.
    qputenv("TOLVANE_EXTRA_PORTS", port.toLocal8Bit());
    ConnectionRig rig;
    rig.page->scan_ports();
    // Checked straight after the call: the scan runs in the background, and the refresh button
    // stays disabled until it ends.
    QVERIFY(rig.page->scan_running());
    QVERIFY(!controls_of(*rig.page).refresh_button()->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->scan_running(); }, WAIT_MS));
    QVERIFY(controls_of(*rig.page).refresh_button()->isEnabled());
    QVERIFY2(row_connect_button(*rig.page, port), qPrintable(port));
    QVERIFY(controls_of(*rig.page).empty_state()->isHidden());
    // With nothing connected, the hero shows the disconnected title.
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Cihaz bağlı değil"));
    qunsetenv("TOLVANE_EXTRA_PORTS");
}

void TestPages::connecting_fills_identity_card()
{
    SimDeviceConfig cfg;
    cfg.seed = 42; // signature serial 1042
    cfg.hw_rev = 5;
    // A 12-byte identifier. Its hex text is 24 characters, which the identifier check further down
    // expects in full.
    cfg.device_id = QByteArray::fromHex("A1B2C3D4E5F60718293A4B5C");
    auto sim = SimServer::start_pty(cfg);
    // The flight count is read from the simulated device, so the expected card value is not
    // hard-coded. It must be non-zero for the check to show anything.
    const int stored_flights = sim->with_device([](SimulatedDevice &d) { return int(d.flights().size()); });
    QVERIFY(stored_flights > 0);

    ConnectionRig rig;
    // A Bluetooth port connects with its kind: the label says so.
    rig.list_only(sim->port_path(), QStringLiteral("bt"));
    QVERIFY(rig.connect_through_row(sim->port_path()));
    // The firmware field filling in marks the end of the identity read, so the remaining checks
    // run on a complete card.
    QVERIFY(QTest::qWaitFor(
        [&] { return controls_of(*rig.page).identity_values()[3]->text() == QLatin1String("v2.02"); },
        WAIT_MS));

    QVERIFY(rig.page->shows_device());
    QVERIFY(controls_of(*rig.page).port_panel()->isHidden());
    QVERIFY(!controls_of(*rig.page).device_card()->isHidden());
    // full_text gives each value before elision, so a narrow card cannot shorten what is compared.
    const QStringList shown = [&] {
        QStringList out;
        for (ElidedLabel *l : controls_of(*rig.page).identity_values())
            out << l->full_text();
        return out;
    }();
    // The whole identifier: the label elides it only where it has no room.
    QCOMPARE(shown.size(), 6);
    QVERIFY2(shown[2].startsWith(u"A1B2C3D4E5F60718"_s) && shown[2].size() == 24, qPrintable(shown[2]));
    // Compares every field but the identifier, which has its own check: positions 0, 1, 3, 4 and
    // 5, that is model, serial, firmware, hardware revision and stored flight count.
    QCOMPARE(
        QStringList(shown).mid(0, 2) + QStringList(shown).mid(3),
        (QStringList{u"Halvek"_s, u"QENG-1042"_s, u"v2.02"_s, u"r5"_s, QString::number(stored_flights)}));
    QCOMPARE(controls_of(*rig.page).identity_values()[1]->property("sigState").toString(),
             QStringLiteral("valid"));
    QCOMPARE(controls_of(*rig.page).device_name()->text(), QStringLiteral("Halvek"));
    QVERIFY2(controls_of(*rig.page).device_detail()->full_text().startsWith(QLatin1String("Bluetooth")),
             qPrintable(controls_of(*rig.page).device_detail()->full_text()));
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Cihaz bağlantısı aktif"));
    QCOMPARE(controls_of(*rig.page).pill()->text(), QStringLiteral("Bağlı"));
    QCOMPARE(controls_of(*rig.page).pill()->severity(), QStringLiteral("ok"));
    // The footer carries the last log line with its Turkish letters restored.
    QVERIFY(QTest::qWaitFor(
        [&] { return controls_of(*rig.page).footer()->full_text().startsWith(QLatin1String("Son olay ")); },
        WAIT_MS));
    // The footer must not contain the unaccented spelling that the device's log line uses (the
    // same spelling is sent as a log event in the language test).
    QVERIFY(!controls_of(*rig.page).footer()->full_text().contains(QLatin1String("gecildi")));

    // While connected, a scan request starts nothing.
    rig.page->scan_ports();
    // The scan request is refused outright, so no background scan is running.
    QVERIFY(!rig.page->scan_running());
}

void TestPages::refusal_shows_notice_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Row 0's message names the firmware versions the page derives from the firmware value set for
    // case 0 in the test below.
    QTest::newRow("newer firmware")
        << 0 << "Halvek yazılımı güncel değil"
        << "Halvek donanım yazılımınız (FW 2.03) bu Tolvane sürümüyle uyumsuz. Lütfen "
           "Halvek FW'nizi 2.02 sürümüne güncelleyin.";
    QTest::newRow("no battery") << 1 << "Batarya takılı değil"
                                << "Batarya algılanamadı — karta batarya takın.\n\nHalvek yalnız USB ile "
                                   "çalıştırılmamalı, MAIN Power beslemesi takılı olmadan bağlantı kurulmaz. "
                                   "Batarya paketini takıp yeniden bağlanın.";
    QTest::newRow("gauge fault") << 2 << "Batarya durumu doğrulanamadı"
                                 << "Batarya durumu doğrulanamadı (yakıt ölçer arızası).\n\nGüvenlik gereği "
                                    "bağlantı kurulmadı: kartın bataryadan beslendiği teyit edilemiyor. Kart "
                                    "servis gerektirebilir.";
    QTest::newRow("foreign device") << 3 << "Cihaz bağlanamadı"
                                    << "Bu cihaz bir Halvek/Gantrel değil (kimlik imzası uyuşmadı)";
    // The "(9)" in this text is the model byte that the default branch of the test's switch sets.
    QTest::newRow("unknown model") << 4 << "Cihaz bağlanamadı"
                                   << "Tanınmayan cihaz modeli (9); yalnız Halvek ve Gantrel desteklenir";
}

void TestPages::refusal_shows_notice()
{
    QFETCH(int, fault);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto sim = SimServer::start_pty();
    // The faults are set before the page connects, so the very first identity exchange is refused.
    sim->update_faults([fault](SimFaults &f) {
        switch (fault) {
        case 0:
            f.fw_version = 515;
            break;
        case 1:
            f.battery = SimBattery::Missing;
            break;
        case 2:
            f.battery = SimBattery::GaugeFault;
            break;
        case 3:
            f.bad_magic = true;
            break;
        default:
            f.model_byte = 9;
            break;
        }
    });
    ConnectionRig rig;
    // Answers the refusal dialog with "yes" and records its title, message, severity and count for
    // the checks below.
    DialogAnswerer answerer(true);
    QSignalSpy rejected(&rig.service, &DeviceService::connectionRejected);
    rig.list_only(sim->port_path());
    QVERIFY(rig.connect_through_row(sim->port_path()));
    // The dialog appearing is the sign that the refusal has been handled. The signal spy then
    // confirms the service rejected the link exactly once.
    QVERIFY(QTest::qWaitFor([&] { return answerer.seen.count > 0; }, WAIT_MS));
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(answerer.seen.title, title);
    QCOMPARE(answerer.seen.message, text);
    QCOMPARE(answerer.seen.severity, QStringLiteral("warn"));
    QVERIFY(!rig.page->shows_device());
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Cihaz bağlı değil"));
}

void TestPages::vanished_port_returns_to_list()
{
    auto sim = SimServer::start_pty();
    const QString port = sim->port_path();
    ConnectionRig rig;
    rig.list_only(port);
    QVERIFY(rig.connect_through_row(port));
    QVERIFY(QTest::qWaitFor([&] { return rig.page->shows_device(); }, WAIT_MS));

    // Stopping the simulator removes the pseudo-terminal, so the service loses its link without
    // any call from the test.
    sim->stop(); // the port goes away
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->shows_device(); }, WAIT_MS));
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Bağlantı kesildi"));
    QCOMPARE(controls_of(*rig.page).pill()->text(), QStringLiteral("Bağlı değil"));
    QVERIFY(!controls_of(*rig.page).port_panel()->isHidden());
    QVERIFY(controls_of(*rig.page).device_card()->isHidden());
    // The list shows the last scan result at once.
    QVERIFY(row_connect_button(*rig.page, port));
    // The hero keeps saying so on later refreshes.
    rig.page->refresh();
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Bağlantı kesildi"));
}

void TestPages::reconnect_switch_and_attempts()
{
    // Builds its own service and page instead of ConnectionRig because it needs a language
    // manager, stored preferences and shorter reconnect delays.
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("prefs.prefs")), store_format());
    AppSettings prefs(&store);
    DeviceService service;
    DeviceService::Timing timing = test_timing();
    // Short reconnect delays let at least two attempts happen well within WAIT_MS.
    timing.reconnect_first = 0.05;
    timing.reconnect_max = 0.2;
    service.set_timing(timing);
    // As the main window does: the preference is read at each link loss.
    service.set_connection_options_source([&prefs] {
        ConnectionOptions options;
        options.auto_reconnect = prefs.flag(QString::fromLatin1(KEY_AUTO_RECONNECT));
        return options;
    });
    LanguageManager language(QStringLiteral("tr"));
    ConnectionPage page(
        PageContext{.service = &service, .language_manager = &language, .app_settings = &prefs});
    // Only connectionChanged drives refresh here, not stateUpdated. That is why the test calls
    // page.refresh() itself before reading texts that depend on attempt counts.
    QObject::connect(&service, &DeviceService::connectionChanged, &page, &ConnectionPage::refresh);
    page.attach_palette(LIGHT);
    page.resize(1000, 700);
    page.show();

    // The switch beside the port list stores the preference.
    QVERIFY(!controls_of(page).reconnect_switch()->isChecked());
    QCOMPARE(controls_of(page).reconnect_switch()->accessibleName(),
             QStringLiteral("Otomatik yeniden bağlan"));
    // A real mouse click, so the switch's own click handling stores the preference.
    QTest::mouseClick(controls_of(page).reconnect_switch(), Qt::LeftButton);
    QVERIFY(prefs.flag(QString::fromLatin1(KEY_AUTO_RECONNECT)));
    QVERIFY(!controls_of(page).reconnect_banner()->isVisible());

    auto sim = SimServer::start_pty();
    // Connects through the service directly, bypassing the port list and any scan.
    service.connect_serial(sim->port_path());
    QVERIFY(QTest::qWaitFor([&] { return page.shows_device(); }, WAIT_MS));
    sim->stop(); // unplugged: the page shows the attempts
    QVERIFY(QTest::qWaitFor([&] { return controls_of(page).reconnect_banner()->isVisible(); }, WAIT_MS));
    // Waiting for a second attempt means the banner text comes from a later attempt, not just the
    // first one.
    QVERIFY(QTest::qWaitFor([&] { return service.reconnect_status().attempt >= 2; }, WAIT_MS));
    page.refresh();
    QCOMPARE(controls_of(page).reconnect_text()->text(),
             QStringLiteral("Yeniden bağlanıyor… (deneme %1)").arg(service.reconnect_status().attempt));
    QCOMPARE(controls_of(page).pill()->text(), QStringLiteral("Yeniden bağlanıyor…"));
    QCOMPARE(controls_of(page).hero_title()->text(), QStringLiteral("Yeniden bağlanıyor…"));

    // The same in English.
    language.set_language(QStringLiteral("en"));
    page.refresh();
    apply_translation(&language, &page);
    QVERIFY2(controls_of(page).reconnect_text()->text().startsWith(QStringLiteral("Reconnecting… (attempt ")),
             qPrintable(controls_of(page).reconnect_text()->text()));
    QCOMPARE(controls_of(page).hero_title()->text(), QStringLiteral("Reconnecting…"));
    QCOMPARE(controls_of(page).hero_text()->text(),
             QStringLiteral("The link was lost; it resumes when the same device answers again."));
    QCOMPARE(controls_of(page).reconnect_stop()->text(), QStringLiteral("Stop"));
    QCOMPARE(controls_of(page).reconnect_caption()->text(), QStringLiteral("Reconnect automatically"));
    // Back to Turkish, so the Turkish hero title check and the switch lookup by its Turkish name
    // below still work.
    language.set_language(QStringLiteral("tr"));
    page.refresh();
    apply_translation(&language, &page);

    // The operator stops it: the service stays disconnected.
    controls_of(page).reconnect_stop()->click();
    // Stopping is asynchronous: first the service leaves the reconnecting state, then the banner
    // hides.
    QVERIFY(QTest::qWaitFor([&] { return !service.reconnect_status().active; }, WAIT_MS));
    QVERIFY(QTest::qWaitFor([&] { return !controls_of(page).reconnect_banner()->isVisible(); }, WAIT_MS));
    page.refresh();
    QCOMPARE(controls_of(page).hero_title()->text(), QStringLiteral("Bağlantı kesildi"));
    QVERIFY(!service.snapshot().connection.connected);

    // Switched off elsewhere (the store), the switch follows.
    prefs.set_value(QString::fromLatin1(KEY_AUTO_RECONNECT), false);
    QVERIFY(!controls_of(page).reconnect_switch()->isChecked());
    service.disconnect();
}

void TestPages::disconnect_asks_first()
{
    auto sim = SimServer::start_pty();
    ConnectionRig rig;
    rig.list_only(sim->port_path());
    QVERIFY(rig.connect_through_row(sim->port_path()));
    QVERIFY(QTest::qWaitFor([&] { return rig.page->shows_device(); }, WAIT_MS));
    {
        // Each answerer is scoped to its block, so the second click gets a fresh answerer with a
        // zero count.
        DialogAnswerer decline(false);
        controls_of(*rig.page).disconnect_button()->click();
        // The confirmation is asked synchronously inside click(), so the count is already 1 when
        // click returns.
        QCOMPARE(decline.seen.count, 1);
        QCOMPARE(decline.seen.title, QStringLiteral("Bağlantıyı kes"));
        QCOMPARE(decline.seen.severity, QStringLiteral("crit"));
    }
    // Declining the question leaves the link up.
    QVERIFY(rig.service.snapshot().connection.connected);
    {
        DialogAnswerer accept(true);
        controls_of(*rig.page).disconnect_button()->click();
        QCOMPARE(accept.seen.count, 1);
    }
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->shows_device(); }, WAIT_MS));
    QCOMPARE(controls_of(*rig.page).hero_title()->text(), QStringLiteral("Bağlantı kesildi"));
}

void TestPages::scan_error_then_recovery()
{
    ConnectionRig rig;
    // The lister throws, and the exception's message appears verbatim as the empty state's text.
    rig.page->set_port_lister([]() -> PortList { throw std::runtime_error("Seri port listesi okunamadı"); });
    rig.page->scan_ports();
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->scan_running(); }, WAIT_MS));
    QCOMPARE(controls_of(*rig.page).empty_title()->text(), QStringLiteral("Tarama tamamlanamadı"));
    QCOMPARE(controls_of(*rig.page).empty_text()->text(), QStringLiteral("Seri port listesi okunamadı"));
    // A failed scan leaves no previous result behind: the last scan list is empty and no rows are
    // drawn.
    QVERIFY(rig.page->last_scan().isEmpty());
    QVERIFY(!controls_of(*rig.page).empty_state()->isHidden());
    QVERIFY(controls_of(*rig.page).port_rows().isEmpty());

    // An empty but successful list shows the "not found" empty state instead of the error one.
    rig.page->set_port_lister([] { return PortList{}; });
    controls_of(*rig.page).refresh_button()->click();
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->scan_running(); }, WAIT_MS));
    QCOMPARE(controls_of(*rig.page).empty_title()->text(), QStringLiteral("Seri cihaz bulunamadı"));
    QCOMPARE(controls_of(*rig.page).empty_text()->text(),
             QStringLiteral("USB kablosunu ve cihaz bağlantısını kontrol edip yeniden tarayın."));
}

void TestPages::page_closed_during_scan()
{
    DeviceService service;
    // Atomic because the lister runs on a pool thread while the test thread polls it.
    std::atomic<bool> finished{false};
    // Counted before the page exists: an unparented page is itself a top-level widget, even while
    // hidden.
    const qsizetype windows = QApplication::topLevelWidgets().size();
    auto page = std::make_unique<ConnectionPage>(PageContext{.service = &service});
    page->set_port_lister([&finished] {
        // The delay makes sure the page is destroyed while the scan is still running.
        QThread::msleep(200);
        finished = true;
        return PortList{{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Halvek"), QStringLiteral("usb")}};
    });
    page->scan_ports();
    // Destroyed straight after the scan starts, before the lister returns.
    page.reset(); // the result arrives after the page is gone
    QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, WAIT_MS));
    // The scan task ends; its result, delivered after the page is gone, is
    // dropped and leaves no window or notice behind; the relay is deleted.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(WAIT_MS));
    // Delivers the queued scan result first. Then the deferred deletions it triggered run, so the
    // relay object is actually gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Equal counts mean the late result opened no dialog or window.
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
}

// "known" decides whether the identity has been seen. "battery_lock" sets both the lock flag and
// the determinate flag together.
void TestPages::identity_card_from_state_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("battery_lock");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("hero");
    QTest::newRow("identity not yet known") << false << false << "Halvek"
                                            << "—"
                                            << "Cihaz bağlantısı aktif";
    QTest::newRow("battery lock") << true << true << "Halvek"
                                  << "v2.02"
                                  << "⚠ Batarya algılanamadı — karta batarya takın";
}

void TestPages::identity_card_from_state()
{
    QFETCH(bool, known);
    QFETCH(bool, battery_lock);
    QFETCH(QString, name);
    QFETCH(QString, firmware);
    QFETCH(QString, hero);
    DeviceService service;
    // No simulator is used: the state is written directly, and one refresh reads it.
    service.modify_state([&](DeviceState &state) {
        state.connection.connected = true;
        state.info.model_name = QStringLiteral("Halvek");
        state.info.fw_version = 514;
        // A last_seen of zero stands for an identity not yet read. In that case the firmware field
        // shows a dash and the signature state is empty.
        state.info.last_seen = known ? now_stamp() : 0.0;
        state.info.bat_config_locked = battery_lock;
        state.info.bat_determinate = battery_lock;
    });
    ConnectionPage page(PageContext{.service = &service});
    page.refresh();
    QVERIFY(page.shows_device());
    QCOMPARE(controls_of(page).device_name()->text(), name);
    // No port kind is in this state, so the detail falls back to the plain serial-device text.
    QCOMPARE(controls_of(page).device_detail()->full_text(), QStringLiteral("Seri cihaz"));
    QCOMPARE(controls_of(page).identity_values()[3]->full_text(), firmware);
    QCOMPARE(controls_of(page).identity_values()[1]->property("sigState").toString(),
             known ? QStringLiteral("unsigned") : QString());
    QCOMPARE(controls_of(page).hero_title()->text(), hero);
    // Leaves the service disconnected before it and the page are destroyed.
    service.modify_state([](DeviceState &state) { state.connection.connected = false; });
}

void TestPages::connection_texts_follow_language()
{
    DeviceService service;
    LanguageManager language(QStringLiteral("en"));
    ConnectionPage page(PageContext{.service = &service, .language_manager = &language});
    // Both calls are needed: refresh sets the state texts, and apply_translation retranslates the
    // captions.
    page.refresh();
    apply_translation(&language, &page);
    QCOMPARE(controls_of(page).hero_title()->text(), QStringLiteral("Device disconnected"));
    QCOMPARE(controls_of(page).hero_text()->text(),
             QStringLiteral("Choose a serial port and press Connect."));
    QCOMPARE(controls_of(page).footer()->text(), QStringLiteral("Latest event: —"));
    language.set_language(QStringLiteral("tr"));
    page.refresh();
    apply_translation(&language, &page);
    QCOMPARE(controls_of(page).hero_title()->text(), QStringLiteral("Cihaz bağlı değil"));
    QCOMPARE(controls_of(page).hero_text()->text(),
             QStringLiteral("Bir seri port seçip Bağlan düğmesine basın."));
    QCOMPARE(controls_of(page).footer()->text(), QStringLiteral("Son olay: —"));
    // A log line shows in the active language at once.
    language.set_language(QStringLiteral("en"));
    // Emitted straight on the service with a Turkish log text. The footer shows it translated into
    // the language active at that moment.
    emit service.logEvent(QStringLiteral("CONFIG moduna gecildi"), QStringLiteral("info"));
    QVERIFY2(controls_of(page).footer()->text().startsWith(QLatin1String("Latest event ")),
             qPrintable(controls_of(page).footer()->text()));
    QVERIFY2(controls_of(page).footer()->text().endsWith(QLatin1String(": Switched to CONFIG mode")),
             qPrintable(controls_of(page).footer()->text()));
    // Refusal texts the shared table lacks are shown in English as a whole.
    language.set_language(QStringLiteral("en"));
    // shown_text gives the text the page would display for a message, here a refusal text turned
    // into English as a whole.
    QCOMPARE(
        page.shown_text(QStringLiteral("Halvek donanım yazılımınız (FW 2.03) bu Tolvane sürümüyle uyumsuz. "
                                       "Lütfen Halvek FW'nizi 2.02 sürümüne güncelleyin.")),
        QStringLiteral("Your Halvek firmware (FW 2.03) is not compatible with this Tolvane version. Please "
                       "update your Halvek FW to version 2.02."));
}

void TestPages::about_column_and_link()
{
    AboutPage page(PageContext{});
    QList<QUrl> opened;
    // Records each URL and reports success, so no browser is opened during the test.
    page.set_url_opener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    page.attach_palette(LIGHT);
    page.show();
    auto *column = testing::find_named<QWidget>(&page, QStringLiteral("aboutColumn"));
    auto *link_card = testing::find_named<QPushButton>(&page, QStringLiteral("Dokümantasyon"));
    auto *link_host = testing::find_named<QLabel>(&page, QStringLiteral("aboutLinkHost"));
    auto *lockup = testing::find_named<QLabel>(&page, QStringLiteral("aboutLockup"));
    QVERIFY(column && link_card && link_host && lockup);
    page.resize(1000, 800);
    // The column takes 720 pixels on a wide page. On a 300-pixel page it stays at 320, wider than
    // the page itself.
    QCOMPARE(column->width(), 720);
    page.resize(300, 800);
    QCOMPARE(column->width(), 320);

    link_card->click();
    QCOMPARE(opened.size(), 1);
    // The link is built from DOCUMENTATION_HOST, and the card shows the same host as its caption.
    QCOMPARE(
        opened.first().toString(),
        QStringLiteral("https://%1/?docs=ozellikler#tanitim").arg(QString::fromUtf8(DOCUMENTATION_HOST)));
    QCOMPARE(link_host->text(), QString::fromUtf8(DOCUMENTATION_HOST));

    // The lockup image is captured under the light palette. After the switch to dark, the image
    // must differ and the page must report the dark theme.
    const QImage light = lockup->pixmap().toImage();
    page.attach_palette(DARK);
    QCOMPARE(page.lockup_theme(), QStringLiteral("dark"));
    QVERIFY(lockup->pixmap().toImage() != light);
}

void TestPages::settings_rows_store_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // Rows cover both control kinds. The helpers pick the right interaction from the control's
    // type.
    QTest::newRow("language (segmented)") << "language" << QVariant(QStringLiteral("en"));
    QTest::newRow("pressure (segmented)") << "units/pressure" << QVariant(QStringLiteral("kpa"));
    QTest::newRow("decimals (numbers)") << "units/decimals" << QVariant(3);
    QTest::newRow("coordinates (select)") << "units/coordinates" << QVariant(QStringLiteral("dms"));
    QTest::newRow("date (select)") << "units/date_format" << QVariant(QStringLiteral("yyyy-MM-dd"));
}

void TestPages::settings_rows_store()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    SettingsRig rig;
    // Counts change notifications, so a repeated pick of the same option can be shown to emit
    // none.
    QSignalSpy changed(&rig.prefs, &AppSettings::changed);
    QWidget *control = rig.control(key);
    QVERIFY(control);
    click_option(control, value);
    QCOMPARE(changed.count(), 1);
    // Checked in both the settings object and the raw QSettings store, to show the write reached
    // the file.
    QVERIFY(option_values_equal(rig.prefs.value(key), value));
    QVERIFY(option_values_equal(rig.store.value(key), value));
    QCOMPARE(rig.page.status_text(), QStringLiteral("Kaydedildi"));
    QCOMPARE(rig.page.status_state(), QStringLiteral("saved"));
    // A successful save shows a status that a 2200-millisecond timer later clears.
    QVERIFY(rig.page.status_timer().isActive());
    QCOMPARE(rig.page.status_timer().interval(), 2200);

    // The option already current stores nothing and returns to idle.
    click_option(control, value);
    // Still one change: re-picking the current option writes nothing and returns the status to
    // idle at once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rig.page.status_text(), SettingsPage::IDLE_STATUS);
    QCOMPARE(rig.page.status_state(), QStringLiteral("idle"));

    // A change made elsewhere shows in the control.
    const QVariant fallback = find_setting(key)->default_value;
    // A change through the settings object alone must move the control to the default.
    rig.prefs.set_value(key, fallback);
    QVERIFY(option_values_equal(shown_value(control), fallback));
}

void TestPages::settings_failed_store_rolls_back()
{
    SettingsRig rig;
    QWidget *control = rig.control(QStringLiteral("units/pressure"));
    DialogAnswerer answerer(true);
    // From here every write to the store fails, until the flag is cleared or the next test's init
    // runs.
    g_fail_writes = true;
    click_option(control, QStringLiteral("kpa"));
    QCOMPARE(answerer.seen.count, 1);
    QCOMPARE(answerer.seen.title, QStringLiteral("Tercih kaydedilemedi"));
    QCOMPARE(answerer.seen.message,
             QStringLiteral("Ayar yerel tercih deposuna yazılamadı. Değişiklik geri alındı."));
    QCOMPARE(answerer.seen.severity, QStringLiteral("crit"));
    QCOMPARE(rig.page.status_text(), QStringLiteral("Kaydedilemedi"));
    QCOMPARE(rig.page.status_state(), QStringLiteral("failed"));
    // The rollback restores "hpa" in both the control and the settings object, not just in one of
    // them.
    QCOMPARE(shown_value(control).toString(), QStringLiteral("hpa"));
    QCOMPARE(rig.prefs.text(QStringLiteral("units/pressure")), QStringLiteral("hpa"));
    // The failed state stays until the next write.
    QTest::qWait(50);
    QVERIFY(!rig.page.status_timer().isActive());
    QCOMPARE(rig.page.status_state(), QStringLiteral("failed"));
    g_fail_writes = false;
    // Kept ready so any dialog raised by this write is answered and cannot block the test.
    DialogAnswerer later(true);
    click_option(control, QStringLiteral("mbar"));
    // Qt keeps reporting the first failed sync; a later good write still
    // counts as saved.
    QCOMPARE(rig.page.status_state(), QStringLiteral("saved"));
}

void TestPages::settings_restore_asks_first()
{
    SettingsRig rig;
    QWidget *pressure = rig.control(QStringLiteral("units/pressure"));
    QWidget *coordinates = rig.control(QStringLiteral("units/coordinates"));
    click_option(pressure, QStringLiteral("kpa"));
    click_option(coordinates, QStringLiteral("ddm"));
    // Stopped so the save status cannot go back to idle while the test waits on dialogs, which
    // keeps status_before comparable.
    rig.page.status_timer().stop();
    const QString status_before = rig.page.status_text();

    {
        DialogAnswerer decline(false);
        rig.reset_button()->click();
        QCOMPARE(decline.seen.count, 1);
        QCOMPARE(decline.seen.title, QStringLiteral("Varsayılan ayarlara dön"));
        QCOMPARE(decline.seen.severity, QStringLiteral("warn"));
    }
    QCOMPARE(rig.prefs.text(QStringLiteral("units/pressure")), QStringLiteral("kpa"));
    // Declining changes neither a value nor the status line.
    QCOMPARE(rig.page.status_text(), status_before);

    {
        DialogAnswerer accept(true);
        rig.reset_button()->click();
        QCOMPARE(accept.seen.count, 1);
    }
    // Accepting restores every preference, pressure and coordinates alike, and updates both
    // controls to match.
    QCOMPARE(rig.prefs.text(QStringLiteral("units/pressure")), QStringLiteral("hpa"));
    QCOMPARE(rig.prefs.text(QStringLiteral("units/coordinates")), QStringLiteral("dd"));
    QCOMPARE(shown_value(pressure).toString(), QStringLiteral("hpa"));
    QCOMPARE(shown_value(coordinates).toString(), QStringLiteral("dd"));
    QCOMPARE(rig.page.status_text(), QStringLiteral("Varsayılanlara dönüldü"));
    QCOMPARE(rig.page.status_state(), QStringLiteral("saved"));
    // The reset status stays for 2600 milliseconds, longer than the 2200 of a single save.
    QCOMPARE(rig.page.status_timer().interval(), 2600);
}

void TestPages::settings_samples_follow_language()
{
    SettingsRig rig;
    // Found while the names are Turkish: the language switch renames them.
    QWidget *decimals_control = rig.control(QStringLiteral("units/decimals"));
    QLabel *decimals = rig.sample(QStringLiteral("units/decimals"));
    QVERIFY(decimals_control && decimals);
    click_option(rig.control(QStringLiteral("units/pressure")), QStringLiteral("kpa"));
    QLabel *sample = rig.sample(QStringLiteral("units/pressure"));
    QVERIFY(sample);
    // Turkish formatting uses a comma as the decimal sign, English a point. The same QLabel is
    // compared before and after the switch, so the sample is updated in place.
    QCOMPARE(sample->text(), QStringLiteral("101,325 kPa"));
    rig.language.set_language(QStringLiteral("en"));
    rig.page.refresh();
    QCOMPARE(sample->text(), QStringLiteral("101.325 kPa"));
    // refresh alone updates the samples. The status line needs retranslate, and it still reads as
    // saved from the earlier pick.
    rig.page.retranslate();
    QCOMPARE(rig.status_label()->text(), QStringLiteral("Saved"));

    // The decimals preference has a sample of its own, which follows it.
    QCOMPARE(decimals->text(), QStringLiteral("1,250.0 m"));
    click_option(decimals_control, 2);
    // Picking two decimals re-renders this sample at once, with no explicit refresh.
    QCOMPARE(decimals->text(), QStringLiteral("1,250.00 m"));
}

void TestPages::settings_density_switches_at_thresholds()
{
    SettingsRig rig;
    QVERIFY(!rig.page.is_compact());
    const int before = rig.page.density_changes();
    // One pixel under 900 wide is compact: the footer divider hides and lines shrink to the
    // compact height.
    rig.page.resize(899, 700);
    QVERIFY(rig.page.is_compact());
    QVERIFY(rig.footer_divider()->isHidden());
    QCOMPARE(rig.line(QStringLiteral("units/altitude"))->maximumHeight(), PreferenceLine::COMPACT_HEIGHT);
    // Full width but one pixel under 680 high stays compact. At exactly 680 high it is roomy
    // again.
    rig.page.resize(900, 679);
    QVERIFY(rig.page.is_compact());
    rig.page.resize(900, 680);
    QVERIFY(!rig.page.is_compact());
    // Two density changes: into compact once and back once. The 900 by 679 step keeps compact mode
    // and so counts nothing.
    QCOMPARE(rig.page.density_changes(), before + 2);
    rig.page.resize(2000, 900);
    QCOMPARE(rig.island()->maximumWidth(), SettingsPage::CONTENT_WIDTH);
    rig.page.resize(700, 900);
    // Below the content width, the island leaves 24 pixels of the page's width; at 700 wide that
    // is 676.
    QCOMPARE(rig.island()->maximumWidth(), 700 - 24);
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
