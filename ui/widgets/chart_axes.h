#pragma once

// The parts of a painted chart that every chart of the application shares:
// round value axes and their ticks, the plot's grid and labels, the time
// labels under the plot, the hover crosshair and the smooth curve through
// evenly spread samples. Pure painting on a QPainter; no widget. The maths
// of axes and ticks is in chart/ticks.h.

#include "chart/ticks.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class QPainter;

namespace tolvane::chart {

// The widest tick label of an axis in the given font.
int label_width(const ValueAxis &axis, const QFont &font);

// A Catmull-Rom curve through the points whose control points never leave
// the plot vertically; two points give a straight line.
QPainterPath smooth_path(const QList<QPointF> &points, const QRectF &plot);
// The same curve as line pieces through every point, none farther than
// `tolerance` pixels from the curve: where points lie a few pixels apart a
// segment is mostly one piece, which strokes several times faster than the
// path's own finer flattening and looks the same.
QPolygonF smooth_polyline(const QList<QPointF> &points, const QRectF &plot, double tolerance = 0.5);

// Strokes a polyline, or a path with its curves flattened, with a pen of
// round caps and joins. An opaque pen, solid or dashed, draws separate
// round-capped segments (a dashed pen cuts them along the line as its
// pattern does): in an opaque colour their union is the round-joined stroke,
// and it rasterises several times faster than one outline with a round join
// at every vertex. Any other pen strokes the line as one path.
void stroke_polyline(QPainter &p, const QPolygonF &line, const QPen &pen);
void stroke_path(QPainter &p, const QPainterPath &path, const QPen &pen);

// Draws a dense polyline (more points than pixel columns, ordered by x) as
// its pen would stroke it with round caps and joins, by filling the band its
// stroke covers instead of thousands of overlapping strokes: each pixel's
// covered share is worked out column by column and the pixels drawn as
// images of a few columns each. A dashed pen's dashes, cut as stroke_polyline cuts them, are each
// drawn so. Points out of x order are stroked as stroke_polyline does.
void fill_stroke_band(QPainter &p, const QPolygonF &line, const QPen &pen);

// Fills and lines drawn as whole-pixel rectangles, with the pixels an
// antialiased painter gives them. The raster engine hands every fill of 96
// pixel rows or more to its worker threads, which for a thin shape (the
// one-pixel column of a grid line, a dash) costs many times the fill itself;
// these keep each fill below that. Where the painter's transform is more than
// a scale and a move, or it composes other than source-over, they leave the
// drawing to the painter.

// The rect as an antialiased painter fills it.
void fill_rect_antialiased(QPainter &p, const QRectF &rect, const QColor &color);
// A line from x0 to x1 at y, or from y0 to y1 at x, as an antialiased pen one
// pixel wide with square caps draws it; a vertical one also in Qt::DashLine.
void paint_hline(QPainter &p, double x0, double x1, double y, const QColor &color);
void paint_vline(QPainter &p, double x, double y0, double y1, const QColor &color,
                 Qt::PenStyle style = Qt::SolidLine);

struct RunGridColors {
    QColor line;  // grid lines
    QColor zero;  // the line at value 0 and the time axis
    QColor label; // tick labels
};

// The grid of a chart of values over time: lines at round values across the
// plot with their labels left of it, lines at round times with their labels
// (in seconds) under it, and the time axis along its bottom.
void paint_run_grid(QPainter &p, const QRectF &plot, double widget_width, double t0, double t1, double v0,
                    double v1, const QString &language, const RunGridColors &colors);

struct GridColors {
    QColor line;  // horizontal and vertical grid lines
    QColor label; // tick labels
    QColor edge;  // the plot's left and bottom edges
};

// Horizontal lines and right-aligned labels of the left axis, the three
// vertical quarter lines and the plot's left and bottom edges.
void paint_grid(QPainter &p, const ValueAxis &left, const QRectF &plot, const GridColors &colors);
// Only the labels of a right axis, left-aligned right of the plot.
void paint_right_labels(QPainter &p, const ValueAxis &right, const QRectF &plot, double widget_right,
                        const QColor &color);
// The first and last time labels in the row under the plot: both when they
// fit with 16 px between them, else only the last, right-aligned.
void paint_time_labels(QPainter &p, const QRectF &row, const QString &first, const QString &last);
// A vertical line across the plot at x.
void paint_crosshair(QPainter &p, const QRectF &plot, double x, const QColor &color);
// A marker: a disc of the outer colour with a smaller one on it.
void paint_marker(QPainter &p, const QPointF &at, double outer_r, const QColor &outer, double inner_r,
                  const QColor &inner);

} // namespace tolvane::chart
