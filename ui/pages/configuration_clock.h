#pragma once

// The clock card of the configuration page: the device clock set from the
// computer or by hand, read back by the service, and the clock preferences.

#include "core/device_service_types.h"
#include "core/state.h"
#include "ui/theme.h"
#include "ui/widgets/components.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QSettings;
class QTimeEdit;

namespace tolvane {

class DeviceService;
class IconTitle;

class ClockCard : public Card {
    Q_OBJECT
public:
    // The computer's local time now; tests give their own.
    using WallClock = std::function<QDateTime()>;

    ClockCard(DeviceService *service, QSettings *store, QWidget *parent = nullptr);

    void refresh(const DeviceState &state);
    void attach_palette(const Palette &palette);
    void set_compact(bool compact);
    void set_wall_clock(WallClock clock) { _wall = std::move(clock); }

    // "Eşitle": the computer's time into the editor, and to a version-2 device.
    void sync_from_pc();
    // "Saati yaz": today with the editor's time, to a version-2 device.
    void write_manual();

    bool is_writing() const { return _rtc_id != 0; }
    // The hint for a device state at a wall-clock stamp.
    static QString hint_for(const DeviceState &state, double now_stamp);

    // The GNSS time switch is also the configuration's gnss_time_sync.
    ToggleSwitch *gnss_switch() const { return _gnss_switch; }

private:
    void _write(qint64 unix_seconds);
    void _on_rtc(bool ok, const QString &text, RequestId id);
    void _update_buttons();

    // The controls (tests find them by the names a screen reader reads).
    IconTitle *_card_title = nullptr;
    ToggleSwitch *_pc_sync_switch = nullptr;
    ToggleSwitch *_gnss_switch = nullptr;
    QTimeEdit *_time_edit = nullptr;
    QPushButton *_sync_button = nullptr;
    QPushButton *_write_button = nullptr;
    QLabel *_hint = nullptr;
    QPointer<DeviceService> _service;
    QSettings *_store = nullptr;
    DeviceState _state;
    RequestId _rtc_id = 0;
    WallClock _wall;
};

} // namespace tolvane
