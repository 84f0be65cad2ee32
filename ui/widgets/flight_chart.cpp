/*
 * Plots one flight's altitude, vertical speed or acceleration against time, with event markers,
 * phase shading and a hover readout, and exposes the same view as an accessible text summary.
 * set_samples copies the samples into parallel arrays, finds each series' peak and builds one
 * min/max pyramid per series. The view is a zoom factor and a fractional start sample that select
 * a slice of samples. paint_base draws everything except the hover cursor into a pixmap that is
 * reused until invalidate, a resize or a font or style change marks it stale. paint_hover draws
 * over that pixmap on each paint, using the plot geometry and value ranges that the last
 * paint_base recorded.
 */
#include "ui/widgets/flight_chart.h"

#include "chart/event_lanes.h"
#include "ui/resources.h"
#include "ui/widgets/chart_axes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

// The rows are indexed by int(_mode) here and in the summary, so their order must follow the
// enum's integer values: Altitude, Velocity, Acceleration.
const std::array<FlightChartModeInfo, 3> FLIGHT_CHART_MODES = {{
    {FlightChartMode::Altitude, "altitude", "altitude_m", "m"},
    {FlightChartMode::Velocity, "velocity", "velocity_ms", "m/s"},
    {FlightChartMode::Acceleration, "acceleration", "accel_g", "g"},
}};

