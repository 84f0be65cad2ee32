// The application as a screen reader runs it: every page's controls have
// names in the interface language, and activating a control through its
// accessibility interface does what a click does.

#include "tests/support/accessibility.h"
#include "tests/support/one_language.h"
#include "tests/support/turkish_capitals.h"

#include "core/device_service.h"
#include "records/flight_archive.h"
#include "sim/sim_server.h"
#include "text/i18n.h"
#include "ui/main_window.h"
#include "ui/pages/base.h"
#include "ui/pages/logs.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/settings_controls.h"
#include "ui/window_chrome.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

QString unnamed_report(QWidget *root)
{
    return unnamed_controls(root).join(u'\n');
}

// The shown interface under `root` named `name` whose widget is `object_name`
// (a tile's value, beside its caption of the same name).
QAccessibleInterface *find_named(QWidget *root, const QString &name, const QString &object_name)
{
    QAccessibleInterface *found = nullptr;
    walk_accessible(root, [&](QAccessibleInterface *iface) {
        if (iface->text(QAccessible::Name) == name && iface->object() &&
            iface->object()->objectName() == object_name) {
            found = iface;
            return false;
        }
        return true;
    });
    return found;
}

// The row of the flight list whose name begins with `title`.
QAccessibleInterface *flight_row(QWidget *page, const QString &title)
{
    QAccessibleInterface *list = find_control(page, u"Uçuş Listesi"_s, QAccessible::List);
    QAccessibleInterface *found = nullptr;
    walk_accessible(list, [&](QAccessibleInterface *iface) {
        if (iface->role() == QAccessible::ListItem && iface->text(QAccessible::Name).startsWith(title)) {
            found = iface;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void init();
    void every_page_names_its_controls_data();
    void every_page_names_its_controls();
    void sidebar_routes_through_accessibility();
    void sidebar_names_follow_the_language();
    void toggle_switch_clicks();
    void segments_click();
    void stepper_buttons_named_and_stepping();
    void duration_slider_value();
    void painted_text_is_readable();
    void connect_button_connects_then_pages_read();
    void a_result_dialog_is_an_alert();
    void walker_refuses_a_hidden_root();
    void keyboard_reaches_the_window_buttons();
    void flight_downloaded_opened_and_exported();
};

void TestAccessibility::init()
{
    // Each window starts from the default preferences (Turkish, light).
    QSettings(u"Ostrik"_s, u"Tolvane"_s).clear();
}

void TestAccessibility::every_page_names_its_controls_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("language");
    for (const NavItem &item : NAV_ITEMS) {
        for (const QString &language : {u"tr"_s, u"en"_s})
            QTest::newRow(qPrintable(item.route + u' ' + language)) << item.route << language;
    }
}

void TestAccessibility::every_page_names_its_controls()
{
    QFETCH(QString, route);
    QFETCH(QString, language);
    MainWindow w;
    w.show();
    w.set_language(language);
    w.navigate(route);
    QCOMPARE(w.current_route(), route);
    // The whole window: sidebar, top bar and the page showing.
    const QString unnamed = unnamed_report(&w);
    QVERIFY2(unnamed.isEmpty(), qPrintable(u"controls without a name:\n"_s + unnamed));
}

void TestAccessibility::sidebar_routes_through_accessibility()
{
    MainWindow w;
    w.show();
    for (const NavItem &item : NAV_ITEMS) {
        // Found and activated by its spoken name, as a screen reader user does.
        QAccessibleInterface *button = find_control(&w, item.label, QAccessible::PageTab);
        QVERIFY2(button, qPrintable(item.label));
        QVERIFY(activate(button));
        QTRY_COMPARE_WITH_TIMEOUT(w.current_route(), item.route, WAIT_MS);
        QVERIFY(button->state().selected);
    }

    // A route closed to a ground station offers no action; its description says why.
    w.apply_model_guard(2);
    QAccessibleInterface *sensors =
        QAccessible::queryAccessibleInterface(w.chrome().nav_buttons.value(u"sensors"_s));
    QVERIFY(!accessible_actions(sensors).contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(sensors->text(QAccessible::Description).contains(u"Gantrel"_s));
    QCOMPARE(sensors->text(QAccessible::Name), u"Sensörler"_s);
}

void TestAccessibility::sidebar_names_follow_the_language()
{
    MainWindow w;
    w.show();
    // Compact, the buttons show no text; expanded, they do; the name is the label either way.
    for (bool expanded : {false, true}) {
        w.set_sidebar_expanded(expanded, false);
        w.set_language(u"en"_s);
        QAccessibleInterface *logs =
            QAccessible::queryAccessibleInterface(w.chrome().nav_buttons.value(u"logs"_s));
        QCOMPARE(logs->text(QAccessible::Name), u"Flight Records"_s);
        QVERIFY(find_control(&w, u"Close window"_s));
        w.set_language(u"tr"_s);
        QCOMPARE(logs->text(QAccessible::Name), u"Uçuş Kayıtları"_s);
        QVERIFY(find_control(&w, u"Pencereyi kapat"_s));
    }
}

void TestAccessibility::toggle_switch_clicks()
{
    QWidget host;
    auto *toggle = new ToggleSwitch(&host);
    toggle->setAccessibleName(u"Otomatik tarama"_s);
    host.show();
    QSignalSpy clicked(toggle, &QAbstractButton::clicked);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(toggle);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);

    QVERIFY(activate(iface));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toBool(), true);
    QVERIFY(toggle->isChecked());
    QVERIFY(iface->state().checked);

    toggle->setEnabled(false);
    QVERIFY(!activate(iface));
    QVERIFY(toggle->isChecked());
}

void TestAccessibility::segments_click()
{
    SegmentedControl control({{u"light"_s, u"Açık"_s}, {u"dark"_s, u"Koyu"_s}}, u"light"_s);
    control.show();
    QSignalSpy changed(&control, &SegmentedControl::valueChanged);
    QAccessibleInterface *dark = find_control(&control, u"Koyu"_s);
    QVERIFY(dark);
    QCOMPARE(dark->role(), QAccessible::RadioButton);
    QVERIFY(!dark->state().checked);
    QVERIFY(activate(dark));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), u"dark"_s);
    QCOMPARE(control.value().toString(), u"dark"_s);
    QVERIFY(dark->state().checked);
    QVERIFY(!find_control(&control, u"Açık"_s)->state().checked);
}

