#pragma once

// The pyro test card of the configuration page: choose a line, hold ARM,
// the device answers with a token, FIRE after a confirmation, and the card
// disarms by itself before the device's own arming window ends.
//
// Every step waits for the answer to its own request. A FIRE goes out only
// when, after the confirmation, the same board (same device and connection)
// is still connected in CONFIG, the arming is the one the question was about
// and time is left on the countdown. When the card asks for a disarm it
// keeps ARM locked until the device confirms, and raises a critical notice
// if no confirmation comes.

#include "core/device_service_types.h"
#include "core/state.h"
#include "ui/theme.h"
#include "ui/widgets/components.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class DeviceService;
class HoldToArmButton;
class LanguageManager;
class IconTitle;

// A frame that draws a critical outline inside its own border.
class CriticalAlertFrame : public QFrame {
    Q_OBJECT
public:
    explicit CriticalAlertFrame(QWidget *parent = nullptr);
    void attach_palette(const Palette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Palette _palette;
};

class PyroTestCard : public Card {
    Q_OBJECT
public:
    // Seconds from an arm to the card's own disarm, unless the device's
    // window is shorter.
    static constexpr int PYRO_AUTO_DISARM_S = 10;
    // How long the card waits for the device to confirm a disarm before it
    // raises the alarm.
    static constexpr int DISARM_CONFIRM_MS = 3000;
    static constexpr int FLASH_MS = 3000;
    static constexpr int TICK_MS = 200;

    enum class Phase {
        Idle,      // nothing armed
        Arming,    // an arm request is out
        Armed,     // the device armed a channel and gave its token
        Disarming, // a disarm is out (the operator's or the countdown's)
        // The arm's answer was lost: the channel may be armed. The service
        // sends disarms until the device acknowledges one; Disarm stays
        // available throughout.
        ArmUnknown,
    };

    using Clock = std::function<qint64()>; // monotonic milliseconds
    // Asks the operator to confirm a fire; true to fire.
    using FireQuestion = std::function<bool(QWidget *parent)>;

    explicit PyroTestCard(DeviceService *service, QWidget *parent = nullptr);

    // Brings the controls up to the device state (every page refresh).
    void refresh(const DeviceState &state);
    void attach_palette(const Palette &palette);
    void set_compact(bool compact);

    void set_clock(Clock clock);
    // For the texts the card composes with a number ("ATEŞLE (7)").
    void set_language_manager(LanguageManager *language) { _language = language; }
    void set_fire_question(FireQuestion question) { _fire_question = std::move(question); }
    // One step of the countdown ticker (what its timer runs).
    void tick();

    Phase phase() const { return _phase; }
    std::optional<int> armed_channel() const { return _channel; }
    // Whole seconds left before the card disarms (0 unless armed).
    int seconds_left() const;
    bool flash_active() const { return _flash_until > 0; }
    QString state_text() const;

    // What the fire button does (asks, then fires if still allowed).
    void fire();
    // What the disarm button does.
    void disarm();

    static QString channel_name(int channel);

private:
    // The controls (tests find them by the names a screen reader reads, or by object name).
    QLabel *_state_label = nullptr;
    QPushButton *_apogee_button = nullptr;
    QPushButton *_main_button = nullptr;
    QButtonGroup *_channels = nullptr;
    HoldToArmButton *_arm_button = nullptr;
    QPushButton *_fire_button = nullptr;
    QPushButton *_disarm_button = nullptr;
    CriticalAlertFrame *_safety_note = nullptr;
    QLabel *_safety_text = nullptr;
    IconTitle *_card_title = nullptr;
    QFrame *_panel = nullptr;
    void _arm();
    void _on_pyro(const PyroEvent &event);
    void _on_finished(const RequestResult &result);
    void _request_disarm(bool automatic);
    void _reset();
    void _connection_ended();
    void _flash(const QString &text);
    void _update_controls();
    void _update_ticker();
    bool _may_fire(const DeviceState &state) const;
    // The board is in CONFIG by a status read that is live, and no flight
    // download holds the device.
    static bool _board_ready(const DeviceState &state);

    QPointer<DeviceService> _service;
    // Shown until the next arm: what the operator must know about a board
    // whose arm state the card could not learn.
    QString _sticky_text;
    // The disarm out follows an arm whose answer was lost.
    bool _disarm_after_unknown = false;
    LanguageManager *_language = nullptr; // outlives the page
    DeviceState _state;
    Phase _phase = Phase::Idle;
    std::optional<int> _channel;
    int _token = 0;
    QString _device_id; // the board that was armed
    quint64 _session = 0;
    qint64 _deadline_ms = 0;      // the card disarms at this time
    qint64 _arm_requested_ms = 0; // the device's window starts no earlier
    qint64 _disarm_sent_ms = 0;
    bool _auto_disarm = false; // the countdown asked for the disarm
    bool _disarm_alerted = false;
    bool _asking = false; // the fire question is open
    RequestId _arm_id = 0;
    RequestId _fire_id = 0;
    RequestId _disarm_id = 0;
    qint64 _flash_until = 0;
    QString _flash_text;
    QTimer _ticker;
    Clock _clock;
    FireQuestion _fire_question;
    QHBoxLayout *_note_layout = nullptr;
    QVBoxLayout *_panel_layout = nullptr;
};

} // namespace tolvane
