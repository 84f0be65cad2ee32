#pragma once

// The charts of a downloaded flight:
// - FlightTelemetryChart: altitude, vertical speed or acceleration against
//   time, with the flight events, ascent/descent shading, a hover read-out,
//   and zoom and pan by sample index;
// - FlightGnssView (flight_gnss_view.h): the ground track of the GNSS fixes
//   and the GNSS altitude over time.
// Both paint themselves from the application palette. The telemetry chart
// keeps every peak visible on long flights by reducing the visible samples to
// the first minimum and maximum of each pixel column, read from a min/max
// pyramid built once per series so that a repaint costs the plot's width and
// not the flight's length; it caches the painted chart (grid, area, curve,
// markers) so that hover steps only draw the cursor over it.

#include "chart/min_max.h"
#include "chart/number_text.h"
#include "chart/ticks.h"
#include "records/flight_series.h"
#include "ui/theme.h"
#include "ui/widgets/flight_gnss_view.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

enum class FlightChartMode { Altitude, Velocity, Acceleration };

struct FlightChartModeInfo {
    FlightChartMode mode;
    const char *name;  // "altitude", "velocity", "acceleration"
    const char *field; // the sample field drawn
    const char *unit;  // unit caption
};
// In tab order.
extern const std::array<FlightChartModeInfo, 3> FLIGHT_CHART_MODES;

// The colour of an event label in a theme ("dark" or anything else for the
// light one); an unknown label takes READY's colours.
QColor event_color(const QString &label, const QString &theme_name);

class FlightTelemetryChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_ZOOM = 1.0;
    static constexpr double MAX_ZOOM = 16.0;
    static constexpr double ZOOM_STEP = 1.5;

    explicit FlightTelemetryChart(QWidget *parent = nullptr);

    void set_language(const QString &language);
    QString language() const { return _language; }
    // The samples (normalised again here); resets zoom, view and hover.
    void set_samples(const FlightSampleList &samples);
    void set_events(const FlightEventList &events);
    // Labels outside EVENT_LABELS are ignored.
    void set_event_visible(const QString &label, bool visible);
    bool event_visible(const QString &label) const { return _visible_labels.contains(label); }
    void set_mode(FlightChartMode mode);
    FlightChartMode mode() const { return _mode; }
    void set_palette_map(const Palette &palette);

    void zoom_in();
    void zoom_out();
    void fit_view();
    // Multiplies the zoom by factor about the sample at anchor_ratio (0 the
    // left edge of the window, 1 the right one).
    void zoom_about(double factor, double anchor_ratio);

    double zoom() const { return _zoom; }
    double view_start() const { return _view_start; }
    qsizetype sample_count() const { return qsizetype(_t.size()); }
    // max(2, round-half-even(count / zoom)).
    qsizetype visible_count() const;
    // First index and length of the visible window.
    std::pair<qsizetype, qsizetype> visible_slice() const;
    // The plot area for the widget's current size.
    QRectF plot_rect() const;
    // The hovered sample (absolute index), if any.
    std::optional<qsizetype> hover_index() const { return _hover; }
    // Moves the hover to an absolute sample index (clamped into the window);
    // what a pointer move or the arrow keys do.
    void set_hover_index(std::optional<qsizetype> index);
    // The read-out of a sample: time and phase, altitude, speed, acceleration.
    QString readout(qsizetype index) const;
    const FlightMetrics &metrics() const { return _metrics; }
    bool velocity_derived() const { return _derived; }
    // The y value of a series at time t within [begin, end): linear between
    // the two samples around t, the left one's value where they share a time,
    // the first or last value outside the span.
    static double value_at(const std::vector<double> &t, const std::vector<double> &v, qsizetype begin,
                           qsizetype end, double time);
    // Points drawn in the last paint (after reduction).
    qsizetype drawn_points() const { return _drawn_points; }
    // Paints into an image (for benchmarks and screenshots).
    void render_to(QPaintDevice *device);
    // Where the last paint put the event labels, the marked points they keep
    // clear of, and the labels that found no free place.
    const QList<QRectF> &label_boxes() const { return _label_boxes; }
    const QList<QRectF> &marker_boxes() const { return _marker_boxes; }
    const QStringList &hidden_labels() const { return _hidden_labels; }

    // A summary of what the chart shows, for assistive technology.
    QString accessible_summary() const;

signals:
    void hoverChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const std::vector<double> &series() const;
    const MinMaxPyramid &pyramid() const;
    void clamp_view();
    void invalidate();
    void paint_base(QPainter &p, const QSize &size);
    void paint_hover(QPainter &p);
    QColor role(const char *key, const char *fallback) const;
    QString tr_en(const char *turkish, const char *english) const;
    void show_readout(const QPoint &global_pos);

    Palette _palette;
    QString _language = QStringLiteral("tr");
    std::vector<double> _t, _alt, _vel, _acc;
    MinMaxPyramid _alt_pyramid, _vel_pyramid, _acc_pyramid;
    FlightEventList _events;
    std::set<QString> _visible_labels;
    FlightChartMode _mode = FlightChartMode::Altitude;
    double _zoom = 1.0;
    double _view_start = 0.0;
    std::optional<qsizetype> _hover;
    std::optional<std::pair<double, double>> _drag; // press x, view start at press
    FlightMetrics _metrics;
    std::optional<qsizetype> _max_speed_index;
    std::array<qsizetype, 3> _peaks{}; // per mode, the index of the series' peak
    bool _derived = false;

    // The last painted base layer and the mapping it was drawn with.
    QPixmap _base;
    bool _base_valid = false;
    QRectF _plot;
    double _t0 = 0.0, _t1 = 1.0, _v0 = 0.0, _v1 = 1.0;
    qsizetype _slice_begin = 0, _slice_end = 0;
    qsizetype _drawn_points = 0;
    QList<QRectF> _label_boxes;
    QList<QRectF> _marker_boxes;
    QStringList _hidden_labels;
};

// Installs the accessibility factory that presents both charts as charts
// whose value is their summary (idempotent).
void install_flight_chart_accessibility();

} // namespace tolvane
