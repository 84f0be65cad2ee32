#pragma once

// The LoRa page: one card per device the LoRa registry holds (the main
// connection's device and any further USB device it found), side by side,
// each read and written on its own. The page orders the devices, keeps their
// cards, chooses the density, routes reads and sends to the registry, writes
// the flight computer's telemetry settings through its own device's
// configuration, reports failures, guards leaving with unsent edits, and
// starts the registry's search for further devices by itself.

#include "core/device_service_types.h"
#include "ui/pages/base.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;

namespace tolvane {

class ConfigEditor;
class DeviceBench;
struct ManagedLoRaDevice;
class ThemedIcon;

class LoRaPage : public BasePage {
    Q_OBJECT
public:
    // How long after a scan ended the page starts the next one.
    static constexpr double AUTO_SCAN_INTERVAL_S = 10.0;

    // The name under which a flight computer's card holds its unsent
    // configuration edits (telemetry interval, communication switch) with
    // that board's service.
    static const QString EDIT_SOURCE;

    explicit LoRaPage(const PageContext &context, QWidget *parent = nullptr);
    ~LoRaPage() override;

    void build() override;
    void refresh() override;
    void on_palette() override;
    bool can_navigate_away() override;
    // Shuts the registry down when the page created it itself.
    void shutdown();

    // The connected devices in page order: the primary first, then flight
    // computers, then by model name, then by port.
    QList<ManagedLoRaDevice> ordered_devices() const;
    DeviceBench *card(const QString &key) const { return _cards.value(key); }
    QList<DeviceBench *> cards_in_order() const;
    bool compact() const { return _compact; }
    int tile_columns() const { return _columns; }
    // Cards side by side: 1 or 2.
    int card_columns() const { return _card_columns; }
    LoRaDeviceRegistry *registry() const { return _registry; }

    // Renders the devices (on registry changes); public for tests.
    void render();
    // Reads or sends one device, as its card's buttons do.
    void read_device(const QString &key);
    void send_device(const QString &key);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _density();
    void _place_cards();
    void _on_operation(const QString &key, bool ok, const QString &message);
    void _on_config_written(const QString &key, const RequestResult &result);
    // The configuration editor of a flight computer's card (made on first
    // use, for the card's current service); null for other cards.
    ConfigEditor *_config_editor(const QString &key);
    // Puts the card's configuration edits into its editor.
    void _sync_config_edits(const QString &key);
    // The card's draft is done with: its configuration edits go too, unless
    // a write of them is still running (which then clears what it wrote).
    void _clear_card(DeviceBench *card);
    void _drop_config_editor(const QString &key);
    QString _signature(const QList<ManagedLoRaDevice> &devices) const;
    void _relayout_after_language();

    // The empty state, the banner and the scan button (tests find them by object name
    // or by the names a screen reader reads).
    QFrame *_empty_state = nullptr;
    QLabel *_empty_badge = nullptr;
    QFrame *_info_banner = nullptr;
    QLabel *_info_text = nullptr;
    // Searches again, also the ports that did not answer before.
    QPushButton *_rescan_button = nullptr;
    LoRaDeviceRegistry *_registry = nullptr;
    bool _own_registry = false;
    QHash<QString, DeviceBench *> _cards;
    QWidget *_column_widget = nullptr;
    class QVBoxLayout *_column = nullptr;
    QGridLayout *_card_grid = nullptr;
    // The cards as placed in the grid, and in how many columns.
    QList<DeviceBench *> _placed;
    int _placed_columns = 0;
    int _card_columns = 1;
    ThemedIcon *_info_icon = nullptr;
    bool _compact = false;
    int _columns = 6;
    bool _density_done = false;
    QString _last_signature;
    bool _language_hook = false;
    // The configuration edits of the flight computers' cards, by card key.
    QHash<QString, ConfigEditor *> _config_editors;
};

} // namespace tolvane
