/*
 * Shows and sets the device clock: two switches persisted in QSettings, a time editor, and buttons
 * that send a set-RTC request through the device service. sync_from_pc and write_manual each turn
 * the injectable wall clock into Unix seconds and pass them to _write. _write checks a fresh
 * snapshot, sends the request and keeps its id. _on_rtc accepts only the rtcFinished answer that
 * carries that id, clears it, and then refreshes the hint or raises a notice. While an id is held
 * both buttons stay disabled, so only one write is out at a time; a disconnect drops the id.
 */
#include "ui/pages/configuration_clock.h"

#include "core/device_service.h"
#include "prefs/settings_keys.h"
#include "text/display_text.h"
#include "ui/pages/page_text.h"
#include "ui/widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// The GNSS switch persists under this key, with "false" as its default.
const QString KEY_GNSS_SYNC = u"clock/gnss_sync"_s;

// A caption and a switch bound to a settings key ("true" or "false").
ToggleSwitch *bound_switch(QVBoxLayout *into, const QString &caption_text, QSettings *store,
                           const QString &key, const QString &fallback)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *caption = new QLabel(caption_text);
    caption->setObjectName(u"configFieldLabel"_s);
    caption->setWordWrap(true);
    auto *toggle = new ToggleSwitch;
    toggle->setAccessibleName(caption_text);
    // Without a store the fallback alone decides. Only the exact text "true" turns the switch on;
    // any other stored value reads as off.
    const QString stored = store ? store->value(key, fallback).toString() : fallback;
    toggle->setChecked(stored == u"true"_s);
    // The lambda holds its own copies of the store pointer and key. Using the toggle as the
    // context object ties the connection's lifetime to the toggle.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [store, key](bool on) {
        if (store)
            store->setValue(key, on ? u"true"_s : u"false"_s);
    });
    row->addWidget(caption, 1);
    row->addWidget(toggle);
    into->addLayout(row);
    return toggle;
}

} // namespace

// _wall defaults to the computer's current local time; set_wall_clock replaces it, so every time
// read in this card goes through _wall.
ClockCard::ClockCard(DeviceService *service, QSettings *store, QWidget *parent)
    : Card(parent), _service(service), _store(store), _wall([] { return QDateTime::currentDateTime(); })
{
    column()->setContentsMargins(16, 12, 16, 12);
    column()->setSpacing(8);
    _card_title = new IconTitle(u"Saat (RTC)"_s, u"clock"_s);
    column()->addWidget(_card_title);
    _pc_sync_switch = bound_switch(column(), u"Bağlanınca PC saatiyle eşitle"_s, store,
                                   QString::fromLatin1(KEY_CLOCK_PC_SYNC_ON_CONNECT), u"true"_s);
    column()->addWidget(new Divider);
    _gnss_switch =
        bound_switch(column(), u"GNSS fix olunca saati GNSS'ten al"_s, store, KEY_GNSS_SYNC, u"false"_s);
    column()->addWidget(new Divider);
    auto *manual = new QLabel(u"Elle saat ayarı"_s);
    manual->setObjectName(u"configFieldLabel"_s);
    column()->addWidget(manual);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The editor is seeded once, at construction, and does not tick; sync_from_pc reseeds it.
    _time_edit = new QTimeEdit(_wall().time());
    _time_edit->setObjectName(u"stepperSpin"_s);
    _time_edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _time_edit->setDisplayFormat(u"HH:mm:ss"_s);
    _time_edit->setAlignment(Qt::AlignCenter);
    _time_edit->setMinimumHeight(34);
    manual->setBuddy(_time_edit);
    _time_edit->setAccessibleName(u"Elle saat ayarı"_s);
    _sync_button = new QPushButton(u"Eşitle"_s);
    _sync_button->setObjectName(u"ghost"_s);
    _sync_button->setMinimumHeight(34);
    _sync_button->setToolTip(u"PC saatini cihaza yaz (SET_RTC)"_s);
    _write_button = new QPushButton(u"Saati yaz"_s);
    _write_button->setObjectName(u"ghost"_s);
    _write_button->setMinimumHeight(34);
    _write_button->setToolTip(u"Elle girilen saati cihaza yaz"_s);
    row->addWidget(_time_edit, 1);
    row->addWidget(_sync_button);
    row->addWidget(_write_button);
    column()->addLayout(row);

    _hint = new QLabel(u"Saat alanı protokole eklenince cihaza yazılır."_s);
    _hint->setObjectName(u"hint"_s);
    _hint->setWordWrap(true);
    column()->addWidget(_hint);

    connect(_sync_button, &QPushButton::clicked, this, &ClockCard::sync_from_pc);
    connect(_write_button, &QPushButton::clicked, this, &ClockCard::write_manual);
    if (_service) {
        connect(_service, &DeviceService::rtcFinished, this, &ClockCard::_on_rtc);
        // On a disconnect the pending id is dropped so the buttons can re-enable. A late
        // rtcFinished for that id then fails the id match in _on_rtc and is ignored.
        connect(_service, &DeviceService::connectionChanged, this, [this](bool connected) {
            if (!connected)
                _rtc_id = 0;
        });
    }
    _update_buttons();
}

