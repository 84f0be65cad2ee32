/*
 * Paints the recent battery samples either as one voltage curve or as current and power curves on
 * two value axes, and provides hover tooltips and a summary for assistive technology. Setters
 * store their state and call invalidate(), which marks the cached layer stale and schedules a
 * repaint. paintEvent paints straight onto the widget unless the pointer is over it or a sample is
 * hovered; in that case it repaints the _layer pixmap only when stale and draws the hover marker
 * over it. paint_chart records what it drew (legend count, first time label, zero line, plot and
 * curve points), and paint_hover and the getters read those records afterwards.
 */
#include "ui/widgets/battery_chart.h"

#include "chart/number_text.h"
#include "ui/widgets/components.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Colours used when the palette lacks a key; any key not listed gets the same value as text_dim.
QColor fallback_color(const QString &key)
{
    static const QHash<QString, QString> colors = {
        {u"card"_s, u"#FBFDFF"_s},     {u"border"_s, u"#D4DFEB"_s},    {u"text"_s, u"#172236"_s},
        {u"text_dim"_s, u"#526276"_s}, {u"text_mute"_s, u"#5F6F82"_s}, {u"accent"_s, u"#1D5C83"_s},
        {u"warn"_s, u"#835D16"_s},
    };
    return QColor(colors.value(key, u"#526276"_s));
}

// The stamp is in seconds since the epoch, possibly fractional; it is rounded to whole
// milliseconds (1.0004 s becomes 1000 ms) and shown as local wall-clock time.
QString clock_text(double stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(stamp * 1000.0))).toString(u"HH:mm:ss"_s);
}

QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Dash lengths are in pen widths, so with this 2 px pen the pattern gives 10 px dashes and 7 px
// gaps.
QPen series_pen(const QColor &c, bool dashed)
{
    QPen pen(c, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (dashed)
        pen.setDashPattern({5.0, 3.5});
    return pen;
}

// Reports the widget with the Chart role and answers both Value and Description with the chart's
// summary.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(BatteryHistoryChart *chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return static_cast<BatteryHistoryChart *>(widget())->accessible_summary();
        return QAccessibleWidget::text(t);
    }
};

// Returns an interface only for BatteryHistoryChart objects; the null result for any other object
// lets Qt use its other factories.
QAccessibleInterface *chart_factory(const QString &, QObject *object)
{
    if (auto *chart = qobject_cast<BatteryHistoryChart *>(object))
        return new ChartAccessible(chart);
    return nullptr;
}

} // namespace

BatteryHistoryChart::BatteryHistoryChart(Mode mode, QWidget *parent) : QWidget(parent), _mode(mode)
{
    // The static initialiser runs once per process, so the factory is installed only when the
    // first chart is constructed.
    static const bool installed = [] {
        QAccessible::installFactory(chart_factory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(u"batteryHistoryChart"_s);
    setMinimumSize(240, 120);
    // Tracking delivers moves without a pressed button, which the hover tooltip depends on.
    setMouseTracking(true);
    // Qt need not clear the background because paint_chart fills the whole rect with the card
    // colour first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BatteryHistoryChart::set_samples(const QList<BatterySample> &samples, const QString &empty_text)
{
    _samples = samples;
    if (!empty_text.isEmpty())
        _empty_text = empty_text;
    // Keeps the hover index inside the new samples: a hover at 59 becomes 39 when 40 samples
    // arrive; with fewer than two samples there is no curve, so the hover is dropped.
    if (_hover)
        _hover = _samples.size() >= 2 ? std::optional<qsizetype>(std::min(*_hover, _samples.size() - 1))
                                      : std::nullopt;
    invalidate();
    announce();
}

void BatteryHistoryChart::announce()
{
    // The summary, which scans every sample, is built only while an assistive client is active.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessible_summary());
        QAccessible::updateAccessibility(&event);
    }
}

void BatteryHistoryChart::set_series_labels(const QString &current, const QString &power)
{
    if (current == _current_label && power == _power_label)
        return;
    _current_label = current;
    _power_label = power;
    invalidate();
}

// The voltage label is never painted into the chart, only into tooltips and the summary, so the
// cached layer stays valid.
void BatteryHistoryChart::set_voltage_label(const QString &voltage)
{
    if (voltage == _voltage_label)
        return;
    _voltage_label = voltage;
    update();
}

void BatteryHistoryChart::set_language(const QString &language)
{
    // Any value other than "en" counts as Turkish, so "de" stores "tr" and changes nothing when
    // Turkish is already set.
    const QString next = language == u"en"_s ? u"en"_s : u"tr"_s;
    if (next == _language)
        return;
    _language = next;
    invalidate();
    announce();
}

void BatteryHistoryChart::attach_palette(const Palette &palette)
{
    _palette = palette;
    invalidate();
}

void BatteryHistoryChart::invalidate()
{
    _layer_valid = false;
    update();
}

void BatteryHistoryChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new size moves the plot and labels, so the layer must be repainted; paintEvent
    // reallocates the pixmap itself when its pixel size differs.
    _layer_valid = false;
}

void BatteryHistoryChart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Font and style changes alter text widths, and the margins in plot_rect are measured from
    // them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _layer_valid = false;
}

