// Renders the records page for the simulator's flights in both themes and
// languages to PNG files: the empty library before anything is downloaded,
// the list with the board connected, the analysis view of its flights (the
// older-layout flight and the one with damaged records included), and the
// library after the board is gone. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   records_shots OUTPUT_DIR

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "text/i18n.h"
#include "ui/pages/logs.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvane;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "records_shots OUTPUT_DIR");
    if (!output)
        return 2;
    const QString out = *output;

    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toLocal8Bit());
    QSettings store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    AppSettings prefs(&store);
    LanguageManager language;
    DeviceService service;
    auto sim = SimServer::start_pty();

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page =
        new LogsPage(PageContext{.service = &service, .language_manager = &language, .app_settings = &prefs});
    page->set_notifier([](const QString &t, const QString &m, const QString &) {
        std::fprintf(stderr, "notice: %s: %s\n", qPrintable(t), qPrintable(m));
    });
    layout->addWidget(page);
    host.resize(1180, 860);
    host.show();
    const auto shoot_all = [&](const QString &name) {
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            const Palette palette = PALETTES.value(theme);
            host.setStyleSheet(build_qss(palette));
            page->attach_palette(palette);
            for (const QString &lang : {u"tr"_s, u"en"_s}) {
                language.set_language(lang);
                page->show_list();
                page->refresh();
                apply_translation(&language, page);
                QTest::qWait(80);
                host.grab().save(u"%1/records-%2-%3-%4.png"_s.arg(out, name, theme, lang));
            }
        }
    };
    // Nothing downloaded and no board: the empty library.
    shoot_all(u"empty"_s);
    service.connect_serial(sim->port_path());
    if (!QTest::qWaitFor([&] { return page->library().device_count() >= 5; }, 30000)) {
        std::fprintf(stderr, "no flight list\n");
        return 1;
    }
    // A download in flight, then the flights to look at.
    for (int id : {1, 2, 4}) {
        if (id == 4) {
            // Slowed down so that the download is seen under way.
            sim->update_faults([](SimFaults &f) {
                f.download_stall_after = 2;
                f.download_stall_ms = 1500;
            });
        }
        page->download_flight(page->library().device_key(id));
        if (id == 4) {
            language.set_language(u"tr"_s);
            host.setStyleSheet(build_qss(LIGHT));
            page->attach_palette(LIGHT);
            page->show_list();
            page->refresh();
            apply_translation(&language, page);
            QTest::qWait(500);
            host.grab().save(u"%1/records-downloading-light-tr.png"_s.arg(out));
        }
        if (!QTest::qWaitFor([&] { return !page->downloading_flight(); }, 60000))
            return 1;
    }
    for (const QString &theme : {u"light"_s, u"dark"_s}) {
        const Palette palette = PALETTES.value(theme);
        host.setStyleSheet(build_qss(palette));
        page->attach_palette(palette);
        for (const QString &lang : {u"tr"_s, u"en"_s}) {
            language.set_language(lang);
            page->show_list();
            page->refresh();
            apply_translation(&language, page);
            QTest::qWait(80);
            host.grab().save(u"%1/records-list-%2-%3.png"_s.arg(out, theme, lang));
            auto *tabs = page->findChild<QTabBar *>(u"flightTabs"_s);
            for (int id : {1, 2, 4}) {
                page->inspect_flight(page->library().device_key(id));
                for (int tab : {0, 1, 3}) {
                    tabs->setCurrentIndex(tab);
                    page->refresh();
                    apply_translation(&language, page);
                    QTest::qWait(80);
                    host.grab().save(
                        u"%1/records-flight%2-tab%3-%4-%5.png"_s.arg(out).arg(id).arg(tab).arg(theme, lang));
                }
                tabs->setCurrentIndex(0);
            }
        }
    }
    // Two flights chosen for comparison, then the board unplugged: the
    // library lists what was downloaded.
    for (int id : {1, 2}) {
        const auto row = page->library().row(page->library().device_key(id));
        if (row)
            page->choose_for_compare(row->key, true);
    }
    service.disconnect();
    if (!QTest::qWaitFor([&] { return page->library().device_count() == 0; }, 30000))
        return 1;
    shoot_all(u"offline"_s);
    std::printf("%s\n", qPrintable(out));
    return 0;
}
