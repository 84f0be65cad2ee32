/*
 * Overlays up to four flights by turning each flight's own time into aligned time, its sample time
 * minus the moment it is aligned on. set_flights copies every flight's samples into a Series with
 * one min/max pyramid per value series, then set_alignment stores the offsets, update_range
 * derives the full aligned span and the view returns to zoom 1. The view is a window of span()
 * seconds starting at _view_start, kept inside the full span by clamp_view. paintEvent keeps the
 * grid and curves in a cached pixmap drawn by paint_base, which also records the plot rectangle
 * and the time and value mapping that paint_hover later reuses. invalidate marks that pixmap
 * stale, while a hover move only repaints the cursor.
 */
#include "ui/widgets/flight_compare_chart.h"

#include "chart/number_text.h"
#include "chart/ticks.h"
#include "text/i18n.h"
#include "ui/widgets/chart_axes.h"
#include "ui/widgets/components.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// The plot's left and top margins. plot_rect and paint_base both subtract 72 from the width and 68
// from the height, so the right margin is 18 px and the bottom one 38 px, and the two places must
// change together.
constexpr double PLOT_LEFT = 54.0;
constexpr double PLOT_TOP = 30.0;

// The colour of one flight as a colour name per theme, read with QLatin1StringView.
struct FlightColors {
    const char *light;
    const char *dark;
};
// Four entries; compare_flight_color clamps the index into 0 to 3, so a fifth flight would share
// the fourth flight's colour.
constexpr FlightColors FLIGHT_COLORS[] = {
    {"#2F6690", "#7FB3F5"},
    {"#C2571A", "#F2A85C"},
    {"#2E8B57", "#57C97F"},
    {"#8E44AD", "#C9A2F2"},
};

// Unlike std::clamp this has no lo <= hi precondition: when lo exceeds hi the result is lo, e.g.
// clampd(5, 3, 1) gives max(3, min(5, 1)) = 3.
double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QFont chart_font(int points)
{
    QFont f(u"Roboto"_s);
    f.setPointSize(points);
    return f;
}

} // namespace

// A negative index falls back to the first colour, and only the theme name "dark" selects the dark
// column.
QColor compare_flight_color(int index, const QString &theme_name)
{
    const FlightColors &c = FLIGHT_COLORS[std::clamp(index, 0, 3)];
    return QColor(QLatin1StringView(theme_name == u"dark"_s ? c.dark : c.light));
}

// The four vectors are parallel, one entry per sample, and t is read with lower_bound and
// upper_bound, so it must be sorted; offset is subtracted from t to get aligned time.
struct FlightCompareChart::Series {
    QString label;
    bool simulation = false;
    double offset = 0.0; // the flight's own time at aligned 0
    std::vector<double> t, alt, vel, acc;
    MinMaxPyramid alt_pyramid, vel_pyramid, acc_pyramid;
};

FlightCompareChart::FlightCompareChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"flightCompareChart"_s);
    // Every paint covers the whole chart in the card colour: nothing behind
    // it is repainted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(320, 220);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Karşılaştırma grafiği"_s);
    // A function-local static, so the accessibility factory is installed once per process, by the
    // first chart built, however many charts follow.
    static const bool accessible = [] {
        QAccessible::installFactory([](const QString &class_name, QObject *object) -> QAccessibleInterface * {
            // Returning nullptr for any other class leaves those objects to other factories or
            // Qt's default interface.
            if (class_name != u"tolvane::FlightCompareChart"_s || !object || !object->isWidgetType())
                return nullptr;
            class Accessible : public QAccessibleWidget {
            public:
                explicit Accessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Chart) {}
                QString text(QAccessible::Text t) const override
                {
                    // Assistive technology reads the chart's summary as both its value and its
                    // description.
                    if (t == QAccessible::Value || t == QAccessible::Description)
                        return static_cast<FlightCompareChart *>(widget())->accessible_summary();
                    return QAccessibleWidget::text(t);
                }
            };
            return new Accessible(static_cast<QWidget *>(object));
        });
        return true;
    }();
    Q_UNUSED(accessible);
}

FlightCompareChart::~FlightCompareChart() = default;

