// The main window, its chrome, and the single-instance lock.

#include "single_instance.h"

#include "core/device_service.h"
#include "core/state.h"
#include "prefs/app_settings.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/main_window.h"
#include "ui/pages/base.h"
#include "ui/routes.h"
#include "ui/theme.h"
#include "ui/widgets/components.h"
#include "ui/window_chrome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

// Page whose can_navigate_away answer is set by the test through allow, while asked counts how
// many times the window consulted it; navigation_veto checks that leaving is refused while allow
// is false and that arriving on the page never asks.
class VetoPage : public BasePage {
public:
    using BasePage::BasePage;
    bool allow = false;
    int asked = 0;
    bool can_navigate_away() override
    {
        ++asked;
        return allow;
    }
};

// Renders the icon at 16x16 logical pixels with a device-pixel ratio of 1.0, so the pixmap is
// 16x16 device pixels, and reads pixel (8,8). The tests compare that pixel with palette colours to
// find which tint the icon was painted in. mode picks the icon state, such as QIcon::Active for
// the hover tint.
QColor centre_colour(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image = icon.pixmap(QSize(16, 16), 1.0, mode).toImage();
    return image.pixelColor(8, 8);
}

// Compares red, green and blue only, allowing up to 2 per channel to absorb small rounding in
// painting, and ignores alpha. Example: (100,50,0) matches (102,48,1), but not (103,50,0).
bool same_rgb(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// Points the temporary folder and the runtime folder at two fresh folders of
// the test's own (so no other Tolvane is reached), and restores both after.
class SocketFolders {
public:
    // The saved values are read before the body changes anything. _had_runtime separates an unset
    // XDG_RUNTIME_DIR from an empty one, because qgetenv returns an empty array in both cases, so
    // the destructor can unset the variable again instead of leaving it empty. tmp and runtime are
    // declared first and so are created before the body runs, under the temporary folder that was
    // in force before.
    SocketFolders()
        : _old_tmp(qgetenv("TMPDIR")), _old_runtime(qgetenv("XDG_RUNTIME_DIR")),
          _had_runtime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    ~SocketFolders()
    {
        qputenv("TMPDIR", _old_tmp);
        if (_had_runtime)
            qputenv("XDG_RUNTIME_DIR", _old_runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // Both folders must exist before a test relies on their paths; each caller QVERIFYs this
    // first.
    bool ok() const { return tmp.isValid() && runtime.isValid(); }

    // Becomes TMPDIR for the test's duration; lock_socket_folder places a foreign socket of the
    // lock's name directly in it.
    QTemporaryDir tmp;
    QTemporaryDir runtime; // created private to the user, as a runtime folder is

private:
    QByteArray _old_tmp;
    QByteArray _old_runtime;
    bool _had_runtime;
};

// Keeps only the directory part of the path and resolves it to its canonical form, so it compares
// equal to a temporary folder reached through a symlink. Example: "/a/b/sock" gives the canonical
// path of "/a/b". The result is empty if that folder does not exist.
QString canonical_dir_of(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

} // namespace

// Tests for the main window's layout, navigation, theme, language, connection indicator and stored
// preferences, plus the single-instance lock. Each window test builds its own MainWindow. init
// wipes the stored settings first, so preferences written by one test cannot change another's
// start state.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void window_size_for_screen_data();
    void window_size_for_screen();
    void start_state();
    void readings_refresh_and_the_timer_waits();
    void sidebar_without_animation();
    void sidebar_toggle_animates_and_is_remembered();
    void resize_areas_hidden_while_maximised();
    void navigation_veto();
    void last_route_remembered_data();
    void last_route_remembered();
    void model_guard();
    void theme_switch_retints();
    void window_button_hover_colours();
    void language_switch_relabels();
    void connection_dot_rules();
    void connection_dot_is_the_same_on_every_page();
    void dirty_pill_and_remembered_device();
    void geometry_report_shape();
    void second_process_raises_first();
    void stale_server_replaced();
    void lock_socket_folder_data();
    void lock_socket_folder();
};

// QTest runs init before every test function and before each data row. Clearing the application's
// settings here is what makes rows such as last_route_remembered start only from the values they
// write.
void TestShell::init()
{
    QSettings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane")).clear();
}

// Per these rows, 1150x718 is the smallest area that still gives the full 1134x702, which leaves
// 16 pixels spare in each direction. One pixel less on each side gives 1132x700. Smaller screens
// shrink further, for example 1280x672 gives 1058x656, and a zero area gives a zero size.
void TestShell::window_size_for_screen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("full hd") << QSize(1920, 1040) << QSize(1134, 702);
    QTest::newRow("just fits") << QSize(1150, 718) << QSize(1134, 702);
    QTest::newRow("one short") << QSize(1149, 717) << QSize(1132, 700);
    QTest::newRow("1280x672") << QSize(1280, 672) << QSize(1058, 656);
    QTest::newRow("1024x600") << QSize(1024, 600) << QSize(942, 584);
    QTest::newRow("degenerate") << QSize(0, 0) << QSize(0, 0);
}

void TestShell::window_size_for_screen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, expected);
    QCOMPARE(window_size_for(available.width(), available.height()), expected);
}

