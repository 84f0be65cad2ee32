#pragma once

// The outline of a dense polyline stroked with a round pen, as vertical
// slices. Where a curve has more points than pixel columns, stroking each of
// its segments piles thousands of overlapping strokes into every column; the
// union of those strokes is one band, and filling that band draws the same
// picture at a small fraction of the cost.

#include <QPointF>

#include <vector>

namespace tolvane {

struct BandSlice {
    double x;
    double top;    // smallest y covered at x
    double bottom; // largest y covered at x
};

// The region within `radius` of the polyline (its stroke with round caps and
// joins, `radius` half the pen width), cut at x from the first point's x −
// radius to the last point's x + radius every `step` (and at both ends), and
// a quarter step apart where the extent jumps by more than a pixel between
// two cuts (the sides of a spike): at each x the exact extent covered there. The points must be ordered by x
// (non-decreasing); otherwise, or with no points, the result is empty. The
// band is one interval at every x for such a polyline, since every segment
// that reaches a vertical line overlaps the next one there.
std::vector<BandSlice> stroke_band(const QPointF *points, qsizetype count, double radius, double step);

} // namespace tolvane
