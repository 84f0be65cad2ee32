// The sensors page without OpenGL: its layouts, the readings of a simulated
// flight computer on a real pseudo-terminal, the reference altitude of a
// connection, the view tools and their accessibility. The 3-D view is the
// plain stand-in here; the GL tests host the real one.

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/sensors.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/live_notice.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded
const QString DASH = u"—"_s;

DeviceService::Timing test_timing()
{
    return test::fast_timing(2.0, 0.05);
}

// The page over a service of its own, refreshed on every state update as the
// main window does, with the stand-in view.
struct Rig {
    explicit Rig(QSize size = QSize(1100, 700))
        : store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat), prefs(&store), units(&prefs, &language)
    {
        service.set_timing(test_timing());
        PageContext context;
        context.service = &service;
        context.units = &units;
        context.orientation_view = [this](QWidget *parent) {
            view = new StaticOrientationView(parent);
            return view;
        };
        page = std::make_unique<SensorsPage>(context);
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &SensorsPage::refresh);
        page->attach_palette(LIGHT);
        page->resize(size);
        page->show();
    }
    ~Rig()
    {
        service.disconnect();
        page.reset();
    }
    bool connect_to(const SimServer &sim)
    {
        service.connect_serial(sim.port_path());
        return QTest::qWaitFor([&] { return service.snapshot().sensors.last_update != 0.0; }, WAIT_MS);
    }
    QStringList block(int i) const { return page->blocks()[size_t(i)]->triplet()->values(); }
    QString baro(const char *caption) const { return page->baro_strip()->value(QString::fromUtf8(caption)); }

    QTemporaryDir dir;
    QSettings store;
    AppSettings prefs;
    LanguageManager language;
    UnitFormatter units;
    DeviceService service;
    StaticOrientationView *view = nullptr;
    std::unique_ptr<SensorsPage> page;
};

bool all_dashes(const QStringList &values)
{
    return !values.isEmpty() && values == QStringList(values.size(), DASH);
}

QStringList every_reading(const Rig &rig)
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << rig.block(i);
    for (const StripRow &row : BARO_ROWS)
        out << rig.page->baro_strip()->value(QString::fromUtf8(row.caption));
    for (const StripRow &row : CALIBRATION_ROWS)
        out << rig.page->calibration_strip()->value(QString::fromUtf8(row.caption));
    return out;
}

// The value of a "+12.3"-style reading.
// A reading as the page writes it in Turkish (a decimal comma).
double reading(const QString &text)
{
    bool ok = false;
    const double v = QString(text).replace(u'.', QString()).replace(u',', u'.').toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

class TestSensorsPage : public QObject {
    Q_OBJECT

private slots:
    void sea_level_altitude_data();
    void sea_level_altitude();
    void layout_follows_page_size_data();
    void layout_follows_page_size();
    void switching_layouts_keeps_bands_in_place();
    void readings_pass_through_to_the_view_beneath();
    void live_readings_from_a_simulated_flight_computer();
    void without_magnetometer_only_its_block_is_empty();
    void readings_of_an_earlier_connection_stay_hidden();
    void readings_pause_while_a_flight_downloads();
    void reference_altitude_belongs_to_one_connection();
    void tools_work_by_click_and_accessibility();
    void texts_translate_to_english();
};

void TestSensorsPage::sea_level_altitude_data()
{
    QTest::addColumn<double>("hpa");
    QTest::addColumn<bool>("has_value");
    QTest::addColumn<double>("metres");
    QTest::newRow("standard sea level") << 1013.25 << true << 0.0;
    QTest::newRow("about 1000 m") << 898.75 << true << 1000.0;
    QTest::newRow("above standard") << 1030.0 << true << -139.4;
    QTest::newRow("zero") << 0.0 << false << 0.0;
    QTest::newRow("negative") << -5.0 << false << 0.0;
    QTest::newRow("not a number") << std::nan("") << false << 0.0;
}

void TestSensorsPage::sea_level_altitude()
{
    QFETCH(double, hpa);
    QFETCH(bool, has_value);
    QFETCH(double, metres);
    const std::optional<double> altitude = tolvane::sea_level_altitude(hpa);
    QCOMPARE(altitude.has_value(), has_value);
    if (has_value)
        QVERIFY2(std::abs(*altitude - metres) < 1.0, qPrintable(QString::number(*altitude)));
}

void TestSensorsPage::layout_follows_page_size_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scattered");
    QTest::newRow("859 wide") << QSize(859, 700) << false;
    QTest::newRow("860 x 420") << QSize(860, 420) << true;
    QTest::newRow("860 x 419") << QSize(860, 419) << false;
    QTest::newRow("large") << QSize(1400, 900) << true;
}