namespace {

// Two hex colours for one event label, one for light themes and one for dark themes.
struct EventColors {
    const char *label;
    const char *light;
    const char *dark;
};
// Labels match exactly and case-sensitively, so "MAIN DEPLOY" and "MAIN" are separate entries. The
// first row also serves as the colour for any label not listed.
constexpr std::array<EventColors, 8> EVENT_COLORS = {{
    {"READY", "#5B7285", "#9FB4C4"},
    {"LIFTOFF", "#1E7D3C", "#57C97F"},
    {"BURNOUT", "#B05A0F", "#F2A85C"},
    {"APOGEE", "#6A3FB5", "#B99AF0"},
    {"APOGEE PYRO", "#B3261E", "#F28B82"},
    {"MAIN DEPLOY", "#0E7490", "#5AC8E0"},
    {"MAIN", "#2563EB", "#7FB3F5"},
    {"LANDED", "#A21CAF", "#E58FEF"},
}};

// The plot's offset inside the widget. The plot is 72 px narrower and 68 px shorter than the
// widget, so the margins are 18 px on the right and 38 px at the bottom. For example, a 400×300
// widget gets a 328×232 plot at (54, 30).
constexpr double PLOT_LEFT = 54.0;
constexpr double PLOT_TOP = 30.0;

// If lo exceeds hi, the result is lo.
double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

// Uses a relative tolerance with a floor of 1, so small values are compared to within 1e-9
// absolute. For example, 1000 and 1000.0000005 differ by 5e-7, which is within 1e-6, so they count
// as equal.
bool nearly_equal(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// A palette without a name, such as the empty one shown before the first theme, counts as light.
QString theme_of(const Palette &palette)
{
    const QString name = palette.value(u"name"_s);
    return name.isEmpty() ? u"light"_s : name;
}

// Works on its own copy of the colour, so the caller's colour is left unchanged.
QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// A translucent colour laid over an opaque one, as one opaque colour (the
// same pixels as painting one over the other, in one cheap fill); the
// translucent one when the ground is not opaque.
QColor over(const QColor &ground, const QColor &colour, int alpha)
{
    // Blending is only correct over an opaque ground. Over a translucent ground, painting the
    // translucent colour keeps the result right.
    if (ground.alpha() != 255)
        return with_alpha(colour, alpha);
    // A per-channel integer blend, rounded to nearest. For example, ground 255 under colour 0 at
    // alpha 10 gives (255·245 + 127) / 255 = 245.
    const auto mix = [alpha](int g, int c) { return (g * (255 - alpha) + c * alpha + 127) / 255; };
    return QColor(mix(ground.red(), colour.red()), mix(ground.green(), colour.green()),
                  mix(ground.blue(), colour.blue()));
}

QFont chart_font(int points, bool bold = false)
{
    QFont f(u"Roboto"_s);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

} // namespace

// Only the theme name "dark" selects the dark column; every other name gets the light one.
QColor event_color(const QString &label, const QString &theme_name)
{
    const bool dark = theme_name == u"dark"_s;
    for (const EventColors &c : EVENT_COLORS) {
        if (label == QLatin1StringView(c.label))
            return QColor(QLatin1StringView(dark ? c.dark : c.light));
    }
    return QColor(QLatin1StringView(dark ? EVENT_COLORS[0].dark : EVENT_COLORS[0].light));
}

// ---- FlightTelemetryChart ------------------------------------------------------

FlightTelemetryChart::FlightTelemetryChart(QWidget *parent) : QWidget(parent)
{
    // Installs the accessibility factory before Qt asks for this widget's accessible interface, so
    // the chart's summary is what assistive tools read.
    install_flight_chart_accessibility();
    setObjectName(u"flightTelemetryChart"_s);
    // Every paint covers the whole chart in the card colour: nothing behind
    // it is repainted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking delivers move events while no button is held, which the hover readout depends on.
    setMouseTracking(true);
    setMinimumSize(320, 220);
    // Keyboard focus is needed for the zoom, pan and step keys handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Uçuş grafiği"_s);
    // Every known event label starts out visible.
    for (const QString &label : EVENT_LABELS)
        _visible_labels.insert(label);
}

// Looks up a palette role and falls back to the given hex colour when the role is missing.
QColor FlightTelemetryChart::role(const char *key, const char *fallback) const
{
    return _palette.color(QLatin1StringView(key), QColor(QLatin1StringView(fallback)));
}

// _language only ever holds "en" or "tr", so any value other than "en" gives the Turkish text.
QString FlightTelemetryChart::tr_en(const char *turkish, const char *english) const
{
    return _language == u"en"_s ? QString::fromUtf8(english) : QString::fromUtf8(turkish);
}

// Marks the cached base pixmap stale so the next paint redraws it. Changes that affect only the
// hover call update() instead, because the hover is drawn on top of the cache.
void FlightTelemetryChart::invalidate()
{
    _base_valid = false;
    update();
    // What the chart shows changed: its summary is its value.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, accessible_summary());
        QAccessible::updateAccessibility(&ev);
    }
}

void FlightTelemetryChart::set_language(const QString &language)
{
    // Any language other than "en" falls back to Turkish. An unchanged language returns early and
    // avoids a repaint and an accessibility event.
    const QString lang = language == u"en"_s ? u"en"_s : u"tr"_s;
    if (lang == _language)
        return;
    _language = lang;
    invalidate();
}

void FlightTelemetryChart::set_samples(const FlightSampleList &samples)
{
    const FlightSampleList clean = normalize_samples(samples);
    const size_t n = size_t(clean.size());
    _t.resize(n);
    _alt.resize(n);
    _vel.resize(n);
    _acc.resize(n);
    _derived = false;
    _max_speed_index.reset();
    // Starting below zero makes the first sample win when there is any sample, so the index stays
    // unset only when there are no samples. Because the comparison is strict, ties keep the
    // earliest sample.
    double best = -1.0;
    for (size_t i = 0; i < n; ++i) {
        const FlightSample &s = clean[qsizetype(i)];
        _t[i] = s.t_s;
        _alt[i] = s.altitude_m;
        _vel[i] = s.velocity_ms;
        _acc[i] = s.accel_g;
        _derived = _derived || s.velocity_derived;
        if (std::fabs(s.velocity_ms) > best) {
            best = std::fabs(s.velocity_ms);
            _max_speed_index = qsizetype(i);
        }
    }
    // The peak of each series, for the summary: the highest altitude, the
    // fastest speed either way, the largest acceleration.
    _peaks = {};
    for (size_t i = 0; i < n; ++i) {
        if (_alt[i] > _alt[size_t(_peaks[0])])
            _peaks[0] = qsizetype(i);
        if (std::fabs(_vel[i]) > std::fabs(_vel[size_t(_peaks[1])]))
            _peaks[1] = qsizetype(i);
        if (std::fabs(_acc[i]) > std::fabs(_acc[size_t(_peaks[2])]))
            _peaks[2] = qsizetype(i);
    }
    // The pyramids are built only after the arrays are filled. paint_base passes the one for the
    // current mode to reduce_min_max.
    _alt_pyramid = MinMaxPyramid(_alt.data(), qsizetype(n));
    _vel_pyramid = MinMaxPyramid(_vel.data(), qsizetype(n));
    _acc_pyramid = MinMaxPyramid(_acc.data(), qsizetype(n));
    _metrics = analyze_flight(clean);
    // New data resets the zoom, the view, the hover and any drag in progress. The signal is
    // emitted because the hover was cleared.
    _zoom = 1.0;
    _view_start = 0.0;
    _hover.reset();
    _drag.reset();
    invalidate();
    emit hoverChanged();
}

void FlightTelemetryChart::set_events(const FlightEventList &events)
{
    // If normalization fails, no events are shown.
    _events = normalize_events(events).value_or(FlightEventList{});
    invalidate();
}

void FlightTelemetryChart::set_event_visible(const QString &label, bool visible)
{
    // Labels outside EVENT_LABELS are ignored, so the visible set holds only known labels.
    if (!EVENT_LABELS.contains(label))
        return;
    if (visible)
        _visible_labels.insert(label);
    else
        _visible_labels.erase(label);
    invalidate();
}

void FlightTelemetryChart::set_mode(FlightChartMode mode)
{
    // The zoom and view start are kept across a mode change. The series, pyramid and peak used
    // afterwards all follow _mode.
    _mode = mode;
    _hover.reset();
    invalidate();
    emit hoverChanged();
}

void FlightTelemetryChart::set_palette_map(const Palette &palette)
{
    _palette = palette;
    // An opaque card colour covers everything behind the chart.
    setAttribute(Qt::WA_OpaquePaintEvent, role("card", "#FFFFFF").alpha() == 255);
    invalidate();
}

const std::vector<double> &FlightTelemetryChart::series() const
{
    // Altitude, and any value not listed, falls through to the altitude series.
    switch (_mode) {
    case FlightChartMode::Velocity:
        return _vel;
    case FlightChartMode::Acceleration:
        return _acc;
    case FlightChartMode::Altitude:
        break;
    }
    return _alt;
}

const MinMaxPyramid &FlightTelemetryChart::pyramid() const
{
    switch (_mode) {
    case FlightChartMode::Velocity:
        return _vel_pyramid;
    case FlightChartMode::Acceleration:
        return _acc_pyramid;
    case FlightChartMode::Altitude:
        break;
    }
    return _alt_pyramid;
}

qsizetype FlightTelemetryChart::visible_count() const
{
    // The sample count divided by the zoom, rounded, and never less than 2. For example, 1000
    // samples at zoom 4 gives 250. The count can exceed the number of samples, which visible_slice
    // caps.
    return std::max<qsizetype>(2, qsizetype(std::nearbyint(double(_t.size()) / _zoom)));
}

void FlightTelemetryChart::clamp_view()
{
    // The largest valid start is n minus the visible count, and never below 0. For example, n =
    // 1000 with 250 visible allows starts 0 to 750.
    const double hi = std::max<double>(0.0, double(qsizetype(_t.size()) - visible_count()));
    _view_start = clampd(_view_start, 0.0, hi);
}

std::pair<qsizetype, qsizetype> FlightTelemetryChart::visible_slice() const
{
    const qsizetype n = qsizetype(_t.size());
    // The fractional start is rounded, so 749.6 becomes 750. The length is capped by the samples
    // left. With no samples the result is {0, 0}.
    const qsizetype start = std::clamp<qsizetype>(qsizetype(std::nearbyint(_view_start)), 0, n);
    return {start, std::min(visible_count(), n - start)};
}

QRectF FlightTelemetryChart::plot_rect() const
{
    // Must match the rectangle computed in paint_base, which uses the size passed in instead of
    // the widget's size.
    return QRectF(PLOT_LEFT, PLOT_TOP, std::max(10, width() - 72), std::max(10, height() - 68));
}

// Keeps the sample at anchor_ratio across the plot in place while the count changes. For example,
// with 1000 visible from start 0, anchor_ratio 0.25 and a new count of 500, the anchor is sample
// 250 and the new start is 250 − 125 = 125. Without samples only the zoom factor changes.
void FlightTelemetryChart::zoom_about(double factor, double anchor_ratio)
{
    if (_t.empty()) {
        _zoom = clampd(_zoom * factor, MIN_ZOOM, MAX_ZOOM);
        invalidate();
        return;
    }
    const double old_count = double(visible_count());
    _zoom = clampd(_zoom * factor, MIN_ZOOM, MAX_ZOOM);
    const double new_count = double(visible_count());
    const double anchor = _view_start + anchor_ratio * old_count;
    _view_start = anchor - anchor_ratio * new_count;
    clamp_view();
    _hover.reset();
    invalidate();
    emit hoverChanged();
}

void FlightTelemetryChart::zoom_in()
{
    // Zooms about the middle of the view.
    zoom_about(ZOOM_STEP, 0.5);
}

void FlightTelemetryChart::zoom_out()
{
    zoom_about(1.0 / ZOOM_STEP, 0.5);
}

void FlightTelemetryChart::fit_view()
{
    _zoom = 1.0;
    _view_start = 0.0;
    _hover.reset();
    invalidate();
    emit hoverChanged();
}

// Interpolates linearly within [begin, end). It relies on t rising within the range, as
// upper_bound requires. Times outside the range take the end values, and an empty range gives 0.
double FlightTelemetryChart::value_at(const std::vector<double> &t, const std::vector<double> &v,
                                      qsizetype begin, qsizetype end, double time)
{
    if (end <= begin)
        return 0.0;
    if (time <= t[size_t(begin)])
        return v[size_t(begin)];
    if (time >= t[size_t(end - 1)])
        return v[size_t(end - 1)];
    // First sample after time; the one before it is at or before time.
    const auto it = std::upper_bound(t.begin() + begin, t.begin() + end, time);
    const size_t right = size_t(it - t.begin());
    const size_t left = right - 1;
    const double dt = t[right] - t[left];
    // Duplicate times give a zero gap; the left value is used to avoid dividing by it.
    if (!(dt > 0.0))
        return v[left];
    const double f = (time - t[left]) / dt;
    return v[left] + (v[right] - v[left]) * f;
}

QString FlightTelemetryChart::readout(qsizetype index) const
{
    // An out-of-range index gives an empty string.
    if (index < 0 || index >= qsizetype(_t.size()))
        return {};
    const size_t i = size_t(index);
    // A sample counts as descent only after the computed apogee time. Without an apogee time every
    // sample is labelled as ascent.
    const bool descent = _metrics.apogee_time_s && _t[i] > *_metrics.apogee_time_s;
    const QString phase = descent ? tr_en("İniş", "Descent") : tr_en("Yükseliş", "Ascent");
    return QStringList{
        chart_number_text(_t[i], 2, _language) + tr_en(" sn", " s") + u" · "_s + phase,
        tr_en("İrtifa: ", "Altitude: ") + chart_number_text(_alt[i], 2, _language) + u" m"_s,
        tr_en("Dikey hız: ", "Vertical speed: ") + chart_number_text(_vel[i], 2, _language) + u" m/s"_s,
        tr_en("İvme: ", "Acceleration: ") + chart_number_text(_acc[i], 2, _language) + u" g"_s,
    }
        .join(u'\n');
}

QString FlightTelemetryChart::accessible_summary() const
{
    if (_t.empty())
        return tr_en("Analiz için yerel bir uçuş kaydı açın", "Open a local flight record for analysis");
    // The names and peaks arrays are indexed by mode, as is _peaks, so their order must match
    // FLIGHT_CHART_MODES.
    const int m = int(_mode);
    const char *names[] = {"İrtifa (rampadan)", "Dikey hız", "İvme"};
    const char *names_en[] = {"Altitude above the pad", "Vertical speed", "Acceleration"};
    const char *peaks[] = {"en yüksek ", "en hızlı ", "en büyük "};
    const char *peaks_en[] = {"max ", "fastest ", "largest "};
    const QString unit = QLatin1StringView(FLIGHT_CHART_MODES[size_t(m)].unit);
    const std::vector<double> &v = series();
    const size_t peak = size_t(_peaks[size_t(m)]);
    const QString seconds = tr_en(" sn", " s");
    auto time_text = [&](double t) { return chart_number_text(t, 2, _language) + seconds; };
    // The last shown time uses a length of at least 1, so an empty slice still reads a valid
    // sample.
    const auto [start, len] = visible_slice();
    // "Altitude above the pad: max 1,234.5 m at 12.30 s; showing 0.00 s – 30.00 s, zoom 1.0×"
    QString text = tr_en(names[m], names_en[m]) + u": "_s + tr_en(peaks[m], peaks_en[m]) +
                   chart_number_text(v[peak], 2, _language) + u' ' + unit + tr_en(", ", " at ") +
                   time_text(_t[peak]) + tr_en("'de", "") + u"; "_s + tr_en("görünen ", "showing ") +
                   time_text(_t[size_t(start)]) + u" – "_s +
                   time_text(_t[size_t(start + std::max<qsizetype>(len, 1) - 1)]) + u", "_s +
                   tr_en("yakınlaştırma ", "zoom ") + chart_number_text(_zoom, 1, _language) + u"×"_s;
    QStringList events;
    // Lists every visible event at any time, including those outside the current view.
    for (const FlightEvent &e : _events) {
        if (_visible_labels.contains(e.label))
            events << e.label + u' ' + time_text(e.t_s);
    }
    if (!events.isEmpty())
        text += u"; "_s + tr_en("olaylar: ", "events: ") + events.join(u", "_s);
    // The multi-line readout is joined with commas so that it reads as one sentence.
    if (_hover)
        text += u". "_s + readout(*_hover).replace(u'\n', u", "_s);
    return text;
}

void FlightTelemetryChart::set_hover_index(std::optional<qsizetype> index)
{
    // The hover is clamped into the visible slice and cleared when the slice is empty. For
    // example, index 900 with slice 0–249 becomes 249.
    if (index) {
        const auto [start, len] = visible_slice();
        if (len <= 0)
            index.reset();
        else
            index = std::clamp<qsizetype>(*index, start, start + len - 1);
    }
    // An unchanged hover returns early, so no repaint, signal or accessibility event is sent.
    if (index == _hover)
        return;
    _hover = index;
    // Only the hover overlay changes, so the cached base is kept.
    update();
    emit hoverChanged();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, accessible_summary());
        QAccessible::updateAccessibility(&ev);
    }
}

