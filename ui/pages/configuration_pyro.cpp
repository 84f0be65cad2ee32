/*
 * Drives a pyro channel through a state machine of Idle, Arming, Armed and Disarming, plus
 * ArmUnknown for an arm whose answer was lost. Requests to the device service are tracked by their
 * ids. pyroEvent signals move the phase, and requestFinished clears the matching id or undoes a
 * failed arm. A QTimer tick runs the countdown, flash expiry and disarm-confirmation timeout, and
 * it runs only while one of those is pending. After each change, _update_controls derives enabled
 * buttons, texts and the screen-reader announcement from _state, _phase and the ids.
 */
#include "ui/pages/configuration_pyro.h"

#include "core/device_service.h"
#include "text/i18n.h"
#include "ui/pages/page_text.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/hold_to_arm.h"
#include "ui/widgets/live_notice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

const QString IDLE_TEXT = u"Kanal seçin ve ARM edin. 10 sn içinde ateşlenmezse otomatik disarm."_s;

bool ask_fire(QWidget *parent)
{
    return confirm(parent, u"ATEŞLE"_s, u"Pyro kanalı enerjilenecek. Bu işlem geri alınamaz."_s, u"Ateşle"_s,
                   u"Vazgeç"_s, u"crit"_s);
}

} // namespace

CriticalAlertFrame::CriticalAlertFrame(QWidget *parent) : QFrame(parent) {}

void CriticalAlertFrame::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

void CriticalAlertFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour comes from the palette's "crit" entry, with a fixed colour passed alongside it,
    // and is drawn at alpha 180.
    QColor colour = palette_color(_palette, u"crit"_s, QColor(0xC8, 0x3B, 0x43));
    colour.setAlpha(180);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 px inset keeps the 2 px pen fully inside the widget so its edge is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 7, 7);
}