void TestAccessibility::stepper_buttons_named_and_stepping()
{
    ValueStepper stepper(0, 10, 2);
    stepper.spin_box()->setAccessibleName(u"Buzzer seviyesi"_s);
    stepper.show();
    QVERIFY2(unnamed_controls(&stepper).isEmpty(), qPrintable(unnamed_report(&stepper)));
    QAccessibleInterface *plus = find_control(&stepper, u"Artır"_s, QAccessible::PushButton);
    QVERIFY(plus);
    QVERIFY(activate(plus));
    QTRY_COMPARE_WITH_TIMEOUT(stepper.spin_box()->value(), 2, WAIT_MS); // Qt presses with an animated click
    QAccessibleInterface *minus = find_control(&stepper, u"Azalt"_s, QAccessible::PushButton);
    QVERIFY(minus);
    QVERIFY(activate(minus));
    QTRY_COMPARE_WITH_TIMEOUT(stepper.spin_box()->value(), 0, WAIT_MS);
    // At the minimum the minus button is disabled, and says so.
    QTRY_VERIFY_WITH_TIMEOUT(minus->state().disabled, WAIT_MS);
}

void TestAccessibility::duration_slider_value()
{
    DurationSlider slider(0, 2000, 100, {u"ok"_s}, [](int v) { return QString::number(v) + u" ms"_s; });
    slider.setAccessibleName(u"Apogee kanalı açık kalma süresi"_s);
    slider.resize(300, 80);
    slider.show();
    QSignalSpy changed(&slider, &DurationSlider::valueChanged);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&slider);
    QCOMPARE(iface->role(), QAccessible::Slider);
    QVERIFY(iface->state().focusable);
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 2000);
    QCOMPARE(value->minimumStepSize().toInt(), 100);

    value->setCurrentValue(1234); // snapped like a drag
    QCOMPARE(slider.value(), 1200);
    QCOMPARE(value->currentValue().toInt(), 1200);
    QCOMPARE(iface->text(QAccessible::Value), u"1200 ms"_s);
    QVERIFY(do_accessible_action(iface, QAccessibleActionInterface::increaseAction()));
    QCOMPARE(slider.value(), 1300);
    QVERIFY(do_accessible_action(iface, QAccessibleActionInterface::decreaseAction()));
    QCOMPARE(slider.value(), 1200);
    QCOMPARE(changed.count(), 3);
    value->setCurrentValue(99999);
    QCOMPARE(slider.value(), 2000);
}

