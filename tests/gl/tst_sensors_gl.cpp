// The sensors page hosting the real OpenGL view (under Xvfb with Mesa's
// software renderer), fed by a simulated flight computer on a real
// pseudo-terminal: the view turns to the reported attitude, keeps the model,
// its arrows and their labels out of the reading bands, a drag across the
// readings orbits its camera, the window never composes through OpenGL, and
// leaving the page lets the context go while the camera stays.

#include "core/device_service.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"
#include "ui/gl/orientation_3d.h"
#include "ui/pages/sensors.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

constexpr int WAIT_MS = 30000; // software GL on a loaded machine

DeviceService::Timing test_timing()
{
    return test::fast_timing(2.0, 0.05);
}

void send_mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

double wrapped(double degrees)
{
    return std::remainder(degrees, 360.0);
}

} // namespace

class TestSensorsGl : public QObject {
    Q_OBJECT

private slots:
    void page_drives_the_real_view();
};

void TestSensorsGl::page_drives_the_real_view()
{
    DeviceService service;
    service.set_timing(test_timing());
    SensorsPage page(PageContext{.service = &service});
    QObject::connect(&service, &DeviceService::stateUpdated, &page, &SensorsPage::refresh);
    page.attach_palette(DARK);
    page.resize(1280, 720);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    auto *view = dynamic_cast<Orientation3DView *>(page.view());
    QVERIFY2(view, "the page builds the OpenGL view where the platform has OpenGL");
    QTRY_VERIFY_WITH_TIMEOUT(view->frame_count() > 0, WAIT_MS);
    QVERIFY2(view->error_text().isEmpty(), qPrintable(view->error_text()));
    QVERIFY(view->model_loaded());
    QCOMPARE(page.layout_mode(), SensorsPage::Layout::Scattered);
    // The window keeps composing on the processor (an OpenGL widget would
    // have switched it to OpenGL for good).
    QVERIFY(page.window()->windowHandle());
    QCOMPARE(page.window()->windowHandle()->surfaceType(), QSurface::RasterSurface);

    // Nothing of the scene shows under a reading band, and no axis label
    // sits in one.
    const QRgb card = DARK.color(u"card"_s).rgb();
    const QImage frame = view->grab_frame().convertToFormat(QImage::Format_RGB32);
    for (QWidget *band : {page.axis_panel(), page.baro_panel()}) {
        const QRect in_view = QRect(band->mapTo(&page, QPoint(0, 0)), band->size())
                                  .translated(-view->mapTo(&page, QPoint(0, 0)))
                                  .intersected(view->rect());
        QVERIFY(!in_view.isEmpty());
        for (int y = in_view.top(); y <= in_view.bottom(); y += 2)
            for (int x = in_view.left(); x <= in_view.right(); x += 2)
                QVERIFY2(frame.pixel(x, y) == card, qPrintable(u"%1,%2"_s.arg(x).arg(y)));
        for (QLabel *label : view->findChildren<QLabel *>(u"orientationAxisLabel"_s))
            QVERIFY2(label->isHidden() || !label->geometry().intersects(in_view), qPrintable(label->text()));
    }

    // The model sits between the bands.
    const orientation::Margins margins = view->content_margins();
    QCOMPARE(int(margins.top), page.axis_panel()->sizeHint().height() + 14);
    QCOMPARE(int(margins.bottom), page.baro_panel()->sizeHint().height() + 14);
    const QRect model = view->model_screen_rect();
    const QRect axis_band = page.axis_panel()->geometry().translated(-view->pos());
    QVERIFY2(model.top() >= axis_band.bottom() - 4,
             qPrintable(u"model %1 band %2"_s.arg(model.top()).arg(axis_band.bottom())));

    // Connected: the view's target follows the device's attitude.
    auto sim = SimServer::start_pty();
    service.connect_serial(sim->port_path());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const DeviceState s = service.snapshot();
            const orientation::Angles target = view->target_angles();
            return s.connection.connected && s.sensors.last_update != 0.0 && s.sensors.imu_valid &&
                   std::abs(target.roll - s.sensors.roll) < 1e-9 &&
                   std::abs(target.pitch - s.sensors.pitch) < 1e-9 &&
                   std::abs(wrapped(target.yaw - s.sensors.yaw)) < 1e-9;
        }(),
        WAIT_MS);
    const quint64 frames = view->frame_count();
    QTRY_VERIFY_WITH_TIMEOUT(view->frame_count() > frames, WAIT_MS);

    // A drag across a reading of the upper band orbits the camera.
    QWidget *over = page.blocks()[0]->triplet()->value_label(1);
    const QPoint at = over->mapTo(page.stage(), over->rect().center());
    QWidget *hit = page.stage()->childAt(at);
    QVERIFY(hit == view || view->isAncestorOf(hit));
    const double yaw_before = view->camera_yaw();
    const QPoint in_view = view->mapFrom(page.stage(), at);
    send_mouse(view, QEvent::MouseButtonPress, in_view, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, in_view + QPoint(40, 0), Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, in_view + QPoint(40, 0), Qt::NoButton);
    QCOMPARE(view->camera_yaw(), yaw_before + 0.45 * 40);

    // The reset tool restores the camera.
    page.reset_button()->click();
    QCOMPARE(view->camera_yaw(), orientation::DEFAULT_CAMERA_YAW);

    // Leaving the page lets the context go; coming back draws again with
    // the operator's camera and the attitude last reported.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Up);
    const double yaw = view->camera_yaw(), pitch = view->camera_pitch();
    service.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!service.snapshot().connection.connected, WAIT_MS);
    const orientation::Angles last = view->target_angles();
    page.hide();
    QVERIFY(!view->gl_active());
    const quint64 before = view->frame_count();
    page.show();
    QCOMPARE(dynamic_cast<Orientation3DView *>(page.view()), view);
    QTRY_VERIFY_WITH_TIMEOUT(view->frame_count() > before, WAIT_MS);
    QVERIFY(view->gl_active());
    QCOMPARE(view->camera_yaw(), yaw);
    QCOMPARE(view->camera_pitch(), pitch);
    QCOMPARE(view->target_angles(), last);
    QCOMPARE(int(view->content_margins().top), page.axis_panel()->sizeHint().height() + 14);
}

QTEST_MAIN(TestSensorsGl)
#include "tst_sensors_gl.moc"
