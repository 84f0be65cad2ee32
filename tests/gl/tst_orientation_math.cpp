// The geometry of the orientation view without a GL context: attitude
// smoothing, the fit of the board into the free area, label placement.

#include "ui/gl/orientation_math.h"

#include <QTest>
#include <QVector4D>

#include <cmath>

using namespace tolvane::orientation;

namespace {

// Multiplies by the full matrix, divides by clip w, then maps normalised device coordinates from
// [-1, 1] to widget pixels. The y axis is flipped so that +1 lands on row 0. For example, a clip
// x/w of 0 gives width / 2, and a y/w of 1 gives 0.
QPointF to_screen(const QMatrix4x4 &m, const QVector3D &p, QSize size)
{
    const QVector4D c = m * QVector4D(p, 1.0f);
    return {(c.x() / c.w() / 2.0 + 0.5) * size.width(), (1.0 - (c.y() / c.w() / 2.0 + 0.5)) * size.height()};
}

// Steps of 16 ms until the smoother settles; the yaws passed on the way.
QList<double> settle(AttitudeSmoother &s)
{
    QList<double> yaws;
    // The 1000-step cap ends the loop if the smoother never settles. The yaw is recorded only
    // after a step that returned true, so a smoother that is already settled yields an empty list.
    for (int i = 0; i < 1000 && s.step(16); ++i) {
        yaws << s.current().yaw;
    }
    return yaws;
}

} // namespace

// Lets Margins travel through QTest data columns, so that QTest::addColumn<Margins> and
// QFETCH(Margins, ...) compile and carry values row by row.
Q_DECLARE_METATYPE(tolvane::orientation::Margins)

class TestOrientationMath : public QObject {
    Q_OBJECT

private slots:
    // Each slot named x_data fills the table that slot x then runs once per row.
    void yawNormalisation_data();
    void yawNormalisation();
    void smoothingTakesTheShortWayRound();
    void smoothingSnapsAndIgnoresARepeatedTarget();
    void smoothingStepIsClamped();
    void fittedBoxFillsTheFreeArea_data();
    void fittedBoxFillsTheFreeArea();
    void fittedDistanceLimits();
    void originLandsInTheFreeArea();
    void labelPlacement();
    void labelsStayBetweenTheBands();
    void bandCover_data();
    void bandCover();
    void attitudeDifference();
    void softwareRenderers_data();
    void softwareRenderers();
    void gridAndArrows();
};

void TestOrientationMath::yawNormalisation_data()
{
    // The rows pin a half-open range [-180, 180). So 180 becomes -180 while -180 is kept, 1090 is
    // three turns plus 10, and NaN comes back as 0.
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::newRow("inside") << 90.0 << 90.0;
    QTest::newRow("180 wraps") << 180.0 << -180.0;
    QTest::newRow("-180 stays") << -180.0 << -180.0;
    QTest::newRow("190") << 190.0 << -170.0;
    QTest::newRow("-190") << -190.0 << 170.0;
    QTest::newRow("several turns") << 1090.0 << 10.0;
    QTest::newRow("nan") << std::nan("") << 0.0;
}

void TestOrientationMath::yawNormalisation()
{
    QFETCH(double, in);
    QFETCH(double, out);
    QCOMPARE(normalize_yaw(in), out);
}

void TestOrientationMath::smoothingTakesTheShortWayRound()
{
    AttitudeSmoother s;
    // The first target is settled in full, so the second move starts exactly from 179.
    QVERIFY(s.set_target({0, 0, 179}));
    settle(s);
    QCOMPARE(s.current().yaw, 179.0);
    QVERIFY(s.set_target({0, 0, -179}));
    const QList<double> yaws = settle(s);
    // Without this, an immediately settled smoother would pass the loop below with nothing
    // checked.
    QVERIFY(!yaws.isEmpty());
    for (double yaw : yaws) {
        // The 1e-9 slack lets 179.0 itself pass after rounding. Any yaw near 0 would mean the
        // smoother swept 358 degrees instead of 2.
        QVERIFY2(std::abs(yaw) >= 179.0 - 1e-9,
                 qPrintable(QString::number(yaw))); // through ±180, not through 0
    }
    QCOMPARE(s.current().yaw, -179.0);
}

