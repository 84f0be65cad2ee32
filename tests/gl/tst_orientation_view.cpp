// The orientation view on a real OpenGL context (Mesa's software renderer
// under Xvfb): it draws the board, labels its axes, reports a broken model
// in its overlay, follows the mouse, wheel and keys, goes idle once the
// model has reached a constant attitude, and lets its context go while
// hidden without losing its camera.

#include "model3d/glb_loader.h"
#include "ui/gl/orientation_3d.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Also bounds the wait for the first frame after the view is shown again.
constexpr int FIRST_FRAME_TIMEOUT_MS = 30000; // software GL on a loaded machine

// The view's axis labels are its QLabel children with this object name; the tests expect three.
QList<QLabel *> axis_labels(const Orientation3DView &view)
{
    return view.findChildren<QLabel *>(u"orientationAxisLabel"_s);
}

// The error overlay is the one QLabel child carrying this object name.
QLabel *error_label(const Orientation3DView &view)
{
    return view.findChild<QLabel *>(u"orientationError"_s);
}

// Sum of absolute per-channel differences, from 0 (same colour) to 765 (black against white). The
// tests treat more than 60 as standing out and more than 24 as a real difference.
int colour_distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

void send_mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // Presses and releases name LeftButton as the button that changed, while moves name none. The
    // buttons argument is what is held, so a move with NoButton is a hover.
    QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void send_wheel(QWidget *w, int delta)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // A vertical angle delta of 120 is one wheel notch. Positive values move the camera toward the
    // model in these tests.
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// A view on screen with its first frame drawn.
std::unique_ptr<Orientation3DView> shown_view(const QString &model = QString(), QSize size = QSize(640, 480))
{
    auto view = std::make_unique<Orientation3DView>(nullptr, model);
    view->resize(size);
    view->show();
    // Returns null when the window is never exposed or no frame is drawn within the timeout. Every
    // caller checks the pointer with QVERIFY before use.
    if (!QTest::qWaitForWindowExposed(view.get()) ||
        !QTest::qWaitFor([&] { return view->frame_count() > 0; }, FIRST_FRAME_TIMEOUT_MS)) {
        return nullptr;
    }
    return view;
}

} // namespace

// Each test builds its own view, so no camera, zoom or palette state carries over between tests.
class TestOrientationView : public QObject {
    Q_OBJECT

private slots:
    void drawsTheBoardClearlyInBothThemes_data();
    void drawsTheBoardClearlyInBothThemes();
    void axisLabelsAppearWithTheFirstFrame();
    void brokenModelShowsTheErrorOverlay_data();
    void brokenModelShowsTheErrorOverlay();
    void withoutCoreContextShowsTheErrorOverlay();
    void constantAttitudeStopsRepainting();
    void cameraFollowsMouseWheelAndKeys();
    void bandsCoverTheStageAndHoldNoLabel();
    void turningRedrawsOnlyTheModelsPart();
    void hiddenViewReleasesItsContextAndKeepsItsCamera();
};

void TestOrientationView::drawsTheBoardClearlyInBothThemes_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << u"light"_s;
    QTest::newRow("dark") << u"dark"_s;
}

void TestOrientationView::drawsTheBoardClearlyInBothThemes()
{
    QFETCH(QString, theme);
    auto view = shown_view();
    QVERIFY(view);
    QVERIFY2(view->error_text().isEmpty(), qPrintable(view->error_text()));
    const Palette palette = PALETTES.value(theme);
    view->attach_palette(palette);
    view->set_background_key(u"card"_s);

    // Converted to RGB32 so that pixel comparisons ignore alpha. The image is in device pixels,
    // hence the size times devicePixelRatio.
    const QImage frame = view->grab_frame().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(frame.size(), view->size() * view->devicePixelRatio());
    const QRgb background = palette.color(u"card"_s).rgb();
    QCOMPARE(frame.pixel(1, 1), background); // the scene is filled in the card colour

    const QRect box = view->model_screen_rect();
    // The model must cover more than a quarter of the width or of the height.
    QVERIFY(box.width() > view->width() / 4 || box.height() > view->height() / 4);
    int distinct = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (colour_distance(frame.pixel(x, y), background) > 60) {
                ++distinct;
            }
        }
    }
    // Pixels are counted over the inclusive rectangle, which matches width × height. At least 30%
    // must stand out from the card colour.
    const double share = double(distinct) / (box.width() * box.height());
    QVERIFY2(share > 0.3, qPrintable(u"only %1 of the model's box stands out"_s.arg(share)));
}