void FlightTelemetryChart::show_readout(const QPoint &global_pos)
{
    // The readout is shown only while a sample is hovered.
    if (_hover)
        QToolTip::showText(global_pos, readout(*_hover), this);
}

void FlightTelemetryChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cached pixmap no longer matches the widget size.
    _base_valid = false;
}

void FlightTelemetryChart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Text metrics may have changed, and label sizes depend on them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _base_valid = false;
}

void FlightTelemetryChart::wheelEvent(QWheelEvent *event)
{
    const QRectF plot = plot_rect();
    const QPointF pos = event->position();
    // Events outside the plot are ignored, so they reach the parent widget.
    if (!plot.contains(pos)) {
        event->ignore();
        return;
    }
    // The pointer's fraction across the plot becomes the zoom anchor, so the sample under the
    // pointer stays in place.
    const double ratio = clampd((pos.x() - plot.left()) / std::max(1.0, plot.width()), 0.0, 1.0);
    // Only a positive vertical delta zooms in. A delta of zero or below zooms out.
    zoom_about(event->angleDelta().y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP, ratio);
    event->accept();
}

void FlightTelemetryChart::mousePressEvent(QMouseEvent *event)
{
    // Panning can only start inside the plot, and only while zoomed in. The press x position and
    // the view start are stored so that moves can be measured from them.
    if (event->button() == Qt::LeftButton && plot_rect().contains(event->position()) && _zoom > 1.0) {
        _drag = std::pair{event->position().x(), _view_start};
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FlightTelemetryChart::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends a pan and restores the cursor.
    if (_drag) {
        _drag.reset();
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void FlightTelemetryChart::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF plot = plot_rect();
    const double x = event->position().x();
    if (_drag) {
        // Converts the pixel distance moved into samples. For example, dragging 164 px right
        // across a 328 px plot with 250 visible moves the start back by 125 samples.
        const double shift = (x - _drag->first) / std::max(1.0, plot.width()) * double(visible_count());
        _view_start = _drag->second - shift;
        clamp_view();
        // While dragging, the hover is dropped and only the base is redrawn.
        _hover.reset();
        invalidate();
        return;
    }
    const auto [start, len] = visible_slice();
    // Outside the plot, or with nothing visible, the hover and its tooltip are cleared.
    if (!plot.contains(event->position()) || len <= 0) {
        unsetCursor();
        set_hover_index(std::nullopt);
        QToolTip::hideText();
        return;
    }
    // The open hand shows that the plot can be dragged, which is only possible while zoomed in.
    if (_zoom > 1.0)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    // Picks a sample by its position in the slice, not by its time. For example, with 250 samples
    // and the pointer a quarter of the way across, 0.25 × 249 = 62.25 rounds to sample start + 62.
    const double f = (x - plot.left()) / std::max(1.0, plot.width());
    const qsizetype idx = std::clamp<qsizetype>(qsizetype(std::nearbyint(f * double(len - 1))), 0, len - 1);
    const std::optional<qsizetype> before = _hover;
    set_hover_index(start + idx);
    // The tooltip is shown again only when the hovered sample changes.
    if (_hover != before)
        show_readout(event->globalPosition().toPoint());
}

void FlightTelemetryChart::leaveEvent(QEvent *event)
{
    set_hover_index(std::nullopt);
    QWidget::leaveEvent(event);
}

void FlightTelemetryChart::keyPressEvent(QKeyEvent *event)
{
    const auto [start, len] = visible_slice();
    // Shift moves a tenth of the visible samples, and at least one.
    const qsizetype page = std::max<qsizetype>(1, len / 10);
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
        if (len <= 0)
            break;
        const qsizetype step = event->modifiers() & Qt::ShiftModifier ? page : 1;
        const qsizetype sign = event->key() == Qt::Key_Left ? -1 : 1;
        // Without a hover, Right starts just before the first visible sample and Left just after
        // the last, so the first press lands on an edge sample.
        const qsizetype from = _hover ? *_hover : (sign > 0 ? start - 1 : start + len);
        const qsizetype target = from + sign * step;
        // The window pans only while zoomed in. At zoom 1, set_hover_index clamps the target to
        // the edge instead.
        if ((target < start || target >= start + len) && _zoom > 1.0) {
            // Moving past the window's edge pans the window with it.
            _view_start += double(target < start ? target - start : target - (start + len - 1));
            clamp_view();
            invalidate();
        }
        set_hover_index(target);
        if (_hover) {
            const QRectF plot = plot_rect();
            // The slice is read again because the pan may have moved it. The tooltip is placed by
            // index fraction at the plot's vertical centre.
            const auto [s2, l2] = visible_slice();
            const double x =
                plot.left() + plot.width() * double(*_hover - s2) / std::max<double>(1.0, double(l2 - 1));
            show_readout(mapToGlobal(QPoint(int(x), int(plot.center().y()))));
        }
        break;
    }
    case Qt::Key_Escape:
        set_hover_index(std::nullopt);
        QToolTip::hideText();
        break;
    // Other keys go to QWidget and are not accepted here.
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FlightTelemetryChart::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The base is redrawn when stale or when the size or device pixel ratio changes. The pixmap is
    // reallocated only for the latter two.
    if (!_base_valid || _base.size() != size() * dpr || _base.devicePixelRatio() != dpr) {
        if (_base.size() != size() * dpr || _base.devicePixelRatio() != dpr) {
            _base = QPixmap(size() * dpr);
            _base.setDevicePixelRatio(dpr);
        }
        // This painter is closed at the end of the block, so the pixmap is complete before it is
        // drawn.
        QPainter bp(&_base);
        paint_base(bp, size());
        _base_valid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _base);
    paint_hover(p);
}

// Draws directly to the device at that device's size, without the cache. paint_base also records
// the geometry that paint_hover then uses.
void FlightTelemetryChart::render_to(QPaintDevice *device)
{
    QPainter p(device);
    paint_base(p, QSize(device->width(), device->height()));
    paint_hover(p);
}

void FlightTelemetryChart::paint_base(QPainter &p, const QSize &size)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor bg = role("card", "#FFFFFF");
    const QColor grid = role("border", "#D2DADF");
    const QColor axis = role("border_hi", "#AEB9C0");
    const QColor muted = role("text_mute", "#68767E");
    const QColor curve = role("accent", "#3F667D");
    const QColor event_col = role("warn", "#9A6F25");
    const QColor cursor = role("accent_border", "#668DA3");
    const QColor soft = with_alpha(grid, 140);
    const QString theme = theme_of(_palette);
    const QFont font = chart_font(9);
    p.setFont(font);
    p.fillRect(QRect(QPoint(0, 0), size), bg);

    // Matches plot_rect for the given size. The rectangle is saved for paint_hover.
    const QRectF plot(PLOT_LEFT, PLOT_TOP, std::max(10, size.width() - 72), std::max(10, size.height() - 68));
    _plot = plot;
    _drawn_points = 0;
    // With no samples, a zero slice makes paint_hover draw nothing.
    if (_t.empty()) {
        p.setPen(muted);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter,
                   tr_en("Analiz için yerel bir uçuş kaydı açın", "Open a local flight record for analysis"));
        _slice_begin = _slice_end = 0;
        return;
    }

    // The view start is made valid before the slice is taken.
    clamp_view();
    const auto [start, len] = visible_slice();
    const qsizetype end = start + len;
    _slice_begin = start;
    _slice_end = end;
    const std::vector<double> &v = series();
    // One point per plot pixel column, and at least 64.
    const int budget = std::max(64, int(plot.width()));
    const std::vector<qsizetype> kept = reduce_min_max(v.data(), start, end, budget, &pyramid());
    _drawn_points = qsizetype(kept.size());

    // The time range comes from the slice ends, and the value range only from the kept samples.
    double t0 = _t[size_t(start)];
    double t1 = _t[size_t(end - 1)];
    double v0 = v[size_t(kept.front())], v1 = v0;
    for (qsizetype i : kept) {
        v0 = std::min(v0, v[size_t(i)]);
        v1 = std::max(v1, v[size_t(i)]);
    }
    // Altitude always includes 0 and gets 8% headroom with a top of at least 1. For example, a
    // peak of 1200 gives a top of 1296.
    if (_mode == FlightChartMode::Altitude) {
        v0 = std::min(0.0, v0);
        v1 = std::max(1.0, v1 * 1.08);
    } else if (nearly_equal(v0, v1)) {
        const double pad = std::max(1.0, std::fabs(v0) * 0.1);
        v0 -= pad;
        v1 += pad;
    } else {
        const double pad = (v1 - v0) * 0.08;
        v0 -= pad;
        v1 += pad;
    }
    // A single sample, or equal end times, gets a one-second span so that x_of never divides by
    // zero.
    if (!(t1 > t0))
        t1 = t0 + 1.0;
    _t0 = t0;
    _t1 = t1;
    _v0 = v0;
    _v1 = v1;
    auto x_of = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    auto y_of = [&](double val) { return plot.bottom() - (val - v0) / (v1 - v0) * plot.height(); };

    // Phase shading, the computed apogee and the maximum-speed dot appear only in the unzoomed
    // view.
    const bool whole = _zoom == 1.0;
    QList<QRectF> ascent_captions;
    // Ascent and descent.
    if (_metrics.apogee_time_s && whole) {
        // The apogee x is clamped into the plot. The side before it is tinted with the curve
        // colour and the side after it with the warning colour.
        const double ax = clampd(x_of(*_metrics.apogee_time_s), plot.left(), plot.right());
        chart::fill_rect_antialiased(p, QRectF(plot.left(), plot.top(), ax - plot.left(), plot.height()),
                                     over(bg, curve, 10));
        chart::fill_rect_antialiased(p, QRectF(ax, plot.top(), plot.right() - ax, plot.height()),
                                     over(bg, event_col, 6));
        p.setPen(muted);
        const QFontMetricsF fm(font);
        const QString ascent = tr_en("Yükseliş", "Ascent");
        const QString descent = tr_en("İniş", "Descent");
        const QRectF a_box(plot.left() + 8, plot.top() + 5, fm.horizontalAdvance(ascent), 16);
        const QRectF d_box(ax + 8, plot.top() + 5, fm.horizontalAdvance(descent), 16);
        p.drawText(QRectF(a_box.topLeft(), QSizeF(90, 16)), Qt::AlignLeft | Qt::AlignVCenter, ascent);
        p.drawText(QRectF(d_box.topLeft(), QSizeF(90, 16)), Qt::AlignLeft | Qt::AlignVCenter, descent);
        // The caption boxes use the text's own width, so labels avoid only the text itself.
        ascent_captions = {a_box, d_box};
    }

    chart::paint_run_grid(p, plot, size.width(), t0, t1, v0, v1, _language, {soft, axis, muted});

    // The curve.
    QList<QPointF> pts;
    pts.reserve(qsizetype(kept.size()));
    for (qsizetype i : kept)
        pts.append(QPointF(x_of(_t[size_t(i)]), y_of(v[size_t(i)])));
    // Where points are denser than one per two pixel columns the curve
    // bends no more than a pixel between them: straight segments draw the
    // same picture for a fraction of the cost of curve segments, and the
    // band their stroke covers is filled as one polygon.
    const bool dense = pts.size() * 2 > qsizetype(plot.width());
    QPainterPath path;
    if (dense) {
        path.addPolygon(QPolygonF(pts));
    } else {
        path = chart::smooth_path(pts, plot);
    }
    // The area under the curve needs at least two points to close a region down to the bottom.
    if (_mode == FlightChartMode::Altitude && pts.size() >= 2) {
        QPainterPath area = path;
        area.lineTo(pts.last().x(), plot.bottom());
        area.lineTo(pts.first().x(), plot.bottom());
        area.closeSubpath();
        QLinearGradient g(0, plot.top(), 0, plot.bottom());
        g.setColorAt(0, with_alpha(curve, 58));
        g.setColorAt(1, with_alpha(curve, 4));
        // Under a dense curve the area's top edge lies wholly under the
        // opaque stroke drawn next, so its edge needs no antialiasing.
        const bool hidden_edge = dense && curve.alpha() == 255;
        p.setRenderHint(QPainter::Antialiasing, !hidden_edge);
        p.fillPath(area, g);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    p.setBrush(Qt::NoBrush);
    const QPen curve_pen(curve, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (dense)
        chart::fill_stroke_band(p, QPolygonF(pts), curve_pen);
    else
        chart::stroke_path(p, path, curve_pen);

    // Markers: the guides and dots first, then the labels in lanes that
    // keep clear of every dot, of each other and, where they can, of the
    // curve.
    auto guide = [&](double x, const QColor &c) {
        chart::paint_vline(p, x, plot.top(), plot.bottom(), c, Qt::DashLine);
    };
    const QFont chip_font = chart_font(8, true);
    const QFontMetricsF chip_metrics(chip_font);
    const QFontMetricsF text_metrics(font);
    QList<QRectF> obstacles = ascent_captions;
    // Records a dot's bounds plus 2 px as an obstacle for labels. A radius of 5 gives a 14×14 box.
    auto mark_point = [&](const QPointF &c, double r) {
        obstacles.append(QRectF(c.x() - r - 2, c.y() - r - 2, 2 * r + 4, 2 * r + 4));
    };
    struct Label {
        QString text;
        QColor colour;
        bool chip = true;
    };
    QList<Label> labels;
    QList<chart::EventLabelRequest> requests;
    // Any APOGEE event suppresses the computed apogee, even when that event is hidden or outside
    // the view.
    bool has_apogee_event = false;
    for (const FlightEvent &e : std::as_const(_events)) {
        if (e.label == EVENT_APOGEE)
            has_apogee_event = true;
        // Only visible events within the current time range are drawn.
        if (!_visible_labels.contains(e.label) || e.t_s < t0 || e.t_s > t1)
            continue;
        const QColor c = event_color(e.label, theme);
        const double x = x_of(e.t_s);
        guide(x, with_alpha(c, 110));
        // The dot sits on the current series at the event time, interpolated and clamped into the
        // plot.
        const double dy = clampd(y_of(value_at(_t, v, start, end, e.t_s)), plot.top(), plot.bottom());
        p.setPen(QPen(bg, 2));
        p.setBrush(c);
        p.drawEllipse(QPointF(x, dy), 5, 5);
        mark_point(QPointF(x, dy), 5);
        // labels and requests are filled in step, so placement k belongs to label k.
        labels.append({e.label, c, true});
        requests.append({x, chip_metrics.horizontalAdvance(e.label) + 14, 17});
    }
    p.setBrush(Qt::NoBrush);

    // Calculated apogee.
    if (_metrics.apogee_time_s && whole && !has_apogee_event) {
        const double at = *_metrics.apogee_time_s;
        // Chooses the sample nearest the apogee time, with ties going to the earlier sample. For
        // example, t = [9, 11] at 10 gives 9, and at 10.5 gives 11.
        const auto it = std::lower_bound(_t.begin(), _t.end(), at);
        size_t i = size_t(it - _t.begin());
        if (i >= _t.size() || (i > 0 && at - _t[i - 1] <= _t[i] - at))
            i = i > 0 ? i - 1 : 0;
        const double x = x_of(_t[i]);
        const double y = clampd(y_of(v[i]), plot.top(), plot.bottom());
        guide(x, event_col);
        p.setPen(QPen(bg, 2));
        p.setBrush(event_col);
        p.drawEllipse(QPointF(x, y), 4.5, 4.5);
        p.setBrush(Qt::NoBrush);
        mark_point(QPointF(x, y), 4.5);
        // The dot is drawn in every mode, but the label only for altitude.
        if (_mode == FlightChartMode::Altitude) {
            const QString text = tr_en("Hesaplanan apoje", "Calculated apogee");
            labels.append({text, event_col, false});
            requests.append({x, text_metrics.horizontalAdvance(text) + 8, 18});
        }
    }
    // Maximum speed.
    if (_mode == FlightChartMode::Velocity && whole && _max_speed_index) {
        const size_t i = size_t(*_max_speed_index);
        const double x = x_of(_t[i]);
        const double y = clampd(y_of(v[i]), plot.top(), plot.bottom());
        guide(x, cursor);
        p.setPen(Qt::NoPen);
        p.setBrush(cursor);
        p.drawEllipse(QPointF(x, y), 4, 4);
        p.setBrush(Qt::NoBrush);
        mark_point(QPointF(x, y), 4);
    }

    const QList<chart::EventLabelPlacement> placed =
        chart::place_event_labels(requests, plot, obstacles, pts);
    _label_boxes.clear();
    _marker_boxes = obstacles;
    // Labels with no room are listed by text instead of being drawn.
    _hidden_labels.clear();
    for (qsizetype k = 0; k < labels.size(); ++k) {
        const Label &l = labels.at(k);
        if (!placed.at(k).box) {
            _hidden_labels.append(l.text);
            continue;
        }
        const QRectF box = *placed.at(k).box;
        _label_boxes.append(box);
        // Event labels are bordered chips in the bold chip font. The computed apogee gets a plain,
        // borderless box.
        if (l.chip) {
            p.setPen(QPen(l.colour, 1));
            p.setBrush(with_alpha(bg, 235));
            p.drawRoundedRect(box, 8, 8);
            p.setFont(chip_font);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(bg, 220));
            p.drawRoundedRect(box, 4, 4);
            p.setFont(font);
        }
        p.setPen(l.colour);
        p.drawText(box, Qt::AlignCenter, l.text);
        // The base font is restored after each label so that the next label and the caption start
        // from it.
        p.setFont(font);
    }
    p.setBrush(Qt::NoBrush);
    // Unit caption.
    QString unit = QLatin1StringView(FLIGHT_CHART_MODES[size_t(int(_mode))].unit);
    // The flight's altitude is measured from the pad, unlike the GNSS
    // altitude beside it (above sea level).
    if (_mode == FlightChartMode::Altitude)
        unit += tr_en(" · rampadan yükseklik", " · height above the pad");
    // The note appears when any sample's velocity was derived.
    if (_mode == FlightChartMode::Velocity && _derived)
        unit += tr_en(" · ≈ türetilmiş", " · ≈ derived");
    p.setPen(muted);
    p.drawText(QRectF(plot.left(), 5, 220, 18), Qt::AlignLeft | Qt::AlignVCenter, unit);
}

