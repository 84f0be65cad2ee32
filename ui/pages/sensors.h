#pragma once

// The sensors page: the flight computer's live attitude, acceleration,
// rates, magnetic field, barometer and calibration levels around a 3-D model
// of the board turned to the measured attitude.
//
// The page is one card whose surface is the 3-D stage. When the page is at
// least SCATTER_MIN_WIDTH x SCATTER_MIN_HEIGHT the readings float over the
// model in two bands (scattered); otherwise the axis blocks sit above the
// stage and the barometer and calibration strips in a list below it
// (stacked). Every value comes from the service's state and is shown only
// while its section was read on the current connection; the reference
// altitude belongs to one connection.

#include "core/state.h"
#include "ui/orientation_surface.h"
#include "ui/pages/base.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class LiveNotice;

inline constexpr int SCATTER_MIN_WIDTH = 860;
inline constexpr int SCATTER_MIN_HEIGHT = 420;
inline constexpr int TRIPLET_COLUMN_WIDTH = 62;
inline constexpr int STAT_VALUE_WIDTH = 92;
inline constexpr int STAT_UNIT_WIDTH = 34;

// The barometer strip's rows: caption (also the cell's key) and default unit.
struct StripRow {
    const char *caption;
    const char *unit;
};
extern const std::array<StripRow, 4> BARO_ROWS;
// The calibration strip's rows (levels 0 to 3, no unit).
extern const std::array<StripRow, 4> CALIBRATION_ROWS;

// Sea-level altitude of a pressure by the standard atmosphere; none for p <= 0.
std::optional<double> sea_level_altitude(double pressure_hpa);

// A caption in Turkish capitals ("Referans irtifa" -> "REFERANS İRTİFA").
QString caption_text(const QString &text);

// A hairline separator.
class Rule : public QFrame {
    Q_OBJECT
public:
    explicit Rule(QWidget *parent = nullptr);
};

// Three fixed-width columns, each a caption tag over a value.
class ValueTriplet : public QWidget {
    Q_OBJECT
public:
    explicit ValueTriplet(const QStringList &captions, QWidget *parent = nullptr);
    // Three texts; a label is written only when its text differs.
    void set_values(const QStringList &values);
    QStringList values() const;
    QLabel *value_label(int column) const { return _values.value(column); }

private:
    QList<QLabel *> _values;
};

// A titled block of three axis values.
class AxisBlock : public QWidget {
    Q_OBJECT
public:
    AxisBlock(const QString &title, const QString &unit, const QStringList &captions,
              QWidget *parent = nullptr);
    ValueTriplet *triplet() const { return _triplet; }

private:
    ValueTriplet *_triplet = nullptr;
};

// Captions over value-and-unit cells, addressed by caption.
class StatStrip : public QWidget {
    Q_OBJECT
public:
    template <std::size_t N>
    explicit StatStrip(const std::array<StripRow, N> &rows, QWidget *parent = nullptr)
        : StatStrip(QList<StripRow>(rows.begin(), rows.end()), parent)
    {
    }
    explicit StatStrip(const QList<StripRow> &rows, QWidget *parent = nullptr);

    void set_value(const QString &caption, const QString &text);
    void set_unit(const QString &caption, const QString &text);
    // The level state of a cell ("ok", "warn" or "" for none), for the style sheet.
    void set_state(const QString &caption, const QString &state);
    QString value(const QString &caption) const;
    QString unit(const QString &caption) const;
    QLabel *value_label(const QString &caption) const { return _values.value(caption); }

private:
    QHash<QString, QLabel *> _values;
    QHash<QString, QLabel *> _units;
};

class SensorsPage;

// The stage holding the 3-D view; it keeps the overlay over its whole area.
class SensorStage : public QFrame {
    Q_OBJECT
public:
    explicit SensorStage(SensorsPage *page, QWidget *parent = nullptr);
    void set_overlay(QWidget *overlay) { _overlay = overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SensorsPage *_page = nullptr;
    QWidget *_overlay = nullptr;
};

// A plain stand-in for the 3-D view where there is no OpenGL: it shows a
// short text and keeps what the page told it.
class StaticOrientationView : public QFrame, public OrientationSurface {
    Q_OBJECT
public:
    explicit StaticOrientationView(QWidget *parent = nullptr);