void TestOrientationView::axisLabelsAppearWithTheFirstFrame()
{
    // Constructed but not shown: the labels exist at once and stay hidden until a frame is drawn.
    Orientation3DView view;
    const QList<QLabel *> labels = axis_labels(view);
    QCOMPARE(labels.size(), 3);
    for (QLabel *label : labels) {
        QVERIFY(label->isHidden());
    }
    view.resize(640, 480);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.frame_count() > 0, FIRST_FRAME_TIMEOUT_MS);
    QStringList texts;
    for (QLabel *label : labels) {
        QTRY_VERIFY(label->isVisible());
        QVERIFY(view.rect().contains(label->geometry()));
        // No label sits above 70 px, the label top limit.
        QVERIFY(label->y() >= 70);
        // Pairing each text with its axis property and sorting makes the check independent of
        // child order, while still tying +X to x and so on.
        texts << label->text() + u'=' + label->property("axis").toString();
    }
    texts.sort();
    QCOMPARE(texts, (QStringList{u"+X=x"_s, u"+Y=y"_s, u"+Z=z"_s}));
    QVERIFY(error_label(view)->isHidden());

    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(a11y);
    QCOMPARE(a11y->role(), QAccessible::Graphic);
    // The accessible name is a fixed string of the view.
    QCOMPARE(a11y->text(QAccessible::Name), u"3B yönelim görünümü"_s);
    view.set_angles(12.34, -4, 90);
    // Angles are given with a sign and one decimal: 12.34 becomes +12.3, -4 becomes -4.0, and 90
    // becomes +90.0.
    QCOMPARE(a11y->text(QAccessible::Value), u"Roll +12.3°, Pitch -4.0°, Yaw +90.0°"_s);
}

void TestOrientationView::brokenModelShowsTheErrorOverlay_data()
{
    QTest::addColumn<QByteArray>("glb");
    QTest::addColumn<bool>("with_materials");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a GLB") << QByteArray("not a model at all, just text") << true
                               << QString::fromUtf8(glb_errors::NOT_GLB);
    // The length of 20 is passed explicitly because the literal holds NUL bytes, at which the
    // plain const char * constructor would stop.
    QByteArray version_one("glTF\x01\0\0\0\x14\0\0\0\0\0\0\0\0\0\0\0", 20);
    QTest::newRow("version 1") << version_one << true << QString::fromUtf8(glb_errors::VERSION);
    QFile shipped(Orientation3DView::default_model_path());
    // A QVERIFY failure in a _data slot stops the test before any row runs.
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // The real shipped model, written without its material files, must fail on the unreadable MTL.
    // The reason ends with the file name.
    QTest::newRow("materials missing")
        << shipped.readAll() << false
        << QString::fromUtf8(glb_errors::FILE_UNREADABLE) + u"Halvek_v2.0.mtl"_s;
}