void TestOrientationMath::smoothingSnapsAndIgnoresARepeatedTarget()
{
    AttitudeSmoother s;
    // 370 is normalised on the way in, which target().yaw then reports as 10.
    QVERIFY(s.set_target({10, -20, 370}));
    QCOMPARE(s.target().yaw, 10.0);
    // Returns false because the normalised target is unchanged. The motion started by the first
    // call still goes on, as step(16) shows.
    QVERIFY(!s.set_target({10, -20, 10})); // the same target once normalised
    QVERIFY(s.step(16));
    // One 16 ms step moves each axis only partway from the zero attitude: roll lies strictly
    // between 0 and 10, and pitch strictly between 0 and -20.
    QVERIFY(s.current().roll > 0 && s.current().roll < 10);
    QVERIFY(s.current().pitch < 0 && s.current().pitch > -20);
    settle(s);
    QVERIFY(s.settled());
    // Exact equality after settling: the smoother ends on the target itself, not merely near it.
    QCOMPARE(s.current(), (Angles{10, -20, 10}));
    QVERIFY(!s.step(16)); // nothing left to do
}

void TestOrientationMath::smoothingStepIsClamped()
{
    // A stalled event loop (seconds between ticks) moves at most one 50 ms
    // step; a zero interval still moves by a 1 ms step.
    AttitudeSmoother slow, fast;
    slow.set_target({100, 0, 0});
    fast.set_target({100, 0, 0});
    slow.step(5000);
    // 5000 ms counts as 50 ms of exponential approach at rate 14 per second: 100 × (1 − e^−0.7) ≈
    // 50.3 degrees.
    QCOMPARE(slow.current().roll, 100 * (1 - std::exp(-14 * 0.05)));
    fast.step(0);
    // A zero interval counts as 1 ms: 100 × (1 − e^−0.014) ≈ 1.39 degrees.
    QCOMPARE(fast.current().roll, 100 * (1 - std::exp(-14 * 0.001)));
}

void TestOrientationMath::fittedBoxFillsTheFreeArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Margins>("margins");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("pitch");
    // Margins are given as left, top, right, bottom. The rows vary the aspect ratio, the bands and
    // the camera, up to a pitch of 78 looking from above.
    QTest::newRow("square, default camera") << QSize(600, 600) << Margins{} << 38.0 << 28.0;
    QTest::newRow("wide with bands") << QSize(1200, 640) << Margins{0, 120, 0, 90} << 38.0 << 28.0;
    QTest::newRow("tall, side view") << QSize(300, 700) << Margins{} << 90.0 << 0.0;
    QTest::newRow("from above") << QSize(800, 500) << Margins{20, 10, 40, 30} << -120.0 << 78.0;
}

void TestOrientationMath::fittedBoxFillsTheFreeArea()
{
    QFETCH(QSize, size);
    QFETCH(Margins, margins);
    QFETCH(double, yaw);
    QFETCH(double, pitch);
    // A board-like box: long along y, flat in z, off the origin.
    const QVector3D lo(-0.8f, -3.2f, 0.2f), hi(0.8f, 3.4f, 0.6f);
    const QVector3D centre = (lo + hi) / 2;
    // The distance is fitted first, then the same size, margins and camera build the matrix under
    // test.
    const double distance = fitted_distance(lo, hi, yaw, pitch, size, margins);
    const QMatrix4x4 m =
        projection_matrix(size, margins) * view_matrix(yaw, pitch, distance) * model_matrix(Angles{}, centre);
    const QRectF free = content_rect(size, margins);
    // The sentinels are far outside any widget, so the first corner sets all four extents.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose lo or hi per axis, covering all 8 corners. For example, i
        // = 5 (binary 101) is (hi.x, lo.y, hi.z).
        const QVector3D corner((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(),
                               (i & 4) ? hi.z() : lo.z());
        const QPointF p = to_screen(m, corner, size);
        x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y()), x1 = std::max(x1, p.x()),
        y1 = std::max(y1, p.y());
    }
    // The bounding rectangle of the projected corners, which holds the box's whole image while the
    // box is in front of the camera.
    const QRectF seen(QPointF(x0, y0), QPointF(x1, y1));
    QVERIFY2(free.contains(seen), qPrintable(QStringLiteral("box %1,%2 %3x%4 outside free area")
                                                 .arg(seen.x())
                                                 .arg(seen.y())
                                                 .arg(seen.width())
                                                 .arg(seen.height())));
    // ... and not lost in it: it fills most of one dimension.
    QVERIFY(seen.width() > 0.6 * free.width() || seen.height() > 0.6 * free.height());
}