QColor FlightCompareChart::role(const char *key, const char *fallback) const
{
    return _palette.color(QLatin1StringView(key), QColor(QLatin1StringView(fallback)));
}

// The English text comes from translating the Turkish one, so the second argument is never read;
// callers may pass any text there.
QString FlightCompareChart::tr_en(const char *turkish, const char *) const
{
    const QString text = QString::fromUtf8(turkish);
    return _language == u"en"_s ? translate(text, u"en"_s) : text;
}

void FlightCompareChart::invalidate()
{
    // Marks the cached base layer stale so the next paintEvent redraws it; hover-only changes call
    // update() without this.
    _base_valid = false;
    update();
}

// Rebuilds every series from scratch; a flight with no matching entry in labels gets an empty
// label from QStringList::value.
void FlightCompareChart::set_flights(const FlightComparison &comparison, const QStringList &labels)
{
    _series.clear();
    int i = 0;
    for (const FlightComparison::Flight &f : comparison.flights()) {
        auto s = std::make_unique<Series>();
        s->label = labels.value(i++);
        s->simulation = f.simulation;
        // The records hold normalised samples: sorted by time, finite.
        const FlightSampleList &samples = f.record.samples();
        const size_t n = size_t(samples.size());
        s->t.resize(n);
        s->alt.resize(n);
        s->vel.resize(n);
        s->acc.resize(n);
        for (size_t k = 0; k < n; ++k) {
            const FlightSample &x = samples[qsizetype(k)];
            s->t[k] = x.t_s;
            s->alt[k] = x.altitude_m;
            s->vel[k] = x.velocity_ms;
            s->acc[k] = x.accel_g;
        }
        s->alt_pyramid = MinMaxPyramid(s->alt.data(), qsizetype(n));
        s->vel_pyramid = MinMaxPyramid(s->vel.data(), qsizetype(n));
        s->acc_pyramid = MinMaxPyramid(s->acc.data(), qsizetype(n));
        _series.push_back(std::move(s));
    }
    // One drawn-point counter per flight, refilled by each paint_base.
    _drawn.assign(_series.size(), 0);
    // Stores the offsets, derives the full range and resets zoom, view and hover, so set_flights
    // needs no reset of its own.
    set_alignment(comparison);
}

void FlightCompareChart::set_labels(const QStringList &labels)
{
    for (size_t i = 0; i < _series.size(); ++i)
        _series[i]->label = labels.value(qsizetype(i));
    // Only the read-out shows the labels, and the base layer draws none, so the cache stays valid
    // and a signal is needed only while a read-out is shown.
    if (_hover)
        emit hoverChanged();
}

void FlightCompareChart::set_alignment(const FlightComparison &comparison)
{
    _align = comparison.align();
    const QList<FlightComparison::Flight> &flights = comparison.flights();
    // Offsets pair with series by index; a series beyond the comparison's flights keeps its
    // previous offset.
    for (size_t i = 0; i < _series.size() && i < size_t(flights.size()); ++i)
        _series[i]->offset = flights[qsizetype(i)].align_time_s;
    // The range must be updated before the view start is set to its left end.
    update_range();
    _zoom = 1.0;
    _view_start = _full0;
    _hover.reset();
    _drag.reset();
    invalidate();
    emit hoverChanged();
}

void FlightCompareChart::clear()
{
    _series.clear();
    _drawn.clear();
    update_range();
    fit_view();
}

