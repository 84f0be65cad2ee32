#pragma once

// The connection page: while no device is connected it lists the serial
// ports (scanned in the background every 5 s while the page shows) and
// connects from a port with one click; while a device is connected only the
// device's identity card with its actions remains.

#include "core/device_service_types.h"
#include "core/transport.h"
#include "ui/pages/base.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class ElidedLabel;
class StatusPill;
class ThemedIcon;
class ToggleSwitch;

using PortList = QList<SerialTransport::PortInfo>;

// Carries one scan result from the thread pool back to the interface
// thread. It lives on the interface thread; the scan task only emits.
class PortScanRelay : public QObject {
    Q_OBJECT
signals:
    void finished(const tolvane::PortList &ports, const QString &error);
};

class ConnectionPage : public BasePage {
    Q_OBJECT
public:
    static constexpr int AUTO_SCAN_INTERVAL_MS = 5000;

    struct IdentityField {
        const char *caption;
        bool elide_middle; // cut in the middle rather than at the end
    };
    static const std::array<IdentityField, 6> IDENTITY_FIELDS;

    // Lists the machine's ports; runs on a thread-pool thread and may throw.
    using PortLister = std::function<PortList()>;

    explicit ConnectionPage(const PageContext &context, QWidget *parent = nullptr);
    ~ConnectionPage() override;

    void build() override;
    void refresh() override;
    void on_palette() override;

    // Replaces the port listing (tests use a listing that fails).
    void set_port_lister(PortLister lister);

    bool scan_running() const { return _scanning; }
    const PortList &last_scan() const { return _ports; }
    bool shows_device() const { return _rendered_connected; }

    // The notice title for a refusal.
    static QString refusal_title(RefusalReason reason);
    // "v2.02" for the firmware word 514.
    static QString firmware_text(int firmware_word);

    // What a label shows for a Turkish source text: the source (which the
    // translation pass renders), or this page's own English text for the few
    // texts the shared table lacks.
    QString shown_text(const QString &source) const;

public slots:
    // Scans now, unless a device is connected or a scan is running.
    void scan_ports();
    // Connects to a port of the last scan (ignored while connected).
    void connect_port(const QString &port);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _build_hero();
    void _build_port_panel();
    void _build_device_card();
    void _build_reconnect();
    void _show_reconnect();
    void _rebuild_rows();
    void _on_scan_finished(const PortList &ports, const QString &error);
    void _on_log(const QString &text, const QString &level);
    void _on_rejected(const QString &reason, RefusalReason kind);
    void _on_auto_scan_tick();
    void _ask_reset();
    void _ask_disconnect();
    void _set_hero_disc(bool connected);
    void _tint_buttons();
    QIcon _connect_icon() const;
    bool _is_connected() const;
    void _put(QLabel *label, const QString &source);
    void _follow_language();

    // The widgets (tests find them by object name, by the names a screen
    // reader reads, or inside their panel).
    QFrame *_hero = nullptr;
    QLabel *_hero_disc = nullptr;
    QLabel *_hero_title = nullptr;
    QLabel *_hero_text = nullptr;
    StatusPill *_pill = nullptr;

    // Automatic reconnection: its preference beside the port list, and the
    // attempts in progress with a way to stop them.
    ToggleSwitch *_reconnect_switch = nullptr;
    QLabel *_reconnect_caption = nullptr;
    QFrame *_reconnect_banner = nullptr;
    QLabel *_reconnect_text = nullptr;
    QPushButton *_reconnect_stop = nullptr;

    QFrame *_port_panel = nullptr;
    QPushButton *_refresh_button = nullptr;
    QVBoxLayout *_rows_layout = nullptr;
    QList<QFrame *> _port_rows;
    QFrame *_empty_state = nullptr;
    ThemedIcon *_empty_icon = nullptr;
    QLabel *_empty_title = nullptr;
    QLabel *_empty_text = nullptr;

    QFrame *_device_card = nullptr;
    QLabel *_device_disc = nullptr;
    QLabel *_device_name = nullptr;
    ElidedLabel *_device_detail = nullptr;
    QLabel *_badge = nullptr;
    QList<ElidedLabel *> _identity_values;
    QPushButton *_identify_button = nullptr;
    QPushButton *_reset_button = nullptr;
    QPushButton *_disconnect_button = nullptr;

    ElidedLabel *_footer = nullptr;

    PortLister _lister;
    PortList _ports;
    PortList _rendered_ports;
    bool _rows_built = false;
    bool _scanning = false;
    bool _rendered_connected = false;
    bool _ever_connected = false;
    bool _disc_connected = false;
    QString _shown_language = QStringLiteral("tr");
    QTimer _scan_timer;
    // Shared with a running scan task, so the relay outlives the page when
    // the page goes first; the last owner deletes it on its own thread.
    std::shared_ptr<PortScanRelay> _relay;
};

} // namespace tolvane
