// The flight charts: zoom and pan by sample index, event markers between
// samples that share a time, the hover read-out, and the ground track. The
// tick and reduction maths are tested in tests/chart.

#include "ui/widgets/flight_chart.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

FlightSampleList ramp(int n, double dt = 0.1)
{
    FlightSampleList out;
    for (int i = 0; i < n; ++i) {
        const double t = i * dt;
        // Up to the middle, then down again: apogee in the middle.
        const double alt = i <= n / 2 ? i * 2.0 : (n - i) * 2.0;
        out.append({t, alt, i <= n / 2 ? 20.0 : -20.0, 1.0, false});
    }
    return out;
}

int count_colour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

class TestFlightChart : public QObject {
    Q_OBJECT

private slots:
    void zoom_and_pan();
    void event_value_between_samples_sharing_a_time();
    void event_visibility();
    void hover_readout();
    void event_labels_keep_clear_at_every_zoom();
    void gnss_track();
};

void TestFlightChart::zoom_and_pan()
{
    FlightTelemetryChart chart;
    chart.resize(600, 320);
    chart.set_samples(ramp(100));
    QCOMPARE(chart.visible_count(), qsizetype(100));
    for (int i = 0; i < 20; ++i)
        chart.zoom_in();
    QCOMPARE(chart.zoom(), FlightTelemetryChart::MAX_ZOOM);
    QCOMPARE(chart.visible_count(), qsizetype(6)); // 100 / 16 = 6.25
    // Zoomed about the middle.
    QVERIFY(chart.view_start() > 40 && chart.view_start() < 50);

    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QRectF plot = chart.plot_rect();
    const QPoint mid = plot.center().toPoint();
    // Dragging far to the right shows the first samples and stops there.
    QTest::mousePress(&chart, Qt::LeftButton, {}, mid);
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.right() + 100000, mid.y()),
                     chart.mapToGlobal(QPointF(plot.right() + 100000, mid.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, mid);
    QCOMPARE(chart.view_start(), 0.0);
    QMouseEvent back(QEvent::MouseMove, QPointF(plot.left() - 100000, mid.y()),
                     chart.mapToGlobal(QPointF(plot.left() - 100000, mid.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QTest::mousePress(&chart, Qt::LeftButton, {}, mid);
    QApplication::sendEvent(&chart, &back);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, mid);
    QCOMPARE(chart.view_start(), 100.0 - 6.0);

    for (int i = 0; i < 20; ++i)
        chart.zoom_out();
    QCOMPARE(chart.zoom(), FlightTelemetryChart::MIN_ZOOM);
    QCOMPARE(chart.view_start(), 0.0);
    // At zoom 1 a press does not start a pan.
    QTest::mousePress(&chart, Qt::LeftButton, {}, mid);
    QApplication::sendEvent(&chart, &move);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, mid);
    QCOMPARE(chart.view_start(), 0.0);

    // The wheel zooms about the pointer; outside the plot it passes on.
    QWheelEvent wheel(QPointF(plot.left() + 1, mid.y()), chart.mapToGlobal(QPointF(plot.left() + 1, mid.y())),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    QCOMPARE(chart.zoom(), 1.5);
    QVERIFY(chart.view_start() < 1.0);
    QWheelEvent outside(QPointF(2, 2), chart.mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &outside);
    QCOMPARE(chart.zoom(), 1.5);
    chart.fit_view();
    QCOMPARE(chart.zoom(), 1.0);
}

void TestFlightChart::event_value_between_samples_sharing_a_time()
{
    const std::vector<double> t = {0.0, 1.0, 1.0, 2.0};
    const std::vector<double> v = {0.0, 10.0, 30.0, 40.0};
    // Between two samples at the same time: the left one's value, never a
    // division by a zero time step.
    const double at = FlightTelemetryChart::value_at(t, v, 0, 4, 1.0);
    QVERIFY(std::isfinite(at));
    QCOMPARE(at, 30.0);
    QCOMPARE(FlightTelemetryChart::value_at(t, v, 0, 4, 0.5), 5.0);
    QCOMPARE(FlightTelemetryChart::value_at(t, v, 0, 4, 1.5), 35.0);
    QCOMPARE(FlightTelemetryChart::value_at(t, v, 0, 4, -3.0), 0.0);
    QCOMPARE(FlightTelemetryChart::value_at(t, v, 0, 4, 9.0), 40.0);

    // And the chart paints such a flight with an event at that time.
    FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false},
                                {1.0, 10.0, 0.0, 1.0, false},
                                {1.0, 30.0, 0.0, 1.0, false},
                                {2.0, 40.0, 0.0, 1.0, false}};
    FlightTelemetryChart chart;
    chart.resize(500, 300);
    chart.set_samples(samples);
    FlightEvent e;
    e.t_s = 1.0;
    e.label = u"BURNOUT"_s;
    chart.set_events({e});
    QImage image(500, 300, QImage::Format_ARGB32);
    chart.render_to(&image);
    QVERIFY(count_colour(image, event_color(u"BURNOUT"_s, u"light"_s)) > 10);
}