void TestSensorsPage::layout_follows_page_size()
{
    QFETCH(QSize, size);
    QFETCH(bool, scattered);
    Rig rig(size);
    QTRY_COMPARE(rig.page->layout_mode(),
                 scattered ? SensorsPage::Layout::Scattered : SensorsPage::Layout::Stacked);
    const auto &blocks = rig.page->blocks();
    QCOMPARE(rig.page->overlay()->isVisible(), scattered);
    QCOMPARE(rig.page->sheet()->isVisible(), !scattered);
    if (scattered) {
        // One row over the model, the barometer band inside the stage.
        for (AxisBlock *block : blocks)
            QCOMPARE(block->y(), blocks[0]->y());
        QVERIFY(blocks[0]->x() < blocks[1]->x() && blocks[2]->x() < blocks[3]->x());
        QCOMPARE(rig.page->axis_panel()->parentWidget(), rig.page->overlay());
        QCOMPARE(rig.page->baro_panel()->parentWidget(), rig.page->overlay());
        const QRect stage = rig.page->stage()->rect();
        const QRect baro = rig.page->baro_panel()->geometry();
        QVERIFY(stage.contains(baro));
        QVERIFY(baro.bottom() > stage.height() * 2 / 3);
        // The view keeps the model between the bands.
        QCOMPARE(rig.view->content_margins().top(), rig.page->axis_panel()->sizeHint().height() + 14);
        QCOMPARE(rig.view->content_margins().bottom(), rig.page->baro_panel()->sizeHint().height() + 14);
    } else {
        // Two columns above the stage, the strips below it.
        QCOMPARE(blocks[1]->y(), blocks[0]->y());
        QVERIFY(blocks[2]->y() > blocks[0]->y());
        QCOMPARE(blocks[2]->x(), blocks[0]->x());
        const QPoint axis = rig.page->axis_panel()->mapTo(rig.page.get(), QPoint(0, 0));
        const QPoint stage = rig.page->stage()->mapTo(rig.page.get(), QPoint(0, 0));
        const QPoint sheet = rig.page->sheet()->mapTo(rig.page.get(), QPoint(0, 0));
        QVERIFY(axis.y() < stage.y());
        QVERIFY(stage.y() < sheet.y());
        QVERIFY(rig.page->sheet()->isAncestorOf(rig.page->baro_panel()));
        QCOMPARE(rig.view->content_margins(), QMargins(0, 6, 0, 6));
    }
    // The tools sit inside the stage, above the lower band.
    const QRect tools = rig.page->view_tools()->geometry();
    QVERIFY(rig.page->stage()->rect().contains(tools));
    if (scattered)
        QVERIFY(tools.bottom() < rig.page->baro_panel()->geometry().top());
}

