// Renders the whole window on the LoRa page with two and four devices, at the
// window's minimum and default sizes, in both themes and languages, to PNG
// files; at the smallest size also scrolled to the end, which shows the last
// card reached. Not a test; run it under xvfb-run or with
// QT_QPA_PLATFORM=offscreen:
//   lora_shots OUTPUT_DIR

#include "core/device_service.h"
#include "lora/lora_devices.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "ui/main_window.h"
#include "ui/pages/lora.h"
#include "ui/pages/lora_send.h"
#include "ui/window_chrome.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace tolvane;

int main(int argc, char **argv)
{
    // An offscreen platform is chosen only if none is set, and it has to be set before
    // QApplication is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings store of its own: the user's preferences stay untouched.
    QTemporaryDir config;
    // The variable is set before QApplication so the window's settings land in the temporary
    // directory.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "lora_shots OUTPUT_DIR");
    if (!output)
        return 2;
    const QString out = *output;

    // Four simulators alternate between the two models with seeds 1 to 4. sims[0] is connected to
    // the window's own service; the others are offered to the LoRa registry.
    std::vector<std::unique_ptr<SimServer>> sims;
    for (const auto &[model, seed] :
         std::vector<std::pair<DeviceModel, quint64>>{{DeviceModel::HALVEK, 1},
                                                      {DeviceModel::GANTREL, 2},
                                                      {DeviceModel::HALVEK, 3},
                                                      {DeviceModel::GANTREL, 4}}) {
        SimDeviceConfig c;
        c.model = model;
        c.seed = seed;
        sims.push_back(SimServer::start_pty(c));
    }

    // Each pass builds a new window, which is destroyed at the end of the pass.
    for (int devices : {2, 4}) {
        MainWindow window;
        LoRaDeviceRegistry *registry = window.lora_registry();
        // The simulators only: the machine's own ports stay closed.
        registry->set_port_lister([&sims, devices] {
            QList<SerialTransport::PortInfo> ports;
            for (int i = 1; i < devices; ++i)
                ports.append(
                    {sims[std::size_t(i)]->port_path(), QStringLiteral("sim"), QStringLiteral("usb")});
            return ports;
        });
        window.show();
        window.navigate(QStringLiteral("lora"));
        window.service()->connect_serial(sims[0]->port_path());
        // The run waits up to 60 s for every device to be ready and the scan to end, and exits
        // with 1 if they are not.
        if (!QTest::qWaitFor([&] { return registry->ready_count() == devices && !registry->scanning(); },
                             60000)) {
            std::fprintf(stderr, "lora_shots: %d of %d devices ready\n", registry->ready_count(), devices);
            return 1;
        }
        auto *page = qobject_cast<LoRaPage *>(window.page(QStringLiteral("lora")));
        // Each pass is shot at two sizes: the window's minimum size and BASE_SIZE.
        for (const auto &[size_name, size] : std::vector<std::pair<QString, QSize>>{
                 {QStringLiteral("min"), window.minimumSize()}, {QStringLiteral("default"), BASE_SIZE}}) {
            window.resize(size);
            for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
                for (const QString &language : {QStringLiteral("tr"), QStringLiteral("en")}) {
                    window.apply_theme(theme);
                    window.set_language(language);
                    // Three refreshes of the active page, with 80 ms waits, let the theme and
                    // language change settle.
                    for (int i = 0; i < 3; ++i) {
                        window.refresh_active();
                        QTest::qWait(80);
                    }
                    QScrollBar *bar = page->scroll()->verticalScrollBar();
                    // The page is scrolled back to the top, since an earlier shot may have left it
                    // at the end.
                    bar->setValue(0);
                    QTest::qWait(30);
                    const QString base = QStringLiteral("%1/lora-%2dev-%3-%4-%5")
                                             .arg(out)
                                             .arg(devices)
                                             .arg(size_name, theme, language);
                    window.grab().save(base + QStringLiteral(".png"));
                    // The "-end" shot is taken only when the page can scroll at all.
                    if (bar->maximum() > 0) {
                        bar->setValue(bar->maximum());
                        QTest::qWait(30);
                        window.grab().save(base + QStringLiteral("-end.png"));
                    }
                    // One line per shot goes to stdout, giving the window and page sizes, the
                    // column count and the scroll range.
                    std::printf("%s: window %dx%d, page %dx%d, cards side by side %d, scroll 0…%d\n",
                                qPrintable(base), window.width(), window.height(), page->width(),
                                page->height(), page->card_columns(), bar->maximum());
                }
            }
        }
        // The send dialog is shot only in the two-device pass, at the default size, in every theme
        // and language.
        if (devices == 2) {
            // The send confirmation of a radio that reported its key as 0.
            window.resize(BASE_SIZE);
            for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
                for (const QString &language : {QStringLiteral("tr"), QStringLiteral("en")}) {
                    window.apply_theme(theme);
                    window.set_language(language);
                    LoRaSendDialog::Content content;
                    content.device = QStringLiteral("Gantrel · USB · /dev/ttyACM1");
                    content.changes = {{QStringLiteral("Kanal"), QStringLiteral("23"), QStringLiteral("40")},
                                       {QStringLiteral("Net ID"), QStringLiteral("7"), QStringLiteral("9")}};
                    // The dialog is shown for a radio whose reported key is 0.
                    content.key = 0;
                    LoRaSendDialog dialog(page, content, window.language_manager());
                    dialog.show();
                    QTest::qWait(80);
                    dialog.grab().save(
                        QStringLiteral("%1/lora-send-key0-%2-%3.png").arg(out, theme, language));
                    // The key is typed only if an entry with this object name exists; the "typed"
                    // shot is taken either way.
                    if (auto *entry = dialog.findChild<QLineEdit *>(QStringLiteral("loraSendKeyEntry")))
                        entry->setText(QStringLiteral("0x2B3C"));
                    // The key's show/hide toggle: the dialog's one checkable button.
                    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                        if (button->isCheckable())
                            button->click();
                    }
                    QTest::qWait(30);
                    dialog.grab().save(
                        QStringLiteral("%1/lora-send-key0-typed-%2-%3.png").arg(out, theme, language));
                    // The dialog is rejected so that nothing is sent; it is destroyed at the end
                    // of the iteration.
                    dialog.reject();
                }
            }
        }
        // The registry is shut down and the service disconnected before the window is destroyed at
        // the end of the pass.
        registry->shutdown();
        window.service()->disconnect();
    }
    return 0;
}
