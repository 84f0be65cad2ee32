#include "ui/widgets/chart_axes.h"

#include "chart/number_text.h"
#include "chart/stroke_band.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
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

// The dashes of a polyline, each a polyline of its own: the pattern's
// lengths are in pen widths, starting with a dash at the first point.
QList<QPolygonF> dash_pieces(const QPolygonF &line, const QList<qreal> &pattern, double unit)
{
    QList<QPolygonF> out;
    qsizetype k = 0;
    double left = pattern.at(0) * unit;
    bool open = false; // the last piece of `out` is the dash being laid
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line.at(i);
        const QPointF b = line.at(i + 1);
        const double length = QLineF(a, b).length();
        double done = 0.0;
        while (length - done > 1e-9) {
            const double step = std::min(left, length - done);
            if (k % 2 == 0) {
                const QPointF from = a + (b - a) * (done / length);
                if (!open) {
                    out.append(QPolygonF{from});
                    open = true;
                }
                out.last().append(a + (b - a) * ((done + step) / length));
            }
            done += step;
            left -= step;
            if (left <= 1e-9) {
                k = (k + 1) % pattern.size();
                left = std::max(1e-3, pattern.at(k) * unit);
                open = false;
            }
        }
    }
    return out;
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
    const QList<QPolygonF> pieces =
        pen.style() == Qt::SolidLine
            ? QList<QPolygonF>{line}
            : dash_pieces(line, pen.dashPattern(), std::max<qreal>(1.0, pen.widthF()));
    for (const QPolygonF &piece : pieces) {
        for (qsizetype i = 0; i + 1 < piece.size(); ++i)
            segments.append(QLineF(piece.at(i), piece.at(i + 1)));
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

namespace {

// Fewer pixel rows than the raster engine hands to its worker threads.
constexpr int ROWS_PER_FILL = 64;

// For as long as it lives, the painter draws in device pixels without
// antialiasing or pen; ok() is false, and the painter untouched, where its
// transform is more than a scale and a move (or mirrors) or it composes other
// than source-over.
bool plain_painter(const QPainter &p)
{
    const QTransform device = p.deviceTransform();
    return device.type() <= QTransform::TxScale && device.m11() > 0.0 && device.m22() > 0.0 &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver && p.worldTransform().isInvertible();
}

class DevicePixels {
public:
    explicit DevicePixels(QPainter &p) : _p(p)
    {
        if (!plain_painter(p))
            return;
        const QTransform device = p.deviceTransform();
        // The device transform is the world transform followed by the rest
        // (view, device pixel ratio): a world transform undoing the rest
        // leaves device pixels.
        const QTransform rest = p.worldTransform().inverted() * device;
        if (!rest.isInvertible())
            return;
        _device = device;
        _ok = true;
        p.save();
        p.setWorldTransform(rest.isIdentity() ? QTransform() : rest.inverted());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
    }
    ~DevicePixels()
    {
        if (_ok)
            _p.restore();
    }
    DevicePixels(const DevicePixels &) = delete;
    DevicePixels &operator=(const DevicePixels &) = delete;

    bool ok() const { return _ok; }
    // From the painter's own coordinates to device pixels.
    const QTransform &device() const { return _device; }

private:
    QPainter &_p;
    QTransform _device;
    bool _ok = false;
};

// A run of whole pixels [from, to) and the share of each that is covered.
struct PixelRun {
    int from;
    int to;
    double share;
};

// The pixels that [a, b) touches: the partly covered ones at its ends apart
// from the whole ones between them.
int pixel_runs(double a, double b, PixelRun out[3])
{
    if (!(b > a))
        return 0;
    const int first = int(std::floor(a));
    const int last = int(std::ceil(b));
    if (last - first == 1) {
        out[0] = {first, last, b - a};
        return 1;
    }
    int n = 0;
    const int whole_from = int(std::ceil(a));
    const int whole_to = int(std::floor(b));
    if (whole_from > first)
        out[n++] = {first, whole_from, whole_from - a};
    if (whole_to > whole_from)
        out[n++] = {whole_from, whole_to, 1.0};
    if (last > whole_to)
        out[n++] = {whole_to, last, b - whole_to};
    return n;
}

QColor with_share(QColor color, double share)
{
    color.setAlphaF(float(color.alphaF() * std::clamp(share, 0.0, 1.0)));
    return color;
}

// Whole device pixels in the colour, translucent ones in pieces of a few
// rows (an opaque fill is a plain memory fill at any size).
void fill_pixels(QPainter &p, const QRect &r, const QColor &color)
{
    if (r.isEmpty() || color.alpha() == 0)
        return;
    if (color.alpha() == 255) {
        p.fillRect(r, color);
        return;
    }
    for (int y = r.top(); y <= r.bottom(); y += ROWS_PER_FILL)
        p.fillRect(QRect(r.left(), y, r.width(), std::min(ROWS_PER_FILL, r.bottom() + 1 - y)), color);
}

// A rect in device pixels as an antialiased fill covers it.
void fill_device_rect(QPainter &p, const QRectF &r, const QColor &color)
{
    PixelRun xs[3], ys[3];
    const int nx = pixel_runs(r.left(), r.right(), xs);
    const int ny = pixel_runs(r.top(), r.bottom(), ys);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            fill_pixels(p, QRect(xs[i].from, ys[j].from, xs[i].to - xs[i].from, ys[j].to - ys[j].from),
                        with_share(color, xs[i].share * ys[j].share));
        }
    }
}

