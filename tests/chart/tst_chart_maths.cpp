// The maths of the painted charts, without a widget: round ticks and value
// axes, the hover index of evenly spread samples, chart number text, and the
// min/max reduction with and without its pyramid, the band a dense stroke
// covers and the share of each pixel it covers.

#include "chart/min_max.h"
#include "chart/number_text.h"
#include "chart/stroke_band.h"
#include "chart/ticks.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tolvane;

using Extremes = std::pair<qsizetype, qsizetype>;

class TestChartMaths : public QObject {
    Q_OBJECT

private slots:
    void ticks_data();
    void ticks();
    void ticks_end_on_huge_values();
    void nice_step_data();
    void nice_step();
    void axis_ticks_data();
    void axis_ticks();
    void hover_index();
    void number_text_data();
    void number_text();
    void reduction_keeps_every_peak();
    void pyramid_gives_the_same_points_data();
    void pyramid_gives_the_same_points();
    void pyramid_first_extremes_on_plateaus();
    void stroke_band_is_the_stroke_data();
    void stroke_band_is_the_stroke();
    void stroke_band_of_a_flat_line_and_of_points_out_of_order();
    void band_coverage_is_the_band_area_data();
    void band_coverage_is_the_band_area();
    void band_coverage_of_no_band();
};

void TestChartMaths::ticks_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("0..100") << 0.0 << 100.0 << 5 << QList<double>{0, 20, 40, 60, 80, 100};
    QTest::newRow("0..1") << 0.0 << 1.0 << 5 << QList<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1};
    QTest::newRow("empty range") << 5.0 << 5.0 << 5 << QList<double>{5};
    QTest::newRow("2.5 steps") << 0.0 << 12.5 << 6 << QList<double>{0, 2.5, 5, 7.5, 10, 12.5};
    QTest::newRow("exact zero") << -0.7 << 0.3 << 5 << QList<double>{-0.6, -0.4, -0.2, 0, 0.2};
    QTest::newRow("not finite") << 1.0 << std::numeric_limits<double>::infinity() << 5 << QList<double>{1};
}

void TestChartMaths::ticks()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, target);
    QFETCH(QList<double>, expected);
    const QList<double> got = nice_ticks(lo, hi, target);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - expected[i]) < 1e-12, qPrintable(QString::number(got[i], 'g', 17)));
    // The zero tick is exactly zero, not a residue of the steps.
    for (double v : got)
        QVERIFY(v != 0.0 || !std::signbit(v));
    if (expected.contains(0.0))
        QVERIFY(got.contains(0.0));
}

void TestChartMaths::ticks_end_on_huge_values()
{
    // A step lost in the magnitude of the value never advances the tick.
    const QList<double> ticks = nice_ticks(1e17, 1e17 + 100.0, 5);
    QVERIFY(!ticks.isEmpty());
    QVERIFY(ticks.size() <= MAX_TICKS);
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QVERIFY(ticks[i] > ticks[i - 1]);
    QVERIFY(nice_ticks(-1e300, 1e300, 5).size() <= MAX_TICKS);
}

void TestChartMaths::nice_step_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("step");
    QTest::newRow("0.02 V") << 0.02 << 0.005;
    QTest::newRow("288 mA") << 288.0 << 100.0;
    QTest::newRow("exactly 2 per tick") << 8.0 << 2.0;
    QTest::newRow("2.5") << 9.0 << 2.5;
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -5.0 << 1.0;
    QTest::newRow("infinite") << qInf() << 1.0;
}

void TestChartMaths::nice_step()
{
    QFETCH(double, span);
    QFETCH(double, step);
    QCOMPARE(chart::nice_step(span, 4), step);
}

void TestChartMaths::axis_ticks_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("min_span");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("flat 3.9 V") << QList<double>{3.9, 3.9, 3.9} << 0.02 << 2
                                << QStringList{u"3,890 V"_s, u"3,895 V"_s, u"3,900 V"_s, u"3,905 V"_s,
                                               u"3,910 V"_s};
    QTest::newRow("current -120..80")
        << QList<double>{-120, 80, 0} << 100.0 << 0
        << QStringList{u"-200 V"_s, u"-100 V"_s, u"0 V"_s, u"100 V"_s, u"200 V"_s};
}