void FlightTelemetryChart::paint_hover(QPainter &p)
{
    // Nothing is drawn unless the hovered sample lies within the slice recorded by the last
    // paint_base.
    if (!_hover || *_hover < _slice_begin || *_hover >= _slice_end)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const size_t i = size_t(*_hover);
    const std::vector<double> &v = series();
    // Uses the same mapping as paint_base, from the geometry and ranges it saved.
    const double x = _plot.left() + (_t[i] - _t0) / (_t1 - _t0) * _plot.width();
    const double y =
        clampd(_plot.bottom() - (v[i] - _v0) / (_v1 - _v0) * _plot.height(), _plot.top(), _plot.bottom());
    chart::paint_vline(p, x, _plot.top(), _plot.bottom(), role("accent_border", "#668DA3"), Qt::DashLine);
    p.setPen(Qt::NoPen);
    p.setBrush(role("accent", "#3F667D"));
    p.drawEllipse(QPointF(x, y), 4, 4);
}

// ---- Accessibility --------------------------------------------------------------

namespace {

class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Chart) {}
    // The value and the description both return the chart's summary. Every other text comes from
    // the widget.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description) {
            // One interface serves both chart widgets, chosen by casting the widget.
            if (auto *chart = qobject_cast<FlightTelemetryChart *>(widget()))
                return chart->accessible_summary();
            if (auto *view = qobject_cast<FlightGnssView *>(widget()))
                return view->accessible_summary();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *chart_factory(const QString &class_name, QObject *object)
{
    // Returns null for other classes so that Qt looks elsewhere for them.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (class_name == u"tolvane::FlightTelemetryChart"_s || class_name == u"tolvane::FlightGnssView"_s)
        return new ChartAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void install_flight_chart_accessibility()
{
    // The initializer of a function-local static runs once, so the factory is installed a single
    // time however many charts are created.
    static const bool installed = [] {
        QAccessible::installFactory(chart_factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tolvane