void TestSensorsPage::switching_layouts_keeps_bands_in_place()
{
    Rig rig(QSize(1100, 700));
    QTRY_COMPARE(rig.page->layout_mode(), SensorsPage::Layout::Scattered);
    const int top_before = rig.page->axis_panel()->y();
    const int count_before = rig.page->overlay()->layout()->count();
    for (int i = 0; i < 12; ++i) {
        rig.page->resize(700, 600);
        QTRY_COMPARE(rig.page->layout_mode(), SensorsPage::Layout::Stacked);
        rig.page->resize(1100, 700);
        QTRY_COMPARE(rig.page->layout_mode(), SensorsPage::Layout::Scattered);
    }
    QApplication::processEvents();
    QCOMPARE(rig.page->overlay()->layout()->count(), count_before);
    QTRY_COMPARE(rig.page->axis_panel()->y(), top_before);
    QCOMPARE(rig.page->axis_panel()->y(), 0);
    auto *sheet_grid = qobject_cast<QGridLayout *>(rig.page->sheet()->widget()->layout());
    QVERIFY(sheet_grid);
    QCOMPARE(sheet_grid->count(), 0);
}

void TestSensorsPage::readings_pass_through_to_the_view_beneath()
{
    Rig rig(QSize(1100, 700));
    QTRY_COMPARE(rig.page->layout_mode(), SensorsPage::Layout::Scattered);
    // A press over a reading in either band lands on the view.
    for (QWidget *over : {static_cast<QWidget *>(rig.page->blocks()[1]->triplet()->value_label(1)),
                          static_cast<QWidget *>(rig.page->baro_strip()->value_label(u"Basınç"_s))}) {
        const QPoint at = over->mapTo(rig.page->stage(), over->rect().center());
        QWidget *hit = rig.page->stage()->childAt(at);
        QVERIFY(hit);
        QVERIFY2(hit == rig.view || rig.view->isAncestorOf(hit), hit->metaObject()->className());
    }
}

void TestSensorsPage::live_readings_from_a_simulated_flight_computer()
{
    Rig rig;
    // Not connected: nothing but dashes.
    rig.page->refresh();
    QVERIFY(all_dashes(every_reading(rig)));
    QVERIFY(!rig.view->angles());
    QVERIFY(!rig.page->reference_button()->isEnabled());

    auto sim = SimServer::start_pty();
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(!all_dashes(rig.block(3)) && rig.baro("İrtifa (MSL)") != DASH, WAIT_MS);

    // What the page shows is what the state holds, to the shown precision.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const SensorState s = rig.service.snapshot().sensors;
            const QStringList attitude = rig.block(0);
            const QStringList accel = rig.block(1);
            return std::abs(reading(attitude[0]) - s.roll) <= 0.051 &&
                   std::abs(reading(attitude[2]) - s.yaw) <= 0.051 &&
                   std::abs(reading(accel[2]) - s.az_mg / 1000.0) <= 0.0051 && rig.view->angles() &&
                   (*rig.view->angles())[0] == s.roll && (*rig.view->angles())[2] == s.yaw;
        }(),
        WAIT_MS);
    for (const QString &v : rig.block(0) + rig.block(1) + rig.block(2) + rig.block(3))
        QVERIFY2(v.startsWith(u'+') || v.startsWith(u'-'), qPrintable(v));
    // One number format on the page: the axis values write their decimals
    // with the comma, like the barometer's values from the formatter.
    QVERIFY(rig.block(1)[0].section(u',', 1).size() == 2);
    QVERIFY(rig.baro("Basınç").contains(u','));
    QVERIFY(rig.block(0)[0].contains(u',') && !rig.block(0)[0].contains(u'.'));
    QVERIFY(rig.page->reference_button()->isEnabled());

    // The calibration levels complete as the simulated board settles.
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->calibration_strip()->value(u"Sistem"_s) == u"3"_s, WAIT_MS);
    QCOMPARE(rig.page->calibration_strip()->value_label(u"Sistem"_s)->property("state").toString(), u"ok"_s);

    // Disconnected: dashes everywhere, the model keeps its last attitude.
    rig.service.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.service.snapshot().connection.connected, WAIT_MS);
    const int updates = rig.view->angle_updates();
    const auto last = rig.view->angles();
    rig.page->refresh();
    QVERIFY(all_dashes(every_reading(rig)));
    QCOMPARE(rig.view->angle_updates(), updates);
    QCOMPARE(rig.view->angles(), last);
    QVERIFY(!rig.page->reference_button()->isEnabled());
}