void TestChartMaths::axis_ticks()
{
    QFETCH(QList<double>, values);
    QFETCH(double, min_span);
    QFETCH(int, decimals);
    const chart::ValueAxis axis = chart::ValueAxis::around(values, min_span, u" V"_s, decimals);
    QStringList labels;
    for (double t : axis.ticks())
        labels << axis.label(t);
    QTEST(labels, "labels");
    // English writes the same ticks with a decimal point.
    chart::ValueAxis english = axis;
    english.language = u"en"_s;
    QCOMPARE(english.label(axis.ticks().first()), QString(labels.first()).replace(u',', u'.'));
    // Every value lies inside the plot.
    const QRectF plot(0, 0, 100, 100);
    for (double v : values) {
        QVERIFY(axis.y_of(v, plot) >= plot.top());
        QVERIFY(axis.y_of(v, plot) <= plot.bottom());
    }
}

void TestChartMaths::hover_index()
{
    const QRectF plot(40, 22, 200, 100);
    QCOMPARE(chart::hover_index(140, plot, 3), std::optional<qsizetype>(1)); // halfway: the middle
    QCOMPARE(chart::hover_index(40, plot, 3), std::optional<qsizetype>(0));
    QCOMPARE(chart::hover_index(240, plot, 3), std::optional<qsizetype>(2));
    QCOMPARE(chart::hover_index(39, plot, 3), std::nullopt);
    QCOMPARE(chart::hover_index(241, plot, 3), std::nullopt);
    QCOMPARE(chart::hover_index(140, plot, 1), std::nullopt);
}

void TestChartMaths::number_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("tr");
    QTest::addColumn<QString>("en");
    QTest::newRow("grouped") << 1234.5 << 1 << u"1.234,5"_s << u"1,234.5"_s;
    QTest::newRow("millions") << -1234567.0 << 0 << u"-1.234.567"_s << u"-1,234,567"_s;
    QTest::newRow("small") << 0.123 << 2 << u"0,12"_s << u"0.12"_s;
    QTest::newRow("no negative zero") << -0.04 << 1 << u"0,0"_s << u"0.0"_s;
}

void TestChartMaths::number_text()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, tr);
    QFETCH(QString, en);
    QCOMPARE(chart_number_text(value, decimals, u"tr"_s), tr);
    QCOMPARE(chart_number_text(value, decimals, u"en"_s), en);
}

void TestChartMaths::reduction_keeps_every_peak()
{
    // A million flat values with a few single-sample spikes either way.
    std::vector<double> v(1'000'000, 1.0);
    const std::vector<qsizetype> spikes = {17, 333'333, 500'000, 999'998};
    for (size_t i = 0; i < spikes.size(); ++i)
        v[size_t(spikes[i])] = i % 2 ? -50.0 : 80.0;
    const int budget = 1920;
    const MinMaxPyramid pyramid(v.data(), qsizetype(v.size()));
    for (const MinMaxPyramid *with : {static_cast<const MinMaxPyramid *>(nullptr), &pyramid}) {
        const std::vector<qsizetype> kept = reduce_min_max(v.data(), 0, qsizetype(v.size()), budget, with);
        QVERIFY(kept.size() <= size_t(2 * budget + 1));
        QVERIFY(std::is_sorted(kept.begin(), kept.end()));
        QCOMPARE(kept.back(), qsizetype(v.size() - 1));
        for (qsizetype s : spikes)
            QVERIFY2(std::binary_search(kept.begin(), kept.end(), s), qPrintable(QString::number(s)));
    }
    // The pyramid costs about a byte per sample.
    QVERIFY(pyramid.bytes() <= qsizetype(v.size()) * 11 / 10);

    // Few enough samples are drawn as they are.
    const std::vector<qsizetype> all = reduce_min_max(v.data(), 10, 110, 64);
    QCOMPARE(all.size(), size_t(100));
    QCOMPARE(all.front(), qsizetype(10));
}

void TestChartMaths::pyramid_gives_the_same_points_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("budget");
    // Lengths around the block sizes, budgets that leave buckets shorter than
    // the smallest block and buckets spanning many levels.
    QTest::newRow("noise, odd length") << u"noise"_s << 100'003 << 1920;
    QTest::newRow("noise, short buckets") << u"noise"_s << 5'000 << 700;
    QTest::newRow("steps with ties") << u"steps"_s << 65'536 << 333;
    QTest::newRow("rising") << u"rising"_s << 40'000 << 64;
    QTest::newRow("falling") << u"falling"_s << 40'001 << 1000;
    QTest::newRow("shorter than a block") << u"noise"_s << 15 << 1;
}