// A new window opens on the connection route with nine pages and a collapsed 72-pixel sidebar. The
// dot is neutral and the refresh timer is running at 500 ms. Every page is handed the same shared
// objects as the window.
void TestShell::start_state()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("root"));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.current_route(), QStringLiteral("connection"));
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("connection"))->isChecked());
    QCOMPARE(w.pages().size(), 9);
    QCOMPARE(w.pages().value(QStringLiteral("logs"))->title(), QStringLiteral("Uçuş Kayıtları"));
    QVERIFY(!w.sidebar_expanded());
    QCOMPARE(w.chrome().sidebar->width(), 72);
    QVERIFY(w.chrome().dirty_pill->isHidden());
    QCOMPARE(w.dot_key(), QStringLiteral("neutral"));
    QCOMPARE(w.chrome().connection_text->text(), QStringLiteral("Bağlı değil"));
    QCOMPARE(w.chrome().menu_button->toolTip(), QStringLiteral("Menüyü genişlet"));
    QVERIFY(w.refresh_timer().isActive());
    QCOMPARE(w.refresh_timer().interval(), 500);
    // The window's units object must be the one returned by the free formatter() function, so code
    // outside the pages formats with the same units.
    QCOMPARE(formatter(), w.units());
    for (BasePage *page : w.pages()) {
        QCOMPARE(page->service(), w.service());
        QCOMPARE(page->language_manager(), w.language_manager());
        QCOMPARE(page->app_settings(), w.app_settings());
        QCOMPARE(page->units(), w.units());
        QCOMPARE(page->lora_registry(), w.lora_registry());
        QCOMPARE(page->settings_store(), w.settings_store());
        QVERIFY(!page->palette_dict().isEmpty());
    }
}

// A device's readings refresh the shown page; the timer refreshes it only
// after a pause in them, not half as often again.
void TestShell::readings_refresh_and_the_timer_waits()
{
    // The wait for less than 250 ms remaining means more than half of the 500 ms interval has
    // passed. A remaining time above 400 right after stateUpdated shows that the reading restarted
    // the timer rather than letting it fire on schedule.
    MainWindow w;
    w.show();
    QTRY_VERIFY(w.refresh_timer().remainingTime() < 250);
    emit w.service()->stateUpdated();
    QVERIFY2(w.refresh_timer().remainingTime() > 400,
             qPrintable(QString::number(w.refresh_timer().remainingTime())));
    QVERIFY(w.refresh_timer().isActive());
    // Without readings it still runs at its interval.
    QTRY_VERIFY(w.refresh_timer().remainingTime() < 250);
}

