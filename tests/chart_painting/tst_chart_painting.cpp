// The chart painting shared by the charts, against the painter's own
// drawing of the same thing: the dense stroke filled pixel by pixel, and
// lines and fills laid down as whole-pixel rectangles, on a plain image, a
// high-density one, a painter moved by a fraction of a pixel and a turned one.

#include "chart/stroke_band.h"
#include "ui/widgets/chart_axes.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

// The four painter conditions each data row is run under: the plain image, a device pixel ratio of
// 2, a painter translated by a fraction of a pixel, and a painter turned by 3 degrees about the
// image's centre.
enum class Setup { Plain, Dense, Moved, Turned };

using Draw = std::function<void(QPainter &)>;

// Draws onto a 240 by 120 image in logical pixels, over an off-white ground and with antialiasing
// on. Dense doubles the physical pixels but keeps the logical size, so the same draw code serves
// every setup.
QImage render(Setup setup, const Draw &draw)
{
    const qreal ratio = setup == Setup::Dense ? 2.0 : 1.0;
    QImage image(QSize(240, 120) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 250, 245));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving by 0.3 and 0.45 puts whole coordinates between pixel edges rather than on them.
    if (setup == Setup::Moved)
        p.translate(0.3, 0.45);
    if (setup == Setup::Turned) {
        // Translating to (120, 60), rotating and translating back turns the drawing about the
        // image centre, so the shape stays in view.
        p.translate(120, 60);
        p.rotate(3);
        p.translate(-120, -60);
    }
    draw(p);
    return image;
}

// Counts gathered over every pixel by compare, to judge how far two renderings differ.
struct Difference {
    int largest = 0;   // largest difference of a channel
    int differing = 0; // pixels more than a quarter apart
    int inked = 0;     // pixels of the reference clearly drawn on
};

// Both images are expected to have the same size. A pixel's difference is the largest of its red,
// green and blue differences. Both the differing and the inked counts use 64 of 255 as the
// threshold. The ground is read from the reference's corner pixel, which holds the fill colour
// unless a drawing reaches that corner.
Difference compare(const QImage &image, const QImage &reference)
{
    Difference d;
    const QRgb ground = reference.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b))});
            d.largest = std::max(d.largest, diff);
            d.differing += diff > 64 ? 1 : 0;
            d.inked += std::abs(qGray(b) - qGray(ground)) > 64 ? 1 : 0;
        }
    }
    return d;
}

} // namespace

// Lets QTest data columns and QFETCH carry Setup values.
Q_DECLARE_METATYPE(Setup)

class TestChartPainting : public QObject {
    Q_OBJECT

private slots:
    void band_draws_the_stroke_data();
    void band_draws_the_stroke();
    void lines_and_fills_as_the_painter_draws_them_data();
    void lines_and_fills_as_the_painter_draws_them();
};

// Seven shapes under four setups, then the first three shapes dashed under four setups, for 40
// rows. The shapes are meant to be hard to stroke. The dense line has samples half a pixel apart,
// with noise and a 40 px upward spike at i = 50, 147, 244 and 341. The saw jumps 60 px at every
// half-pixel step. The gap joins two runs with one long segment. The last shape reaches 1e7 px off
// the image.
void TestChartPainting::band_draws_the_stroke_data()
{
    QTest::addColumn<QPolygonF>("line");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("dashed");
    QRandomGenerator rng(5);
    QPolygonF dense;
    for (int i = 0; i < 400; ++i)
        dense << QPointF(10.2 + i * 0.5,
                         60 + 30 * std::sin(i / 40.0) + rng.bounded(4.0) - (i % 97 == 50 ? 40 : 0));
    QPolygonF saw;
    for (int i = 0; i < 300; ++i)
        saw << QPointF(20 + i * 0.5, i % 2 ? 30.0 : 90.0);
    QPolygonF gap;
    for (int i = 0; i < 80; ++i)
        gap << QPointF(10 + i * 0.5, 40 + (i % 3));
    for (int i = 0; i < 80; ++i)
        gap << QPointF(160 + i * 0.5, 90 + (i % 4));
    const QList<std::pair<const char *, QPolygonF>> shapes{
        {"dense", dense},
        {"saw", saw},
        {"sparse", QPolygonF{{10, 100}, {70.5, 20.25}, {150.3, 80}, {230, 15}}},
        {"steps", QPolygonF{{10, 20}, {60, 20}, {60, 90}, {60.4, 90}, {200, 90}, {201, 30}}},
        {"a single sample", QPolygonF{{100.3, 50.6}}},
        {"a gap", gap},
        {"far off the image", QPolygonF{{10, -1e7}, {12, 60}, {200, 60}, {202, 1e7}}},
    };
    const QList<std::pair<const char *, Setup>> setups{{"plain", Setup::Plain},
                                                       {"dense pixels", Setup::Dense},
                                                       {"moved", Setup::Moved},
                                                       {"turned", Setup::Turned}};
    for (const auto &[shape, line] : shapes) {
        for (const auto &[name, setup] : setups)
            QTest::addRow("%s, %s", shape, name) << line << setup << false;
    }
    // A dashed line, as the compare chart draws a simulation.
    for (const auto &[shape, line] : shapes.mid(0, 3)) {
        for (const auto &[name, setup] : setups)
            QTest::addRow("%s dashed, %s", shape, name) << line << setup << true;
    }
}