void TestAccessibility::painted_text_is_readable()
{
    QWidget host;
    auto *chart = new QWidget(&host);
    chart->setAccessibleName(u"Batarya geçmişi"_s);
    set_painted_text(chart, u"Veri toplanıyor"_s);
    host.show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(chart);
    QCOMPARE(iface->text(QAccessible::Name), u"Batarya geçmişi"_s);
    QCOMPARE(iface->text(QAccessible::Description), u"Veri toplanıyor"_s);
    QCOMPARE(painted_text(chart), u"Veri toplanıyor"_s);
    set_painted_text(chart, u"Bağlantı yok"_s);
    QVERIFY(readable_texts(&host).contains(u"Bağlantı yok"_s));
    QVERIFY(!readable_texts(&host).contains(u"Veri toplanıyor"_s));
}

void TestAccessibility::connect_button_connects_then_pages_read()
{
    auto sim = SimServer::start_pty();
    if (!sim)
        QSKIP("no pseudo-terminals here");
    qputenv("TOLVANE_EXTRA_PORTS", (sim->port_path() + u"=Simulated Halvek"_s).toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_EXTRA_PORTS"); });
    MainWindow w;
    w.show();
    QSignalSpy connected(w.service(), &DeviceService::connectionChanged);
    BasePage *page = w.pages().value(u"connection"_s);
    QAccessibleInterface *button = nullptr;
    // The row of the simulated port appears after the first scan.
    QTRY_VERIFY_WITH_TIMEOUT(readable_texts(page).contains(u"Simulated Halvek"_s), WAIT_MS);
    QVERIFY2(unnamed_controls(page).isEmpty(), qPrintable(unnamed_report(page)));
    // The connect button of the simulator's row (the machine may list other ports).
    QAccessibleInterface *description = find_control(page, u"Simulated Halvek"_s);
    QVERIFY(description && description->parent());
    button = find_control(description->parent(), u"Bağlan"_s, QAccessible::PushButton);
    QVERIFY(button);
    QVERIFY(activate(button));
    QStringList log;
    connect(w.service(), &DeviceService::logEvent, this, [&log](const QString &text) { log << text; });
    QTRY_VERIFY2_WITH_TIMEOUT(!connected.isEmpty() && connected.last().at(0).toBool(),
                              qPrintable(log.join(u'\n')), WAIT_MS);

    EventRecorder recorder;

    // Connected, every page reads its Turkish capitals with the dot of i
    // ("SİSTEM", "CİHAZ ID"), judged against the same words in small letters.
    QStringList texts;
    for (const NavItem &item : NAV_ITEMS) {
        w.navigate(item.route);
        QCOMPARE(w.current_route(), item.route);
        texts << readable_texts(&w);
    }
    QStringList small_texts = exact_translations().keys();
    small_texts << supplement_translations().keys();
    QStringList english = exact_translations().values();
    english << supplement_translations().values() << u"ARM DISARM"_s;
    const QStringList faults = dotless_capital_faults(texts, small_texts, english);
    QVERIFY2(faults.isEmpty(), qPrintable(u"capitals without the dot of i:\n"_s + faults.join(u'\n')));
    QVERIFY(texts.contains(u"CİHAZ ID"_s) && texts.contains(u"SİSTEM"_s));

    // One language and one number format on every screen. The measurement
    // pages write their numbers through the formatter in the interface
    // language; in English no page reads a Turkish word, letter, unit or
    // percent sign, the device layer's messages included.
    const QStringList measured = {u"sensors"_s, u"gnss"_s, u"battery"_s, u"lora"_s};
    for (const QString &language : {u"tr"_s, u"en"_s}) {
        w.set_language(language);
        QStringList shown;
        for (const NavItem &item : NAV_ITEMS) {
            w.navigate(item.route);
            w.refresh_active();
            const QStringList page_texts = readable_texts(&w);
            shown << page_texts;
            if (measured.contains(item.route)) {
                const QStringList marks = foreign_decimal_marks(page_texts, language);
                QVERIFY2(marks.isEmpty(),
                         qPrintable(item.route + u" ("_s + language + u"):\n"_s + marks.join(u'\n')));
            }
        }
        if (language == u"en"_s) {
            const QStringList mixed = turkish_in_english(shown);
            QVERIFY2(mixed.isEmpty(), qPrintable(u"Turkish on English screens:\n"_s + mixed.join(u'\n')));
        }
    }
    w.set_language(u"tr"_s);

    // The GNSS fix, the satellites and the signal quality are painted; each
    // tile reads its value as its description, and a change is heard.
    w.navigate(u"gnss"_s);
    QAccessibleInterface *fix = find_named(&w, u"Konum çözümü"_s, u"gnssHeroValue"_s);
    QVERIFY(fix);
    QTRY_COMPARE_WITH_TIMEOUT(fix->text(QAccessible::Description), u"3D FIX"_s, WAIT_MS);
    QVERIFY(recorder.heard(fix->object(), QAccessible::DescriptionChanged).contains(u"3D FIX"_s));
    QAccessibleInterface *satellites = find_named(&w, u"Uydu sayısı"_s, u"gnssStatValue"_s);
    QVERIFY(satellites);
    bool counted = false;
    QVERIFY(satellites->text(QAccessible::Description).toInt(&counted) > 0 && counted);
    QAccessibleInterface *quality = find_control(&w, u"Sinyal kalitesi (HDOP'a göre)"_s);
    QVERIFY(quality && quality->valueInterface());
    QVERIFY(quality->valueInterface()->currentValue().toInt() > 0);
    QVERIFY2(QStringList({u"Mükemmel"_s, u"İyi"_s, u"Orta"_s, u"Zayıf"_s})
                 .contains(quality->text(QAccessible::Description)),
             qPrintable(quality->text(QAccessible::Description)));
    // In English, the same values in English.
    w.set_language(u"en"_s);
    QTRY_COMPARE(fix->text(QAccessible::Name), u"Position solution"_s);
    QTRY_VERIFY2(QStringList({u"Excellent"_s, u"Good"_s, u"Medium"_s, u"Weak"_s})
                     .contains(quality->text(QAccessible::Description)),
                 qPrintable(quality->text(QAccessible::Description)));
    w.set_language(u"tr"_s);

    // A connection that ends is an alert on the window's connection status.
    QWidget *status = w.chrome().connection_text;
    QVERIFY(recorder.heard(status, QAccessible::Alert).isEmpty());
    w.service()->disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.heard(status, QAccessible::Alert), QStringList{u"Bağlı değil"_s},
                              WAIT_MS);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->role(), QAccessible::StatusBar);
}