// The second argument false applies the width at once, with no animation. Expanded means 240
// pixels with labels and connection text shown; collapsed means 72 pixels, empty button texts and
// hidden connection text.
void TestShell::sidebar_without_animation()
{
    MainWindow w;
    w.set_sidebar_expanded(true, false);
    QVERIFY(w.sidebar_expanded());
    QCOMPARE(w.chrome().sidebar->sidebar_width(), 240);
    QCOMPARE(w.chrome().sidebar->maximumWidth(), 240);
    QCOMPARE(w.chrome().nav_buttons.value(QStringLiteral("sensors"))->text(), QStringLiteral("Sensörler"));
    QVERIFY(!w.chrome().nav_buttons.value(QStringLiteral("sensors"))->compact());
    QCOMPARE(w.chrome().menu_button->property("expanded").toString(), QStringLiteral("true"));
    QCOMPARE(w.chrome().menu_button->toolTip(), QStringLiteral("Menüyü daralt"));
    QVERIFY(!w.chrome().connection_text->isHidden());

    w.set_sidebar_expanded(false, false);
    QCOMPARE(w.chrome().sidebar->sidebar_width(), 72);
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("sensors"))->text().isEmpty());
    QVERIFY(w.chrome().connection_text->isHidden());

    // Already collapsed: only the width snaps back.
    w.chrome().sidebar->set_sidebar_width(100);
    w.set_sidebar_expanded(false, false);
    QCOMPARE(w.chrome().sidebar->sidebar_width(), 72);
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("sensors"))->text().isEmpty());
    QCOMPARE(w.chrome().menu_button->property("expanded").toString(), QStringLiteral("false"));
}

// The inner scope destroys the first window before the second is built. The second window can
// therefore only learn the expanded state from the stored setting checked below.
void TestShell::sidebar_toggle_animates_and_is_remembered()
{
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.chrome().menu_button->click();
        QVERIFY(w.sidebar_expanded());
        // With the window shown, the click starts an animation. Right after the click the state is
        // already expanded but the width is below 240, and QTRY waits up to 5 seconds for it to
        // arrive.
        QVERIFY(w.chrome().sidebar->sidebar_width() < 240); // the width is still on its way
        QTRY_COMPARE_WITH_TIMEOUT(w.chrome().sidebar->sidebar_width(), 240, 5000);
        QCOMPARE(QSettings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"))
                     .value(QStringLiteral("navigation/sidebar_expanded"))
                     .toBool(),
                 true);
    }
    MainWindow again;
    QVERIFY(again.sidebar_expanded());
    QCOMPARE(again.chrome().sidebar->sidebar_width(), 240);

    // Without the remember preference the stored state is ignored.
    again.app_settings()->set_value(QStringLiteral("navigation/sidebar_remember"), false);
    // The stored state is still expanded; only the sidebar_remember preference, now false, makes
    // this window start collapsed.
    MainWindow third;
    QVERIFY(!third.sidebar_expanded());
}

// Eight handles, one for each edge and corner, are each placed by placement for their edges and
// the window size. Worked for 1000x600: edge strips are 6 pixels thick and stop 12 pixels from
// each corner (top 976 = 1000 - 2*12 wide, right 576 = 600 - 24 high), and corners are 12x12, the
// bottom-left one at y = 600 - 12 = 588.
void TestShell::resize_areas_hidden_while_maximised()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.chrome().resize_handles.size(), 8);
    const QSize size = w.size();
    for (WindowResizeHandle *h : w.chrome().resize_handles) {
        QVERIFY(h->isVisible());
        QCOMPARE(h->geometry(), WindowResizeHandle::placement(h->edges(), size));
    }
    QCOMPARE(WindowResizeHandle::placement(Qt::TopEdge, QSize(1000, 600)), QRect(12, 0, 976, 6));
    QCOMPARE(WindowResizeHandle::placement(Qt::RightEdge, QSize(1000, 600)), QRect(994, 12, 6, 576));
    QCOMPARE(WindowResizeHandle::placement(Qt::BottomEdge | Qt::LeftEdge, QSize(1000, 600)),
             QRect(0, 588, 12, 12));

    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(w.chrome().maximize_button->property("iconKind").toString(), QStringLiteral("restore"));
    QCOMPARE(w.chrome().maximize_button->toolTip(), QStringLiteral("Önceki boyuta dön"));
    // While maximised every handle is hidden, and even a direct press on one must not produce a
    // resize request.
    for (WindowResizeHandle *h : w.chrome().resize_handles) {
        QVERIFY(h->isHidden());
        QTest::mousePress(h, Qt::LeftButton);
        QCOMPARE(h->resize_requests(), 0);
    }
    w.showNormal();
    QTRY_VERIFY(!w.isMaximized());
    QVERIFY(w.chrome().resize_handles.first()->isVisible());
    QCOMPARE(w.chrome().maximize_button->property("iconKind").toString(), QStringLiteral("maximize"));
}