void TestFlightChart::event_visibility()
{
    FlightTelemetryChart chart;
    chart.resize(500, 300);
    chart.set_samples(ramp(50));
    FlightEvent e;
    e.t_s = 1.0;
    e.label = u"LIFTOFF"_s;
    chart.set_events({e});
    const QColor colour = event_color(u"LIFTOFF"_s, u"light"_s);
    QImage shown(500, 300, QImage::Format_ARGB32);
    chart.render_to(&shown);
    QVERIFY(count_colour(shown, colour) > 10);
    chart.set_event_visible(u"LIFTOFF"_s, false);
    chart.set_event_visible(u"NOT A LABEL"_s, false);
    QVERIFY(!chart.event_visible(u"LIFTOFF"_s));
    QVERIFY(chart.event_visible(u"LANDED"_s));
    QImage hidden(500, 300, QImage::Format_ARGB32);
    chart.render_to(&hidden);
    QCOMPARE(count_colour(hidden, colour), 0);
    // An unknown label gets READY's colours.
    QCOMPARE(event_color(u"???"_s, u"dark"_s), event_color(u"READY"_s, u"dark"_s));
}

void TestFlightChart::hover_readout()
{
    FlightTelemetryChart chart;
    chart.resize(600, 320);
    chart.set_samples(ramp(101)); // apogee at sample 50, t = 5 s
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QRectF plot = chart.plot_rect();
    QTest::mouseMove(&chart, QPoint(int(plot.right() - 1), int(plot.center().y())));
    QVERIFY(QTest::qWaitFor([&] { return chart.hover_index().has_value(); }, 2000));
    QCOMPARE(*chart.hover_index(), qsizetype(100));
    QCOMPARE(chart.readout(100), u"10,00 sn · İniş\nİrtifa: 2,00 m\nDikey hız: -20,00 m/s\nİvme: 1,00 g"_s);
    chart.set_language(u"en"_s);
    QCOMPARE(chart.readout(10),
             u"1.00 s · Ascent\nAltitude: 20.00 m\nVertical speed: 20.00 m/s\nAcceleration: 1.00 g"_s);
    // The keyboard moves the read-out too.
    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(*chart.hover_index(), qsizetype(99));
    QVERIFY(chart.accessible_summary().contains(u"Altitude: 4.00 m"_s));
    // The summary leads with the series' peak, in the interface language.
    QVERIFY2(
        chart.accessible_summary().startsWith(u"Altitude above the pad: max 100.00 m at 5.00 s; showing "_s),
        qPrintable(chart.accessible_summary()));
    chart.set_language(u"tr"_s);
    QVERIFY2(chart.accessible_summary().startsWith(u"İrtifa (rampadan): en yüksek 100,00 m, 5,00 sn'de; "_s),
             qPrintable(chart.accessible_summary()));
    chart.set_language(u"en"_s);
    // Leaving the plot clears it.
    QTest::mouseMove(&chart, QPoint(2, 2));
    QVERIFY(!chart.hover_index());
}