QColor BatteryHistoryChart::color(const QString &key) const
{
    return palette_color(_palette, key, fallback_color(key));
}

QFont BatteryHistoryChart::axis_font() const
{
    QFont f = font();
    f.setPixelSize(11);
    return f;
}

QFont BatteryHistoryChart::label_font() const
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Fit to every sample's voltage (two decimals, V) or current (no decimals, mA), whichever the mode
// plots.
chart::ValueAxis BatteryHistoryChart::left_axis() const
{
    QList<double> values;
    values.reserve(_samples.size());
    for (const BatterySample &s : _samples)
        values << (_mode == Mode::Voltage ? s.voltage_v : double(s.current_ma));
    chart::ValueAxis axis = _mode == Mode::Voltage ? chart::ValueAxis::around(values, 0.02, u" V"_s, 2)
                                                   : chart::ValueAxis::around(values, 100.0, u" mA"_s, 0);
    axis.language = _language;
    return axis;
}

std::optional<chart::ValueAxis> BatteryHistoryChart::right_axis() const
{
    // Voltage mode has a single axis; current mode adds power in watts with one decimal.
    if (_mode == Mode::Voltage)
        return std::nullopt;
    QList<double> values;
    values.reserve(_samples.size());
    for (const BatterySample &s : _samples)
        values << s.power_w;
    chart::ValueAxis axis = chart::ValueAxis::around(values, 0.2, u" W"_s, 1);
    axis.language = _language;
    return axis;
}

QRectF BatteryHistoryChart::plot_rect() const
{
    const QFont f = axis_font();
    // With fewer than two samples no tick labels are drawn, so fixed 30 px and 10 px margins are
    // used; otherwise the widest label plus LABEL_GAP, e.g. a 40 px label gives a 48 px margin.
    const double left = _samples.size() >= 2 ? chart::label_width(left_axis(), f) + LABEL_GAP : 30;
    const auto right = right_axis();
    const double right_margin =
        (right && _samples.size() >= 2) ? chart::label_width(*right, f) + LABEL_GAP : 10;
    // Clamped to 20 px so a small widget still yields a usable plot; at the minimum 240 px width
    // with 48 px and 50 px margins the plot is 142 px wide.
    const double w = std::max(20.0, width() - left - right_margin);
    // At the minimum height of 120 px the plot is 120 - 22 - 24 = 74 px tall.
    const double h = std::max(20.0, double(height() - HEADER_HEIGHT - AXIS_HEIGHT));
    return QRectF(left, HEADER_HEIGHT, w, h);
}

QString BatteryHistoryChart::number(double value, int decimals, bool with_sign) const
{
    QString text = chart_number_text(value, decimals, _language);
    // A plus sign marks non-negative values so charging and discharging currents read apart: 120
    // becomes "+120" and 0 "+0", while "-80" keeps its minus.
    if (with_sign && !text.startsWith(u'-'))
        text.prepend(u'+');
    return text;
}

QString BatteryHistoryChart::readout() const
{
    // Only the latest sample is read out; there is none without samples.
    if (_samples.isEmpty())
        return QString();
    const BatterySample &s = _samples.last();
    if (_mode == Mode::Voltage)
        return number(s.voltage_v, 3) + u" V"_s;
    return number(s.current_ma, 0, true) + u" mA · "_s + number(s.power_w, 2) + u" W"_s;
}

QString BatteryHistoryChart::tooltip_for(qsizetype index) const
{
    const BatterySample &s = _samples.at(index);
    const QString time = clock_text(s.timestamp);
    if (_mode == Mode::Voltage)
        return time + u"\n"_s + _voltage_label + u": "_s + number(s.voltage_v, 3) + u" V"_s;
    return time + u"\n"_s + _current_label + u": "_s + number(s.current_ma, 0, true) + u" mA\n"_s +
           _power_label + u": "_s + number(s.power_w, 2) + u" W"_s;
}

QString BatteryHistoryChart::hover_at(double x)
{
    // The repaint is requested only when the index changes, so moves within one sample's column
    // repaint nothing, though the tooltip is still returned.
    const auto index = chart::hover_index(x, plot_rect(), _samples.size());
    if (index != _hover) {
        _hover = index;
        update();
    }
    return index ? tooltip_for(*index) : QString();
}