void TestChartMaths::pyramid_gives_the_same_points()
{
    QFETCH(QString, shape);
    QFETCH(int, count);
    QFETCH(int, budget);
    QRandomGenerator rng(31);
    std::vector<double> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (shape == u"noise"_s)
            v[size_t(i)] = rng.bounded(1000.0) - 500.0;
        else if (shape == u"steps"_s)
            v[size_t(i)] = double(rng.bounded(5)); // many equal extremes
        else if (shape == u"rising"_s)
            v[size_t(i)] = i * 0.5;
        else
            v[size_t(i)] = -i * 0.5;
    }
    const MinMaxPyramid pyramid(v.data(), count);
    QCOMPARE(pyramid.size(), qsizetype(count));
    // The whole series and windows of a zoomed view at odd offsets.
    QList<std::pair<qsizetype, qsizetype>> ranges = {{0, count}};
    for (int k = 0; k < 40; ++k) {
        const qsizetype a = rng.bounded(count);
        const qsizetype b = a + 1 + rng.bounded(count - a);
        ranges.append({a, b});
    }
    for (const auto &[begin, end] : ranges) {
        const std::vector<qsizetype> direct = reduce_min_max(v.data(), begin, end, budget);
        const std::vector<qsizetype> fast = reduce_min_max(v.data(), begin, end, budget, &pyramid);
        QVERIFY2(direct == fast, qPrintable(u"%1..%2"_s.arg(begin).arg(end)));
        const auto [imin, imax] = pyramid.first_min_max(v.data(), begin, end);
        const auto lo = std::min_element(v.begin() + begin, v.begin() + end);
        const auto hi = std::max_element(v.begin() + begin, v.begin() + end);
        QCOMPARE(imin, qsizetype(lo - v.begin()));
        QCOMPARE(imax, qsizetype(hi - v.begin()));
    }
}

void TestChartMaths::pyramid_first_extremes_on_plateaus()
{
    // Equal extremes in several blocks: the first of each is reported, as a
    // reading from the left would find it.
    std::vector<double> v(1024, 0.0);
    v[40] = v[300] = v[1000] = 9.0;
    v[64] = v[65] = v[700] = -9.0;
    const MinMaxPyramid pyramid(v.data(), qsizetype(v.size()));
    QCOMPARE(pyramid.first_min_max(v.data(), 0, 1024), Extremes(64, 40));
    QCOMPARE(pyramid.first_min_max(v.data(), 41, 1024), Extremes(64, 300));
    QCOMPARE(pyramid.first_min_max(v.data(), 66, 999), Extremes(700, 300));
    // A flat run: the first index for both.
    QCOMPARE(pyramid.first_min_max(v.data(), 128, 256), Extremes(128, 128));

    // A pyramid of other (shorter) values is not used.
    const MinMaxPyramid other(v.data(), 100);
    QCOMPARE(reduce_min_max(v.data(), 0, 1024, 50, &other), reduce_min_max(v.data(), 0, 1024, 50));
}

namespace {

// The distance from p to the segment a-b.
double distance_to_segment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double len2 = QPointF::dotProduct(d, d);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + d * t - p;
    return std::sqrt(QPointF::dotProduct(q, q));
}

} // namespace

void TestChartMaths::stroke_band_is_the_stroke_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QRandomGenerator rng(7);
    // Min/max pairs of a noisy series, two to a pixel column, with spikes.
    QList<QPointF> dense;
    for (int i = 0; i < 120; ++i)
        dense << QPointF(10 + i * 0.5, 50 + rng.bounded(8.0) + (i % 37 == 5 ? -40 : 0));
    QTest::newRow("dense noise with spikes") << dense;
    // Long steep segments: a saw that fills whole columns.
    QList<QPointF> saw;
    for (int i = 0; i < 40; ++i)
        saw << QPointF(i * 0.5, i % 2 ? 5.0 : 95.0);
    QTest::newRow("saw") << saw;
    // Gentle slopes, equal x (a vertical step) and a long flat run.
    QTest::newRow("steps") << QList<QPointF>{{0, 0}, {3, 1}, {3, 20}, {3.2, 20}, {30, 20}, {31, 2}};
}

