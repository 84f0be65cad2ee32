/*
 * Exercises the battery widgets and the chart helpers they paint with, each slot building its own
 * widget or geometry and checking results through public accessors rather than by comparing
 * screenshots. The first slots check the curve helpers: the smooth path stays inside its plot, the
 * pieced polyline keeps every sample and stays within tolerance of the fine flattening, and
 * filling a stroke's band gives the painter's own stroke up to antialiasing. The remaining slots
 * drive the history chart, gauge, health ring and energy flow through their setters, then read
 * hover text, paint-time flags, colours and accessible text. Flags set while painting are only
 * meaningful after render has been called. The expected strings use Turkish number and percent
 * formatting until set_language("en") is called.
 */
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/chart_axes.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

// A fixed start stamp, so that timestamps, and any time labels drawn from them, are the same on
// every run.
constexpr double T0 = 1'700'000'000.0;

// Builds one sample per voltage, stamped T0 + i; the last field is volts times current over 1000,
// so 3.9 at the default 100 gives 0.39.
QList<BatterySample> samples_of(const QList<double> &volts, const QList<int> &currents = {})
{
    QList<BatterySample> out;
    for (qsizetype i = 0; i < volts.size(); ++i) {
        // A missing current falls back to 100, so callers can pass voltages alone.
        const int ma = i < currents.size() ? currents.at(i) : 100;
        out << BatterySample{T0 + double(i), volts.at(i), ma, volts.at(i) * ma / 1000.0};
    }
    return out;
}

// Paints the widget once into an off-screen image that is then thrown away; this makes the widget
// record what it drew, which the *_drawn() accessors report.
void render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    w.render(&image);
}

} // namespace

class TestBatteryWidgets : public QObject {
    Q_OBJECT
private slots:
    void smooth_path_stays_in_plot()
    {
        // The samples alternate between the plot's bottom (60) and top (10), which is where a
        // smoothed curve through them is most likely to overshoot the plot.
        const QRectF plot(0, 10, 100, 50);
        const QList<QPointF> points{{0, 60}, {10, 10}, {20, 60}, {30, 10}};
        const QPainterPath path = chart::smooth_path(points, plot);
        for (int i = 0; i < path.elementCount(); ++i) {
            QVERIFY(path.elementAt(i).y >= plot.top());
            QVERIFY(path.elementAt(i).y <= plot.bottom());
        }
        // Two points: one straight segment.
        QCOMPARE(chart::smooth_path({{0, 20}, {50, 40}}, plot).elementCount(), 2);
    }

    // The curve in pieces follows the smooth path within its tolerance and
    // passes through every sample, for gentle and for steep readings.
    void smooth_polyline_follows_the_curve_data()
    {
        // Gentle swings ±3 and steep ±120 around 150, both within the plot's 20..280; the zigzag
        // jumps 220 every 2 px, which stresses both overshoot and the piece count.
        QTest::addColumn<QList<QPointF>>("points");
        QList<QPointF> gentle, steep, zigzag;
        for (int i = 0; i < 240; ++i) {
            gentle << QPointF(i * 2.0, 150 + 3 * std::sin(i / 9.0));
            steep << QPointF(i * 2.0, 150 + 120 * std::sin(i / 7.0));
            zigzag << QPointF(i * 2.0, i % 2 ? 40.0 : 260.0);
        }
        QTest::newRow("gentle") << gentle;
        QTest::newRow("steep") << steep;
        QTest::newRow("zigzag") << zigzag;
        QTest::newRow("sparse") << QList<QPointF>{{0, 100}, {200, 30}, {400, 250}, {480, 120}};
    }