void TestOrientationMath::fittedDistanceLimits()
{
    const QSize size(600, 400);
    // A tiny box gets 4.5 and a huge one gets 60.0, so the fitted distance is held within those
    // bounds for such extremes.
    QCOMPARE(fitted_distance({0, 0, 0}, {0.01f, 0.01f, 0.01f}, 38, 28, size, {}), 4.5);
    QCOMPARE(fitted_distance({-500, -500, -500}, {500, 500, 500}, 38, 28, size, {}), 60.0);
    // Bands over the scene leave less room: the camera moves back.
    const QVector3D lo(-1, -3, -0.3f), hi(1, 3, 0.3f);
    QVERIFY(fitted_distance(lo, hi, 38, 28, size, {0, 100, 0, 100}) >
            fitted_distance(lo, hi, 38, 28, size, {}));
}

void TestOrientationMath::originLandsInTheFreeArea()
{
    const QSize size(1000, 600);
    const Margins margins{0, 150, 0, 50};
    // Top band 150 and bottom band 50 in a 1000 × 600 widget give a free area from y 150 to 550.
    // The origin must land at its centre (500, 350), not at the widget centre (500, 300).
    const QPointF p = to_screen(projection_matrix(size, margins) * view_matrix(38, 28, 10), {0, 0, 0}, size);
    const QPointF centre = content_rect(size, margins).center();
    QVERIFY(std::abs(p.x() - centre.x()) < 0.5);
    QVERIFY(std::abs(p.y() - centre.y()) < 0.5);
    // Too-large margins still leave an 80 x 80 area.
    QCOMPARE(content_rect(QSize(100, 100), {60, 60, 60, 60}).size(), QSizeF(80, 80));
}

void TestOrientationMath::labelPlacement()
{
    const QSize size(400, 300), label(40, 26);
    // No margins, so the origin projects to the widget centre (200, 150).
    const QMatrix4x4 pv = projection_matrix(size, {}) * view_matrix(38, 28, 10);
    // The origin is in the middle.
    const auto middle = label_position({0, 0, 0}, pv, size, label);
    QVERIFY(middle);
    // (200 − 40/2, 150 − 26/2) = (180, 137): the returned point is the top-left corner that
    // centres the label on its anchor. Two pixels of slack are allowed.
    QVERIFY((*middle - QPoint(180, 137)).manhattanLength() <= 2);
    // Above the top edge: held 70 px down; beyond the right edge: inside.
    const auto high = label_position({0, 0, 6}, pv, size, label);
    QVERIFY(high);
    QCOMPARE(high->y(), LABEL_TOP_MIN);
    const auto far_right = label_position({40, 40, 0}, pv, size, label);
    // x is kept within [0, 400 − 40], so the whole label stays inside the widget.
    QVERIFY(far_right && far_right->x() <= size.width() - label.width() && far_right->x() >= 0);
    // At or behind the camera plane (clip w <= 0) there is no position.
    const QVector3D eye = camera_eye(38, 28, 10);
    QVERIFY(!label_position(eye, pv, size, label));
    QVERIFY(!label_position(eye * 1.5f, pv, size, label));
}

void TestOrientationMath::labelsStayBetweenTheBands()
{
    const QSize size(800, 500), label(40, 26);
    const Margins margins{0, 140, 0, 110};
    // Pitch 0 looks from the side, so points high or low on z move straight up or down on screen.
    const QMatrix4x4 pv = projection_matrix(size, margins) * view_matrix(38, 0, 10);
    // Far above and far below the free area: held inside it.
    const auto high = label_position({0, 0, 8}, pv, size, label, margins);
    QVERIFY(high);
    // Clamped to the top of the free area, y = 140, not to the widget top.
    QCOMPARE(high->y(), 140);
    const auto low = label_position({0, 0, -12}, pv, size, label, margins);
    QVERIFY(low);
    // 500 − 110 − 26 = 364, so the label's bottom edge sits exactly on the bottom band at y 390.
    QCOMPARE(low->y(), 500 - 110 - 26);
    // Inside the free area nothing moves.
    QCOMPARE(label_position({0, 0, 0}, pv, size, label, margins), label_position({0, 0, 0}, pv, size, label));
}