// The route table is copied and row 1's factory replaced, so this window alone builds a VetoPage
// for configuration. The QCOMPARE on the route name guards against the table's order changing.
void TestShell::navigation_veto()
{
    // The window builds each route's page from its row of the route table.
    QList<NavItem> routes = NAV_ITEMS;
    VetoPage *veto = nullptr;
    // The factory is captured by reference and called while MainWindow is being constructed, which
    // is why veto is already set on the next line of the test.
    routes[1].factory = [&veto](const PageContext &context) { return veto = new VetoPage(context); };
    QCOMPARE(routes[1].route, QStringLiteral("configuration"));
    MainWindow w(routes);
    QVERIFY(veto);
    QCOMPARE(w.page(QStringLiteral("configuration")), veto);
    QCOMPARE(veto->service(), w.service());
    w.navigate(QStringLiteral("configuration"));
    QCOMPARE(w.current_route(), QStringLiteral("configuration"));
    QCOMPARE(veto->asked, 0);

    // A refused click must leave everything on configuration: the route, the page on the stack,
    // and the checked button. The click must not stay checked on sensors.
    w.chrome().nav_buttons.value(QStringLiteral("sensors"))->click();
    QCOMPARE(veto->asked, 1);
    QCOMPARE(w.current_route(), QStringLiteral("configuration"));
    QCOMPARE(w.chrome().stack->currentWidget(), veto);
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("configuration"))->isChecked());
    QVERIFY(!w.chrome().nav_buttons.value(QStringLiteral("sensors"))->isChecked());

    veto->allow = true;
    w.navigate(QStringLiteral("sensors"));
    QCOMPARE(w.current_route(), QStringLiteral("sensors"));
    // An unknown route does not keep the current page; the window falls back to connection.
    w.navigate(QStringLiteral("no-such-route"));
    QCOMPARE(w.current_route(), QStringLiteral("connection"));
}

// Each row stores remember_last, a start route of battery and a last route. A remembered content
// route is restored. A utility route ("about") or an unknown one falls back to connection. With
// remembering off, the start route is used whatever was stored.
void TestShell::last_route_remembered_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("remembered") << true << "gnss"
                                << "gnss";
    QTest::newRow("utility becomes connection") << true << "about"
                                                << "connection";
    QTest::newRow("unknown becomes connection") << true << "mars"
                                                << "connection";
    QTest::newRow("start route when not remembering") << false << "gnss"
                                                      << "battery";
}

void TestShell::last_route_remembered()
{
    QFETCH(bool, remember);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    {
        // The scope destroys the QSettings object, so the values are written before MainWindow
        // reads them.
        QSettings store(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"));
        store.setValue(QStringLiteral("navigation/remember_last"), remember);
        store.setValue(QStringLiteral("navigation/startup_route"), QStringLiteral("battery"));
        store.setValue(QStringLiteral("navigation/last_route"), stored);
    }
    MainWindow w;
    QCOMPARE(w.current_route(), expected);
    // Utility routes are never remembered.
    w.navigate(QStringLiteral("sensors"));
    // Going to settings after sensors must leave last_route at sensors, read through the window's
    // own store.
    w.navigate(QStringLiteral("settings"));
    QCOMPARE(w.settings_store()->value(QStringLiteral("navigation/last_route")).toString(),
             QStringLiteral("sensors"));
}

// After apply_model_guard(2), only routes in GANTREL_ROUTES stay enabled, and the others carry
// GANTREL_ONLY_TOOLTIP instead of their label. The page shown (sensors) is left for connection.
// Navigating to a closed route is refused, while an open one such as lora still works.
void TestShell::model_guard()
{
    MainWindow w;
    w.navigate(QStringLiteral("sensors"));
    w.apply_model_guard(2);
    QCOMPARE(w.current_route(), QStringLiteral("connection"));
    for (const NavItem &item : NAV_ITEMS) {
        NavigationButton *b = w.chrome().nav_buttons.value(item.route);
        const bool open = GANTREL_ROUTES.contains(item.route);
        QCOMPARE(b->isEnabled(), open);
        QCOMPARE(b->toolTip(), open ? item.label : GANTREL_ONLY_TOOLTIP);
    }
    w.navigate(QStringLiteral("gnss")); // closed while the ground station is connected
    QCOMPARE(w.current_route(), QStringLiteral("connection"));
    w.navigate(QStringLiteral("lora"));
    QCOMPARE(w.current_route(), QStringLiteral("lora"));

    // Guard 0 re-enables every button and restores labels as tooltips, and keeps the current
    // route.
    w.apply_model_guard(0);
    for (NavigationButton *b : w.chrome().nav_buttons)
        QVERIFY(b->isEnabled());
    QCOMPARE(w.chrome().nav_buttons.value(QStringLiteral("gnss"))->toolTip(), QStringLiteral("GNSS"));
    QCOMPARE(w.current_route(), QStringLiteral("lora"));

    // A disconnect event clears the guard (the model counts as 0 while not connected).
    w.apply_model_guard(2);
    emit w.service()->connectionChanged(false);
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("gnss"))->isEnabled());
}