    void smooth_polyline_follows_the_curve()
    {
        QFETCH(QList<QPointF>, points);
        const QRectF plot(0, 20, 480, 260);
        const double tolerance = 0.5;
        const QPolygonF pieces = chart::smooth_polyline(points, plot, tolerance);
        // QPolygonF::contains compares points exactly, so each sample must appear as an exact
        // vertex, not merely close to one.
        for (const QPointF &p : points)
            QVERIFY(pieces.contains(p));
        for (const QPointF &p : pieces) {
            // The 1e-9 slack absorbs floating-point rounding at the plot's edges.
            QVERIFY(p.y() >= plot.top() - 1e-9);
            QVERIFY(p.y() <= plot.bottom() + 1e-9);
        }
        // Every point of the path's own fine flattening lies near a piece.
        const QPolygonF fine = chart::smooth_path(points, plot).toSubpathPolygons().value(0);
        // An empty or truncated reference would let the distance check below pass trivially.
        QVERIFY(fine.size() >= points.size());
        // Distance from p to segment a-b: t is clamped to [0, 1] so points past either end measure
        // to that end, and a zero-length segment measures to a.
        const auto distance = [](const QPointF &p, const QPointF &a, const QPointF &b) {
            const QPointF ab = b - a;
            const double len2 = QPointF::dotProduct(ab, ab);
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
            const QPointF q = a + t * ab - p;
            return std::hypot(q.x(), q.y());
        };
        // One-sided distance: the largest, over reference points, of the distance to the nearest
        // piece.
        double worst = 0.0;
        for (const QPointF &p : fine) {
            double best = 1e9;
            for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
                best = std::min(best, distance(p, pieces.at(i), pieces.at(i + 1)));
            worst = std::max(worst, best);
        }
        // Allows 0.15 above the requested tolerance; the failure message prints the measured worst
        // distance.
        QVERIFY2(worst <= tolerance + 0.15, qPrintable(QString::number(worst)));
        // Dense gentle readings cost about one piece per segment.
        if (QByteArray(QTest::currentDataTag()) == "gentle")
            QVERIFY(pieces.size() < points.size() * 1.3);
    }

    void dense_band_draws_the_stroke()
    {
        // A dense saw with a spike, drawn as overlapping strokes and as the
        // band they cover: the same pixels, up to antialiasing.
        QPolygonF line;
        // Two points per pixel column alternating between 40 and 60; index 201 (odd) is lifted by
        // 35 to y = 5 at x = 110.5, forming the spike.
        for (int i = 0; i < 400; ++i)
            line << QPointF(10 + i * 0.5, (i % 2 ? 40.0 : 60.0) - (i == 201 ? 35.0 : 0.0));
        // Round caps and joins make the painter's stroke a union of discs along the line, which is
        // the shape the band fill has to reproduce.
        const QPen pen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const auto draw = [&](bool band) {
            QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (band)
                chart::fill_stroke_band(p, line, pen);
            else
                chart::stroke_polyline(p, line, pen);
            return image;
        };
        const QImage stroked = draw(false);
        const QImage filled = draw(true);
        int differing = 0, inked = 0;
        for (int y = 0; y < stroked.height(); ++y) {
            for (int x = 0; x < stroked.width(); ++x) {
                // Gray below 128 in the stroked image counts as ink; a gap above 64 between the
                // two images counts as a differing pixel.
                const int a = qGray(stroked.pixel(x, y)), b = qGray(filled.pixel(x, y));
                inked += a < 128 ? 1 : 0;
                differing += std::abs(a - b) > 64 ? 1 : 0;
            }
        }
        // More than 4000 inked pixels makes sure something substantial was drawn before the two
        // images are compared.
        QVERIFY(inked > 4000);
        // Fewer than one differing pixel per 50 inked pixels, i.e. under 2%.
        QVERIFY2(differing * 50 < inked, qPrintable(QString::number(differing)));
        // The spike's tip is kept.
        QVERIFY(qGray(filled.pixel(110, 6)) < 128);
    }

    // A live chart's curve filled as the band its stroke covers against the
    // same curve stroked by the painter: the same pixels up to antialiasing,
    // for gentle, steep, zigzag and dashed curves, clipped to the plot, at one
    // and two device pixels per pixel.
    void band_stroke_matches_the_painter_data()
    {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<bool>("dashed");
        QTest::addColumn<double>("dpr");
        QPolygonF gentle, steep, zigzag, flat;
        for (int i = 0; i < 240; ++i) {
            gentle << QPointF(12 + i * 1.9, 90 + 6 * std::sin(i / 9.0));
            steep << QPointF(12 + i * 1.9, 90 + 70 * std::sin(i / 5.0));
            zigzag << QPointF(12 + i * 1.9, i % 2 ? 30.0 : 150.0);
        }
        // The line sits half a pixel below the plot's top (20) and runs past both plot sides (10
        // and 450), so clipping trims it on three sides.
        flat << QPointF(-20, 20.5) << QPointF(500, 20.5); // along the plot's top, beyond both sides
        for (double dpr : {1.0, 2.0}) {
            const QByteArray at = dpr > 1 ? " @2x" : "";
            QTest::newRow("gentle" + at) << gentle << false << dpr;
            QTest::newRow("steep" + at) << steep << false << dpr;
            QTest::newRow("zigzag" + at) << zigzag << false << dpr;
            QTest::newRow("dashed" + at) << steep << true << dpr;
            QTest::newRow("clipped flat line" + at) << flat << false << dpr;
        }
        // A single short dashed row at one device pixel per pixel covers the two-point case.
        QTest::newRow("two points") << QPolygonF{{40, 40}, {300, 120}} << true << 1.0;
    }