// The union of every flight's aligned span, skipping empty series. Example: a flight from 0 to 120
// s with offset 10 spans -10 to 110, one from 5 to 60 s with offset 30 spans -25 to 30, giving -25
// to 110.
void FlightCompareChart::update_range()
{
    bool any = false;
    double lo = 0.0, hi = 1.0;
    for (const auto &s : _series) {
        if (s->t.empty())
            continue;
        const double a = s->t.front() - s->offset, b = s->t.back() - s->offset;
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    // No data, a single sample or a NaN bound would leave no positive span; a one-second span
    // keeps span() and every division by it positive.
    if (!(hi > lo))
        hi = lo + 1.0;
    _full0 = lo;
    _full1 = hi;
}

void FlightCompareChart::set_mode(FlightChartMode mode)
{
    _mode = mode;
    invalidate();
    emit hoverChanged();
}

void FlightCompareChart::set_language(const QString &language)
{
    // Any language other than "en" falls back to Turkish; the base layer is redrawn because axis
    // numbers and captions depend on it.
    const QString lang = language == u"en"_s ? u"en"_s : u"tr"_s;
    if (lang == _language)
        return;
    _language = lang;
    invalidate();
}

void FlightCompareChart::set_palette_map(const Palette &palette)
{
    _palette = palette;
    // An opaque card colour covers everything behind the chart.
    setAttribute(Qt::WA_OpaquePaintEvent, role("card", "#FFFFFF").alpha() == 255);
    invalidate();
}

const std::vector<double> &FlightCompareChart::values(const Series &s) const
{
    // Altitude is also the fallback for any other mode value; pyramid() follows the same choice so
    // values and pyramid always match.
    switch (_mode) {
    case FlightChartMode::Velocity:
        return s.vel;
    case FlightChartMode::Acceleration:
        return s.acc;
    case FlightChartMode::Altitude:
        break;
    }
    return s.alt;
}

const MinMaxPyramid &FlightCompareChart::pyramid(const Series &s) const
{
    switch (_mode) {
    case FlightChartMode::Velocity:
        return s.vel_pyramid;
    case FlightChartMode::Acceleration:
        return s.acc_pyramid;
    case FlightChartMode::Altitude:
        break;
    }
    return s.alt_pyramid;
}

double FlightCompareChart::span() const
{
    // The window length in aligned seconds: a 135 s comparison at zoom 1.5 shows 90 s.
    return (_full1 - _full0) / _zoom;
}

void FlightCompareChart::clamp_view()
{
    // The upper bound is never below _full0, so at zoom 1, where span() equals the whole range,
    // the start is pinned to _full0.
    _view_start = clampd(_view_start, _full0, std::max(_full0, _full1 - span()));
}

std::pair<double, double> FlightCompareChart::visible_range() const
{
    return {_view_start, _view_start + span()};
}

QRectF FlightCompareChart::plot_rect() const
{
    return QRectF(PLOT_LEFT, PLOT_TOP, std::max(10, width() - 72), std::max(10, height() - 68));
}

// Keeps the moment under anchor_ratio at the same screen fraction. Example: range -25 to 110, zoom
// 1, ratio 0.5: anchor = -25 + 67.5 = 42.5; at zoom 1.5 the span is 90, so the start is 42.5 - 45
// = -2.5, inside the clamp's -25 to 20.
void FlightCompareChart::zoom_about(double factor, double anchor_ratio)
{
    const double old_span = span();
    const double anchor = _view_start + anchor_ratio * old_span;
    _zoom = clampd(_zoom * factor, MIN_ZOOM, MAX_ZOOM);
    _view_start = anchor - anchor_ratio * span();
    clamp_view();
    // The hovered moment could now lie outside the window, so the hover is dropped rather than
    // moved.
    _hover.reset();
    invalidate();
    emit hoverChanged();
}

void FlightCompareChart::zoom_in()
{
    zoom_about(ZOOM_STEP, 0.5);
}

void FlightCompareChart::zoom_out()
{
    zoom_about(1.0 / ZOOM_STEP, 0.5);
}

void FlightCompareChart::fit_view()
{
    _zoom = 1.0;
    _view_start = _full0;
    _hover.reset();
    invalidate();
    emit hoverChanged();
}

// Adds the flight's offset to turn aligned time back into its own time; the nearer neighbour wins
// and a tie goes to the earlier sample. Example: times 10, 20, 30 and t = 25: lower_bound gives
// index 2, and 25 - 20 <= 30 - 25 picks index 1.
std::optional<qsizetype> FlightCompareChart::nearest_sample(int flight, double aligned_time) const
{
    if (flight < 0 || size_t(flight) >= _series.size())
        return std::nullopt;
    const Series &s = *_series[size_t(flight)];
    const double t = aligned_time + s.offset;
    if (s.t.empty() || t < s.t.front() || t > s.t.back())
        return std::nullopt;
    const auto it = std::lower_bound(s.t.begin(), s.t.end(), t);
    size_t i = size_t(it - s.t.begin());
    // The i >= size branch is only a guard: t <= back() means lower_bound always finds an element.
    if (i >= s.t.size() || (i > 0 && t - s.t[i - 1] <= s.t[i] - t))
        i = i > 0 ? i - 1 : 0;
    return qsizetype(i);
}

QString FlightCompareChart::readout(double aligned_time) const
{
    // The first line is the time with its unit and the moment it counts from; each flight then
    // adds its values at its own nearest sample.
    const QString sec = _language == u"en"_s ? u" s"_s : u" sn"_s;
    QStringList lines{chart_number_text(aligned_time, 2, _language) + sec + u" · "_s +
                      (_align == CompareAlign::Apogee ? tr_en("apojeye göre", "from apogee")
                                                      : tr_en("kalkışa göre", "from liftoff"))};
    for (size_t f = 0; f < _series.size(); ++f) {
        const Series &s = *_series[f];
        const std::optional<qsizetype> i = nearest_sample(int(f), aligned_time);
        if (!i) {
            lines.append(s.label + u": —"_s);
            continue;
        }
        const size_t k = size_t(*i);
        lines.append(s.label + u": "_s + tr_en("İrtifa", "Altitude") + u' ' +
                     chart_number_text(s.alt[k], 2, _language) + u" m · "_s +
                     tr_en("Dikey hız", "Vertical speed") + u' ' + chart_number_text(s.vel[k], 2, _language) +
                     u" m/s · "_s + tr_en("İvme", "Acceleration") + u' ' +
                     chart_number_text(s.acc[k], 2, _language) + u" g"_s);
    }
    return lines.join(u'\n');
}

QString FlightCompareChart::accessible_summary() const
{
    if (_series.empty())
        return tr_en("Karşılaştırılacak uçuş yok", "No flights to compare");
    // Indexed by int(_mode), so this order must follow the enum: Altitude, Velocity, Acceleration.
    const char *names[] = {"İrtifa", "Hız", "İvme"};
    const auto [a, b] = visible_range();
    QString text = tr_en(names[int(_mode)], "") + u", "_s +
                   tr_en("%1 uçuş", "%1 flights").arg(_series.size()) + u", "_s +
                   chart_number_text(a, 2, _language) + u" – "_s + chart_number_text(b, 2, _language) +
                   (_language == u"en"_s ? u" s, "_s : u" sn, "_s) + tr_en("yakınlaştırma", "zoom") + u' ' +
                   chart_number_text(_zoom, 1, _language) + u"×"_s;
    // A hovered moment adds the read-out, its lines joined with semicolons so the summary stays on
    // one line.
    if (_hover)
        text += u". "_s + readout(*_hover).replace(u'\n', u"; "_s);
    return text;
}

void FlightCompareChart::set_hover_time(std::optional<double> time)
{
    // With no flights there is nothing to read out, so any hover becomes none; otherwise it is
    // clamped into the visible window.
    if (time) {
        if (_series.empty()) {
            time.reset();
        } else {
            const auto [a, b] = visible_range();
            time = clampd(*time, a, b);
        }
    }
    // Repeated moves within one value change nothing and emit no signals.
    if (time == _hover)
        return;
    _hover = time;
    // Only update(): the base layer stays cached and paintEvent redraws just the cursor over it.
    update();
    emit hoverChanged();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, accessible_summary());
        QAccessible::updateAccessibility(&ev);
    }
}

