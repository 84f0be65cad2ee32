// Event labels in lanes: whatever the events and the plot's size, no label
// overlaps another or a marked point, every label stays in the plot, and a
// label that finds no free place is left out rather than drawn over another.

#include "chart/event_lanes.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::chart;

namespace {

QRectF dot(double x, double y, double r = 5)
{
    return QRectF(x - r - 2, y - r - 2, 2 * r + 4, 2 * r + 4);
}

// Every placed box inside the plot, clear of the obstacles and of the other
// boxes; the failure names the offending pair.
QString overlap_report(const QList<EventLabelPlacement> &placed, const QRectF &plot,
                       const QList<QRectF> &obstacles)
{
    for (qsizetype i = 0; i < placed.size(); ++i) {
        if (!placed.at(i).box)
            continue;
        const QRectF a = *placed.at(i).box;
        if (!plot.contains(a))
            return QStringLiteral("label %1 leaves the plot").arg(i);
        for (qsizetype k = 0; k < obstacles.size(); ++k) {
            if (a.intersects(obstacles.at(k)))
                return QStringLiteral("label %1 covers marked point %2").arg(i).arg(k);
        }
        for (qsizetype j = i + 1; j < placed.size(); ++j) {
            if (placed.at(j).box && a.intersects(*placed.at(j).box))
                return QStringLiteral("labels %1 and %2 overlap").arg(i).arg(j);
        }
    }
    return {};
}

qsizetype placed_count(const QList<EventLabelPlacement> &placed)
{
    return std::count_if(placed.cbegin(), placed.cend(), [](const auto &p) { return p.box.has_value(); });
}

} // namespace

class TestEventLanes : public QObject {
    Q_OBJECT

private slots:
    void labels_keep_clear_data();
    void labels_keep_clear();
    void random_events_at_every_zoom();
    void a_lane_over_the_curve_is_the_last_choice();
    void no_free_lane_leaves_the_label_out();
    void segment_hits_rect_data();
    void segment_hits_rect();
};

void TestEventLanes::labels_keep_clear_data()
{
    QTest::addColumn<QRectF>("plot");
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<QList<QRectF>>("obstacles");

    const QRectF plot(54, 30, 700, 320);
    // APOGEE PYRO, MAIN DEPLOY and MAIN within a few pixels, beside the
    // apogee point near the top of the plot.
    QTest::newRow("apogee cluster") << plot << QList<double>{402, 405, 409} << QList<double>{86, 86, 44}
                                    << QList<QRectF>{dot(400, 40), dot(402, 44), dot(405, 52), dot(409, 60)};
    QTest::newRow("eight at one time")
        << plot << QList<double>(8, 300.0) << QList<double>{52, 60, 64, 60, 86, 86, 44, 60}
        << QList<QRectF>{dot(300, 36)};
    QTest::newRow("at both edges") << plot << QList<double>{54, 56, 754, 750} << QList<double>{60, 60, 64, 64}
                                   << QList<QRectF>{dot(54, 340), dot(754, 340)};
    QTest::newRow("small window") << QRectF(54, 30, 180, 90) << QList<double>{100, 104, 108}
                                  << QList<double>{86, 86, 44} << QList<QRectF>{dot(104, 40)};
}

void TestEventLanes::labels_keep_clear()
{
    QFETCH(QRectF, plot);
    QFETCH(QList<double>, xs);
    QFETCH(QList<double>, widths);
    QFETCH(QList<QRectF>, obstacles);
    QList<EventLabelRequest> requests;
    for (qsizetype i = 0; i < xs.size(); ++i)
        requests.append({xs.at(i), widths.at(i), 17});
    const auto placed = place_event_labels(requests, plot, obstacles);
    QCOMPARE(placed.size(), requests.size());
    QCOMPARE(overlap_report(placed, plot, obstacles), QString());
    // There is room for every one of them.
    QCOMPARE(placed_count(placed), requests.size());
}

void TestEventLanes::random_events_at_every_zoom()
{
    QRandomGenerator rng(34);
    for (int round = 0; round < 300; ++round) {
        // A plot between a small window and a wide screen; zooming spreads
        // or bunches the same events, which random x's cover.
        const QRectF plot(54, 30, 120 + rng.bounded(900), 40 + rng.bounded(400));
        QList<EventLabelRequest> requests;
        QList<QRectF> obstacles;
        QList<QPointF> curve;
        for (int x = 0; x <= int(plot.width()); x += 7)
            curve.append(QPointF(plot.left() + x, plot.top() + rng.bounded(int(plot.height()))));
        const int n = 1 + rng.bounded(12);
        for (int i = 0; i < n; ++i) {
            const double x = plot.left() + rng.bounded(int(plot.width()));
            const double y = plot.top() + rng.bounded(int(plot.height()));
            obstacles.append(dot(x, y));
            requests.append({x, 30.0 + rng.bounded(70), 17});
        }
        const auto placed = place_event_labels(requests, plot, obstacles, curve);
        QCOMPARE(overlap_report(placed, plot, obstacles), QString());
    }
}

void TestEventLanes::a_lane_over_the_curve_is_the_last_choice()
{
    const QRectF plot(0, 0, 400, 200);
    // A flat curve through the first lane (top margin 4, height 17).
    QList<QPointF> curve{{0, 12}, {400, 12}};
    auto placed = place_event_labels({{200, 60, 17}}, plot, {}, curve);
    QCOMPARE(placed.size(), 1);
    QCOMPARE(placed.first().lane, 1);
    // A curve that zigzags over every lane leaves no lane clear of it: the
    // label still gets the first free one.
    curve.clear();
    for (int x = 0; x <= 400; x += 10)
        curve.append(QPointF(x, (x / 10) % 2 ? 0 : 200));
    placed = place_event_labels({{200, 60, 17}}, plot, {}, curve);
    QCOMPARE(placed.first().lane, 0);
}

void TestEventLanes::no_free_lane_leaves_the_label_out()
{
    // Room for three lanes of 17 px; five labels at one time.
    const QRectF plot(0, 0, 300, 70);
    const QList<EventLabelRequest> requests(5, EventLabelRequest{150, 80, 17});
    const auto placed = place_event_labels(requests, plot, {});
    QCOMPARE(overlap_report(placed, plot, {}), QString());
    QCOMPARE(placed_count(placed), 3);
    QVERIFY(!placed.at(3).box && !placed.at(4).box);
    // A label wider than the plot has no place at all.
    QVERIFY(!place_event_labels({{150, 400, 17}}, plot, {}).first().box);
}

void TestEventLanes::segment_hits_rect_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<bool>("hits");
    QTest::newRow("through") << QPointF(0, 15) << QPointF(100, 15) << true;
    QTest::newRow("diagonal through a corner") << QPointF(0, 0) << QPointF(30, 30) << true;
    QTest::newRow("inside") << QPointF(12, 12) << QPointF(18, 18) << true;
    QTest::newRow("above") << QPointF(0, 5) << QPointF(100, 5) << false;
    QTest::newRow("short of it") << QPointF(0, 15) << QPointF(8, 15) << false;
    QTest::newRow("diagonal past") << QPointF(0, 15) << QPointF(15, 0) << false;
}

void TestEventLanes::segment_hits_rect()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(bool, hits);
    QCOMPARE(tolvane::chart::segment_hits_rect(a, b, QRectF(10, 10, 10, 10)), hits);
}

QTEST_APPLESS_MAIN(TestEventLanes)
#include "tst_event_lanes.moc"
