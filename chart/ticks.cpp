/*
 * Computes axis ticks, tick decimals and axis bounds, and maps between values, indices and plot
 * coordinates. nice_ticks and tick_decimals produce steps of 1, 2, 2.5, 5 or 10 times a power of
 * ten over a fixed range. ValueAxis::around uses nice_step to pad a range around data, and the
 * axis then gives its ticks, labels and y positions. hover_index and x_of convert between sample
 * indices spaced evenly across the plot and x.
 */
#include "chart/ticks.h"

#include "chart/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

QList<double> nice_ticks(double v_min, double v_max, int target)
{
    const double span = v_max - v_min;
    if (!(span > 0.0) || !std::isfinite(span) || !std::isfinite(v_min))
        return {v_min};
    // With a span of 87 and a target of 5: raw is 17.4, magnitude 10, and the first multiple not
    // below raw gives a step of 20.
    const double raw = span / std::max(1, target);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    }
    QList<double> ticks;
    // The first multiple of step at or above v_min: 13 with step 20 gives 20.
    const double first = std::ceil(v_min / step) * step;
    // The tiny tolerance keeps a v_max that lies on a step despite rounding.
    const double limit = v_max + step * 1e-6;
    // Each tick is first + i * step rather than a running sum, and the loop
    // ends once a value no longer grows (a step lost in the magnitude of a
    // huge value) or after MAX_TICKS values.
    double previous = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < MAX_TICKS; ++i) {
        double v = first + step * i;
        if (v > limit || !(v > previous))
            break;
        previous = v;
        // Snaps rounding residue near zero to exactly 0.
        if (std::fabs(v) < step * 1e-6)
            v = 0.0;
        ticks.append(v);
    }
    if (ticks.isEmpty())
        ticks.append(v_min);
    return ticks;
}

int tick_decimals(const QList<double> &ticks, double whole_from, double tenth_from)
{
    // A single tick counts as a step of 1.0 against the thresholds.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    if (step >= whole_from)
        return 0;
    if (step >= tenth_from)
        return 1;
    return 2;
}

namespace chart {

double nice_step(double span, int ticks)
{
    if (!(span > 0.0) || !std::isfinite(span))
        return 1.0;
    const double raw = span / std::max(1, ticks);
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0}) {
        // The tolerance keeps a raw value that is exactly a multiple: span 100 over 4 ticks gives
        // raw 25, and so a step of 25.
        if (f * m >= raw * (1.0 - 1e-12))
            return f * m;
    }
    return 10.0 * m;
}

ValueAxis ValueAxis::around(const QList<double> &values, double min_span, const QString &unit, int decimals)
{
    ValueAxis a;
    a.unit = unit;
    a.decimals = decimals;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    // Only finite values count. With none, lo and hi stay 0 and the axis centres on 0 with
    // min_span.
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    const double middle = (lo + hi) / 2.0;
    // The axis spans at least 1.44 times the data range. For values 10–20 with min_span 5: half is
    // 7.2 and the step is nice_step(14.4, 4) = 5, so the bounds become 5 and 25.
    const double half = std::max(0.72 * (hi - lo), min_span / 2.0);
    a.step = nice_step(2.0 * half, 4);
    // A bound that lies on a step within rounding stays on it.
    a.low = std::floor((middle - half) / a.step + 1e-9) * a.step;
    a.high = std::ceil((middle + half) / a.step - 1e-9) * a.step;
    // Keeps a non-zero span for y_of and ticks.
    if (std::abs(a.high - a.low) < a.step * 1e-9)
        a.high = a.low + a.step;
    // Adds decimals until the step shows, up to 4: a step of 0.5 raises 0 decimals to 1.
    while (a.decimals < 4 && a.step < std::pow(10.0, -a.decimals) * (1.0 - 1e-9))
        ++a.decimals;
    return a;
}

QList<double> ValueAxis::ticks() const
{
    QList<double> out;
    // The step count is rounded to absorb error from the division; at most 101 ticks are produced.
    const int n = int(std::lround((high - low) / step));
    for (int k = 0; k <= std::min(n, 100); ++k) {
        double v = low + k * step;
        if (std::abs(v) < step * 1e-9)
            v = 0.0;
        out << v;
    }
    return out;
}

QString ValueAxis::label(double value) const
{
    return chart_number_text(value, decimals, language) + unit;
}

double ValueAxis::y_of(double value, const QRectF &plot) const
{
    // low maps to the plot's bottom edge and high to its top. The floor on the span avoids
    // dividing by zero.
    return plot.bottom() - plot.height() * (value - low) / std::max(1e-9, high - low);
}

std::optional<qsizetype> hover_index(double x, const QRectF &plot, qsizetype n)
{
    if (n < 2 || x < plot.left() || x > plot.right())
        return std::nullopt;
    // The nearest index: with the plot at 0–100 and 11 samples, x = 34 gives 0.34 × 10 = 3.4, so
    // index 3.
    const double ratio = (x - plot.left()) / std::max(1.0, plot.width());
    return std::clamp<qsizetype>(qsizetype(std::lround(ratio * double(n - 1))), 0, n - 1);
}

double x_of(qsizetype i, qsizetype n, const QRectF &plot)
{
    // Fewer than two samples sit at the left edge; index n − 1 lands on the right edge.
    return n < 2 ? plot.left() : plot.left() + plot.width() * double(i) / double(n - 1);
}

} // namespace chart
} // namespace tolvane