void TestChartMaths::stroke_band_is_the_stroke()
{
    // At every slice the band spans exactly the points within the radius of
    // the polyline: checked against the distance to every segment.
    QFETCH(QList<QPointF>, points);
    const double radius = 1.2;
    const std::vector<BandSlice> band = stroke_band(points.constData(), points.size(), radius, 0.5);
    QVERIFY(!band.empty());
    QCOMPARE(band.front().x, points.first().x() - radius);
    QCOMPARE(band.back().x, points.last().x() + radius);
    // A slice at least every half pixel, none left out, and finer where the
    // band's edge jumps.
    for (size_t i = 1; i < band.size(); ++i) {
        const double dx = band[i].x - band[i - 1].x;
        QVERIFY(dx > 0.0 && dx <= 0.5 + 1e-9);
        const bool wall = std::fabs(band[i].top - band[i - 1].top) > 1.0 ||
                          std::fabs(band[i].bottom - band[i - 1].bottom) > 1.0;
        QVERIFY2(!wall || dx <= 0.125 + 1e-9, qPrintable(QString::number(band[i].x)));
    }
    const auto covered = [&](double x, double y) {
        for (qsizetype i = 0; i + 1 < points.size(); ++i) {
            if (distance_to_segment({x, y}, points[i], points[i + 1]) <= radius + 1e-9)
                return true;
        }
        return false;
    };
    for (const BandSlice &s : band) {
        QVERIFY(s.top <= s.bottom);
        QVERIFY2(covered(s.x, s.top) && covered(s.x, s.bottom), qPrintable(QString::number(s.x)));
        QVERIFY2(!covered(s.x, s.top - 0.01) && !covered(s.x, s.bottom + 0.01),
                 qPrintable(QString::number(s.x)));
        // One interval: nothing inside it is left out.
        for (double y = s.top; y <= s.bottom; y += 0.25)
            QVERIFY2(covered(s.x, y), qPrintable(u"%1, %2"_s.arg(s.x).arg(y)));
    }
}

void TestChartMaths::stroke_band_of_a_flat_line_and_of_points_out_of_order()
{
    const QList<QPointF> flat{{0, 10}, {10, 10}};
    const std::vector<BandSlice> band = stroke_band(flat.constData(), flat.size(), 1.0, 0.5);
    QCOMPARE(band.size(), size_t(25)); // -1 .. 11 every half pixel
    const BandSlice &middle = band[12];
    QCOMPARE(middle.x, 5.0);
    QCOMPARE(middle.top, 9.0);
    QCOMPARE(middle.bottom, 11.0);
    // Half a radius past the end: the round cap.
    QVERIFY(std::fabs(band[23].top - (10 - std::sqrt(0.75))) < 1e-12);

    const QList<QPointF> back{{0, 0}, {5, 1}, {4, 2}};
    QVERIFY(stroke_band(back.constData(), back.size(), 1.0, 0.5).empty());
    QVERIFY(stroke_band(nullptr, 0, 1.0, 0.5).empty());
}

void TestChartMaths::band_coverage_is_the_band_area_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QRandomGenerator rng(11);
    QList<QPointF> dense;
    for (int i = 0; i < 160; ++i)
        dense << QPointF(20.3 + i * 0.5, 60.7 + rng.bounded(6.0) + (i % 41 == 9 ? -45 : 0));
    QTest::newRow("dense noise with spikes") << dense;
    QList<QPointF> saw;
    for (int i = 0; i < 40; ++i)
        saw << QPointF(3.1 + i * 0.5, i % 2 ? 5.2 : 95.6);
    QTest::newRow("saw filling whole columns") << saw;
    QTest::newRow("sparse") << QList<QPointF>{{4.2, 80.0}, {30.7, 20.3}, {61.0, 70.5}, {95.5, 10.0}};
    QTest::newRow("steps") << QList<QPointF>{{0, 0}, {3, 1}, {3, 20}, {3.2, 20}, {30, 20}, {31, 2}};
    QTest::newRow("a single sample") << QList<QPointF>{{40.25, 30.75}};
    // Two dense runs with no samples between them: a long straight stretch.
    QList<QPointF> gap;
    for (int i = 0; i < 30; ++i)
        gap << QPointF(10 + i * 0.5, 50 + (i % 3));
    for (int i = 0; i < 30; ++i)
        gap << QPointF(90 + i * 0.5, 20 + (i % 4));
    QTest::newRow("a gap") << gap;
}