// The covered pixels of a band in the colour, drawn as images of a few
// columns each: a curve across the plot touches only a narrow run of rows in
// each, where one image of the whole band would clear and compose every
// pixel of the rectangle around it.
void draw_coverage(QPainter &p, const BandCoverage &cover, const QColor &color)
{
    constexpr int TILE_COLUMNS = 32;
    std::array<QRgb, 256> shade;
    for (int a = 0; a < 256; ++a) {
        shade[size_t(a)] =
            qPremultiply(qRgba(color.red(), color.green(), color.blue(), (color.alpha() * a + 127) / 255));
    }
    const auto &columns = cover.columns;
    for (size_t first = 0; first < columns.size();) {
        size_t end = first;
        int top = columns[first].top;
        int bottom = top;
        while (end < columns.size() && columns[end].x < columns[first].x + TILE_COLUMNS) {
            top = std::min(top, columns[end].top);
            bottom = std::max(bottom, columns[end].top + columns[end].count);
            ++end;
        }
        const int left = columns[first].x;
        QImage image(columns[end - 1].x + 1 - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        image.fill(Qt::transparent);
        uchar *bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (size_t k = first; k < end; ++k) {
            const BandCoverage::Column &c = columns[k];
            uchar *at = bits + qsizetype(c.top - top) * stride + qsizetype(c.x - left) * 4;
            const std::uint8_t *alpha = cover.alpha.data() + c.offset;
            for (int i = 0; i < c.count; ++i, at += stride) {
                if (alpha[i] != 0)
                    *reinterpret_cast<QRgb *>(at) = shade[alpha[i]];
            }
        }
        p.drawImage(QPoint(left, top), image);
        first = end;
    }
}

// The band filled pixel by pixel; false where the painter cannot take it so.
bool fill_band_pixels(QPainter &p, const QPolygonF &line, const QPen &pen)
{
    if (pen.brush().style() != Qt::SolidPattern)
        return false;
    DevicePixels pixels(p);
    if (!pixels.ok())
        return false;
    const QTransform &m = pixels.device();
    // A round pen stays round only under an even scale.
    if (std::fabs(m.m11() - m.m22()) > 1e-9 * m.m11())
        return false;
    const QPolygonF device = m.map(line);
    // A line that runs far past any screen is left to the painter, which
    // clips it, rather than laid out pixel by pixel.
    constexpr double LARGEST = 16384.0;
    const QRectF bounds = device.boundingRect();
    if (!(bounds.width() < LARGEST && bounds.height() < LARGEST))
        return false;
    const BandCoverage cover =
        band_coverage(stroke_band(device.constData(), device.size(), pen.widthF() / 2.0 * m.m11(), 0.5));
    if (cover.columns.empty())
        return false;
    draw_coverage(p, cover, pen.color());
    return true;
}

} // namespace