void TestOrientationView::brokenModelShowsTheErrorOverlay()
{
    QFETCH(QByteArray, glb);
    QFETCH(bool, with_materials);
    QFETCH(QString, reason);
    QTemporaryDir root;
    // The GLB goes under models/ and the material files under meshes/ in a fresh temporary
    // directory.
    QVERIFY(QDir(root.path()).mkpath(u"models"_s) && QDir(root.path()).mkpath(u"meshes"_s));
    const QString path = root.filePath(u"models/halvek_runtime.glb"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(glb);
    file.close();
    // Opening for writing creates empty MTL and OBJ files, which are closed when each QFile leaves
    // scope.
    if (with_materials) {
        for (const char *name : {"meshes/Halvek_v2.0.mtl", "meshes/Halvek_v2.0.obj"}) {
            QFile f(root.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    auto view = shown_view(path);
    QVERIFY(view);
    // The overlay text is a fixed prefix followed by the loader's reason.
    const QString expected = u"3B model yüklenemedi: "_s + reason;
    QTRY_COMPARE(view->error_text(), expected);
    QLabel *overlay = error_label(*view);
    QTRY_VERIFY(overlay->isVisible());
    QCOMPARE(overlay->text(), expected);
    // The overlay is inset 32 px at left and right and 44 px at top and bottom. For 640 × 480 that
    // gives QRect(32, 44, 576, 392).
    QCOMPARE(overlay->geometry(), QRect(32, 44, view->width() - 64, view->height() - 88));
    for (QLabel *label : axis_labels(*view)) {
        QVERIFY(label->isHidden());
    }
    // It stays put when the widget changes size or the attitude moves.
    view->resize(500, 400);
    view->set_angles(10, 10, 10);
    // After resizing to 500 × 400 the same insets give QRect(32, 44, 436, 312).
    QTRY_COMPARE(overlay->geometry(), QRect(32, 44, 500 - 64, 400 - 88));
    QVERIFY(overlay->isVisible());

    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(view.get());
    QCOMPARE(a11y->role(), QAccessible::Graphic);
    // With a broken model, both the accessible value and the description carry the error text
    // instead of the angles.
    QCOMPARE(a11y->text(QAccessible::Value), expected);
    QCOMPARE(a11y->text(QAccessible::Description), expected);
}

// Registered a second time with Mesa held to OpenGL 2.1, where no 3.3 core
// context can be had; skipped in the ordinary run.
void TestOrientationView::withoutCoreContextShowsTheErrorOverlay()
{
    // Runs only when the override is exactly 2.1.
    if (qEnvironmentVariable("MESA_GL_VERSION_OVERRIDE") != "2.1"_L1) {
        QSKIP("needs MESA_GL_VERSION_OVERRIDE=2.1 (its own CTest entry)");
    }
    auto view = shown_view();
    QVERIFY(view);
    const QString expected =
        u"3B model yüklenemedi: OpenGL 3.3 core bağlamı oluşturulamadı (sürücü OpenGL 2.1 sunuyor)."_s;
    QTRY_COMPARE(view->error_text(), expected);
    QTRY_VERIFY(error_label(*view)->isVisible());
    QCOMPARE(error_label(*view)->text(), expected);
    for (QLabel *label : axis_labels(*view)) {
        QVERIFY(label->isHidden());
    }
    // The scene is still cleared in the background colour, not left empty.
    view->attach_palette(LIGHT);
    view->set_background_key(u"card"_s);
    // The grab still returns the card colour at a corner pixel.
    QCOMPARE(view->grab_frame().pixel(5, 5), LIGHT.color(u"card"_s).rgb());
}

void TestOrientationView::constantAttitudeStopsRepainting()
{
    auto view = shown_view();
    QVERIFY(view);
    qint64 now = 0;
    // Each clock read advances 16 ms, so the animation moves in fixed steps, independent of real
    // time.
    view->set_clock([&now] { return now += 16; }); // every tick sees 16 ms

    view->set_angles(30, -10, 170);
    // A new target starts the motion at once, before any frame.
    QVERIFY(view->motion_running());
    const quint64 before = view->frame_count();
    QTRY_VERIFY_WITH_TIMEOUT(!view->motion_running(), 10000);
    QCOMPARE(view->current_angles(), (orientation::Angles{30, -10, 170}));
    // More than five frames were drawn while the model moved to the target.
    QVERIFY(view->frame_count() > before + 5); // it drew the way there

    // The same attitude again does not wake the view, nor does a change
    // below the threshold (sensor noise).
    view->set_angles(30, -10, 530);
    QVERIFY(!view->motion_running());
    // Half the threshold on one axis counts as no change.
    view->set_angles(30 + orientation::TARGET_THRESHOLD_DEGREES / 2, -10, 170);
    QVERIFY(!view->motion_running());
    QTRY_VERIFY(view->frame_count() > 0);
    const quint64 settled = view->frame_count();
    QList<QPoint> label_places;
    for (QLabel *label : axis_labels(*view)) {
        label_places << label->pos();
    }
    // Nothing is due, so nothing may draw; a repaint loop (labels moved
    // from inside the frame) would draw again and again in this window.
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < 400) {
        // Events are processed in 20 ms slices for 400 ms of real time.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCOMPARE(view->frame_count(), settled);
    QList<QPoint> now_places;
    for (QLabel *label : axis_labels(*view)) {
        now_places << label->pos();
    }
    QCOMPARE(now_places, label_places);
}

void TestOrientationView::cameraFollowsMouseWheelAndKeys()
{
    auto view = shown_view();
    QVERIFY(view);
    // Before any zoom, the camera stands at the fitted distance.
    const double fitted = view->fitted_distance();
    QCOMPARE(view->camera_distance(), fitted);

    send_mouse(view.get(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    QCOMPARE(view->cursor().shape(), Qt::ClosedHandCursor);
    send_mouse(view.get(), QEvent::MouseMove, QPoint(200, 100), Qt::LeftButton);
    // A 100 px horizontal drag adds 45 degrees to the starting yaw of 38.
    QCOMPARE(view->camera_yaw(), 38.0 + 45.0);
    send_mouse(view.get(), QEvent::MouseMove, QPoint(200, 2000), Qt::LeftButton);
    // Pitch is clamped at 78 going one way and at -15 going the other, however far the mouse
    // moves.
    QCOMPARE(view->camera_pitch(), 78.0);
    send_mouse(view.get(), QEvent::MouseMove, QPoint(200, -2000), Qt::LeftButton);
    QCOMPARE(view->camera_pitch(), -15.0);
    send_mouse(view.get(), QEvent::MouseButtonRelease, QPoint(200, -2000), Qt::NoButton);
    QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
    send_mouse(view.get(), QEvent::MouseMove, QPoint(300, 300), Qt::NoButton); // no button: no orbit
    QCOMPARE(view->camera_pitch(), -15.0);

    // One notch toward the model; resizing then keeps the user's zoom.
    const double refit = view->fitted_distance(), before = view->camera_distance();
    send_wheel(view.get(), 120);
    QVERIFY(view->user_zoomed());
    // One notch moves the camera 0.7 closer, held between 0.45 and 2.2 times the fitted distance.
    QCOMPARE(view->camera_distance(), std::clamp(before - 0.7, 0.45 * refit, 2.2 * refit));
    const double zoomed = view->camera_distance();
    view->resize(700, 420);
    QTRY_COMPARE(view->size(), QSize(700, 420));
    // Once the user has zoomed, neither a resize nor new margins refit the distance.
    QCOMPARE(view->camera_distance(), zoomed);
    view->set_content_margins(0, 80, 0, 60);
    QCOMPARE(view->camera_distance(), zoomed);
    for (int i = 0; i < 40; ++i) {
        send_wheel(view.get(), -120);
    }
    // Forty notches outward run into the 2.2× upper limit.
    QCOMPARE(view->camera_distance(), 2.2 * view->fitted_distance());

    QTest::keyClick(view.get(), Qt::Key_Left);
    // The Left key takes 5 degrees off the yaw.
    QCOMPARE(view->camera_yaw(), 38.0 + 45.0 - 5.0);
    QTest::keyClick(view.get(), Qt::Key_Home);
    // Home restores yaw 38 and pitch 28, clears the user zoom and returns to the fitted distance.
    QCOMPARE(view->camera_yaw(), 38.0);
    QCOMPARE(view->camera_pitch(), 28.0);
    QVERIFY(!view->user_zoomed());
    QCOMPARE(view->camera_distance(), view->fitted_distance());

    // Unzoomed, the distance follows margins and size again.
    const double free = view->camera_distance();
    view->set_content_margins(0, 160, 0, 120);
    // Taller bands leave less room, so the refitted camera moves back.
    QVERIFY(view->camera_distance() > free);
}

void TestOrientationView::bandsCoverTheStageAndHoldNoLabel()
{
    auto view = shown_view(QString(), QSize(900, 600));
    QVERIFY(view);
    view->attach_palette(DARK);
    view->set_background_key(u"card"_s);
    const orientation::Margins margins{0, 150, 0, 120};
    view->set_content_margins(margins.left, margins.top, margins.right, margins.bottom);
    const QRgb background = DARK.color(u"card"_s).rgb();
    // Looked at from the side and from above, the +Z arrow reaches up into
    // the top band: its pixels and its label stay out of both bands.
    for (int presses : {0, 8}) {
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(view.get(), Qt::Key_Up);
        }
        const QImage frame = view->grab_frame().convertToFormat(QImage::Format_RGB32);
        const orientation::BandCover cover = orientation::band_cover(view->size(), margins);
        QVERIFY(!cover.top.isEmpty() && !cover.bottom.isEmpty());
        for (const QRect &band : {cover.top, cover.bottom}) {
            // Every third pixel in both directions must be exactly the background colour.
            for (int y = band.top(); y <= band.bottom(); y += 3) {
                for (int x = band.left(); x <= band.right(); x += 3) {
                    QVERIFY2(frame.pixel(x, y) == background, qPrintable(u"%1,%2"_s.arg(x).arg(y)));
                }
            }
        }
        const QRect free(0, margins.top, view->width(), view->height() - margins.top - margins.bottom);
        for (QLabel *label : axis_labels(*view)) {
            // Hidden labels are skipped; only shown ones must lie in the free area.
            if (label->isVisible()) {
                QVERIFY2(free.contains(label->geometry()), qPrintable(label->text()));
            }
        }
    }
}

// While only the attitude changes, a frame redraws the part the model and
// its arrows cover; the picture must end up as a whole frame draws it.
void TestOrientationView::turningRedrawsOnlyTheModelsPart()
{
    auto view = shown_view();
    QVERIFY(view);
    view->attach_palette(LIGHT);
    view->set_background_key(u"card"_s);
    // This grab draws a whole frame first, so the later frames are partial redraws on top of it.
    view->grab_frame();
    qint64 now = 0;
    view->set_clock([&now] { return now += 16; });
    const quint64 before = view->frame_count();
    view->set_angles(25, -12, 140);
    QTRY_VERIFY_WITH_TIMEOUT(!view->motion_running(), 10000);
    QVERIFY(view->frame_count() > before + 3);
    const QImage turned = view->grab_frame().convertToFormat(QImage::Format_RGB32);
    // Attaching the same palette again makes the next grab a whole redraw with the same look.
    view->attach_palette(LIGHT); // the same look, drawn whole
    const QImage whole = view->grab_frame().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(turned.size(), whole.size());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            if (colour_distance(turned.pixel(x, y), whole.pixel(x, y)) > 24) {
                ++differing;
            }
        }
    }
    // At most 1/2000 of the pixels may differ by more than 24: 153 pixels at 640 × 480.
    QVERIFY2(differing <= whole.width() * whole.height() / 2000, qPrintable(QString::number(differing)));
}

void TestOrientationView::hiddenViewReleasesItsContextAndKeepsItsCamera()
{
    auto view = shown_view();
    QVERIFY(view);
    QVERIFY(view->gl_active());
    QVERIFY(!view->renderer_name().isEmpty());
    // The frame interval is chosen by whether the renderer is a software one.
    QCOMPARE(view->frame_interval_ms(), view->software_renderer() ? orientation::SOFTWARE_FRAME_INTERVAL_MS
                                                                  : orientation::HARDWARE_FRAME_INTERVAL_MS);
    // Yaw, zoom and the target are changed before hiding, so that their survival can be checked.
    QTest::keyClick(view.get(), Qt::Key_Left);
    send_wheel(view.get(), 120);
    const double yaw = view->camera_yaw(), distance = view->camera_distance();
    view->set_angles(20, 5, 40);

    view->hide();
    // Hiding gives up the context immediately, not on a later event.
    QVERIFY(!view->gl_active());
    view->grab_frame(); // hidden: the stage in its colour, without a context
    QVERIFY(!view->gl_active());
    // The count is taken while hidden, so the wait below needs a frame drawn after showing again.
    const quint64 frames = view->frame_count();

    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY_WITH_TIMEOUT(view->frame_count() > frames, FIRST_FRAME_TIMEOUT_MS);
    QVERIFY(view->gl_active());
    QVERIFY(view->error_text().isEmpty());
    QCOMPARE(view->camera_yaw(), yaw);
    QCOMPARE(view->camera_distance(), distance);
    // The user-zoom state survives along with the distance, so the next resize still keeps the
    // zoom.
    QVERIFY(view->user_zoomed());
    QCOMPARE(view->target_angles(), (orientation::Angles{20, 5, 40}));
    QTRY_VERIFY_WITH_TIMEOUT(!view->motion_running(), 10000);
    QCOMPARE(view->current_angles(), (orientation::Angles{20, 5, 40}));
}

// Creates a QApplication, which the widgets and the GL context need.
QTEST_MAIN(TestOrientationView)
#include "tst_orientation_view.moc"