void ClockCard::attach_palette(const Palette &palette)
{
    _card_title->attach_palette(palette);
    _pc_sync_switch->attach_palette(palette);
    _gnss_switch->attach_palette(palette);
}

void ClockCard::set_compact(bool compact)
{
    column()->setContentsMargins(compact ? QMargins(10, 8, 10, 8) : QMargins(16, 12, 16, 12));
    column()->setSpacing(compact ? 5 : 8);
}

// The checks run in priority order: an old-protocol device, then no fresh clock read, then an
// unset clock, and only then the extrapolated device time.
QString ClockCard::hint_for(const DeviceState &state, double now)
{
    if (state.is_fresh(Section::Identity) && state.info.proto_version < 2)
        return u"Saat alanı protokole eklenince cihaza yazılır."_s;
    if (!state.is_fresh(Section::Clock) || state.rtc_read_at <= 0)
        return u"Cihaz saati henüz okunmadı."_s;
    if (state.rtc_unix == 0)
        return u"Cihaz saati ayarsız — Eşitle ile yazın."_s;
    // The device time is extrapolated from when it was read. Example: rtc_unix 1000, rtc_read_at
    // 50.0, now 52.7 gives an elapsed time of 2.7, floored to 2, so 1002 is shown. A now earlier
    // than the read clamps the elapsed time to 0.
    const double elapsed = std::max(0.0, now - state.rtc_read_at);
    const qint64 device_time = state.rtc_unix + qint64(std::floor(elapsed));
    const QString time = QDateTime::fromSecsSinceEpoch(device_time).toString(u"HH:mm:ss"_s);
    // A source code of 1 means PC and 2 means GNSS; any other value is shown as unset.
    const QString source = state.rtc_source == 1 ? u"PC"_s : state.rtc_source == 2 ? u"GNSS"_s : u"ayarsız"_s;
    return u"Cihaz saati: "_s + time + u" · Kaynak: "_s + source;
}

void ClockCard::refresh(const DeviceState &state)
{
    _state = state;
    set_source_text(_hint, hint_for(state, now_stamp()));
    _update_buttons();
}

void ClockCard::_update_buttons()
{
    // The sync button only needs a connection and fresh identity. On a device below version 2 a
    // click therefore still updates the editor, and _write then refuses to send anything.
    const bool connected = _state.connection.connected && _state.is_fresh(Section::Identity);
    const bool writable = connected && _rtc_id == 0;
    _sync_button->setEnabled(writable);
    _write_button->setEnabled(writable && _state.info.proto_version >= 2);
}

void ClockCard::sync_from_pc()
{
    const QDateTime now = _wall();
    // The editor is updated before _write, so it shows the PC time even when the write is refused.
    _time_edit->setTime(now.time());
    _write(now.toSecsSinceEpoch());
}

void ClockCard::write_manual()
{
    QDateTime when = _wall();
    const QTime t = _time_edit->time();
    // The date comes from the wall clock and the time of day from the editor, with the editor's
    // milliseconds dropped.
    when.setTime(QTime(t.hour(), t.minute(), t.second()));
    _write(when.toSecsSinceEpoch());
}

void ClockCard::_write(qint64 unix_seconds)
{
    if (!_service || _rtc_id != 0)
        return;
    // A fresh snapshot is checked instead of _state, which may be stale between page refreshes.
    const DeviceState s = _service->snapshot();
    if (!s.connection.connected || !s.is_fresh(Section::Identity) || s.info.proto_version < 2)
        return;
    _state = s;
    _rtc_id = _service->request_set_rtc(double(unix_seconds));
    _update_buttons();
}

void ClockCard::_on_rtc(bool ok, const QString &text, RequestId id)
{
    if (id == 0 || id != _rtc_id)
        return; // the connection's own clock read, or another caller's
    // The id is cleared before _update_buttons so the buttons come back on.
    _rtc_id = 0;
    if (_service)
        _state = _service->snapshot();
    _update_buttons();
    if (ok) {
        set_source_text(_hint, hint_for(_state, now_stamp()));
        return;
    }
    // The failure text from the service is passed through turkish_display_text before it is shown.
    notify(this, u"Saat yazılamadı"_s, turkish_display_text(text), u"crit"_s);
}

} // namespace tolvane