QString BatteryHistoryChart::accessible_summary() const
{
    // Below two samples nothing is plotted, so the summary is the same empty text the widget
    // paints.
    if (_samples.size() < 2)
        return _empty_text;
    const bool english = _language == u"en"_s;
    const QString span =
        clock_text(_samples.first().timestamp) + u" – "_s + clock_text(_samples.last().timestamp);
    // The latest value, then the lowest and highest of the minute shown:
    // "Voltage: 3.950 V (low 3.900 V, high 3.960 V; 12:00:01 – 12:01:00)".
    auto range = [&](auto value, int decimals, const QString &unit, bool with_sign) {
        // Starting from the first sample makes low and high real values rather than zero.
        double low = value(_samples.first()), high = low;
        for (const BatterySample &s : _samples) {
            low = std::min(low, value(s));
            high = std::max(high, value(s));
        }
        return (english ? u"low "_s : u"en düşük "_s) + number(low, decimals, with_sign) + unit +
               (english ? u", high "_s : u", en yüksek "_s) + number(high, decimals, with_sign) + unit;
    };
    if (_mode == Mode::Voltage)
        return _voltage_label + u": "_s + readout() + u" ("_s +
               range([](const BatterySample &s) { return s.voltage_v; }, 3, u" V"_s, false) + u"; "_s + span +
               u")"_s;
    // In current mode the current range keeps its signs and is followed by the power range before
    // the time span.
    return _current_label + u" · "_s + _power_label + u": "_s + readout() + u" ("_s +
           range([](const BatterySample &s) { return double(s.current_ma); }, 0, u" mA"_s, true) + u"; "_s +
           range([](const BatterySample &s) { return s.power_w; }, 2, u" W"_s, false) + u"; "_s + span +
           u")"_s;
}

void BatteryHistoryChart::paintEvent(QPaintEvent *)
{
    // New samples repaint the whole chart about once a second. Away from
    // the pointer it is painted straight onto the window; under the pointer
    // into a layer, from which the hover marker's repaints are copied.
    if (!underMouse() && !_hover) {
        // Dropping the pixmap frees its memory; the stale flag forces a full repaint of the layer
        // once the pointer returns.
        _layer = QPixmap();
        _layer_valid = false;
        QPainter p(this);
        paint_chart(p);
        return;
    }
    // The layer is held in device pixels, e.g. a 200 by 120 widget at ratio 2 needs a 400 by 240
    // pixmap, so the copy stays sharp.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = size() * dpr;
    // Repaints when stale or when the window moved to a screen with another ratio; the pixmap is
    // reallocated only if size or ratio differ.
    if (!_layer_valid || _layer.size() != pixels || _layer.devicePixelRatio() != dpr) {
        if (_layer.size() != pixels || _layer.devicePixelRatio() != dpr) {
            _layer = QPixmap(pixels);
            _layer.setDevicePixelRatio(dpr);
        }
        QPainter lp(&_layer);
        paint_chart(lp);
        _layer_valid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _layer);
    // The marker is drawn over the copy each time, so hover moves never repaint the chart itself.
    paint_hover(p);
}