void TestSensorsPage::without_magnetometer_only_its_block_is_empty()
{
    SimDeviceConfig cfg;
    cfg.magnetometer = false;
    auto sim = SimServer::start_pty(cfg);
    Rig rig;
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(!all_dashes(rig.block(0)), WAIT_MS);
    QVERIFY(!all_dashes(rig.block(1)));
    QVERIFY(!all_dashes(rig.block(2)));
    QVERIFY(all_dashes(rig.block(3)));
    QVERIFY(rig.baro("Sıcaklık") != DASH);
}

void TestSensorsPage::readings_of_an_earlier_connection_stay_hidden()
{
    auto sim = SimServer::start_pty();
    Rig rig;
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(!all_dashes(rig.block(0)), WAIT_MS);
    rig.service.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.service.snapshot().connection.connected, WAIT_MS);

    // A new connection whose first sensor poll has not come yet: the state
    // still holds the previous board's readings.
    rig.service.modify_state([](DeviceState &s) {
        s.connection.connected = true;
        s.session += 100; // the new connection's identification
    });
    emit rig.service.connectionChanged(true);
    rig.page->refresh();
    QVERIFY(all_dashes(every_reading(rig)));
    QVERIFY(!rig.page->reference_altitude());

    // Its first reading shows.
    rig.service.modify_state([](DeviceState &s) {
        s.section_session[size_t(Section::Sensors)] = s.session;
        s.section_read_at[size_t(Section::Sensors)] = steady_seconds();
    });
    rig.page->refresh();
    QVERIFY(!all_dashes(rig.block(0)));
    QVERIFY(rig.page->reference_altitude());
}

// A flight download holds the board: no reading is shown as live meanwhile,
// and the page says why; the readings come back when it ends.
void TestSensorsPage::readings_pause_while_a_flight_downloads()
{
    auto sim = SimServer::start_pty();
    Rig rig;
    DeviceService::Timing t = rig.service.timing();
    t.stream_timeout = 5.0;
    rig.service.set_timing(t);
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(!all_dashes(rig.block(0)), WAIT_MS);
    QVERIFY(rig.page->live_notice()->isHidden());
    sim->update_faults([](SimFaults &f) {
        f.download_stall_after = 2;
        f.download_stall_ms = 2500;
    });
    const RequestId download = rig.service.request_download_flight(2);
    bool done = false;
    QObject::connect(&rig.service, &DeviceService::requestFinished, rig.page.get(),
                     [&](const RequestResult &r) { done = done || r.id == download; });
    // The window refreshes the page on its own timer while no state update comes.
    auto paused = [&] {
        rig.page->refresh();
        return rig.page->live_notice()->isVisible() && all_dashes(every_reading(rig));
    };
    QTRY_VERIFY_WITH_TIMEOUT(paused(), WAIT_MS);
    QCOMPARE(rig.page->live_notice()->text(), u"Canlı veri duraklatıldı · uçuş indiriliyor"_s);
    QVERIFY(!rig.page->reference_button()->isEnabled());
    QVERIFY(!done);
    QTRY_VERIFY_WITH_TIMEOUT(done, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!all_dashes(rig.block(0)), WAIT_MS);
    QVERIFY(rig.page->live_notice()->isHidden());
}