void TestAccessibility::a_result_dialog_is_an_alert()
{
    // The result of a write is told in a dialog; it is heard as an alert
    // with its title and message.
    QWidget host;
    host.show();
    EventRecorder recorder;
    QTimer::singleShot(0, &host, [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<AppDialog *>(top); dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    notify(&host, u"Yazma başarısız"_s, u"Cihaz yanıt vermedi."_s, u"crit"_s);
    const auto alert =
        std::find_if(recorder.events.cbegin(), recorder.events.cend(),
                     [](const EventRecorder::Heard &h) { return h.type == QAccessible::Alert; });
    QVERIFY(alert != recorder.events.cend());
    QCOMPARE(alert->name, u"Yazma başarısız"_s);
    QCOMPARE(alert->description, u"Cihaz yanıt vermedi."_s);
}

void TestAccessibility::walker_refuses_a_hidden_root()
{
    // A hidden tree reads as nothing; a walk of it must not pass as checked.
    QPushButton unnamed;
    QCOMPARE(unnamed_controls(&unnamed).size(), 1);
    unnamed.show();
    QCOMPARE(unnamed_controls(&unnamed).size(), 1);
    unnamed.setText(u"Yenile"_s);
    QVERIFY(unnamed_controls(&unnamed).isEmpty());
}

void TestAccessibility::keyboard_reaches_the_window_buttons()
{
    // The theme switch has no other way in than its button.
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.chrome().menu_button->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), w.chrome().menu_button);
    QSet<QWidget *> reached;
    for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget *button :
         {static_cast<QWidget *>(w.chrome().theme_button), static_cast<QWidget *>(w.chrome().minimize_button),
          static_cast<QWidget *>(w.chrome().close_button)})
        QVERIFY2(reached.contains(button), qPrintable(button->accessibleName()));
    QVERIFY(reached.contains(w.chrome().nav_buttons.value(w.current_route())));

    // The focus ring marks only focus the keyboard brought: focus handed
    // back when a dialog closes (after a download) shows none.
    auto *theme = qobject_cast<WindowControlButton *>(w.chrome().theme_button);
    QVERIFY(theme);
    theme->setFocus(Qt::TabFocusReason);
    QVERIFY(theme->keyboard_focus());
    w.chrome().menu_button->setFocus(Qt::TabFocusReason);
    QVERIFY(!theme->keyboard_focus());
    theme->setFocus(Qt::ActiveWindowFocusReason);
    QCOMPARE(QApplication::focusWidget(), theme);
    QVERIFY(!theme->keyboard_focus());
}

