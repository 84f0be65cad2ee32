#include "chart/stroke_band.h"

#include <algorithm>
#include <climits>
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
    const double length = std::sqrt(dx * dx + dy * dy);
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

namespace {

// The integral of clamp(u, 0, 1) from 0 to u.
double ramp_integral(double u)
{
    if (u <= 0.0)
        return 0.0;
    if (u < 1.0)
        return 0.5 * u * u;
    return u - 0.5;
}

// The integral over a piece `width` wide of clamp(f(x) - row, 0, 1), where f
// runs straight from fa to fb: how much of the pixel row lies above f.
double area_above(double width, double fa, double fb, double row)
{
    const double ua = fa - row;
    const double ub = fb - row;
    if (std::fabs(ub - ua) < 1e-9)
        return width * std::clamp(0.5 * (ua + ub), 0.0, 1.0);
    return width * (ramp_integral(ub) - ramp_integral(ua)) / (ub - ua);
}

} // namespace

BandCoverage band_coverage(const std::vector<BandSlice> &band)
{
    BandCoverage out;
    if (band.empty())
        return out;
    // Coordinates far beyond any screen are left to the caller.
    constexpr double LIMIT = double(1 << 24);
    constexpr int MAX_ROWS = 1 << 16;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (size_t i = 0; i < band.size(); ++i) {
        const BandSlice &s = band[i];
        if (!(std::fabs(s.x) < LIMIT && std::fabs(s.top) < LIMIT && std::fabs(s.bottom) < LIMIT) ||
            s.top > s.bottom || (i > 0 && !(s.x >= band[i - 1].x)))
            return out;
        lo = std::min(lo, s.top);
        hi = std::max(hi, s.bottom);
    }
    // The rows' shares are worked out in arrays as tall as the band.
    if (hi - lo > double(MAX_ROWS))
        return out;
    const int row0 = int(std::floor(lo));
    const size_t rows = size_t(int(std::ceil(hi)) - row0 + 1);
    // Per row of the current column: the whole widths covered, as
    // differences from the row above (a run of fully covered rows costs two
    // entries), and the shares of the rows an edge crosses.
    std::vector<double> whole(rows + 1, 0.0);
    std::vector<double> partial(rows, 0.0);
    int column = INT_MIN;
    int first = INT_MAX; // rows touched in the column, [first, last)
    int last = INT_MIN;
    const auto flush = [&] {
        if (first < last) {
            out.columns.push_back({column, row0 + first, qsizetype(out.alpha.size()), last - first});
            double run = 0.0;
            for (int r = first; r < last; ++r) {
                run += whole[size_t(r)];
                const double share = std::clamp(run + partial[size_t(r)], 0.0, 1.0);
                out.alpha.push_back(std::uint8_t(std::lround(share * 255.0)));
                whole[size_t(r)] = 0.0;
                partial[size_t(r)] = 0.0;
            }
            whole[size_t(last)] = 0.0;
        }
        first = INT_MAX;
        last = INT_MIN;
    };
    // A piece of the band within one pixel column, its top running straight
    // from ta to tb and its bottom from ba to bb. The share of row r is the
    // area above the bottom less the area above the top.
    const auto add = [&](int x, double width, double ta, double tb, double ba, double bb) {
        if (x != column) {
            flush();
            column = x;
        }
        const int top_first = int(std::floor(std::min(ta, tb))) - row0;
        const int top_last = int(std::ceil(std::max(ta, tb))) - row0;
        const int bottom_first = int(std::floor(std::min(ba, bb))) - row0;
        const int bottom_last = int(std::ceil(std::max(ba, bb))) - row0;
        // Above top_first both areas are the whole width; from there down
        // to bottom_first only the bottom's is.
        whole[size_t(top_first)] += width;
        whole[size_t(bottom_first)] -= width;
        for (int r = top_first; r < top_last; ++r)
            partial[size_t(r)] -= area_above(width, ta, tb, double(row0 + r));
        for (int r = bottom_first; r < bottom_last; ++r)
            partial[size_t(r)] += area_above(width, ba, bb, double(row0 + r));
        first = std::min(first, top_first);
        last = std::max({last, top_last, bottom_last});
    };
    for (size_t k = 0; k + 1 < band.size(); ++k) {
        const BandSlice &a = band[k];
        const BandSlice &b = band[k + 1];
        const double dx = b.x - a.x;
        if (!(dx > 0.0))
            continue; // a vertical edge covers no area
        const auto at = [&](double x, double fa, double fb) { return fa + (fb - fa) * ((x - a.x) / dx); };
        for (double x = a.x; x < b.x;) {
            const double left = std::floor(x);
            const double next = std::min(b.x, left + 1.0);
            add(int(left), next - x, at(x, a.top, b.top), at(next, a.top, b.top), at(x, a.bottom, b.bottom),
                at(next, a.bottom, b.bottom));
            x = next;
        }
    }
    flush();
    if (out.columns.empty())
        return out;
    out.left = out.columns.front().x;
    out.right = out.columns.back().x + 1;
    out.top = INT_MAX;
    out.bottom = INT_MIN;
    for (const BandCoverage::Column &c : out.columns) {
        out.top = std::min(out.top, c.top);
        out.bottom = std::max(out.bottom, c.top + c.count);
    }
    return out;
}

} // namespace tolvane