void TestSensorsPage::reference_altitude_belongs_to_one_connection()
{
    auto sim = SimServer::start_pty();
    Rig rig;
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->reference_altitude().has_value(), WAIT_MS);
    const double first = *rig.page->reference_altitude();
    const QString shown = rig.baro("Referans irtifa");
    QVERIFY(shown != DASH);

    // The barometer's noise moves the current altitude; the reference stays.
    QTRY_VERIFY_WITH_TIMEOUT(rig.baro("İrtifa (MSL)") != shown, WAIT_MS);
    QCOMPARE(*rig.page->reference_altitude(), first);
    QCOMPARE(rig.baro("Referans irtifa"), shown);

    // Reset: the current reading becomes the reference.
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->reference_button()->isEnabled(), WAIT_MS);
    rig.page->reference_button()->click();
    QVERIFY(rig.page->reference_altitude().has_value());
    QCOMPARE(rig.baro("Referans irtifa"), rig.baro("İrtifa (MSL)"));

    // A disconnection clears it; the next connection takes its own.
    rig.service.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->reference_altitude().has_value(), WAIT_MS);
    rig.page->refresh();
    QCOMPARE(rig.baro("Referans irtifa"), DASH);
    QVERIFY(rig.connect_to(*sim));
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->reference_altitude().has_value(), WAIT_MS);
    QVERIFY(std::abs(*rig.page->reference_altitude() - first) < 50.0);
}

void TestSensorsPage::tools_work_by_click_and_accessibility()
{
    Rig rig;
    QTRY_COMPARE(rig.page->layout_mode(), SensorsPage::Layout::Scattered);
    rig.page->reset_button()->click();
    rig.page->fit_button()->click();
    QCOMPARE(rig.view->resets(), 1);
    QCOMPARE(rig.view->fits(), 1);

    // Every control of the page has a name and does through the
    // accessibility interface what a click does.
    const auto buttons = rig.page->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    for (QPushButton *button : buttons) {
        QVERIFY(!button->accessibleName().isEmpty());
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->accessibleName(), button->toolTip());
    }
    QAccessibleInterface *reset = QAccessible::queryAccessibleInterface(rig.page->reset_button());
    QVERIFY(reset && reset->actionInterface());
    reset->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(rig.view->resets(), 2); // a pressed button clicks after its animation
    QAccessibleInterface *fit = QAccessible::queryAccessibleInterface(rig.page->fit_button());
    fit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(rig.view->fits(), 2);

    // The page asked the view for the card's colour and gave it the palette.
    QCOMPARE(rig.view->background_key(), u"card"_s);
    QCOMPARE(rig.view->palette_name(), u"light"_s);
    rig.page->attach_palette(DARK);
    QCOMPARE(rig.view->palette_name(), u"dark"_s);
}

void TestSensorsPage::texts_translate_to_english()
{
    Rig rig;
    LanguageManager english(u"en"_s);
    apply_translation(&english, rig.page.get());
    QCOMPARE(rig.page->reset_button()->accessibleName(), u"Reset view"_s);
    QCOMPARE(rig.page->fit_button()->accessibleName(), u"Fit model to view"_s);
    QCOMPARE(rig.page->reference_button()->accessibleName(), u"Reset reference altitude"_s);
    // Every caption of the page has its English row.
    QStringList texts;
    for (const QLabel *label : rig.page->findChildren<QLabel *>())
        texts << label->text();
    for (const QString &expected :
         {u"ORIENTATION"_s, u"ACCELEROMETER"_s, u"GYROSCOPE"_s, u"MAGNETOMETER"_s, u"TEMPERATURE"_s,
          u"PRESSURE"_s, u"REFERENCE ALTITUDE"_s, u"ALTITUDE (MSL)"_s, u"CALIBRATION (0–3)"_s, u"SYSTEM"_s})
        QVERIFY2(texts.contains(expected), qPrintable(expected + u" in "_s + texts.join(u" | "_s)));
    LanguageManager turkish(u"tr"_s);
    apply_translation(&turkish, rig.page.get());
    QCOMPARE(rig.page->reset_button()->accessibleName(), u"Görünümü Sıfırla"_s);
}

QTEST_MAIN(TestSensorsPage)
#include "tst_sensors_page.moc"