void TestChartPainting::band_draws_the_stroke()
{
    // The band filled pixel by pixel covers what the pen strokes, and on a
    // plain painter gives the pixels of the band filled as one polygon. A
    // dash line's pattern spelled out draws the pen's dashes.
    QFETCH(QPolygonF, line);
    QFETCH(Setup, setup);
    QFETCH(bool, dashed);
    // A width of 2.4 gives a half width of 1.2. This is the radius of the single-sample disc and
    // the half width handed to stroke_band below.
    QPen pen(QColor(30, 70, 110), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The pattern pen stays solid for solid rows. For dashed rows it is given the dash pattern
    // spelled out, while the reference pen uses Qt::DashLine.
    QPen pattern = pen;
    if (dashed) {
        pen.setStyle(Qt::DashLine);
        pattern.setDashPattern({4.0, 2.0});
    }
    const QImage filled = render(setup, [&](QPainter &p) { chart::fill_stroke_band(p, line, pattern); });
    const QImage stroked = render(setup, [&](QPainter &p) {
        // The reference for a single sample is a filled disc of the pen's half width.
        if (line.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(pen.color());
            p.drawEllipse(line.first(), 1.2, 1.2);
        } else {
            p.setPen(pen);
            p.drawPolyline(line);
        }
    });
    // The reference must have inked pixels, or the tenth-of-inked bound below would pass
    // trivially.
    const Difference d = compare(filled, stroked);
    // Up to antialiasing: the edges of a noisy stroke differ by part of a
    // pixel's share, none by most of it (a pixel left out or added).
    QVERIFY(d.inked > 0);
    QVERIFY2(d.largest <= 128, qPrintable(QString::number(d.largest)));
    // At most one differing pixel for every ten inked ones. For example, 500 inked pixels allow
    // 50.
    QVERIFY2(d.differing * 10 <= d.inked, qPrintable(u"%1 of %2"_s.arg(d.differing).arg(d.inked)));
    // Only on the plain painter with a solid line is the band checked against one polygon. The
    // outline runs along the slice tops from left to right, then back along the bottoms, closing
    // the band. A difference of at most 4 per channel allows only antialiasing rounding.
    if (setup == Setup::Plain && !dashed) {
        const std::vector<BandSlice> band = stroke_band(line.constData(), line.size(), 1.2, 0.5);
        QPolygonF outline;
        for (const BandSlice &s : band)
            outline << QPointF(s.x, s.top);
        for (auto it = band.rbegin(); it != band.rend(); ++it)
            outline << QPointF(it->x, it->bottom);
        const QImage polygon = render(setup, [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(pen.color());
            p.drawPolygon(outline);
        });
        QVERIFY2(compare(filled, polygon).largest <= 4,
                 qPrintable(QString::number(compare(filled, polygon).largest)));
    }
}

// Nine rows for each of four positions, each under four setups: 144 tests in all. Each row
// compares a chart helper's drawing with the painter's own drawing of the same thing.
void TestChartPainting::lines_and_fills_as_the_painter_draws_them_data()
{
    QTest::addColumn<Draw>("drawn");
    QTest::addColumn<Draw>("reference");
    QTest::addColumn<Setup>("setup");
    const QColor soft(90, 110, 130, 140);
    const QColor solid(40, 90, 160);
    // The reference line is drawn by a painter pen of width 1 in the given style.
    const auto pen_line = [](QColor c, QPointF a, QPointF b, Qt::PenStyle style) {
        return Draw([=](QPainter &p) {
            QPen pen(c, 1);
            pen.setStyle(style);
            p.setPen(pen);
            p.drawLine(a, b);
        });
    };
    struct Row {
        const char *name;
        Draw drawn;
        Draw reference;
    };
    QList<Row> rows;
    // The positions 40, 40.5, 40.3 and 40.8 put lines and box edges on a whole pixel, a half pixel
    // and other fractions.
    for (const double at : {40.0, 40.5, 40.3, 40.8}) {
        rows.append({"across", [=](QPainter &p) { chart::paint_hline(p, 10, 230, at, soft); },
                     pen_line(soft, {10, at}, {230, at}, Qt::SolidLine)});
        rows.append({"down", [=](QPainter &p) { chart::paint_vline(p, at + 60, 3, 117, soft); },
                     pen_line(soft, {at + 60, 3}, {at + 60, 117}, Qt::SolidLine)});
        rows.append({"down, fractional ends",
                     [=](QPainter &p) { chart::paint_vline(p, at + 60, 3.3, 110.6, solid); },
                     pen_line(solid, {at + 60, 3.3}, {at + 60, 110.6}, Qt::SolidLine)});
        rows.append({"dashed",
                     [=](QPainter &p) { chart::paint_vline(p, at + 100, 10, 110, soft, Qt::DashLine); },
                     pen_line(soft, {at + 100, 10}, {at + 100, 110}, Qt::DashLine)});
        rows.append({"dashed from half a pixel",
                     [=](QPainter &p) { chart::paint_vline(p, at + 100, 7.5, 93, solid, Qt::DashLine); },
                     pen_line(solid, {at + 100, 7.5}, {at + 100, 93}, Qt::DashLine)});
        rows.append({"dashed from a fraction",
                     [=](QPainter &p) { chart::paint_vline(p, at + 100, 7.3, 93, solid, Qt::DashLine); },
                     pen_line(solid, {at + 100, 7.3}, {at + 100, 93}, Qt::DashLine)});
        // The box's edges follow the position. At 40.3 it spans x 20.3 to 121.05 and y about 13.43
        // to 114.33, so every edge cuts a pixel.
        const QRectF box(at - 20, at / 3, at * 2.5, at + 60.6);
        rows.append({"fill", [=](QPainter &p) { chart::fill_rect_antialiased(p, box, soft); },
                     [=](QPainter &p) { p.fillRect(box, soft); }});
        rows.append({"opaque fill", [=](QPainter &p) { chart::fill_rect_antialiased(p, box, solid); },
                     [=](QPainter &p) { p.fillRect(box, solid); }});
        // A fill 0.4 px wide covers only part of one pixel column.
        rows.append({"thin fill",
                     [=](QPainter &p) { chart::fill_rect_antialiased(p, QRectF(at, 20, 0.4, 90), solid); },
                     [=](QPainter &p) { p.fillRect(QRectF(at, 20, 0.4, 90), solid); }});
    }
    const QList<std::pair<const char *, Setup>> setups{{"plain", Setup::Plain},
                                                       {"dense pixels", Setup::Dense},
                                                       {"moved", Setup::Moved},
                                                       {"turned", Setup::Turned}};
    int i = 0;
    for (const Row &row : rows) {
        for (const auto &[name, setup] : setups)
            QTest::addRow("%s %d, %s", row.name, i / 9, name) << row.drawn << row.reference << setup;
        ++i;
    }
}

// The helper's drawing and the painter's drawing must match within 4 of 255 on every channel.
void TestChartPainting::lines_and_fills_as_the_painter_draws_them()
{
    QFETCH(Draw, drawn);
    QFETCH(Draw, reference);
    QFETCH(Setup, setup);
    // A grid line under the shape: the pixels are laid over what is there.
    const auto with_ground = [](const Draw &draw) {
        return Draw([draw](QPainter &p) {
            // The red band under y 50 to 70 makes the translucent colour blend over a second
            // colour, not only over the ground.
            p.fillRect(QRectF(0, 50, 240, 20), QColor(200, 60, 60));
            draw(p);
        });
    };
    const Difference d = compare(render(setup, with_ground(drawn)), render(setup, with_ground(reference)));
    QVERIFY2(d.largest <= 4, qPrintable(QString::number(d.largest)));
}

QTEST_MAIN(TestChartPainting)
#include "tst_chart_painting.moc"