void BatteryHistoryChart::paint_chart(QPainter &p)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.fillRect(rect(), color(u"card"_s));
    // The records are reset first, so the early return for too few samples leaves _layer_points
    // empty and paint_hover draws nothing.
    _legend_drawn = 0;
    _first_time_drawn = false;
    _zero_drawn = false;
    _layer_points.clear();

    const QColor mute = color(u"text_mute"_s);
    if (_samples.size() < 2) {
        p.setFont(label_font());
        p.setPen(mute);
        p.drawText(rect(), Qt::AlignCenter, _empty_text);
        return;
    }

    const chart::ValueAxis left = left_axis();
    const auto right = right_axis();
    const QRectF plot = plot_rect();
    const QColor accent = color(u"accent"_s);
    const QColor warn = color(u"warn"_s);
    const QColor card = color(u"card"_s);
    const qsizetype n = _samples.size();

    p.setFont(axis_font());
    chart::paint_grid(p, left, plot, {with_alpha(color(u"border"_s), 110), mute, with_alpha(mute, 140)});
    if (right)
        chart::paint_right_labels(p, *right, plot, width(), mute);

    QList<QPointF> main_points, power_points;
    main_points.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const BatterySample &s = _samples.at(i);
        const double x = chart::x_of(i, n, plot);
        main_points << QPointF(x,
                               left.y_of(_mode == Mode::Voltage ? s.voltage_v : double(s.current_ma), plot));
        if (right)
            power_points << QPointF(x, right->y_of(s.power_w, plot));
    }
    // The smooth curve in pieces of a few pixels: a minute of readings has
    // about one point per two pixel columns. Its stroke is filled as the
    // band it covers, each pixel by the share of it covered.
    const QPolygonF main_line = chart::smooth_polyline(main_points, plot);

    if (_mode == Mode::Voltage) {
        p.save();
        p.setClipRect(plot);
        // The area under the curve is closed down to the plot's bottom below the first and last
        // points.
        QPolygonF area = main_line;
        area << QPointF(main_points.last().x(), plot.bottom())
             << QPointF(main_points.first().x(), plot.bottom());
        QLinearGradient fill(0, plot.top(), 0, plot.bottom());
        fill.setColorAt(0, with_alpha(accent, 56));
        fill.setColorAt(1, with_alpha(accent, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // Its top edge lies under the curve's stroke, the others on the
        // plot's edges: no antialiasing to see.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawPolygon(area);
        p.setRenderHint(QPainter::Antialiasing, true);
        chart::fill_stroke_band(p, main_line, series_pen(accent, false));
        p.restore();
        // The latest-value marker is drawn after restore, outside the clip, so it is not cut at
        // the plot's edge.
        chart::paint_marker(p, main_points.last(), 4.5, card, 3, accent);
    } else {
        // The dashed zero line appears only when the current axis covers both charging and
        // discharging values.
        if (left.spans_zero()) {
            QPen zero(with_alpha(mute, 170), 1);
            zero.setDashPattern({5.0, 3.5});
            p.setPen(zero);
            const double y = left.y_of(0.0, plot);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            _zero_drawn = true;
        }
        p.save();
        p.setClipRect(plot);
        chart::fill_stroke_band(p, main_line, series_pen(accent, false));
        chart::fill_stroke_band(p, chart::smooth_polyline(power_points, plot), series_pen(warn, true));
        p.restore();
    }

    // Header: legend from the left, the read-out at the right.
    const QRectF header(plot.left(), 0, plot.width(), HEADER_HEIGHT - 4);
    const QFontMetricsF fm(p.font());
    const QString read = readout();
    p.setPen(color(u"text_dim"_s));
    p.drawText(header, Qt::AlignRight | Qt::AlignVCenter, read);
    if (_mode == Mode::CurrentPower) {
        // The legend must end 12 px before the read-out; items that would cross that limit, and
        // all after them, are dropped and the count records how many fit.
        const double limit = header.right() - fm.horizontalAdvance(read) - 12;
        double x = header.left();
        const double cy = header.center().y();
        const struct {
            QString name;
            QColor color;
            bool dashed;
        } items[] = {{_current_label, accent, false}, {_power_label, warn, true}};
        for (const auto &item : items) {
            // Each item is a 15 px line sample, a 5 px gap and the name: a 30 px name starting at
            // 48 ends at 98, and the next item starts at 110.
            const double end = x + 15 + 5 + fm.horizontalAdvance(item.name);
            if (end > limit)
                break;
            p.setPen(series_pen(item.color, item.dashed));
            p.drawLine(QPointF(x, cy), QPointF(x + 15, cy));
            p.setPen(mute);
            p.drawText(QRectF(x + 20, header.top(), end - x - 20 + 1, header.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, item.name);
            x = end + 12;
            ++_legend_drawn;
        }
    }

    // Time axis.
    p.setPen(mute);
    const QRectF row(plot.left(), plot.bottom() + 8, plot.width(), AXIS_HEIGHT - 9);
    const QString first = clock_text(_samples.first().timestamp);
    const QString last = clock_text(_samples.last().timestamp);
    // The same width test paint_time_labels applies, so the recorded flag matches what it draws.
    _first_time_drawn = fm.horizontalAdvance(first) + fm.horizontalAdvance(last) + 16 <= row.width();
    chart::paint_time_labels(p, row, first, last);

    // Stored so paint_hover can place the marker over the cached layer without recomputing axes or
    // points.
    _layer_plot = plot;
    _layer_points = main_points;
}

void BatteryHistoryChart::paint_hover(QPainter &p)
{
    // The index can outlast the points when the last paint showed the empty text or had fewer
    // samples.
    if (!_hover || *_hover >= _layer_points.size())
        return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QPointF at = _layer_points.at(*_hover);
    chart::paint_crosshair(p, _layer_plot, at.x(), with_alpha(color(u"text_mute"_s), 150));
    chart::paint_marker(p, at, 5, color(u"card"_s), 3, color(u"accent"_s));
}

void BatteryHistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    // An empty tip means the pointer is off the samples, so any visible tooltip is hidden.
    const QString tip = hover_at(event->position().x());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), tip, this);
}

void BatteryHistoryChart::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // With no hover and the pointer gone, the next paint goes straight to the widget and drops the
    // layer.
    if (_hover) {
        _hover.reset();
        update();
    }
}

} // namespace tolvane
