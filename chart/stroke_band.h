#pragma once

// The outline of a dense polyline stroked with a round pen, as vertical
// slices. Where a curve has more points than pixel columns, stroking each of
// its segments piles thousands of overlapping strokes into every column; the
// union of those strokes is one band, and filling that band draws the same
// picture at a small fraction of the cost.

#include <QPointF>

#include <cstdint>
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

// The pixels a band covers and how much of each, as an antialiased fill of
// the polygon through its slices' tops and back through their bottoms gives
// them: the exact area of every pixel inside the band, its edges taken as
// straight between slices. Pixel (x, y) is the square [x, x + 1) × [y, y + 1).
struct BandCoverage {
    struct Column {
        int x;
        int top;          // the row of the column's first value
        qsizetype offset; // where its values start in `alpha`
        int count;        // rows from `top` on
    };
    std::vector<Column> columns; // ascending x, each column once
    // The share covered of each pixel of each column, 0 to 255, top down.
    std::vector<std::uint8_t> alpha;
    // The rows and columns touched: [left, right) × [top, bottom).
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// The coverage of a band ordered by x (as stroke_band gives it); empty for
// an empty band, one out of order, or one taller than 65,536 rows.
BandCoverage band_coverage(const std::vector<BandSlice> &band);

} // namespace tolvane