// The theme button shows the theme it switches to, not the current one. A click stores the new
// theme, rebuilds the stylesheet from DARK and repaints the icons, which gives a new cacheKey.
// Every page receives the new palette.
void TestShell::theme_switch_retints()
{
    QSettings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"))
        .setValue(QStringLiteral("theme"), u"light"_s);
    MainWindow w;
    QCOMPARE(w.current_palette().name(), QStringLiteral("light"));
    QCOMPARE(w.chrome().theme_button->property("iconKind").toString(), QStringLiteral("dark"));
    QCOMPARE(w.chrome().theme_button->toolTip(), QStringLiteral("Koyu temaya geç"));
    const QString light_sheet = w.styleSheet();
    const QIcon light_nav = w.chrome().nav_buttons.value(QStringLiteral("gnss"))->icon();

    w.chrome().theme_button->click();
    QCOMPARE(w.current_palette().name(), QStringLiteral("dark"));
    QCOMPARE(w.app_settings()->text(QStringLiteral("theme")), QStringLiteral("dark"));
    QCOMPARE(w.styleSheet(), build_qss(DARK));
    QVERIFY(w.styleSheet() != light_sheet);
    QCOMPARE(w.chrome().theme_button->property("iconKind").toString(), QStringLiteral("light"));
    QCOMPARE(w.chrome().theme_button->toolTip(), QStringLiteral("Açık temaya geç"));
    QVERIFY(w.chrome().nav_buttons.value(QStringLiteral("gnss"))->icon().cacheKey() != light_nav.cacheKey());
    for (BasePage *page : w.pages())
        QCOMPARE(page->palette_dict().name(), QStringLiteral("dark"));
    // Setting the pill again with its own text and "warn" makes it pick the warn colour from the
    // palette now in force.
    w.chrome().dirty_pill->set_state(w.chrome().dirty_pill->text(), QStringLiteral("warn"));
    QCOMPARE(w.chrome().dirty_pill->foreground(), DARK.color(QStringLiteral("warn")));
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon()),
                     DARK.color(QStringLiteral("accent_border"))));

    // A preference change made elsewhere (the settings page) applies at once.
    w.app_settings()->set_value(QStringLiteral("theme"), QStringLiteral("light"));
    QCOMPARE(w.current_palette().name(), QStringLiteral("light"));
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon()),
                     LIGHT.color(QStringLiteral("accent_border"))));
}

