#include "ui/widgets/chart_axes.h"

#include "chart/stroke_band.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvane::chart {

int label_width(const ValueAxis &axis, const QFont &font)
{
    const QFontMetricsF fm(font);
    double w = 0.0;
    for (double t : axis.ticks())
        w = std::max(w, fm.horizontalAdvance(axis.label(t)));
    return int(std::ceil(w));
}

namespace {

// The control points of the curve's segment from point i to point i + 1:
// Catmull-Rom, the neighbours repeated at the ends, kept inside the plot
// vertically.
std::pair<QPointF, QPointF> segment_controls(const QList<QPointF> &points, qsizetype i, const QRectF &plot)
{
    const qsizetype n = points.size();
    const auto clamp_y = [&](QPointF p) {
        p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
        return p;
    };
    const QPointF p0 = points.at(std::max<qsizetype>(0, i - 1));
    const QPointF p1 = points.at(i);
    const QPointF p2 = points.at(i + 1);
    const QPointF p3 = points.at(std::min(n - 1, i + 2));
    return {clamp_y(p1 + (p2 - p0) / 6.0), clamp_y(p2 - (p3 - p1) / 6.0)};
}

} // namespace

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
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const auto [c1, c2] = segment_controls(points, i, plot);
        path.cubicTo(c1, c2, points.at(i + 1));
    }
    return path;
}

QPolygonF smooth_polyline(const QList<QPointF> &points, const QRectF &plot, double tolerance)
{
    QPolygonF out;
    if (points.isEmpty())
        return out;
    out.reserve(points.size());
    out.append(points.first());
    if (points.size() == 2) {
        out.append(points.last());
        return out;
    }
    tolerance = std::max(0.05, tolerance);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF p1 = points.at(i);
        const QPointF p2 = points.at(i + 1);
        const auto [c1, c2] = segment_controls(points, i, plot);
        // As many pieces as keep every chord within `tolerance` of the curve
        // (the bound for cubic Béziers from the control points' second
        // differences).
        const QPointF d1 = p1 - 2.0 * c1 + c2;
        const QPointF d2 = c1 - 2.0 * c2 + p2;
        const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
        const int pieces = std::clamp(int(std::ceil(std::sqrt(0.75 * bend / tolerance))), 1, 64);
        for (int j = 1; j < pieces; ++j) {
            const double t = double(j) / pieces;
            const double u = 1.0 - t;
            out.append(u * u * u * p1 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * p2);
        }
        out.append(p2);
    }
    return out;
}

namespace {

bool segments_serve(const QPen &pen)
{
    return pen.color().alpha() == 255 && pen.brush().style() == Qt::SolidPattern &&
           pen.capStyle() == Qt::RoundCap && pen.joinStyle() == Qt::RoundJoin && pen.dashOffset() == 0.0 &&
           (pen.style() == Qt::SolidLine ||
            (pen.style() == Qt::CustomDashLine && !pen.dashPattern().isEmpty() &&
             pen.dashPattern().size() % 2 == 0));
}

// The dashes of a polyline as segments: the pattern's lengths are in pen
// widths, starting with a dash at the first point.
void append_dashes(QList<QLineF> &out, const QPolygonF &line, const QList<qreal> &pattern, double unit)
{
    qsizetype k = 0;
    double left = pattern.at(0) * unit;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line.at(i);
        const QPointF b = line.at(i + 1);
        const double length = QLineF(a, b).length();
        double done = 0.0;
        while (length - done > 1e-9) {
            const double step = std::min(left, length - done);
            if (k % 2 == 0)
                out.append(QLineF(a + (b - a) * (done / length), a + (b - a) * ((done + step) / length)));
            done += step;
            left -= step;
            if (left <= 1e-9) {
                k = (k + 1) % pattern.size();
                left = std::max(1e-3, pattern.at(k) * unit);
            }
        }
    }
}

} // namespace

void stroke_polyline(QPainter &p, const QPolygonF &line, const QPen &pen)
{
    if (line.size() < 2)
        return;
    if (!segments_serve(pen)) {
        p.save();
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
        p.restore();
        return;
    }
    QList<QLineF> segments;
    if (pen.style() == Qt::SolidLine) {
        segments.reserve(line.size() - 1);
        for (qsizetype i = 0; i + 1 < line.size(); ++i)
            segments.append(QLineF(line.at(i), line.at(i + 1)));
    } else {
        append_dashes(segments, line, pen.dashPattern(), std::max<qreal>(1.0, pen.widthF()));
    }
    p.save();
    p.setPen(pen.style() == Qt::SolidLine
                 ? pen
                 : QPen(pen.brush(), pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLines(segments);
    p.restore();
}

void stroke_path(QPainter &p, const QPainterPath &path, const QPen &pen)
{
    if (!segments_serve(pen)) {
        p.strokePath(path, pen);
        return;
    }
    // A stroked path's dash pattern runs on from one subpath to the next;
    // dashes cut per subpath would restart it, so a dashed path of several
    // subpaths is stroked as a path.
    const QList<QPolygonF> parts = path.toSubpathPolygons();
    if (parts.size() > 1 && pen.style() != Qt::SolidLine) {
        p.strokePath(path, pen);
        return;
    }
    for (const QPolygonF &part : parts)
        stroke_polyline(p, part, pen);
}

void fill_stroke_band(QPainter &p, const QPolygonF &line, const QPen &pen)
{
    // Slices half a pixel apart follow the round ends as closely as the
    // antialiasing shows them; closer ones cost more to fill and show nothing.
    const std::vector<BandSlice> band = stroke_band(line.constData(), line.size(), pen.widthF() / 2.0, 0.5);
    if (band.empty()) {
        stroke_polyline(p, line, pen);
        return;
    }
    QPolygonF outline;
    outline.reserve(qsizetype(band.size()) * 2);
    for (const BandSlice &s : band)
        outline.append(QPointF(s.x, s.top));
    for (auto it = band.rbegin(); it != band.rend(); ++it)
        outline.append(QPointF(it->x, it->bottom));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(pen.brush());
    p.drawPolygon(outline);
    p.restore();
}

void paint_grid(QPainter &p, const ValueAxis &left, const QRectF &plot, const GridColors &colors)
{
    p.save();
    const QFontMetricsF fm(p.font());
    // The grid lines fill whole pixel rows and columns: filled as
    // rectangles, they cost a fraction of antialiased lines.
    const QRect area = plot.toAlignedRect();
    for (double t : left.ticks()) {
        const int y = int(std::round(left.y_of(t, plot)));
        p.fillRect(QRect(area.left(), y, area.width(), 1), colors.line);
    }
    for (int q = 1; q <= 3; ++q) {
        const int x = int(std::round(plot.left() + plot.width() * q / 4.0));
        p.fillRect(QRect(x, area.top(), 1, area.height()), colors.line);
    }
    p.setPen(colors.label);
    for (double t : left.ticks()) {
        const double y = std::round(left.y_of(t, plot)) + 0.5;
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, left.label(t));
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