void TestOrientationMath::bandCover_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Margins>("margins");
    QTest::addColumn<QRect>("top");
    QTest::addColumn<QRect>("top_fade");
    QTest::addColumn<QRect>("bottom");
    QTest::addColumn<QRect>("bottom_fade");
    // With no bands, all four rectangles are zero-height at the top edge (y 0) and the bottom edge
    // (y 300).
    QTest::newRow("no bands") << QSize(400, 300) << Margins{} << QRect(0, 0, 400, 0) << QRect(0, 0, 400, 0)
                              << QRect(0, 300, 400, 0) << QRect(0, 300, 400, 0);
    // A 100 px top band is opaque over 0–88 plus a 12 px fade over 88–100. The 60 px bottom band
    // fades over 240–252 and is opaque over 252–300, so each fade sits on the side facing the free
    // area.
    QTest::newRow("bands") << QSize(400, 300) << Margins{0, 100, 0, 60} << QRect(0, 0, 400, 88)
                           << QRect(0, 88, 400, 12) << QRect(0, 252, 400, 48) << QRect(0, 240, 400, 12);
    // A 6 px band is shorter than the 12 px fade, so it is all fade with an empty opaque part.
    QTest::newRow("thin margins fade only")
        << QSize(400, 300) << Margins{0, 6, 0, 6} << QRect(0, 0, 400, 0) << QRect(0, 0, 400, 6)
        << QRect(0, 300, 400, 0) << QRect(0, 294, 400, 6);
    // In a 100 px widget, the top band takes 0–80. The bottom band is pushed to start at 80
    // instead of 20, so it fades over 80–92 and is opaque over 92–100.
    QTest::newRow("margins beyond the widget")
        << QSize(400, 100) << Margins{0, 80, 0, 80} << QRect(0, 0, 400, 68) << QRect(0, 68, 400, 12)
        << QRect(0, 92, 400, 8) << QRect(0, 80, 400, 12);
}

void TestOrientationMath::bandCover()
{
    QFETCH(QSize, size);
    QFETCH(Margins, margins);
    const BandCover cover = band_cover(size, margins);
    // QTEST compares against the current row's column of the given name.
    QTEST(cover.top, "top");
    QTEST(cover.top_fade, "top_fade");
    QTEST(cover.bottom, "bottom");
    QTEST(cover.bottom_fade, "bottom_fade");
}

void TestOrientationMath::attitudeDifference()
{
    QCOMPARE(attitude_difference({1, 2, 3}, {1, 2, 3}), 0.0);
    // Per-axis differences are 0.5, 0 and 1, and the result is 1.0. That is the largest single
    // difference, not the sum (1.5) or the Euclidean length (about 1.12).
    QCOMPARE(attitude_difference({1, 2, 3}, {1.5, 2, 2}), 1.0);
    // Yaw is compared the short way round: 179.5 and -179.5 are 1 degree apart, not 359.
    QCOMPARE(attitude_difference({0, 0, 179.5}, {0, 0, -179.5}), 1.0); // across ±180
    QCOMPARE(attitude_difference({-10, 0, 0}, {10, 0, 0}), 20.0);
}

void TestOrientationMath::softwareRenderers_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("swrast") << QByteArray("Mesa X11 swrast") << true;
    QTest::newRow("generic") << QByteArray("GDI Generic Software Renderer") << true;
    QTest::newRow("card") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    // An empty renderer string is not taken as software.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestOrientationMath::softwareRenderers()
{
    QFETCH(QByteArray, renderer);
    QTEST(is_software_renderer(renderer), "software");
}

void TestOrientationMath::gridAndArrows()
{
    const std::vector<float> grid = grid_vertices();
    // 156 vertices of three floats each.
    QCOMPARE(grid.size(), size_t(156 * 3));
    for (size_t i = 2; i < grid.size(); i += 3) {
        // Every z equals -0.75, so the grid is a flat plane below the origin.
        QCOMPARE(grid[i], -0.75f);
    }
    const ArrowMesh arrows = arrow_mesh();
    const auto anchors = label_anchors();
    QCOMPARE(arrows.positions.size(), arrows.normals.size());
    for (int a = 0; a < 3; ++a) {
        // The three arrows are stored back to back, 480 vertices each: arrow a starts at vertex
        // 480 × a.
        QCOMPARE(arrows.count[a], 480);
        QCOMPARE(arrows.first[a], 480 * a);
        // The tip of each arrow is its label's anchor and nothing reaches past it.
        float reach = 0;
        const QVector3D axis = anchors[a].normalized();
        for (int v = arrows.first[a]; v < arrows.first[a] + arrows.count[a]; ++v) {
            const QVector3D p(arrows.positions[v * 3], arrows.positions[v * 3 + 1],
                              arrows.positions[v * 3 + 2]);
            // Projects each vertex onto the arrow's own direction, keeping the furthest reach
            // along the axis.
            reach = std::max(reach, QVector3D::dotProduct(p, axis));
        }
        // The furthest reach must equal the anchor's length, so the tip sits exactly on the label
        // anchor.
        QCOMPARE(reach, anchors[a].length());
    }
}

// Runs with a QCoreApplication only, so none of these tests needs a window or a GL context.
QTEST_GUILESS_MAIN(TestOrientationMath)
#include "tst_orientation_math.moc"