double FlightCompareChart::time_at(double x) const
{
    const QRectF plot = plot_rect();
    // Positions left or right of the plot map to the window's edges; the width is at least 1 so a
    // tiny plot never divides by zero.
    const double f = clampd((x - plot.left()) / std::max(1.0, plot.width()), 0.0, 1.0);
    return _view_start + f * span();
}

void FlightCompareChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // paintEvent also compares sizes, but the flag forces a redraw even where the pixmap size
    // would happen to match.
    _base_valid = false;
}

void FlightCompareChart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _base_valid = false;
}

// Outside the plot, or with no flights, the event is ignored so a parent can scroll instead.
void FlightCompareChart::wheelEvent(QWheelEvent *event)
{
    const QRectF plot = plot_rect();
    const QPointF pos = event->position();
    if (!plot.contains(pos) || _series.empty()) {
        event->ignore();
        return;
    }
    const double ratio = clampd((pos.x() - plot.left()) / std::max(1.0, plot.width()), 0.0, 1.0);
    // A positive vertical delta zooms in; any other value, including a purely horizontal scroll,
    // zooms out, about the moment under the pointer.
    zoom_about(event->angleDelta().y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP, ratio);
    event->accept();
}

void FlightCompareChart::mousePressEvent(QMouseEvent *event)
{
    // Panning only starts when zoomed in, since at zoom 1 the window already is the whole range.
    if (event->button() == Qt::LeftButton && plot_rect().contains(event->position()) && _zoom > 1.0) {
        _drag = std::pair{event->position().x(), _view_start};
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FlightCompareChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (_drag) {
        _drag.reset();
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void FlightCompareChart::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF plot = plot_rect();
    const double x = event->position().x();
    if (_drag) {
        // Dragging to the right shows earlier moments.
        _view_start = _drag->second - (x - _drag->first) / std::max(1.0, plot.width()) * span();
        clamp_view();
        // The hover is dropped during a drag, so no cursor is drawn over a moving chart.
        _hover.reset();
        invalidate();
        return;
    }
    if (!plot.contains(event->position()) || _series.empty()) {
        unsetCursor();
        set_hover_time(std::nullopt);
        QToolTip::hideText();
        return;
    }
    if (_zoom > 1.0)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    // One step per pixel column: the read-out changes with the column.
    const double column = std::round(x - plot.left());
    const std::optional<double> before = _hover;
    set_hover_time(time_at(plot.left() + column));
    // The tooltip is shown again only when the hovered moment actually changed.
    if (_hover != before && _hover)
        QToolTip::showText(event->globalPosition().toPoint(), readout(*_hover), this);
}

void FlightCompareChart::leaveEvent(QEvent *event)
{
    set_hover_time(std::nullopt);
    QWidget::leaveEvent(event);
}

void FlightCompareChart::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom_in();
        break;
    case Qt::Key_Minus:
        zoom_out();
        break;
    case Qt::Key_0:
    case Qt::Key_Home:
        fit_view();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (_series.empty())
            break;
        const auto [a, b] = visible_range();
        // A step is 1% of the window, or 10% with Shift.
        const double step = span() / (event->modifiers() & Qt::ShiftModifier ? 10.0 : 100.0);
        const double sign = event->key() == Qt::Key_Left ? -1.0 : 1.0;
        // With no hover the start is placed one step outside the window, so the first Right lands
        // on the left edge and the first Left on the right edge.
        const double from = _hover ? *_hover : (sign > 0 ? a - step : b + step);
        const double target = from + sign * step;
        // At zoom 1 the window cannot move, and set_hover_time clamps the target to the edge
        // instead.
        if ((target < a || target > b) && _zoom > 1.0) {
            // Moving past the window's edge pans the window with it.
            _view_start += target < a ? target - a : target - b;
            clamp_view();
            invalidate();
        }
        set_hover_time(target);
        if (_hover) {
            const QRectF plot = plot_rect();
            const auto [a2, b2] = visible_range();
            // Uses the range after any pan, so the tooltip follows the hover's new place on
            // screen.
            const double x = plot.left() + plot.width() * (*_hover - a2) / std::max(1e-12, b2 - a2);
            QToolTip::showText(mapToGlobal(QPoint(int(x), int(plot.center().y()))), readout(*_hover), this);
        }
        break;
    }
    case Qt::Key_Escape:
        set_hover_time(std::nullopt);
        QToolTip::hideText();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FlightCompareChart::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The pixmap is in device pixels, so a change of device pixel ratio also forces a redraw.
    if (!_base_valid || _base.size() != size() * dpr || _base.devicePixelRatio() != dpr) {
        // A new pixmap is allocated only when its size or ratio changed; otherwise the old one is
        // painted over, which paint_base fully covers with the card colour.
        if (_base.size() != size() * dpr || _base.devicePixelRatio() != dpr) {
            _base = QPixmap(size() * dpr);
            _base.setDevicePixelRatio(dpr);
        }
        QPainter bp(&_base);
        paint_base(bp, size());
        _base_valid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _base);
    paint_hover(p);
}