// The minimize icon is accent_border at rest and text while hovered, and back again after. Its
// Active-mode pixmap always carries the text colour. The close icon stays crit whether hovered or
// not.
void TestShell::window_button_hover_colours()
{
    QSettings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"))
        .setValue(QStringLiteral("theme"), u"dark"_s);
    MainWindow w;
    const QColor accent_border = DARK.color(QStringLiteral("accent_border"));
    const QColor text = DARK.color(QStringLiteral("text"));
    const QColor crit = DARK.color(QStringLiteral("crit"));
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon()), accent_border));
    w.chrome().minimize_button->set_hovered(true);
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon()), text));
    w.chrome().minimize_button->set_hovered(false);
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon()), accent_border));
    QVERIFY(same_rgb(centre_colour(w.chrome().minimize_button->icon(), QIcon::Active), text));

    QVERIFY(same_rgb(centre_colour(w.chrome().close_button->icon()), crit));
    w.chrome().close_button->set_hovered(true);
    QVERIFY(same_rgb(centre_colour(w.chrome().close_button->icon()), crit));

    // Icons are painted at the device-pixel ratio, marked with it.
    const QPixmap hi = paint_window_icon(QStringLiteral("close"), crit, 1.5);
    // 24x24 is 16 logical pixels at ratio 1.5, and the pixmap records that ratio. At 0.5 the size
    // stays 16x16, not 8x8.
    QCOMPARE(hi.size(), QSize(24, 24));
    QCOMPARE(hi.devicePixelRatio(), 1.5);
    QCOMPARE(paint_window_icon(QStringLiteral("close"), crit, 0.5).size(), QSize(16, 16));
}

void TestShell::language_switch_relabels()
{
    // The sidebar is expanded first so the navigation buttons show texts that can be compared.
    MainWindow w;
    w.set_sidebar_expanded(true, false);
    w.set_language(QStringLiteral("en"));
    QCOMPARE(w.language_manager()->language(), QStringLiteral("en"));
    QCOMPARE(w.app_settings()->text(QStringLiteral("language")), QStringLiteral("en"));
    QCOMPARE(w.chrome().nav_buttons.value(QStringLiteral("connection"))->text(),
             QStringLiteral("Connection"));
    QCOMPARE(w.chrome().nav_buttons.value(QStringLiteral("logs"))->toolTip(),
             QStringLiteral("Flight Records"));
    QCOMPARE(w.chrome().menu_button->toolTip(),
             translate(QStringLiteral("Menüyü daralt"), QStringLiteral("en")));
    // The heading of a route still without its page follows the language too.
    const NavItem *placeholder = nullptr;
    for (const NavItem &item : NAV_ITEMS) {
        // The !placeholder test keeps the first route without a factory rather than the last. If
        // there is none, or its page has no sectionHdr label, the heading checks are skipped.
        if (!item.factory && !placeholder)
            placeholder = &item;
    }
    QLabel *heading =
        placeholder ? w.pages().value(placeholder->route)->findChild<QLabel *>(u"sectionHdr"_s) : nullptr;
    if (heading) {
        w.navigate(placeholder->route);
        QCOMPARE(heading->text(), translate(placeholder->label, u"en"_s));
    }

    // Per the comment, an unsupported code such as "de" gives "tr", and the labels return to their
    // Turkish source texts.
    w.set_language(QStringLiteral("de")); // anything else is Turkish
    QCOMPARE(w.language_manager()->language(), QStringLiteral("tr"));
    QCOMPARE(w.chrome().nav_buttons.value(QStringLiteral("connection"))->text(), QStringLiteral("Bağlantı"));
    if (heading)
        QCOMPARE(heading->text(), placeholder->label);
}

// connection_dot_key depends only on the connection, the flight state and how recent the Status
// read is. Worked with now = 1000: a Status read at 999.8 in the current session with state CONFIG
// gives ok. A read older than LIVE_MAX_AGE_S gives warn, and so does any other flight state.
// Disconnected gives neutral.
void TestShell::connection_dot_rules()
{
    // One meaning on every page: the dot follows the main connection and
    // nothing else (no route, no battery charge, no LoRa registry).
    const double now = 1000.0;
    DeviceState s;
    QCOMPARE(connection_dot_key(s, now), QStringLiteral("neutral"));
    s.connection.connected = true;
    s.flight_state = DeviceState::FLIGHT_STATE_CONFIG;
    s.session = 1;
    // section_session equal to session marks Status as read on the current connection; without it
    // the read would not count toward ok.
    s.section_session[size_t(Section::Status)] = 1;
    s.section_read_at[size_t(Section::Status)] = now - 0.2;
    s.battery.soc_percent = 10; // a critical charge does not colour it
    QCOMPARE(connection_dot_key(s, now), QStringLiteral("ok"));
    // A status no longer live is no device known to be in CONFIG.
    s.section_read_at[size_t(Section::Status)] = now - LIVE_MAX_AGE_S - 0.1;
    QCOMPARE(connection_dot_key(s, now), QStringLiteral("warn"));
    s.section_read_at[size_t(Section::Status)] = now - 0.2;
    s.flight_state = 1;
    QCOMPARE(connection_dot_key(s, now), QStringLiteral("warn"));
    // Each colour says what it means.
    QStringList texts;
    for (const QString &key : {QStringLiteral("neutral"), QStringLiteral("ok"), QStringLiteral("warn")})
        texts << connection_dot_text(key);
    texts.removeDuplicates();
    QCOMPARE(texts.size(), 3);
}