    void band_stroke_matches_the_painter()
    {
        QFETCH(QPolygonF, line);
        QFETCH(bool, dashed);
        QFETCH(double, dpr);
        const QRectF plot(10, 20, 440, 150);
        QPen pen(QColor(0x1D, 0x5C, 0x83), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (dashed)
            pen.setDashPattern({5.0, 3.5});
        const auto draw = [&](bool banded) {
            // The buffer is allocated in device pixels, for example 960×380 at 2x; setting the
            // ratio lets both draws use logical coordinates.
            QImage image((QSizeF(480, 190) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(QColor(0xFB, 0xFD, 0xFF));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Both images are clipped to the same plot, so the clip itself is part of what is
            // compared.
            p.setClipRect(plot);
            if (banded) {
                chart::fill_stroke_band(p, line, pen);
            } else {
                // The painter's own stroke of the whole line: one outline.
                p.setPen(pen);
                // drawPolyline strokes the whole line as one outline, so overlapping segments do
                // not add ink twice.
                p.drawPolyline(line);
            }
            return image;
        };
        const QImage painted = draw(false);
        const QImage banded = draw(true);
        // Ink: how far each pixel moved from the background towards the pen.
        const auto ink = [](QRgb c) { return 0xFB - qRed(c); };
        long long painted_ink = 0, banded_ink = 0, differing = 0, inked = 0;
        int worst = 0;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const int a = ink(painted.pixel(x, y)), b = ink(banded.pixel(x, y));
                painted_ink += a;
                banded_ink += b;
                inked += a > 0 ? 1 : 0;
                worst = std::max(worst, std::abs(a - b));
                differing += std::abs(a - b) > 40 ? 1 : 0;
                // Nothing outside the plot.
                if (!plot.contains(QPointF(x + 0.5, y + 0.5) / dpr))
                    QVERIFY2(b == 0 || a > 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        const QString figures = QStringLiteral("ink %1 / %2, worst %3, differing %4 of %5")
                                    .arg(banded_ink)
                                    .arg(painted_ink)
                                    .arg(worst)
                                    .arg(differing)
                                    .arg(inked);
        QVERIFY2(painted_ink > 0, qPrintable(figures));
        // Total ink of the two images must agree within 4%.
        QVERIFY2(std::abs(banded_ink - painted_ink) * 100 < painted_ink * 4, qPrintable(figures));
        // No single pixel may differ by 128 or more out of the 222 possible.
        QVERIFY2(worst < 128, qPrintable(figures));
        // Fewer than one in ten inked pixels may differ by more than 40.
        QVERIFY2(differing * 10 < inked, qPrintable(figures));
    }

    void chart_empty_and_hover()
    {
        BatteryHistoryChart chart(BatteryHistoryChart::Mode::Voltage);
        chart.resize(400, 200);
        // With a single sample there is no curve; the given text becomes the accessible summary
        // and hovering yields nothing.
        chart.set_samples(samples_of({3.9}), u"Veri toplanıyor"_s);
        QCOMPARE(chart.accessible_summary(), u"Veri toplanıyor"_s);
        QVERIFY(chart.hover_at(200).isEmpty());

        chart.set_samples(samples_of({3.90, 3.91, 3.92}));
        const QRectF plot = chart.plot_rect();
        // Three samples spread evenly across the plot, so its horizontal centre falls on index 1.
        const QString tip = chart.hover_at(plot.center().x());
        QCOMPARE(chart.hovered(), std::optional<qsizetype>(1));
        QVERIFY2(tip.endsWith(u"\nVoltaj: 3,910 V"_s), qPrintable(tip));
        chart.set_language(u"en"_s);
        QVERIFY2(chart.hover_at(plot.center().x()).endsWith(u"\nVoltaj: 3.910 V"_s), qPrintable(tip));
        chart.set_language(u"tr"_s);
        // Fewer samples: the hover moves to the last one.
        chart.set_samples(samples_of({3.90, 3.91}));
        QCOMPARE(chart.hovered(), std::optional<qsizetype>(1));
        chart.set_samples({});
        QCOMPARE(chart.hovered(), std::nullopt);
    }

    void chart_header_and_axis_fit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("legend_items");
        QTest::addColumn<bool>("first_time_label");
        QTest::newRow("wide") << 520 << 2 << true;
        // The narrow chart has room for one legend item instead of two, but still draws the first
        // time label.
        QTest::newRow("narrow") << 250 << 1 << true;
    }
    void chart_header_and_axis_fit()
    {
        QFETCH(int, width);
        BatteryHistoryChart chart(BatteryHistoryChart::Mode::CurrentPower);
        chart.set_series_labels(u"Akım"_s, u"Güç"_s);
        chart.resize(width, 160);
        // The currents span −120 to 80, so zero lies inside the axis and the zero line must be
        // drawn.
        chart.set_samples(samples_of({3.9, 3.9, 3.9}, {-120, 80, 0}));
        render(chart);
        QTEST(chart.legend_items_drawn(), "legend_items");
        QTEST(chart.first_time_label_drawn(), "first_time_label");
        QVERIFY(chart.zero_line_drawn());
        // The plot keeps room for both axes' labels.
        const QRectF plot = chart.plot_rect();
        // The plot's left edge leaves at least half the width of the left axis labels, measured in
        // the default font.
        QVERIFY(plot.left() >= chart::label_width(chart.left_axis(), QFont()) * 0.5);
        QVERIFY(plot.right() < width);
    }

    void chart_time_labels_give_way()
    {
        BatteryHistoryChart chart(BatteryHistoryChart::Mode::Voltage);
        // The minimum size is cleared so that the 150 px resize actually takes effect.
        chart.setMinimumSize(0, 0);
        chart.resize(150, 160);
        chart.set_samples(samples_of({3.9, 3.91}));
        render(chart);
        // At 150 px the first time label gives way; at 400 px it is drawn.
        QVERIFY(!chart.first_time_label_drawn());
        chart.resize(400, 160);
        render(chart);
        QVERIFY(chart.first_time_label_drawn());
        // Voltages near 3.9 keep zero off the axis, so no zero line is drawn.
        QVERIFY(!chart.zero_line_drawn());
    }

    void gauge_animates_only_on_a_change()
    {
        BatteryGauge gauge;
        gauge.resize(300, 104);
        gauge.set_state(76.0, u"warn"_s, false);
        QVERIFY(gauge.animating());
        // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running while it polls, which lets the
        // animation advance for up to 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!gauge.animating(), 5000);
        QCOMPARE(gauge.shown_level(), 76.0);
        // The same level on every refresh: nothing moves.
        gauge.set_state(76.0, u"warn"_s, false);
        // Repeating the same level, or changing only the severity or the last argument, does not
        // restart the animation.
        QVERIFY(!gauge.animating());
        gauge.set_state(76.0, u"ok"_s, true);
        QVERIFY(!gauge.animating());
        QCOMPARE(gauge.severity(), u"ok"_s);
        // About three quarters of the inner width is filled.
        const QRectF shell = gauge.shell_rect();
        const double inner = shell.width() - 12;
        // With the 12 px subtracted from the shell width, the fill must be within 1 px of 76% of
        // the inner width.
        QVERIFY(qAbs(gauge.fill_rect().width() - inner * 0.76) < 1.0);
        gauge.set_state(80.0, u"ok"_s, false);
        QVERIFY(gauge.animating());

        // With no level, the gauge stops animating, shows 0, leaves the fill empty and uses the
        // muted text colour.
        gauge.set_state(std::nullopt, u"neutral"_s, false);
        QVERIFY(!gauge.animating());
        QCOMPARE(gauge.shown_level(), 0.0);
        QVERIFY(gauge.fill_rect().isEmpty());
        QCOMPARE(gauge.text_color(), battery_color(Palette{}, u"text_mute"_s));
        gauge.set_state(150.0, u"ok"_s, false);
        // A level of 150 is clamped to a target of 100.
        QCOMPARE(gauge.target(), std::optional<double>(100.0));
    }

    void gauge_text_colour_follows_fill()
    {
        BatteryGauge gauge;
        gauge.resize(300, 104);
        gauge.set_state(95.0, u"ok"_s, false);
        QTRY_VERIFY_WITH_TIMEOUT(!gauge.animating(), 5000);
        // Over a dark green fill: white text.
        QCOMPARE(gauge.text_color(), QColor(u"#FFFFFF"_s));
        gauge.set_state(10.0, u"crit"_s, false);
        QTRY_VERIFY_WITH_TIMEOUT(!gauge.animating(), 5000);
        // At 10% the text falls outside the fill, so it takes the palette's plain text colour.
        QCOMPARE(gauge.text_color(), battery_color(Palette{}, u"text"_s));
        QVERIFY(is_light(QColor(u"#F3F8FC"_s)));
        QVERIFY(!is_light(QColor(u"#267A4F"_s)));
    }

    void gauge_and_ring_are_accessible()
    {
        BatteryGauge gauge;
        gauge.setAccessibleName(u"Şarj seviyesi"_s);
        gauge.set_state(64.0, u"ok"_s, false);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&gauge);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ProgressBar);
        QCOMPARE(iface->text(QAccessible::Name), u"Şarj seviyesi"_s);
        // Turkish puts the percent sign before the number.
        QCOMPARE(iface->text(QAccessible::Value), u"%64"_s);
        QVERIFY(iface->valueInterface());
        QCOMPARE(iface->valueInterface()->currentValue().toInt(), 64);
        // English puts the sign after the number, painted and read alike.
        gauge.set_language(u"en"_s);
        QCOMPARE(iface->text(QAccessible::Value), u"64%"_s);

        HealthRing ring;
        ring.set_value(std::nullopt, u"neutral"_s);
        QCOMPARE(ring.center_text(), u"—"_s);
        QAccessibleInterface *ri = QAccessible::queryAccessibleInterface(&ring);
        QCOMPARE(ri->text(QAccessible::Value), u"—"_s);
        ring.set_value(96, u"ok"_s);
        QCOMPARE(ring.center_text(), u"%96"_s);
        QCOMPARE(ri->valueInterface()->currentValue().toInt(), 96);
        ring.set_language(u"en"_s);
        QCOMPARE(ri->text(QAccessible::Value), u"96%"_s);
        ring.set_ring_size(87);
        // The ring's width is 86 after requesting a size of 87.
        QCOMPARE(ring.width(), 86);

        BatteryHistoryChart chart(BatteryHistoryChart::Mode::Voltage);
        chart.set_samples(samples_of({3.9, 3.95}));
        QAccessibleInterface *ci = QAccessible::queryAccessibleInterface(&chart);
        QCOMPARE(ci->role(), QAccessible::Chart);
        // The summary: the latest value and the minute's low and high, in
        // the interface language.
        QVERIFY2(ci->text(QAccessible::Value)
                     .startsWith(u"Voltaj: 3,950 V (en düşük 3,900 V, en yüksek 3,950 V; "_s),
                 qPrintable(ci->text(QAccessible::Value)));
        chart.set_language(u"en"_s);
        // English switches both the decimal mark and the low/high wording.
        QVERIFY2(ci->text(QAccessible::Value).contains(u"3.950 V (low 3.900 V, high 3.950 V; "_s),
                 qPrintable(ci->text(QAccessible::Value)));
    }

    void energy_flow_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("discharging");
        QTest::addColumn<QString>("text");
        // Three flags, compared index by index with active().
        QTest::addColumn<QList<bool>>("active");
        QTest::newRow("usb charging")
            << true << true << false << u"USB → Sistem → Batarya"_s << QList<bool>{true, true, true};
        QTest::newRow("battery discharging")
            << false << false << true << u"USB · Sistem ← Batarya"_s << QList<bool>{false, true, true};
        QTest::newRow("battery at rest")
            << false << false << false << u"USB · Sistem · Batarya"_s << QList<bool>{false, true, false};
        // With USB connected but no charging, there is no arrow towards the battery, yet all three
        // flags are active.
        QTest::newRow("usb, full") << true << false << false << u"USB → Sistem · Batarya"_s
                                   << QList<bool>{true, true, true};
    }
    void energy_flow()
    {
        QFETCH(bool, usb);
        QFETCH(bool, charging);
        QFETCH(bool, discharging);
        QFETCH(QList<bool>, active);
        EnergyFlow flow;
        flow.set_flow(usb, charging, discharging);
        QTEST(flow.flow_text(), "text");
        // The three flags are copied into a list so that a single comparison reports all of them.
        QCOMPARE((QList<bool>{flow.active()[0], flow.active()[1], flow.active()[2]}), active);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&flow);
        // The accessible value is the same text as flow_text().
        QCOMPARE(iface->text(QAccessible::Value), flow.flow_text());
        render(flow);
        flow.clear_flow();
        // clear_flow gives the at-rest text but, unlike set_flow(false, false, false), leaves the
        // middle flag off.
        QCOMPARE(flow.flow_text(), u"USB · Sistem · Batarya"_s);
        QVERIFY(!flow.active()[1]);
    }
};

// QTEST_MAIN creates the application object the widgets need; the .moc include below is required
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBatteryWidgets)
#include "tst_battery_widgets.moc"