void TestFlightChart::event_labels_keep_clear_at_every_zoom()
{
    // The events of a real flight: the apogee charges, the main deployment
    // and the main chute within a fraction of a second of the apogee.
    FlightTelemetryChart chart;
    chart.set_samples(ramp(401, 0.05)); // apogee at 10 s
    FlightEventList events;
    const QList<std::pair<double, QString>> times = {
        {0.0, u"READY"_s},         {0.4, u"LIFTOFF"_s},       {2.1, u"BURNOUT"_s}, {10.0, u"APOGEE"_s},
        {10.02, u"APOGEE PYRO"_s}, {10.05, u"MAIN DEPLOY"_s}, {10.1, u"MAIN"_s},   {19.9, u"LANDED"_s}};
    for (const auto &[t, label] : times) {
        FlightEvent e;
        e.t_s = t;
        e.label = label;
        events.append(e);
    }
    chart.set_events(events);
    for (const QSize size : {QSize(420, 240), QSize(900, 420)}) {
        chart.resize(size);
        for (const auto mode : {FlightChartMode::Altitude, FlightChartMode::Velocity}) {
            chart.set_mode(mode);
            chart.fit_view();
            for (int zoom = 0; zoom < 8; ++zoom) {
                QImage image(size, QImage::Format_ARGB32);
                chart.render_to(&image);
                const QList<QRectF> labels = chart.label_boxes();
                QVERIFY(!labels.isEmpty());
                for (qsizetype i = 0; i < labels.size(); ++i) {
                    QVERIFY(chart.plot_rect().contains(labels.at(i)));
                    for (qsizetype j = i + 1; j < labels.size(); ++j)
                        QVERIFY2(!labels.at(i).intersects(labels.at(j)),
                                 qPrintable(u"labels %1 and %2 overlap at zoom %3"_s.arg(i).arg(j).arg(
                                     chart.zoom())));
                    for (const QRectF &mark : chart.marker_boxes())
                        QVERIFY2(!labels.at(i).intersects(mark), "a label covers a marked point");
                }
                // At the full view there is room for every label.
                if (zoom == 0 && size.height() > 300)
                    QVERIFY2(chart.hidden_labels().isEmpty(),
                             qPrintable(chart.hidden_labels().join(u", "_s)));
                chart.zoom_about(FlightTelemetryChart::ZOOM_STEP, 0.5);
            }
        }
    }
}

void TestFlightChart::gnss_track()
{
    FlightGnssView view;
    view.resize(640, 300);
    SlowSample no_fix;
    no_fix.t_s = 0.0;
    view.set_slow_samples({no_fix, no_fix});
    QVERIFY(!view.has_track());

    // A track along one meridian is still drawn.
    SlowSampleList track;
    for (int i = 0; i < 10; ++i) {
        SlowSample s;
        s.t_s = i;
        s.lat = 39.8 + i * 0.0001;
        s.lon = 32.7;
        s.gnss_alt_m = 1000.0 + i;
        track.append(s);
    }
    track.insert(3, no_fix);
    view.set_slow_samples(track);
    QVERIFY(view.has_track());
    QCOMPARE(view.track().size(), qsizetype(10));
    QImage image(640, 300, QImage::Format_ARGB32);
    view.render(&image);
    QVERIFY(count_colour(image, QColor(u"#1E7D3C"_s)) > 5); // the start dot
    QVERIFY(count_colour(image, QColor(u"#C83B43"_s)) > 5); // the end dot
}

QTEST_MAIN(TestFlightChart)
#include "tst_flight_chart.moc"
