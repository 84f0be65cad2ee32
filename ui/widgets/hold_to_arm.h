#pragma once

// A push button that acts only when it has been held down for HOLD_MS: a
// bar fills the button while it is held, an early release loses all
// progress, and `held` is emitted once the bar is full. Used where a single
// click must not be enough (arming a pyro channel).
//
// Mouse, touch and the keyboard (holding Space) hold it the usual way. The
// accessibility press action cannot hold a key down, so it starts the same
// timed hold instead: the bar fills for HOLD_MS and `held` follows unless a
// second press action, a disabled button or a lost window cancels it first.
// Either way nothing happens in less than HOLD_MS.

#include "ui/theme.h"

#include <QPushButton>
#include <QTimer>

#include <functional>

namespace tolvane {

class HoldToArmButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int HOLD_MS = 1500;
    static constexpr int TICK_MS = 40;

    // Milliseconds of a monotonic clock; tests give their own.
    using Clock = std::function<qint64()>;

    explicit HoldToArmButton(const QString &text, QWidget *parent = nullptr);

    void set_armed(bool armed, const QString &label = QString());
    bool is_armed() const { return _armed; }
    void attach_palette(const Palette &palette);

    // 0.0 (not held) to 1.0 (held long enough).
    double progress() const { return _progress; }
    bool is_holding() const { return _holding; }
    // True while a hold started by the accessibility press action runs.
    bool is_accessible_hold() const { return _holding && _accessible_hold; }

    // The accessibility press action: starts a timed hold, or cancels the
    // one it started.
    void accessible_press();
    // Cancels a running hold (progress back to 0, nothing emitted).
    void cancel_hold();

    void set_clock(Clock clock) { _clock = std::move(clock); }
    // One step of the ticker (what its timer runs every TICK_MS).
    void tick();

    static const QColor FILL;

signals:
    void held();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _start_hold(bool accessible);
    void _set_progress(double progress);

    QString _idle_text;
    bool _armed = false;
    bool _holding = false;
    bool _accessible_hold = false;
    qint64 _started_ms = 0;
    double _progress = 0.0;
    QTimer _ticker;
    Clock _clock;
    Palette _palette;
};

} // namespace tolvane