// Paints both layers straight onto the device without the cache; paint_base still overwrites
// _plot, the mapping and the drawn counts that paint_hover reads.
void FlightCompareChart::render_to(QPaintDevice *device)
{
    QPainter p(device);
    paint_base(p, QSize(device->width(), device->height()));
    paint_hover(p);
}

void FlightCompareChart::paint_base(QPainter &p, const QSize &size)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor bg = role("card", "#FFFFFF");
    const QColor grid = role("border", "#D2DADF");
    const QColor axis = role("border_hi", "#AEB9C0");
    const QColor muted = role("text_mute", "#68767E");
    const QColor soft = with_alpha(grid, 140);
    const QString theme = palette_theme_name(_palette);
    const QFont font = chart_font(9);
    p.setFont(font);
    p.fillRect(QRect(QPoint(0, 0), size), bg);

    const QRectF plot(PLOT_LEFT, PLOT_TOP, std::max(10, size.width() - 72), std::max(10, size.height() - 68));
    _plot = plot;
    // The counters are reset first so an empty chart, or a flight skipped below, reports zero
    // points.
    std::fill(_drawn.begin(), _drawn.end(), 0);
    if (_series.empty()) {
        p.setPen(muted);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter,
                   tr_en("Karşılaştırılacak uçuş yok", "No flights to compare"));
        return;
    }

    // Clamped again before reading the window, so any earlier change to the range cannot leave the
    // view outside it.
    clamp_view();
    const auto [t0, t1] = visible_range();
    // The first minimum and maximum of every two pixel columns: peaks
    // survive under the 2.2 px pen, and several flights cost no more to
    // draw than one flight of the flight chart.
    const int budget = std::max(64, int(plot.width()) / 2);
    // Each flight's samples in the window, with one more on each side so
    // that its line reaches the plot's edges, reduced per pixel column.
    std::vector<std::vector<qsizetype>> kept(_series.size());
    bool any = false;
    double v0 = 0.0, v1 = 1.0;
    for (size_t f = 0; f < _series.size(); ++f) {
        const Series &s = *_series[f];
        if (s.t.empty())
            continue;
        const qsizetype n = qsizetype(s.t.size());
        // The window bounds are turned into this flight's own time by adding its offset, since t
        // is stored unaligned.
        qsizetype begin = qsizetype(std::lower_bound(s.t.begin(), s.t.end(), t0 + s.offset) - s.t.begin());
        qsizetype end = qsizetype(std::upper_bound(s.t.begin(), s.t.end(), t1 + s.offset) - s.t.begin());
        begin = std::max<qsizetype>(0, begin - 1);
        end = std::min(n, end + 1);
        // Guards against an empty slice; such a flight keeps an empty kept list and draws nothing.
        if (end <= begin)
            continue;
        const std::vector<double> &v = values(s);
        kept[f] = reduce_min_max(v.data(), begin, end, budget, &pyramid(s));
        _drawn[f] = qsizetype(kept[f].size());
        // The value range comes from the kept points of the visible window only, so the y axis
        // fits what is shown.
        for (qsizetype i : kept[f]) {
            const double x = v[size_t(i)];
            v0 = any ? std::min(v0, x) : x;
            v1 = any ? std::max(v1, x) : x;
            any = true;
        }
    }
    // Altitude always includes ground level and gets 8% headroom, at least 1 m: a 1200 m peak
    // gives 0 to 1296.
    if (_mode == FlightChartMode::Altitude) {
        v0 = std::min(0.0, v0);
        v1 = std::max(1.0, v1 * 1.08);
    } else if (std::fabs(v1 - v0) <= 1e-9 * std::max({1.0, std::fabs(v0), std::fabs(v1)})) {
        const double pad = std::max(1.0, std::fabs(v0) * 0.1);
        v0 -= pad;
        v1 += pad;
    } else {
        const double pad = (v1 - v0) * 0.08;
        v0 -= pad;
        v1 += pad;
    }
    // Stored so paint_hover maps the cursor exactly as this base layer was drawn.
    _t0 = t0;
    _t1 = t1;
    _v0 = v0;
    _v1 = v1;
    auto x_of = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    auto y_of = [&](double val) { return plot.bottom() - (val - v0) / (v1 - v0) * plot.height(); };

    chart::paint_run_grid(p, plot, size.width(), t0, t1, v0, v1, _language, {soft, axis, muted});

    // The moment every flight is aligned on.
    if (t0 <= 0.0 && 0.0 <= t1) {
        const double x = x_of(0.0);
        chart::paint_vline(p, x, plot.top(), plot.bottom(), axis, Qt::DashLine);
        p.setPen(muted);
        p.drawText(QRectF(x + 6, plot.top() + 4, 140, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   _align == CompareAlign::Apogee ? tr_en("Apoje", "Apogee") : tr_en("Kalkış", "Liftoff"));
    }

    // The curves, the first flight last so that it lies on top. A line
    // that runs on past the window ends at the plot's edge.
    for (size_t r = _series.size(); r-- > 0;) {
        const Series &s = *_series[r];
        if (kept[r].empty())
            continue;
        const std::vector<double> &v = values(s);
        QPolygonF pts;
        pts.reserve(qsizetype(kept[r].size()));
        for (qsizetype i : kept[r])
            pts.append(QPointF(x_of(s.t[size_t(i)] - s.offset), y_of(v[size_t(i)])));
        // Slides the outer point along its segment to the plot edge; a vertical segment has no
        // single crossing and is left alone. Example: outer x 40, inner x 60, edge 54 moves it 70%
        // of the way.
        const auto cut = [](QPointF &outer, const QPointF &inner, double x) {
            if (inner.x() != outer.x())
                outer = outer + (inner - outer) * ((x - outer.x()) / (inner.x() - outer.x()));
        };
        if (pts.size() >= 2 && pts.front().x() < plot.left())
            cut(pts.front(), pts[1], plot.left());
        if (pts.size() >= 2 && pts.back().x() > plot.right())
            cut(pts.back(), pts[pts.size() - 2], plot.right());
        QPen pen(compare_flight_color(int(r), theme), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // A simulation is dashed: the dash line's own pattern, spelled out
        // so that its dashes are cut as line pieces and filled as bands
        // rather than left to the painter's far slower dashed stroke.
        if (s.simulation)
            pen.setDashPattern({4.0, 2.0});
        // More than one point per two pixels is filled as a band; sparser curves are smoothed into
        // a path instead.
        const bool dense = pts.size() * 2 > qsizetype(plot.width());
        if (dense)
            chart::fill_stroke_band(p, pts, pen);
        else
            chart::stroke_path(p, chart::smooth_path(QList<QPointF>(pts.begin(), pts.end()), plot), pen);
    }

    // Unit caption.
    p.setPen(muted);
    p.drawText(QRectF(plot.left(), 5, 220, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QLatin1StringView(FLIGHT_CHART_MODES[size_t(int(_mode))].unit));
}

// Reads the plot and mapping saved by the last paint_base, so the cursor lines up with the cached
// layer.
void FlightCompareChart::paint_hover(QPainter &p)
{
    if (!_hover || _series.empty())
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const double at = *_hover;
    const double x = _plot.left() + (at - _t0) / std::max(1e-12, _t1 - _t0) * _plot.width();
    chart::paint_vline(p, x, _plot.top(), _plot.bottom(), role("accent_border", "#668DA3"), Qt::DashLine);
    const QString theme = palette_theme_name(_palette);
    const QColor bg = role("card", "#FFFFFF");
    for (size_t f = 0; f < _series.size(); ++f) {
        const std::optional<qsizetype> i = nearest_sample(int(f), at);
        if (!i)
            continue;
        const Series &s = *_series[f];
        const double sx =
            _plot.left() + (s.t[size_t(*i)] - s.offset - _t0) / std::max(1e-12, _t1 - _t0) * _plot.width();
        // The value is clamped to the plot so a dot never leaves it vertically.
        const double sy =
            clampd(_plot.bottom() - (values(s)[size_t(*i)] - _v0) / (_v1 - _v0) * _plot.height(), _plot.top(),
                   _plot.bottom());
        p.setPen(QPen(bg, 2));
        p.setBrush(compare_flight_color(int(f), theme));
        p.drawEllipse(QPointF(sx, sy), 4.5, 4.5);
    }
    // Reset so later drawing with this painter does not fill shapes in the last flight's colour.
    p.setBrush(Qt::NoBrush);
}

} // namespace tolvane
