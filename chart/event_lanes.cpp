/*
 * Finds where each event label of a chart can sit without overlapping anything. Each label is
 * centred on its x inside the side margins, and lanes of the label's height, spaced by the gap,
 * are tried from the top down. The first pass takes only a lane that touches no earlier label or
 * obstacle and, through covers_curve, does not cover the polyline. The second pass drops the curve
 * test. segment_hits_rect does the curve test with Liang-Barsky clipping through clip, which
 * narrows the [t0, t1] interval of the segment parameter edge by edge.
 */
#include "chart/event_lanes.h"

#include <algorithm>
#include <cmath>

namespace tolvane::chart {

namespace {

// Liang-Barsky clipping of the segment against the rectangle.
bool clip(double p, double q, double &t0, double &t1)
{
    // The segment runs parallel to this edge: q >= 0 means it lies on the inner side, so the edge
    // cuts nothing; otherwise all of it is outside.
    if (p == 0.0)
        return q >= 0.0;
    const double r = q / p;
    // For p < 0 the segment enters across this edge at t = r, so r raises t0; for p > 0 it leaves
    // there, so r lowers t1.
    if (p < 0.0) {
        if (r > t1)
            return false;
        t0 = std::max(t0, r);
    } else {
        if (r < t0)
            return false;
        t1 = std::min(t1, r);
    }
    return true;
}

bool covers_curve(const QRectF &box, const QList<QPointF> &curve)
{
    if (curve.isEmpty())
        return false;
    if (curve.size() == 1)
        return box.contains(curve.first());
    // The segments whose x range meets the box: from the last point left of
    // it to the first point right of it.
    const auto first = std::lower_bound(curve.cbegin(), curve.cend(), box.left(),
                                        [](const QPointF &p, double x) { return p.x() < x; });
    // Starts one point before the first point at or right of box.left(), since that segment can
    // cross into the box from the left. With x = 0, 10, 20, 30 and left 15, the first such point
    // is index 2, so the test starts at the segment 10–20.
    qsizetype i = std::max<qsizetype>(0, (first - curve.cbegin()) - 1);
    for (; i + 1 < curve.size(); ++i) {
        if (segment_hits_rect(curve.at(i), curve.at(i + 1), box))
            return true;
        // The curve is sorted by x, so every later segment starts even further right of the box.
        if (curve.at(i).x() > box.right())
            break;
    }
    return false;
}

} // namespace

bool segment_hits_rect(const QPointF &a, const QPointF &b, const QRectF &r)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    // The four clips keep the part of the segment right of the left edge, left of the right edge,
    // below the top and above the bottom. Any empty range stops the chain.
    return clip(-dx, a.x() - r.left(), t0, t1) && clip(dx, r.right() - a.x(), t0, t1) &&
           clip(-dy, a.y() - r.top(), t0, t1) && clip(dy, r.bottom() - a.y(), t0, t1) && t0 <= t1;
}

QList<EventLabelPlacement> place_event_labels(const QList<EventLabelRequest> &labels, const QRectF &plot,
                                              const QList<QRectF> &obstacles, const QList<QPointF> &curve,
                                              const LaneLayout &layout)
{
    QList<EventLabelPlacement> out;
    out.reserve(labels.size());
    QList<QRectF> placed;
    for (const EventLabelRequest &label : labels) {
        EventLabelPlacement result;
        const double w = label.width;
        const double h = label.height;
        const double inner_left = plot.left() + layout.side_margin;
        const double inner_right = plot.right() - layout.side_margin;
        // A label with a non-positive or NaN size, one wider than the space inside the margins, or
        // a non-finite x still gets an empty entry, so out stays index-aligned with labels.
        if (!(w > 0.0) || !(h > 0.0) || w > inner_right - inner_left || !std::isfinite(label.x)) {
            out.append(result);
            continue;
        }
        // With margins 2 on a plot 0–100, width 20 and x 5: clamp(-5, 2, 78) puts the box at 2.
        const double left = std::clamp(label.x - w / 2.0, inner_left, inner_right - w);
        const double step = h + layout.gap;
        // n lanes fit when top_margin + n·h + (n − 1)·gap ≤ height. With height 100, top margin 4,
        // gap 4 and h 12: (100 − 4 + 4) / 16 = 6.25, which gives 6 lanes.
        const int lanes = int(std::floor((plot.height() - layout.top_margin + layout.gap) / step));
        auto free_of_boxes = [&](const QRectF &box) {
            // QRectF::intersects needs a shared area, so padding by the gap sideways and half the
            // gap vertically keeps the gap free around every placed label.
            const QRectF padded = box.adjusted(-layout.gap, -layout.gap / 2.0, layout.gap, layout.gap / 2.0);
            const auto hits = [&](const QRectF &r) { return padded.intersects(r); };
            return std::none_of(placed.cbegin(), placed.cend(), hits) &&
                   std::none_of(obstacles.cbegin(), obstacles.cend(), hits);
        };
        // First pass: a lane clear of the curve too; second: any free lane.
        for (int pass = 0; pass < 2 && !result.box; ++pass) {
            for (int lane = 0; lane < lanes; ++lane) {
                const QRectF box(left, plot.top() + layout.top_margin + lane * step, w, h);
                if (box.bottom() > plot.bottom())
                    break;
                if (!free_of_boxes(box))
                    continue;
                if (pass == 0 && covers_curve(box, curve))
                    continue;
                result.box = box;
                result.lane = lane;
                break;
            }
        }
        // Only labels that were placed block the labels after them.
        if (result.box)
            placed.append(*result.box);
        out.append(result);
    }
    return out;
}

} // namespace tolvane::chart