void TestChartMaths::band_coverage_is_the_band_area()
{
    // Every pixel's share against the band's area in it, measured across 64
    // thin strips of the pixel with the band's edges straight between
    // slices; the columns cover all of the band.
    QFETCH(QList<QPointF>, points);
    const std::vector<BandSlice> band = stroke_band(points.constData(), points.size(), 1.2, 0.5);
    QVERIFY(!band.empty());
    const BandCoverage cover = band_coverage(band);
    QVERIFY(!cover.columns.empty());
    const auto edges_at = [&](double x) -> std::optional<std::pair<double, double>> {
        if (x < band.front().x || x > band.back().x)
            return std::nullopt;
        auto it = std::upper_bound(band.begin(), band.end(), x,
                                   [](double v, const BandSlice &s) { return v < s.x; });
        if (it == band.end())
            --it;
        const BandSlice &b = *it;
        const BandSlice &a = *(it - 1);
        const double f = b.x > a.x ? (x - a.x) / (b.x - a.x) : 0.0;
        return std::pair{a.top + (b.top - a.top) * f, a.bottom + (b.bottom - a.bottom) * f};
    };
    const auto area = [&](int px, int row) {
        constexpr int STRIPS = 64;
        double sum = 0.0;
        for (int k = 0; k < STRIPS; ++k) {
            if (const auto e = edges_at(px + (k + 0.5) / STRIPS))
                sum += std::clamp(e->second, double(row), row + 1.0) -
                       std::clamp(e->first, double(row), row + 1.0);
        }
        return sum / STRIPS;
    };
    double total = 0.0, expected_total = 0.0;
    int previous = std::numeric_limits<int>::min();
    for (const BandCoverage::Column &c : cover.columns) {
        QVERIFY(c.x > previous);
        previous = c.x;
        for (int i = 0; i < c.count; ++i) {
            const int share = cover.alpha[size_t(c.offset + i)];
            const double expected = area(c.x, c.top + i);
            QVERIFY2(std::abs(share - expected * 255.0) <= 3.0,
                     qPrintable(u"pixel %1, %2: %3, expected %4"_s.arg(c.x).arg(c.top + i).arg(share).arg(
                         expected * 255.0)));
            total += share / 255.0;
        }
    }
    for (int x = cover.left - 1; x <= cover.right; ++x) {
        for (int y = cover.top - 1; y <= cover.bottom; ++y)
            expected_total += area(x, y);
    }
    QVERIFY2(std::fabs(total - expected_total) <= 0.01 * expected_total + 0.5,
             qPrintable(u"%1 against %2"_s.arg(total).arg(expected_total)));
}

void TestChartMaths::band_coverage_of_no_band()
{
    QVERIFY(band_coverage({}).columns.empty());
    // Out of order, or a top under its bottom.
    QVERIFY(band_coverage({{5, 1, 2}, {4, 1, 2}}).columns.empty());
    QVERIFY(band_coverage({{4, 3, 2}, {5, 1, 2}}).columns.empty());
    // Taller than any screen.
    QVERIFY(band_coverage({{4, -1e5, 1e5}, {5, -1e5, 1e5}}).columns.empty());
    // A whole pixel square.
    const BandCoverage square = band_coverage({{2, 7, 8}, {3, 7, 8}});
    QCOMPARE(square.columns.size(), size_t(1));
    QCOMPARE(square.columns[0].x, 2);
    QCOMPARE(square.columns[0].top, 7);
    QCOMPARE(square.columns[0].count, 1);
    QCOMPARE(int(square.alpha[0]), 255);
}

QTEST_GUILESS_MAIN(TestChartMaths)
#include "tst_chart_maths.moc"
