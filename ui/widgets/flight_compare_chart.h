#pragma once

// Two to four flights overlaid on one chart: altitude, vertical speed or
// acceleration against the aligned time (each flight's own time minus the
// moment it is aligned on), one colour per flight, a simulation drawn
// dashed. Zoom and pan work on the aligned time, since the flights need not
// share a sample rate; the hover read-out gives every flight's sample
// nearest to the pointer. Like the flight chart, each flight's visible
// samples are reduced to the first minimum and maximum of each pixel column
// through a min/max pyramid built once per series, and the painted chart is
// cached so that hover steps only draw the cursor over it.

#include "chart/min_max.h"
#include "records/flight_comparison.h"
#include "ui/theme.h"
#include "ui/widgets/flight_chart.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// The colour of the flight at `index` (0 to 3) in a theme ("dark" or light).
QColor compare_flight_color(int index, const QString &theme_name);

class FlightCompareChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_ZOOM = 1.0;
    static constexpr double MAX_ZOOM = 64.0;
    static constexpr double ZOOM_STEP = 1.5;

    explicit FlightCompareChart(QWidget *parent = nullptr);
    ~FlightCompareChart() override;

    // The flights of a comparison with their labels (legend texts); resets
    // zoom, view and hover. Their samples are copied once, with a min/max
    // pyramid per series.
    void set_flights(const FlightComparison &comparison, const QStringList &labels);
    // New legend texts (another interface language).
    void set_labels(const QStringList &labels);
    // Only the moments the flights are aligned on changed: the view returns
    // to the whole comparison.
    void set_alignment(const FlightComparison &comparison);
    void clear();
    void set_mode(FlightChartMode mode);
    FlightChartMode mode() const { return _mode; }
    void set_language(const QString &language);
    void set_palette_map(const Palette &palette);

    void zoom_in();
    void zoom_out();
    void fit_view();
    // Multiplies the zoom by factor about the moment at anchor_ratio (0 the
    // left edge of the window, 1 the right one).
    void zoom_about(double factor, double anchor_ratio);

    int flight_count() const { return int(_series.size()); }
    double zoom() const { return _zoom; }
    // The whole aligned time span of the flights, and the visible window.
    std::pair<double, double> full_range() const { return {_full0, _full1}; }
    std::pair<double, double> visible_range() const;
    QRectF plot_rect() const;
    // The hovered aligned time, if any; moving it is what a pointer move or
    // the arrow keys do (clamped into the window).
    std::optional<double> hover_time() const { return _hover; }
    void set_hover_time(std::optional<double> time);
    // The index of a flight's sample nearest to an aligned time; none when
    // the time lies outside the flight's span.
    std::optional<qsizetype> nearest_sample(int flight, double aligned_time) const;
    // Time, then one line per flight: its label and the values of its
    // nearest sample ("—" outside its span).
    QString readout(double aligned_time) const;
    // Points drawn per flight in the last paint (after reduction).
    const std::vector<qsizetype> &drawn_points() const { return _drawn; }
    void render_to(QPaintDevice *device);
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
    struct Series;
    const std::vector<double> &values(const Series &s) const;
    const MinMaxPyramid &pyramid(const Series &s) const;
    double span() const;
    void clamp_view();
    void update_range();
    void invalidate();
    void paint_base(QPainter &p, const QSize &size);
    void paint_hover(QPainter &p);
    QColor role(const char *key, const char *fallback) const;
    QString tr_en(const char *turkish, const char *english) const;
    double time_at(double x) const;

    std::vector<std::unique_ptr<Series>> _series;
    Palette _palette;
    QString _language = QStringLiteral("tr");
    CompareAlign _align = CompareAlign::Liftoff;
    FlightChartMode _mode = FlightChartMode::Altitude;
    double _full0 = 0.0, _full1 = 1.0;
    double _zoom = 1.0;
    double _view_start = 0.0; // aligned time at the left edge
    std::optional<double> _hover;
    std::optional<std::pair<double, double>> _drag; // press x, view start at press

    QPixmap _base;
    bool _base_valid = false;
    QRectF _plot;
    double _t0 = 0.0, _t1 = 1.0, _v0 = 0.0, _v1 = 1.0;
    std::vector<qsizetype> _drawn;
};

} // namespace tolvane