void TestAccessibility::flight_downloaded_opened_and_exported()
{
    auto sim = SimServer::start_pty();
    if (!sim)
        QSKIP("no pseudo-terminals here");
    // An archive of this test's own.
    QTemporaryDir dir;
    const QByteArray archive_home = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", dir.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("LOCALAPPDATA", archive_home); });
    // A flight downloaded on an earlier day, from another board.
    FlightArchive earlier(dir.filePath(u"Tolvane/flight_records"_s));
    const auto kept =
        earlier.save({9, 1767000000, 40, 640, 0},
                     {{0.0, 0.0, 0.0, 1.0, false}, {2.0, 640.0, 30.0, 4.0, false}}, u"Halvek"_s, {}, {}, 77);
    QVERIFY(kept.ok());
    MainWindow w;
    w.show();
    auto *page = qobject_cast<LogsPage *>(w.pages().value(u"logs"_s));
    QVERIFY(page);
    QSignalSpy compare(page, &LogsPage::compare_requested);
    QStringList notices;
    page->set_notifier([&](const QString &title, const QString &message, const QString &severity) {
        notices << title + u'|' + severity + u'|' + message;
    });
    page->set_save_chooser(
        [&](const QString &, const QString &proposed, const QString &) { return dir.filePath(proposed); });
    w.navigate(u"logs"_s);
    w.service()->connect_serial(sim->port_path());
    EventRecorder recorder;

    // The list and its rows are there for a screen reader, each row with
    // its buttons.
    QTRY_VERIFY_WITH_TIMEOUT(flight_row(page, u"Uçuş #002"_s), WAIT_MS);
    QVERIFY2(unnamed_controls(page).isEmpty(), qPrintable(unnamed_report(page)));
    QAccessibleInterface *row = flight_row(page, u"Uçuş #002"_s);
    QVERIFY(row->state().selectable);
    QAccessibleInterface *download =
        find_control(row, u"Uçuşu cihazdan indirip incele"_s, QAccessible::PushButton);
    QVERIFY(download);
    QVERIFY(activate(download));

    // Downloaded: heard on the status line, and the analysis view opens.
    QWidget *status = page->findChild<QWidget *>(u"flightDownloadStatus"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        recorder.heard(status, QAccessible::NameChanged).contains(u"İndirme tamamlandı: Uçuş #002"_s), 60000);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->role(), QAccessible::StatusBar);
    QVERIFY2(notices.isEmpty(), qPrintable(notices.join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(page->analysis_shown(), WAIT_MS);

    // Back to the list, and the flight opened from its row.
    QAccessibleInterface *back = find_control(page, u"Uçuş listesine dön"_s, QAccessible::PushButton);
    QVERIFY(back && activate(back));
    QTRY_VERIFY_WITH_TIMEOUT(!page->analysis_shown(), WAIT_MS);
    row = flight_row(page, u"Uçuş #002"_s);
    QVERIFY(row && row->text(QAccessible::Name).endsWith(u", İndirildi"_s));
    QAccessibleInterface *open = find_control(row, u"Uçuşun analiz ekranını aç"_s, QAccessible::PushButton);
    QVERIFY(open && activate(open));
    QTRY_VERIFY_WITH_TIMEOUT(page->analysis_shown(), WAIT_MS);
    // The row's own action opens it too.
    QVERIFY(activate(find_control(page, u"Uçuş listesine dön"_s, QAccessible::PushButton)));
    QTRY_VERIFY_WITH_TIMEOUT(!page->analysis_shown(), WAIT_MS);
    row = flight_row(page, u"Uçuş #002"_s);
    QVERIFY(row && row->state().selected);
    QVERIFY(accessible_actions(row).contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(activate(row));
    QVERIFY(page->analysis_shown());

    // Exported as CSV.
    QAccessibleInterface *csv =
        find_control(page, u"Seçili uçuşu CSV olarak dışa aktar"_s, QAccessible::PushButton);
    QVERIFY(csv && activate(csv));
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, WAIT_MS);
    QVERIFY2(notices.first().startsWith(u"CSV dışa aktarma|ok|"_s), qPrintable(notices.first()));
    QFile file(dir.filePath(u"ucus_002.csv"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const LocalFlightRecord downloaded = *page->shown_record();
    QCOMPARE(file.readAll(), export_document(downloaded, ExportFormat::Csv));

    // The downloaded flight and the earlier one chosen for comparison, in
    // that order.
    QVERIFY(activate(find_control(page, u"Uçuş listesine dön"_s, QAccessible::PushButton)));
    QTRY_VERIFY_WITH_TIMEOUT(!page->analysis_shown(), WAIT_MS);
    QAccessibleInterface *compare_button = find_control(page, u"Karşılaştır"_s, QAccessible::PushButton);
    QVERIFY(compare_button && compare_button->state().disabled);
    for (const QString &title : {u"Uçuş #002"_s, u"Uçuş #009"_s}) {
        QAccessibleInterface *choose =
            find_control(flight_row(page, title), u"Karşılaştırmaya ekle"_s, QAccessible::CheckBox);
        QVERIFY2(choose, qPrintable(title));
        QVERIFY(activate(choose));
        QVERIFY(choose->state().checked);
    }
    QVERIFY(!compare_button->state().disabled);
    QVERIFY(activate(compare_button));
    QTRY_COMPARE_WITH_TIMEOUT(compare.size(), 1, WAIT_MS);
    QCOMPARE(compare.first().first().toStringList(), (QStringList{downloaded.key(), kept.record->key()}));
    w.service()->disconnect();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
