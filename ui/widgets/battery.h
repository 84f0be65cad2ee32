#pragma once

// The painted widgets of the battery screen: the battery gauge with the
// state of charge, the state-of-health ring and the charge-path diagram
// (USB, system, battery). Each paints from the attached palette and tells
// assistive technology what it shows (role, state and value).

#include "ui/theme.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

class QVariantAnimation;

namespace tolvane {

// The colour of a severity ("ok", "warn", "crit", "neutral"; others neutral).
QColor severity_color(const Palette &palette, const QString &severity);
// A colour counts as light when 0.299 R + 0.587 G + 0.114 B exceeds 150.
bool is_light(const QColor &color);
// The battery screen's colour of a palette key, with its fallback.
QColor battery_color(const Palette &palette, const QString &key);

class BatteryGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int TERMINAL_WIDTH = 10;
    static constexpr int ANIMATION_MS = 420;

    explicit BatteryGauge(QWidget *parent = nullptr);

    // The state of charge (absent: "—" and no fill), its severity and
    // whether it charges. The level animates only when the target changes.
    void set_state(std::optional<double> level, const QString &severity, bool charging);
    void set_height(int height);
    void attach_palette(const Palette &palette);
    // Texts for assistive technology (translated by the page).
    void set_accessible_texts(const QString &name, const QString &description);
    // "tr" writes the percentage "%72", "en" "72%".
    void set_language(const QString &language);
    QString language() const { return _language; }
    // The value as read out: "%72" / "72%", or "—".
    QString value_text() const;

    std::optional<double> target() const { return _target; }
    double shown_level() const { return _shown; }
    QString severity() const { return _severity; }
    bool charging() const { return _charging; }
    bool animating() const;
    QSize sizeHint() const override;

    // Layout of the painting, for tests: the shell and the fill rectangles.
    QRectF shell_rect() const;
    QRectF fill_rect() const;
    // The colour of the value text for the current state.
    QColor text_color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF inner_rect() const;
    QRectF group_rect() const;

    std::optional<double> _target;
    double _shown = 0.0;
    QString _severity = QStringLiteral("neutral");
    bool _charging = false;
    QString _language = QStringLiteral("tr");
    Palette _palette;
    QVariantAnimation *_anim = nullptr;
};

class HealthRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int SWEEP_DEGREES = 270;
    static constexpr int START_DEGREES = 225;

    explicit HealthRing(QWidget *parent = nullptr);

    void set_value(std::optional<int> value, const QString &severity);
    // Rounded down to an even number of pixels.
    void set_ring_size(int size);
    void attach_palette(const Palette &palette);
    // "tr" writes the percentage "%92", "en" "92%".
    void set_language(const QString &language);

    std::optional<int> value() const { return _value; }
    QString severity() const { return _severity; }
    QString center_text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> _value;
    QString _severity = QStringLiteral("neutral");
    QString _language = QStringLiteral("tr");
    Palette _palette;
};

class EnergyFlow : public QWidget {
    Q_OBJECT
public:
    enum class Leg { Idle, Right, Left };
    static const QStringList SOURCE_LABELS;

    explicit EnergyFlow(QWidget *parent = nullptr);

    void set_flow(bool usb_present, bool charging, bool discharging);
    void clear_flow();
    void set_labels(const QStringList &labels);
    void set_flow_height(int height);
    void attach_palette(const Palette &palette);

    const std::array<bool, 3> &active() const { return _active; }
    const std::array<Leg, 2> &legs() const { return _legs; }
    QStringList labels() const { return _labels; }
    // "USB → Sistem → Batarya" with the arrows of the active legs.
    QString flow_text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void changed();

    std::array<bool, 3> _active{false, false, false};
    std::array<Leg, 2> _legs{Leg::Idle, Leg::Idle};
    QStringList _labels = SOURCE_LABELS;
    Palette _palette;
};

} // namespace tolvane
