#include "ui/widgets/chart_axes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvane::chart {

double nice_step(double span, int ticks)
{
    if (!(span > 0.0) || !std::isfinite(span))
        return 1.0;
    const double raw = span / std::max(1, ticks);
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0}) {
        if (f * m >= raw * (1.0 - 1e-12))
            return f * m;
    }
    return 10.0 * m;
}

ValueAxis ValueAxis::around(const QList<double> &values, double min_span, const QString &unit, int decimals)
{
    ValueAxis a;
    a.unit = unit;
    a.decimals = decimals;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    const double middle = (lo + hi) / 2.0;
    const double half = std::max(0.72 * (hi - lo), min_span / 2.0);
    a.step = nice_step(2.0 * half, 4);
    // A bound that lies on a step within rounding stays on it.
    a.low = std::floor((middle - half) / a.step + 1e-9) * a.step;
    a.high = std::ceil((middle + half) / a.step - 1e-9) * a.step;
    if (std::abs(a.high - a.low) < a.step * 1e-9)
        a.high = a.low + a.step;
    while (a.decimals < 4 && a.step < std::pow(10.0, -a.decimals) * (1.0 - 1e-9))
        ++a.decimals;
    return a;
}

QList<double> ValueAxis::ticks() const
{
    QList<double> out;
    const int n = int(std::lround((high - low) / step));
    for (int k = 0; k <= std::min(n, 100); ++k) {
        double v = low + k * step;
        if (std::abs(v) < step * 1e-9)
            v = 0.0;
        out << v;
    }
    return out;
}

QString ValueAxis::label(double value) const
{
    return QString::number(value, 'f', decimals) + unit;
}

double ValueAxis::y_of(double value, const QRectF &plot) const
{
    return plot.bottom() - plot.height() * (value - low) / std::max(1e-9, high - low);
}

int ValueAxis::label_width(const QFont &font) const
{
    const QFontMetricsF fm(font);
    double w = 0.0;
    for (double t : ticks())
        w = std::max(w, fm.horizontalAdvance(label(t)));
    return int(std::ceil(w));
}

std::optional<qsizetype> hover_index(double x, const QRectF &plot, qsizetype n)
{
    if (n < 2 || x < plot.left() || x > plot.right())
        return std::nullopt;
    const double ratio = (x - plot.left()) / std::max(1.0, plot.width());
    return std::clamp<qsizetype>(qsizetype(std::lround(ratio * double(n - 1))), 0, n - 1);
}

double x_of(qsizetype i, qsizetype n, const QRectF &plot)
{
    return n < 2 ? plot.left() : plot.left() + plot.width() * double(i) / double(n - 1);
}

QPainterPath smooth_path(const QList<QPointF> &points, const QRectF &plot)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    if (points.size() == 2) {
        path.lineTo(points.last());
        return path;
    }
    const auto clamp_y = [&](QPointF p) {
        p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
        return p;
    };
    const qsizetype n = points.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = points.at(std::max<qsizetype>(0, i - 1));
        const QPointF p1 = points.at(i);
        const QPointF p2 = points.at(i + 1);
        const QPointF p3 = points.at(std::min(n - 1, i + 2));
        path.cubicTo(clamp_y(p1 + (p2 - p0) / 6.0), clamp_y(p2 - (p3 - p1) / 6.0), p2);
    }
    return path;
}

void paint_grid(QPainter &p, const ValueAxis &left, const QRectF &plot, const GridColors &colors)
{
    p.save();
    const QFontMetricsF fm(p.font());
    for (double t : left.ticks()) {
        const double y = std::round(left.y_of(t, plot)) + 0.5;
        p.setPen(QPen(colors.line, 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(colors.label);
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, left.label(t));
    }
    p.setPen(QPen(colors.line, 1));
    for (int q = 1; q <= 3; ++q) {
        const double x = std::round(plot.left() + plot.width() * q / 4.0) + 0.5;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.setPen(QPen(colors.edge, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    p.restore();
}

void paint_right_labels(QPainter &p, const ValueAxis &right, const QRectF &plot, double widget_right,
                        const QColor &color)
{
    p.save();
    const QFontMetricsF fm(p.font());
    p.setPen(color);
    for (double t : right.ticks()) {
        const double y = right.y_of(t, plot);
        p.drawText(
            QRectF(plot.right() + 6, y - fm.height() / 2.0, widget_right - plot.right() - 6, fm.height()),
            Qt::AlignLeft | Qt::AlignVCenter, right.label(t));
    }
    p.restore();
}

void paint_time_labels(QPainter &p, const QRectF &row, const QString &first, const QString &last)
{
    const QFontMetricsF fm(p.font());
    if (fm.horizontalAdvance(first) + fm.horizontalAdvance(last) + 16 > row.width()) {
        p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, last);
        return;
    }
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, first);
    p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, last);
}

void paint_crosshair(QPainter &p, const QRectF &plot, double x, const QColor &color)
{
    p.save();
    p.setPen(QPen(color, 1));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.restore();
}

void paint_marker(QPainter &p, const QPointF &at, double outer_r, const QColor &outer, double inner_r,
                  const QColor &inner)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(outer);
    p.drawEllipse(at, outer_r, outer_r);
    p.setBrush(inner);
    p.drawEllipse(at, inner_r, inner_r);
    p.restore();
}

} // namespace tolvane::chart