// By default the clock is steady_ms and the confirmation is the ask_fire dialog; set_clock and
// set_fire_question replace them.
PyroTestCard::PyroTestCard(DeviceService *service, QWidget *parent)
    : Card(parent), _service(service), _clock(steady_ms), _fire_question(ask_fire)
{
    setObjectName(u"pyroEntryCard"_s);
    column()->setContentsMargins(16, 12, 16, 12);
    column()->setSpacing(10);

    _card_title = new IconTitle(u"Pyro testi"_s, u"shield-alert"_s);
    column()->addWidget(_card_title);

    _panel = new QFrame;
    _panel->setObjectName(u"pyroSafetyPanel"_s);
    _panel_layout = new QVBoxLayout(_panel);
    _panel_layout->setContentsMargins(0, 0, 0, 0);
    _panel_layout->setSpacing(10);

    _state_label = new StatusLabel(u"CONFIG modu bekleniyor."_s);
    _state_label->setObjectName(u"pyroStateText"_s);
    _state_label->setWordWrap(true);
    // A screen reader hears every change of the card's state.
    announce(_state_label, _state_label->text());
    _panel_layout->addWidget(_state_label);

    auto *caption = new QLabel(u"Test edilecek hat"_s);
    caption->setObjectName(u"configFieldLabel"_s);
    _panel_layout->addWidget(caption);

    auto *channel_row = new QHBoxLayout;
    channel_row->setSpacing(6);
    _channels = new QButtonGroup(this);
    _channels->setExclusive(true);
    // The group's ids equal the channel numbers 0 and 1, so checkedId in _arm yields the channel
    // directly.
    for (int channel : {0, 1}) {
        auto *button = new QPushButton(channel_name(channel));
        button->setObjectName(u"pyroChannel"_s);
        button->setProperty("channel", channel);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(36);
        _channels->addButton(button, channel);
        channel_row->addWidget(button, 1);
        (channel == 0 ? _apogee_button : _main_button) = button;
    }
    // With Apogee checked from the start, checkedId returns -1 only if the check is later removed.
    _apogee_button->setChecked(true);
    _panel_layout->addLayout(channel_row);

    auto *action_row = new QHBoxLayout;
    action_row->setSpacing(8);
    _arm_button = new HoldToArmButton(u"ARM — basılı tut"_s);
    _arm_button->setObjectName(u"pyroArm"_s);
    _arm_button->setMinimumHeight(58);
    _arm_button->setToolTip(u"Seçilen hattı ARM etmek için 1,5 sn basılı tutun."_s);
    _fire_button = new QPushButton(u"ATEŞLE"_s);
    _fire_button->setObjectName(u"danger"_s);
    _fire_button->setMinimumHeight(58);
    action_row->addWidget(_arm_button, 1);
    action_row->addWidget(_fire_button, 1);
    _panel_layout->addLayout(action_row);

    _disarm_button = new QPushButton(u"Disarm et"_s);
    _disarm_button->setObjectName(u"ghost"_s);
    _disarm_button->setMinimumHeight(44);
    _panel_layout->addWidget(_disarm_button);
    column()->addWidget(_panel);

    _safety_note = new CriticalAlertFrame;
    _safety_note->setObjectName(u"safetyNote"_s);
    _note_layout = new QHBoxLayout(_safety_note);
    _note_layout->setContentsMargins(12, 8, 12, 8);
    _note_layout->setSpacing(8);
    auto *rail = new QFrame;
    rail->setObjectName(u"safetyRail"_s);
    rail->setFixedWidth(4);
    _note_layout->addWidget(rail);
    _note_layout->addWidget(new ThemedIcon(u"shield-alert"_s, 20, false, u"crit"_s), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *title = new QLabel(u"Dikkat: canlı Pyro çıkışı"_s);
    title->setObjectName(u"safetyTitle"_s);
    title->setWordWrap(true);
    _safety_text = new QLabel(
        u"Seçilen Apogee veya Main hattı gerçek donanımda enerjilenir. Bağlantıları doğrulamadan ARM etmeyin."_s);
    _safety_text->setObjectName(u"hint"_s);
    _safety_text->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(_safety_text);
    _note_layout->addLayout(texts, 1);
    column()->addWidget(_safety_note);
    column()->addStretch(1);

    // The interval is set here but the timer is not started; _update_ticker starts and stops it.
    _ticker.setInterval(TICK_MS);
    connect(&_ticker, &QTimer::timeout, this, &PyroTestCard::tick);
    connect(_arm_button, &HoldToArmButton::held, this, &PyroTestCard::_arm);
    connect(_fire_button, &QPushButton::clicked, this, &PyroTestCard::fire);
    connect(_disarm_button, &QPushButton::clicked, this, &PyroTestCard::disarm);
    if (_service) {
        // Both string arguments are ignored; only the event reaches _on_pyro.
        connect(_service, &DeviceService::pyroEvent, this,
                [this](const QString &, const QString &, const PyroEvent &event) { _on_pyro(event); });
        connect(_service, &DeviceService::requestFinished, this, &PyroTestCard::_on_finished);
        // A disconnect resets the card at once instead of waiting for the next refresh.
        connect(_service, &DeviceService::connectionChanged, this, [this](bool connected) {
            if (!connected) {
                _connection_ended();
                _update_controls();
            }
        });
    }
    _update_controls();
}

QString PyroTestCard::channel_name(int channel)
{
    if (channel == 0)
        return u"Apogee"_s;
    if (channel == 1)
        return u"Main"_s;
    // Any channel other than 0 or 1 is shown as its number.
    return QString::number(channel);
}

void PyroTestCard::set_clock(Clock clock)
{
    _clock = std::move(clock);
}

void PyroTestCard::attach_palette(const Palette &palette)
{
    _arm_button->attach_palette(palette);
    _safety_note->attach_palette(palette);
    _card_title->attach_palette(palette);
    // No member keeps the safety note's icon, so it is found among the frame's children.
    for (ThemedIcon *icon : _safety_note->findChildren<ThemedIcon *>())
        icon->attach_palette(palette);
}

void PyroTestCard::set_compact(bool compact)
{
    column()->setContentsMargins(compact ? QMargins(10, 8, 10, 8) : QMargins(16, 12, 16, 12));
    column()->setSpacing(compact ? 6 : 10);
    _panel_layout->setSpacing(compact ? 6 : 10);
    _note_layout->setContentsMargins(compact ? QMargins(9, 5, 9, 5) : QMargins(12, 8, 12, 8));
    // Compact mode also hides the long safety sentence, leaving only its title.
    _safety_text->setVisible(!compact);
}

int PyroTestCard::seconds_left() const
{
    if (_phase != Phase::Armed)
        return 0;
    const qint64 left = _deadline_ms - _clock();
    // Whole seconds are rounded up. Example: 9001 ms left gives (9001+999)/1000 = 10, 1000 ms
    // gives 1, and 0 or less gives 0.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

void PyroTestCard::refresh(const DeviceState &state)
{
    _state = state;
    // Losing the connection outside Idle ends any arm the card tracks.
    if (!state.connection.connected && _phase != Phase::Idle)
        _connection_ended();
    _update_controls();
}

void PyroTestCard::_connection_ended()
{
    // The device is left to its own auto-disarm; nothing more is sent to it.
    const bool unknown = _phase == Phase::ArmUnknown || (_phase == Phase::Disarming && _disarm_after_unknown);
    _reset();
    if (unknown)
        _sticky_text = u"Bağlantı koptu · ARM durumu bilinmiyor; kart kendi süresi dolunca disarm olur"_s;
}

bool PyroTestCard::_board_ready(const DeviceState &state)
{
    return state.connection.connected && state.is_live(Section::Status) && state.is_config_mode() &&
           !state.downloading;
}

bool PyroTestCard::_may_fire(const DeviceState &state) const
{
    // A fire needs an outstanding arm with no fire already pending. The board must be the one
    // recorded by _arm, matched by session and device id, and the countdown must not have run out.
    return _phase == Phase::Armed && _fire_id == 0 && _board_ready(state) && state.session == _session &&
           state.info.device_id == _device_id && seconds_left() > 0;
}

void PyroTestCard::_arm()
{
    if (!_service || _phase != Phase::Idle)
        return;
    // Readiness is judged on a fresh snapshot, not on the possibly older _state.
    const DeviceState s = _service->snapshot();
    if (!_board_ready(s))
        return;
    const int channel = _channels->checkedId();
    // checkedId is -1 when no channel is checked.
    if (channel < 0)
        return;
    _phase = Phase::Arming;
    _sticky_text.clear();
    // The device id and session are recorded for the same-board check in _may_fire. The request
    // time becomes the base of the countdown deadline.
    _device_id = s.info.device_id;
    _session = s.session;
    _arm_requested_ms = _clock();
    _arm_id = _service->request_pyro_arm(channel);
    _update_controls();
}

void PyroTestCard::fire()
{
    // _asking stops a second call from opening another question while the first is still open.
    if (!_service || _asking || !_may_fire(_service->snapshot()))
        return;
    // The channel can be dereferenced safely because _may_fire has just required the Armed phase,
    // which sets _channel. The channel and token are captured so a re-arm during the question can
    // be detected afterwards.
    const int channel = *_channel;
    const int token = _token;
    _asking = true;
    const bool accepted = _fire_question(this);
    _asking = false;
    // The question ran an event loop: the board may have disarmed, left
    // CONFIG, been replaced or run out of time meanwhile.
    if (!accepted || !_service)
        return;
    const DeviceState now = _service->snapshot();
    if (!_may_fire(now) || _channel != channel || _token != token) {
        _update_controls();
        return;
    }
    _fire_id = _service->request_pyro_fire(channel, token);
    _update_controls();
}

void PyroTestCard::disarm()
{
    if (!_service || _phase == Phase::Idle || _phase == Phase::Arming)
        return;
    _request_disarm(false);
}

void PyroTestCard::_request_disarm(bool automatic)
{
    // A repeated disarm after a lost arm answer keeps the after-unknown flag instead of losing it.
    _disarm_after_unknown =
        _phase == Phase::ArmUnknown || (_phase == Phase::Disarming && _disarm_after_unknown);
    _phase = Phase::Disarming;
    _auto_disarm = automatic;
    _disarm_alerted = false;
    _disarm_sent_ms = _clock();
    // Without a service the id stays 0, and _on_finished ignores results with id 0.
    _disarm_id = _service ? _service->request_pyro_disarm() : 0;
    _update_controls();
}

void PyroTestCard::_on_pyro(const PyroEvent &event)
{
    switch (event.kind) {
    case PyroEvent::Kind::Armed: {
        // This path also runs in Idle, so any arm the card did not ask for is answered with a
        // disarm.
        if (_phase != Phase::Arming || event.id != _arm_id) {
            // An arming this card did not ask for: take it back at once.
            _request_disarm(false);
            return;
        }
        _arm_id = 0;
        _phase = Phase::Armed;
        _channel = event.channel;
        _token = event.token;
        // The window is the shorter of 10 s and the device's window, if the device reports one.
        // Example: the device reports 6, giving 6 s; it reports 15, giving 10 s; it reports 0,
        // giving 10 s.
        int window_s = PYRO_AUTO_DISARM_S;
        if (event.auto_disarm_s > 0)
            window_s = std::min(window_s, event.auto_disarm_s);
        // Counted from the request, which the device saw no earlier: the
        // card's window never outlasts the device's.
        _deadline_ms = _arm_requested_ms + qint64(window_s) * 1000;
        _arm_button->set_armed(true, u"ARMED — "_s + channel_name(event.channel));
        break;
    }
    // A fired event resets the card whatever its id or phase.
    case PyroEvent::Kind::Fired:
        _reset();
        _flash(u"ATEŞLENDİ — otomatik disarm"_s);
        break;
    case PyroEvent::Kind::ArmUnknown:
        if (_phase != Phase::Arming || event.id != _arm_id)
            return;
        // The answer was lost, not the arm: the channel may be live.
        _phase = Phase::ArmUnknown;
        _channel = event.channel;
        _arm_button->cancel_hold();
        break;
    case PyroEvent::Kind::Disarmed: {
        // Both flags are read before _reset clears the phase and the flags.
        const bool automatic = _phase == Phase::Disarming && _auto_disarm;
        const bool after_unknown =
            _phase == Phase::ArmUnknown || (_phase == Phase::Disarming && _disarm_after_unknown);
        if (_phase == Phase::Arming) // a disarm from elsewhere does not end our own arming
            return;
        _reset();
        if (after_unknown)
            _flash(u"ARM yanıtı alınamadı · kart disarm edildi"_s);
        else if (automatic)
            _flash(u"Otomatik disarm edildi"_s);
        break;
    }
    }
    _update_controls();
}

void PyroTestCard::_on_finished(const RequestResult &result)
{
    if (result.id == 0)
        return;
    if (result.id == _arm_id) {
        _arm_id = 0;
        // A Busy outcome means a flight download blocked the request; any other failure is a plain
        // arm failure.
        if (!result.ok() && _phase == Phase::Arming) {
            // Refused by the device, or never sent: nothing was armed.
            _phase = Phase::Idle;
            _flash(result.outcome == RequestOutcome::Busy ? u"Uçuş indiriliyor: ARM gönderilmedi"_s
                                                          : u"ARM başarısız"_s);
        } else if (!result.ok() && _phase == Phase::ArmUnknown) {
            // The service gave up disarming: the channel may still be live.
            _update_controls();
            notify(this, u"Disarm teyit edilmedi"_s,
                   u"ARM yanıtı alınamadı ve cihaz disarm komutunu onaylamadı; hat ARM durumunda olabilir. "
                   u"Disarm et düğmesiyle yeniden deneyin veya cihazın gücünü kesin."_s,
                   u"crit"_s);
        }
    } else if (result.id == _fire_id) {
        _fire_id = 0; // a refused fire leaves the channel armed; the countdown still ends it
    } else if (result.id == _disarm_id) {
        _disarm_id = 0;
    } else {
        // A result for some other request changes nothing here.
        return;
    }
    _update_controls();
}

void PyroTestCard::tick()
{
    const qint64 now = _clock();
    // An expired flash is cleared first so the label can fall back to the phase text.
    if (_flash_until > 0 && now >= _flash_until) {
        _flash_until = 0;
        _flash_text.clear();
    }
    // When the countdown ends, the card asks for an automatic disarm. _request_disarm already
    // refreshes the controls, hence the return.
    if (_phase == Phase::Armed && now >= _deadline_ms) {
        _request_disarm(true);
        return;
    }
    // The alarm is raised once per disarm request, because _request_disarm resets _disarm_alerted.
    if (_phase == Phase::Disarming && !_disarm_alerted && now - _disarm_sent_ms >= DISARM_CONFIRM_MS) {
        _disarm_alerted = true;
        _update_controls();
        notify(this, u"Disarm teyit edilmedi"_s,
               u"Cihaz disarm komutunu onaylamadı; hat hâlâ ARM durumunda olabilir. Disarm et düğmesiyle "
               u"yeniden deneyin veya cihazın gücünü kesin."_s,
               u"crit"_s);
        return;
    }
    _update_controls();
}

void PyroTestCard::_reset()
{
    // _reset leaves _sticky_text, the flash and _state untouched; callers set their own flash or
    // sticky text afterwards.
    _phase = Phase::Idle;
    _channel.reset();
    _token = 0;
    _device_id.clear();
    _session = 0;
    _deadline_ms = 0;
    _auto_disarm = false;
    _disarm_alerted = false;
    _disarm_after_unknown = false;
    _arm_id = _fire_id = _disarm_id = 0;
    _arm_button->cancel_hold();
    _arm_button->set_armed(false);
    set_source_text(_fire_button, u"ATEŞLE"_s);
}

void PyroTestCard::_flash(const QString &text)
{
    _flash_text = text;
    _flash_until = _clock() + FLASH_MS;
}

QString PyroTestCard::state_text() const
{
    // The priority order is: flash, then sticky text, then no connection, then the in-flight
    // phases. After those come download, liveness and CONFIG checks, then the Armed countdown and
    // finally the idle text.
    if (_flash_until > 0)
        return _flash_text;
    if (!_sticky_text.isEmpty())
        return _sticky_text;
    if (!_state.connection.connected)
        return u"Cihaz bağlı değil"_s;
    switch (_phase) {
    case Phase::Arming:
        return u"ARM yanıtı bekleniyor…"_s;
    case Phase::ArmUnknown:
        // While the arm id is still held, the service is still sending disarms. Once its request
        // has finished unsuccessfully, the alarm text is shown.
        return _arm_id != 0 ? u"ARM yanıtı alınamadı · güvenlik için disarm gönderiliyor"_s
                            : u"Disarm teyit edilmedi — hat ARM durumunda olabilir!"_s;
    case Phase::Disarming:
        return _disarm_alerted ? u"Disarm teyit edilmedi — hat ARM durumunda olabilir!"_s
                               : u"Disarm teyidi bekleniyor…"_s;
    case Phase::Armed:
    case Phase::Idle:
        break;
    }
    if (_state.downloading)
        return not_live_text(Section::Status, NotLive::Paused);
    if (const Liveness live = _state.liveness(Section::Status); !live.live())
        return not_live_text(Section::Status, live.reason);
    if (!_state.is_config_mode())
        return u"CONFIG modu bekleniyor."_s;
    if (_phase == Phase::Armed)
        return u"ARMED — %1 sn içinde otomatik disarm"_s.arg(seconds_left());
    return IDLE_TEXT;
}

void PyroTestCard::_update_controls()
{
    const bool ok = _board_ready(_state);
    const bool idle = _phase == Phase::Idle;
    _apogee_button->setEnabled(ok && idle);
    _main_button->setEnabled(ok && idle);
    _arm_button->setEnabled(ok && idle);
    _fire_button->setEnabled(ok && _phase == Phase::Armed && _fire_id == 0 && seconds_left() > 0);
    // Disarm needs only a connection, not a ready board, so it stays usable outside CONFIG or
    // during a download.
    _disarm_button->setEnabled(
        _state.connection.connected &&
        (_phase == Phase::Armed || _phase == Phase::Disarming || _phase == Phase::ArmUnknown));
    const int left = seconds_left();
    // The translation pass knows "ATEŞLE" but not the number after it.
    const QString fire = _language ? _language->text(u"ATEŞLE"_s) : u"ATEŞLE"_s;
    // Only the word is translated and the countdown number is appended afterwards, so "ATEŞLE (7)"
    // works in any language.
    set_source_text(_fire_button,
                    _phase == Phase::Armed && left > 0 ? u"%1 (%2)"_s.arg(fire).arg(left) : u"ATEŞLE"_s);
    const QString state = state_text();
    set_source_text(_state_label, state);
    // A fire, a lost arm answer and an unconfirmed disarm are alerts.
    const bool urgent = _flash_until > 0 || !_sticky_text.isEmpty() || _phase == Phase::ArmUnknown ||
                        (_phase == Phase::Disarming && _disarm_alerted);
    // The announcement uses the translated text and is marked urgent for the alert states.
    announce(_state_label, _language ? _language->text(state) : state, urgent);
    _update_ticker();
}

void PyroTestCard::_update_ticker()
{
    // The ticker runs only while a countdown, a disarm confirmation, an unresolved arm or a flash
    // needs time to pass.
    const bool needed = _phase == Phase::Armed || _phase == Phase::Disarming || _phase == Phase::ArmUnknown ||
                        _flash_until > 0;
    if (needed && !_ticker.isActive())
        _ticker.start();
    else if (!needed && _ticker.isActive())
        _ticker.stop();
}

} // namespace tolvane