// With no device connected, the dot must stay neutral, with the neutral tooltip, on every route
// after a refresh; no page may recolour it.
void TestShell::connection_dot_is_the_same_on_every_page()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const NavItem &item : NAV_ITEMS) {
        w.navigate(item.route);
        w.refresh_active();
        QVERIFY2(w.dot_key() == QStringLiteral("neutral"), qPrintable(item.route + u": "_s + w.dot_key()));
        QCOMPARE(w.chrome().connection_dot->toolTip(), connection_dot_text(QStringLiteral("neutral")));
    }
}

// The dirty pill appears only after refresh_active and reads the dirty flag from the service. It
// is shown in the palette's warn colour and hidden again once the flag is cleared.
void TestShell::dirty_pill_and_remembered_device()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.chrome().dirty_pill->isVisible());
    w.service()->set_config_dirty(true);
    w.refresh_active();
    QVERIFY(w.chrome().dirty_pill->isVisible());
    QCOMPARE(w.chrome().dirty_pill->text(), QStringLiteral("Kaydedilmemiş"));
    QCOMPARE(w.chrome().dirty_pill->foreground(), w.current_palette().color(QStringLiteral("warn")));
    w.service()->set_config_dirty(false);
    w.refresh_active();
    QVERIFY(!w.chrome().dirty_pill->isVisible());

    // Connecting stores the device only while the preference asks for it.
    w.app_settings()->set_value(QStringLiteral("connection/remember_last_device"), false);
    emit w.service()->connectionChanged(true);
    QCOMPARE(w.chrome().connection_text->text(), QStringLiteral("Bağlı"));
    QVERIFY(!w.settings_store()->contains(QStringLiteral("connection/last_device/id")));
    w.app_settings()->set_value(QStringLiteral("connection/remember_last_device"), true);
    emit w.service()->connectionChanged(true);
    for (const char *key : {"id", "model", "transport", "port", "seen_at"})
        QVERIFY(w.settings_store()->contains(QStringLiteral("connection/last_device/") + QLatin1String(key)));
    // A value above 1.6e9 shows seen_at holds wall-clock seconds since the epoch, not zero or a
    // relative time.
    QVERIFY(w.settings_store()->value(QStringLiteral("connection/last_device/seen_at")).toDouble() > 1.6e9);
}

// The report's first line gives the ratio and window size. Each later line gives class#objectName,
// the text, the position mapped into the window, the size and visibility. x=72 on the page area
// matches the collapsed sidebar width.
void TestShell::geometry_report_shape()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.navigate(QStringLiteral("sensors"));
    QWidget *page = w.pages().value(QStringLiteral("sensors"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("sensorSectionTitle"));
    QVERIFY(title);
    QTRY_VERIFY(title->isVisible());
    const QPoint at = title->mapTo(&w, QPoint(0, 0));
    const QStringList lines = w.geometry_report().split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 3);
    QCOMPARE(lines.first(), QStringLiteral("dpr=1 window=%1x%2").arg(w.width()).arg(w.height()));
    const QString expected =
        QStringLiteral("QLabel#sensorSectionTitle text='%1' x=%2 y=%3 w=%4 h=%5 visible=True")
            .arg(title->text())
            .arg(at.x())
            .arg(at.y())
            .arg(title->width())
            .arg(title->height());
    QVERIFY2(lines.contains(expected), qPrintable(expected));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("StaticPageArea#pageScroll text='' x=72 y=48 ")));
}

