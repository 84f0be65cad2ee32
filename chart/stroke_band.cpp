#include "chart/stroke_band.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// A change of more than WALL pixels between two slices is cut WALL_SPLIT
// times finer.
constexpr double WALL = 1.0;
constexpr int WALL_SPLIT = 4;

struct Extent {
    double top = std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    void add(double y)
    {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// The disc of the given radius around p, cut by the vertical line at x.
void add_disc(Extent &e, const QPointF &p, double x, double radius)
{
    const double dx = x - p.x();
    // The slices at both ends lie on the edge of a disc, up to rounding.
    if (std::fabs(dx) > radius * (1.0 + 1e-9))
        return;
    const double h = std::sqrt(std::max(0.0, radius * radius - dx * dx));
    e.add(p.y() - h);
    e.add(p.y() + h);
}

// The two edges of the band of the given half-width along a → b, cut by the
// vertical line at x. With the discs at both ends they bound the capsule
// around the segment, which is convex: its cut is the span of these points.
void add_edges(Extent &e, const QPointF &a, const QPointF &b, double x, double radius)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0) || dx == 0.0)
        return; // a point or a vertical segment: the discs bound its cut
    const double nx = -dy / length * radius;
    const double ny = dx / length * radius;
    for (const double s : {1.0, -1.0}) {
        const double t = (x - a.x() - s * nx) / dx;
        if (t >= 0.0 && t <= 1.0)
            e.add(a.y() + t * dy + s * ny);
    }
}

} // namespace

std::vector<BandSlice> stroke_band(const QPointF *points, qsizetype count, double radius, double step)
{
    std::vector<BandSlice> out;
    if (count <= 0 || !(radius > 0.0) || !(step > 0.0))
        return out;
    for (qsizetype i = 1; i < count; ++i) {
        if (!(points[i].x() >= points[i - 1].x()))
            return out;
    }
    const double x0 = points[0].x() - radius;
    const double x1 = points[count - 1].x() + radius;
    const qsizetype slices = qsizetype(std::ceil((x1 - x0) / step)) + 1;
    out.reserve(size_t(slices));
    // The extent at x of the segments from `from` on that reach x: those
    // whose start lies no further than radius right of x (the ones before
    // `from` end too far left).
    const auto extent_at = [&](double x, qsizetype from) {
        Extent e;
        for (qsizetype i = from; i < count && points[i].x() - radius <= x; ++i) {
            add_disc(e, points[i], x, radius);
            if (i + 1 < count)
                add_edges(e, points[i], points[i + 1], x, radius);
        }
        return e;
    };
    qsizetype first = 0;
    qsizetype previous_first = 0;
    for (qsizetype k = 0; k < slices; ++k) {
        const double x = std::min(x1, x0 + double(k) * step);
        while (first + 1 < count && points[first + 1].x() + radius < x)
            ++first;
        const Extent e = extent_at(x, first);
        if (!(e.top <= e.bottom))
            continue;
        // A wall between two slices (the side of a spike, a steep stroke):
        // slices between them put its edge where it is rather than on a
        // slant across the whole step.
        if (!out.empty()) {
            const BandSlice prev = out.back();
            if (std::fabs(e.top - prev.top) > WALL || std::fabs(e.bottom - prev.bottom) > WALL) {
                for (int j = 1; j < WALL_SPLIT; ++j) {
                    const double xm = prev.x + (x - prev.x) * j / WALL_SPLIT;
                    const Extent m = extent_at(xm, previous_first);
                    if (m.top <= m.bottom)
                        out.push_back({xm, m.top, m.bottom});
                }
            }
        }
        out.push_back({x, e.top, e.bottom});
        previous_first = first;
    }
    return out;
}

} // namespace tolvane