    QWidget *surface_widget() override { return this; }
    void set_angles(double roll, double pitch, double yaw) override;
    void reset_view() override { ++_resets; }
    void fit_view() override { ++_fits; }
    void set_background_key(const QString &key) override { _background_key = key; }
    void set_content_margins(int left, int top, int right, int bottom) override;
    void attach_palette(const Palette &palette) override
    {
        _palette_name = palette.value(QStringLiteral("name"));
    }

    // What the page asked, for tests.
    std::optional<std::array<double, 3>> angles() const { return _angles; }
    int angle_updates() const { return _angle_updates; }
    int resets() const { return _resets; }
    int fits() const { return _fits; }
    QString background_key() const { return _background_key; }
    QMargins content_margins() const { return _margins; }
    QString palette_name() const { return _palette_name; }

private:
    std::optional<std::array<double, 3>> _angles;
    int _angle_updates = 0;
    int _resets = 0;
    int _fits = 0;
    QString _background_key;
    QMargins _margins;
    QString _palette_name;
};

// The view for this platform: the OpenGL view, or the stand-in where the
// platform draws without OpenGL (offscreen, minimal).
OrientationSurface *make_orientation_view(QWidget *parent);

class SensorsPage : public BasePage {
    Q_OBJECT
public:
    enum class Layout { Undecided, Scattered, Stacked };

    explicit SensorsPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    void on_palette() override;

    // Called by the stage when it is resized.
    void on_stage_resized();

    // For tests and screenshots.
    Layout layout_mode() const { return _mode; }
    // The view on the stage.
    OrientationSurface *view() const { return _view; }
    SensorStage *stage() const { return _stage; }
    QWidget *overlay() const { return _overlay; }
    QScrollArea *sheet() const { return _sheet; }
    QWidget *axis_panel() const { return _axis_panel; }
    QWidget *baro_panel() const { return _baro_panel; }
    QFrame *view_tools() const { return _tools; }
    QPushButton *reset_button() const { return _reset_button; }
    QPushButton *fit_button() const { return _fit_button; }
    QPushButton *reference_button() const { return _reference_button; }
    // Blocks in their order: orientation, accelerometer, gyroscope, magnetometer.
    const std::array<AxisBlock *, 4> &blocks() const { return _blocks; }
    StatStrip *baro_strip() const { return _baro; }
    StatStrip *calibration_strip() const { return _calibration; }
    // Why the readings are not live; hidden while they are.
    LiveNotice *live_notice() const { return _live_notice; }
    std::optional<double> reference_altitude() const { return _reference; }

    // Re-takes the reference altitude from the current reading (or from the
    // next one, when the barometer has none now).
    void reset_reference_altitude();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void apply_layout(Layout mode);
    void update_layout_for_size();
    void on_connection_changed(bool connected);
    void make_transparent_to_mouse(QWidget *root);
    DeviceState current_state() const;

    Layout _mode = Layout::Undecided;
    OrientationSurface *_view = nullptr;
    QVBoxLayout *_card_layout = nullptr;
    SensorStage *_stage = nullptr;
    QWidget *_overlay = nullptr;
    QVBoxLayout *_overlay_layout = nullptr;
    QFrame *_tools = nullptr;
    QPushButton *_reset_button = nullptr;
    QPushButton *_fit_button = nullptr;
    QPushButton *_reference_button = nullptr;
    QScrollArea *_sheet = nullptr;
    QWidget *_sheet_host = nullptr;
    QGridLayout *_sheet_grid = nullptr;
    QWidget *_axis_panel = nullptr;
    QGridLayout *_axis_grid = nullptr;
    QWidget *_baro_panel = nullptr;
    std::array<AxisBlock *, 4> _blocks{};
    StatStrip *_baro = nullptr;
    StatStrip *_calibration = nullptr;
    LiveNotice *_live_notice = nullptr;

    // The reference altitude of the current connection.
    std::optional<double> _reference;
};

} // namespace tolvane