// Runs only when the build defines the application's path. This process takes the lock first, then
// starts the application. The second instance must find the holder, send a raise request and exit
// normally with code 0.
void TestShell::second_process_raises_first()
{
#ifndef TOLVANE_EXE
    QSKIP("the application is not built");
#else
    SocketFolders folders;
    QVERIFY(folders.ok());
    SingleInstance first;
    QCOMPARE(first.acquire(), SingleInstance::Result::Holder);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    QProcess second;
    // systemEnvironment reads the current environment, so the child inherits the TMPDIR and
    // XDG_RUNTIME_DIR set by SocketFolders and looks for the lock in the same folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TOLVANE_EXE), {});
    QVERIFY(second.waitForStarted(30000));
    // The raise request arrives while the second process is still ending.
    QTRY_VERIFY_WITH_TIMEOUT(raised.count() >= 1, 30000);
    // waitForFinished returns false if the process has already ended. The inner check on the state
    // keeps the case where it ended between the two checks from failing.
    if (second.state() != QProcess::NotRunning)
        // The event loop above may already have seen it end.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
#endif
}

// A plain file is left at the socket's name with nobody listening. acquire must still become the
// holder and listen there. A later instance must then reach it, giving exactly one raise request.
void TestShell::stale_server_replaced()
{
    SocketFolders folders;
    QVERIFY(folders.ok());
    const QString key = QStringLiteral("Tolvane.singleinstance.test");
    {
        // What a crashed instance leaves behind: the socket's name with nobody listening.
        QFile stale(SingleInstance::socket_name(key));
        // The scope closes the file before acquire runs, so only an empty leftover file is in the
        // way.
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance next(key);
    QCOMPARE(next.acquire(), SingleInstance::Result::Holder);
    QVERIFY(next.server()->isListening());

    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later(key);
    QCOMPARE(later.acquire(), SingleInstance::Result::AnotherAnswered);
    QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 10000);
}

void TestShell::lock_socket_folder_data()
{
    QTest::addColumn<bool>("runtime_usable");
    QTest::newRow("runtime folder") << true;
    QTest::newRow("no usable runtime folder") << false;
}

// With a usable runtime folder, the lock must be made there; otherwise it goes in the temporary
// folder. A foreign server listening under the same name in the temporary folder must never
// receive a connection, either from acquire or from the later instance.
void TestShell::lock_socket_folder()
{
    QFETCH(bool, runtime_usable);
    SocketFolders folders;
    QVERIFY(folders.ok());
    const QString key = QStringLiteral("Tolvane.singleinstance.test");
    if (!runtime_usable) {
        // Without XDG_RUNTIME_DIR, Qt makes a private folder in the temporary
        // folder; a file in its place (or another owner) leaves none.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QVERIFY(!fallback.isEmpty());
        // The fallback folder is removed and a file is put at its path, so Qt can no longer create
        // a runtime folder.
        QVERIFY(QDir(fallback).removeRecursively());
        QFile blocker(fallback);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // This confirms the block took effect; without it, the row would not reach the case where
        // no runtime folder is usable.
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());
    }
    // Another account's socket of the same name in the shared temporary
    // folder: it must neither be raised nor keep this user from the lock.
    std::unique_ptr<QLocalServer> stranger;
    if (runtime_usable) {
        stranger = std::make_unique<QLocalServer>();
        // Listening on a full path puts the socket file directly at tmp/key, the name a lock in
        // the temporary folder would use.
        QVERIFY(stranger->listen(QDir(folders.tmp.path()).filePath(key)));
    }

    SingleInstance first(key);
    QCOMPARE(first.acquire(), SingleInstance::Result::Holder);
    const QString expected = runtime_usable ? folders.runtime.path() : folders.tmp.path();
    // Both sides are made canonical, so a temporary path that goes through a symlink still
    // compares equal.
    QCOMPARE(canonical_dir_of(first.server()->fullServerName()), QFileInfo(expected).canonicalFilePath());
    if (stranger)
        QVERIFY(!stranger->hasPendingConnections());

    // The next start finds the holder where it listens.
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SingleInstance second(key);
    QCOMPARE(second.acquire(), SingleInstance::Result::AnotherAnswered);
    QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 10000);
    if (stranger)
        QVERIFY(!stranger->hasPendingConnections());
}

// QTEST_MAIN creates a QApplication, which the widget tests here need, unlike a GUI-less test
// main.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
