#pragma once

// The parts of a painted chart that every chart of the application shares:
// round value axes and their ticks, the plot's grid and labels, the time
// labels under the plot, the hover crosshair and the smooth curve through
// evenly spread samples. Pure painting on a QPainter; no widget.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tolvane::chart {

// The first of 1, 2, 2.5, 5 and 10 times a power of ten that is at least
// span / ticks; 1 for a span that is not positive or not finite.
double nice_step(double span, int ticks);

struct ValueAxis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    QString unit;
    int decimals = 0;

    // An axis around the values: the range padded by 44 % of the data span
    // (or widened to min_span), cut at round steps for about four ticks,
    // with enough decimals (up to four) to tell the ticks apart.
    static ValueAxis around(const QList<double> &values, double min_span, const QString &unit, int decimals);

    QList<double> ticks() const;
    // "3.90 V": the value with the axis decimals and the unit.
    QString label(double value) const;
    // The vertical position of a value in the plot.
    double y_of(double value, const QRectF &plot) const;
    bool spans_zero() const { return low < 0.0 && high > 0.0; }
    // The widest tick label in the given font.
    int label_width(const QFont &font) const;
};

// The sample under a pointer at x when n samples are spread evenly across
// the plot; none with fewer than two samples or outside the plot.
std::optional<qsizetype> hover_index(double x, const QRectF &plot, qsizetype n);
// The x of sample i of n spread evenly across the plot.
double x_of(qsizetype i, qsizetype n, const QRectF &plot);

// A Catmull-Rom curve through the points whose control points never leave
// the plot vertically; two points give a straight line.
QPainterPath smooth_path(const QList<QPointF> &points, const QRectF &plot);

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