void fill_stroke_band(QPainter &p, const QPolygonF &line, const QPen &pen)
{
    if (pen.style() != Qt::SolidLine && segments_serve(pen)) {
        // Each dash on its own, cut as stroke_polyline cuts them.
        QPen solid(pen);
        solid.setStyle(Qt::SolidLine);
        for (const QPolygonF &dash : dash_pieces(line, pen.dashPattern(), std::max<qreal>(1.0, pen.widthF())))
            fill_stroke_band(p, dash, solid);
        return;
    }
    if (fill_band_pixels(p, line, pen))
        return;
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

void fill_rect_antialiased(QPainter &p, const QRectF &rect, const QColor &color)
{
    const QRectF r = rect.normalized();
    if (r.isEmpty() || color.alpha() == 0)
        return;
    {
        DevicePixels pixels(p);
        if (pixels.ok()) {
            fill_device_rect(p, pixels.device().mapRect(r), color);
            return;
        }
    }
    p.fillRect(r, color);
}

namespace {

void pen_line(QPainter &p, const QPointF &a, const QPointF &b, const QColor &color, Qt::PenStyle style)
{
    QPen pen(color, 1);
    pen.setStyle(style);
    p.save();
    p.setPen(pen);
    p.drawLine(a, b);
    p.restore();
}

} // namespace

void paint_hline(QPainter &p, double x0, double x1, double y, const QColor &color)
{
    if (!plain_painter(p)) {
        pen_line(p, QPointF(x0, y), QPointF(x1, y), color, Qt::SolidLine);
        return;
    }
    fill_rect_antialiased(p, QRectF(std::min(x0, x1) - 0.5, y - 0.5, std::fabs(x1 - x0) + 1.0, 1.0), color);
}

void paint_vline(QPainter &p, double x, double y0, double y1, const QColor &color, Qt::PenStyle style)
{
    if (!plain_painter(p)) {
        pen_line(p, QPointF(x, y0), QPointF(x, y1), color, style);
        return;
    }
    if (style == Qt::SolidLine) {
        fill_rect_antialiased(p, QRectF(x - 0.5, std::min(y0, y1) - 0.5, 1.0, std::fabs(y1 - y0) + 1.0),
                              color);
        return;
    }
    if (style == Qt::DashLine && y0 <= y1 && color.alpha() > 0) {
        // A one-pixel pen draws its dashes in whole rows: four on and two
        // off from the row its square cap starts in, the first and last
        // cut by the caps. Other scales and fractional starts are left to
        // the pen.
        DevicePixels pixels(p);
        const QTransform &m = pixels.device();
        const QPointF a = m.map(QPointF(x, y0));
        const QPointF b = m.map(QPointF(x, y1));
        if (pixels.ok() && m.type() <= QTransform::TxTranslate && 2.0 * a.y() == std::round(2.0 * a.y())) {
            const double top = a.y() - 0.5;
            const double bottom = b.y() + 0.5;
            PixelRun xs[3];
            const int nx = pixel_runs(a.x() - 0.5, a.x() + 0.5, xs);
            for (int i = 0; i < nx; ++i) {
                // Whole dashes of a column in one call; cut ones apart.
                QList<QRect> whole;
                const QColor shade = with_share(color, xs[i].share);
                const int width = xs[i].to - xs[i].from;
                for (int row = int(std::floor(top)); row < bottom; row += 6) {
                    const double from = std::max<double>(row, top);
                    const double to = std::min<double>(row + 4, bottom);
                    if (from == row && to == row + 4) {
                        whole.append(QRect(xs[i].from, row, width, 4));
                        continue;
                    }
                    PixelRun ys[3];
                    const int ny = pixel_runs(from, to, ys);
                    for (int j = 0; j < ny; ++j)
                        fill_pixels(p, QRect(xs[i].from, ys[j].from, width, ys[j].to - ys[j].from),
                                    with_share(color, xs[i].share * ys[j].share));
                }
                if (!whole.isEmpty() && shade.alpha() > 0) {
                    p.setBrush(shade);
                    p.drawRects(whole.constData(), int(whole.size()));
                }
            }
            return;
        }
    }
    pen_line(p, QPointF(x, y0), QPointF(x, y1), color, style);
}

void paint_run_grid(QPainter &p, const QRectF &plot, double widget_width, double t0, double t1, double v0,
                    double v1, const QString &language, const RunGridColors &colors)
{
    const auto x_of = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    const auto y_of = [&](double v) { return plot.bottom() - (v - v0) / (v1 - v0) * plot.height(); };
    p.save();
    p.setPen(colors.label);
    const QList<double> vticks = nice_ticks(v0, v1, 5);
    const int vdec = tick_decimals(vticks, 1.0, 0.1);
    for (double tick : vticks) {
        const double y = y_of(tick);
        if (y < plot.top() - 0.5 || y > plot.bottom() + 0.5)
            continue;
        paint_hline(p, plot.left(), plot.right(), y, std::fabs(tick) <= 1e-9 ? colors.zero : colors.line);
        p.drawText(QRectF(2, y - 8, 47, 16), Qt::AlignRight | Qt::AlignVCenter,
                   chart_number_text(tick, vdec, language));
    }
    const QList<double> tticks = nice_ticks(t0, t1, 6);
    const int tdec = tick_decimals(tticks, 1.0, -1.0) == 0 ? 0 : 1;
    const QString seconds = language == QStringLiteral("en") ? QStringLiteral(" s") : QStringLiteral(" sn");
    for (double tick : tticks) {
        const double x = x_of(tick);
        paint_vline(p, x, plot.top(), plot.bottom(), colors.line);
        QRectF box(x - 32, plot.bottom() + 8, 64, 16);
        Qt::Alignment align = Qt::AlignHCenter;
        if (box.left() < 2) {
            box.moveLeft(x);
            align = Qt::AlignLeft;
        } else if (box.right() > widget_width - 2) {
            box.moveRight(x);
            align = Qt::AlignRight;
        }
        p.drawText(box, align | Qt::AlignVCenter, chart_number_text(tick, tdec, language) + seconds);
    }
    paint_hline(p, plot.left(), plot.right(), plot.bottom(), colors.zero);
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
    // A tall translucent fill goes to the raster engine's threads; these
    // keep each piece below that.
    for (int q = 1; q <= 3; ++q) {
        const int x = int(std::round(plot.left() + plot.width() * q / 4.0));
        fill_rect_antialiased(p, QRectF(x, area.top(), 1, area.height()), colors.line);
    }
    p.setPen(colors.label);
    for (double t : left.ticks()) {
        const double y = std::round(left.y_of(t, plot)) + 0.5;
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, left.label(t));
    }
    paint_hline(p, plot.left(), plot.right(), plot.bottom(), colors.edge);
    paint_vline(p, plot.left(), plot.top(), plot.bottom(), colors.edge);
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
