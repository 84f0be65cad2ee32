#pragma once

// Round tick values and value axes of the painted charts, and the mapping of
// evenly spread samples to a plot. Pure maths; no painting.

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace tolvane {

// Round tick values covering v_min..v_max, about `target` of them (steps of
// 1, 2, 2.5 or 5 times a power of ten). A tick within a millionth of a step
// of zero is exactly 0. One value (v_min) when the range is empty or not
// finite; never more than MAX_TICKS values, whatever the magnitudes.
inline constexpr int MAX_TICKS = 1000;
QList<double> nice_ticks(double v_min, double v_max, int target = 5);

// The decimals of tick labels: 0 when the step between the ticks is at least
// whole_from, 1 when at least tenth_from, else 2 (a single tick counts as a
// step of 1).
int tick_decimals(const QList<double> &ticks, double whole_from, double tenth_from);

namespace chart {

// The first of 1, 2, 2.5, 5 and 10 times a power of ten that is at least
// span / ticks; 1 for a span that is not positive or not finite.
double nice_step(double span, int ticks);

struct ValueAxis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    QString unit;
    int decimals = 0;
    // The language of the labels' separators ("en", anything else Turkish).
    QString language = QStringLiteral("tr");

    // An axis around the values: the range padded by 44 % of the data span
    // (or widened to min_span), cut at round steps for about four ticks,
    // with enough decimals (up to four) to tell the ticks apart.
    static ValueAxis around(const QList<double> &values, double min_span, const QString &unit, int decimals);

    QList<double> ticks() const;
    // "3,90 V" ("3.90 V" in English): the value with the axis decimals and
    // the unit.
    QString label(double value) const;
    // The vertical position of a value in the plot.
    double y_of(double value, const QRectF &plot) const;
    bool spans_zero() const { return low < 0.0 && high > 0.0; }
    bool operator==(const ValueAxis &) const = default;
};

// The sample under a pointer at x when n samples are spread evenly across
// the plot; none with fewer than two samples or outside the plot.
std::optional<qsizetype> hover_index(double x, const QRectF &plot, qsizetype n);
// The x of sample i of n spread evenly across the plot.
double x_of(qsizetype i, qsizetype n, const QRectF &plot);

} // namespace chart
} // namespace tolvane
