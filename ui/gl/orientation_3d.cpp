/*
 * Shows a 3D model turned to a roll, pitch and yaw over a fading grid, with three axis arrows.
 * Rendering goes through an offscreen OpenGL 3.3 core context into a framebuffer, is read back
 * into a QImage, and is painted with QPainter. set_angles only sets a motion target. A single-shot
 * timer paced by frame_interval_ms steps the motion and redraws only the rectangle the scene
 * covered. GL objects are made lazily by ensure_gl on the first render and released by cleanup on
 * a non-spontaneous hide, close or destruction, then rebuilt on the next frame. Once fail records
 * an error, the view draws nothing more and shows the message instead.
 */
#include "ui/gl/orientation_3d.h"

#include "model3d/glb_loader.h"
#include "ui/resources.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVector4D>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// fail puts ERROR_PREFIX in front of every message it records.
constexpr char ERROR_PREFIX[] = "3B model yüklenemedi: ";
constexpr char NO_CONTEXT[] = "OpenGL 3.3 core bağlamı oluşturulamadı.";
// NO_CONTEXT without its full stop, then this with the version offered.
constexpr char OFFERED_VERSION[] = " (sürücü OpenGL %1.%2 sunuyor).";
constexpr char NO_FUNCTIONS[] = "OpenGL işlevleri alınamadı.";
constexpr char TOOLTIP[] = "Döndürmek için sürükleyin; yakınlaştırmak için tekerleği kullanın.";
constexpr char ACCESSIBLE_NAME[] = "3B yönelim görünümü";
constexpr double KEY_ORBIT_STEP = 5.0; // degrees per arrow-key press
#ifndef GL_BGRA
// Pixel format used by glReadPixels so rows land in QImage's RGB32 byte order.
constexpr GLenum GL_BGRA = 0x80E1;
#endif

// Until a palette is attached.
const Palette DEFAULT_PALETTE = {
    {u"bg"_s, u"#F7F9FA"_s},     {u"text"_s, u"#1B252B"_s},   {u"text_mute"_s, u"#68767E"_s},
    {u"border"_s, u"#D2DADF"_s}, {u"accent"_s, u"#3F667D"_s},
};

const char *const MODEL_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 mvp;
uniform mat4 model;
uniform mat3 normalMatrix;
out vec3 worldNormal;
out vec3 worldPosition;
void main() {
    worldNormal = normalize(normalMatrix * normal);
    worldPosition = (model * vec4(position, 1.0)).xyz;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// Lighting in world space: a constant base of 0.52, a key light weighted 0.40, a fill light at
// 0.22, and a grey rim. The rim brightens surfaces whose normal turns away from the z axis.
const char *const MODEL_FRAGMENT = R"(#version 330 core
in vec3 worldNormal;
in vec3 worldPosition;
uniform vec3 baseColor;
out vec4 fragColor;
void main() {
    vec3 n = normalize(worldNormal);
    float diffuse = max(dot(n, normalize(vec3(-0.35, -0.55, 0.78))), 0.0);
    float fill = max(dot(n, normalize(vec3(0.65, 0.20, 0.45))), 0.0) * 0.22;
    float rim = pow(1.0 - abs(n.z), 2.0) * 0.10;
    fragColor = vec4(baseColor * (0.52 + 0.40 * diffuse + fill) + vec3(rim), 1.0);
}
)";

const char *const GRID_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 mvp;
out vec2 plane;
void main() {
    plane = position.xy;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// The grid blends from the base colour at the origin into the background, reaching pure background
// at radius 6. For example, at radius 3, d is 0.5 and fade is 0.5^1.6 × 0.8, about 0.26.
const char *const GRID_FRAGMENT = R"(#version 330 core
in vec2 plane;
uniform vec3 baseColor;
uniform vec3 backgroundColor;
out vec4 fragColor;
void main() {
    float d = length(plane) / 6.0;
    float fade = pow(clamp(1.0 - d, 0.0, 1.0), 1.6) * 0.8;
    fragColor = vec4(mix(backgroundColor, baseColor, fade), 1.0);
}
)";

const char *const ARROW_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 mvp;
uniform mat3 normalMatrix;
out vec3 worldNormal;
void main() {
    worldNormal = normalize(normalMatrix * normal);
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// Like the model shader but brighter, with a tight sheen from the key light raised to the 12th
// power instead of a rim.
const char *const ARROW_FRAGMENT = R"(#version 330 core
in vec3 worldNormal;
uniform vec3 baseColor;
out vec4 fragColor;
void main() {
    vec3 n = normalize(worldNormal);
    float key = max(dot(n, normalize(vec3(-0.35, -0.55, 0.78))), 0.0);
    float fill = max(dot(n, normalize(vec3(0.65, 0.20, 0.45))), 0.0) * 0.22;
    float sheen = pow(key, 12.0) * 0.18;
    fragColor = vec4(baseColor * (0.62 + 0.42 * key + fill) + vec3(sheen), 1.0);
}
)";

// Alpha is dropped; the shaders take vec3 colours.
QVector3D rgb(const QColor &c)
{
    return QVector3D(float(c.redF()), float(c.greenF()), float(c.blueF()));
}

QString signed_degrees(double value)
{
    return (value >= 0 ? u"+"_s : QString()) + QString::number(value, 'f', 1) + u"°"_s;
}

// What assistive technology sees: a graphic named for what it shows, whose
// value is the attitude, or the error once the view has failed.
class OrientationViewAccessible : public QAccessibleWidget {
public:
    explicit OrientationViewAccessible(Orientation3DView *view)
        : QAccessibleWidget(view, QAccessible::Graphic)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        auto *view = static_cast<Orientation3DView *>(widget());
        switch (t) {
        case QAccessible::Value:
            return view->accessible_value();
        case QAccessible::Description:
            // Describes the interaction hint while the view works, and the error once it has
            // failed.
            return view->error_text().isEmpty() ? view->toolTip() : view->accessible_value();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Other objects get nullptr, so Qt falls back to its usual interfaces for them.
QAccessibleInterface *accessible_factory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<Orientation3DView *>(object)) {
        return new OrientationViewAccessible(view);
    }
    return nullptr;
}

} // namespace

// The surface and the context both take this format: 3.3 core with a 24-bit depth buffer.
QSurfaceFormat Orientation3DView::surface_format()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

QString Orientation3DView::default_model_path()
{
    return resource_path(u"assets"_s, u"models"_s, QString::fromUtf8(MODEL_FILE));
}

Orientation3DView::Orientation3DView(QWidget *parent, const QString &model_path)
    : QWidget(parent), _model_path(model_path.isEmpty() ? default_model_path() : model_path),
      _palette(DEFAULT_PALETTE)
{
    // The static initialiser installs the factory once per process, however many views are made.
    static const bool factory_installed = [] {
        QAccessible::installFactory(accessible_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);

    setObjectName(u"orientationViewport"_s);
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    setMinimumSize(240, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QString::fromUtf8(TOOLTIP));
    setAccessibleName(QString::fromUtf8(ACCESSIBLE_NAME));

    // The shared timer lives as long as any copy of the clock lambda. set_clock can replace the
    // clock.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    _clock = [elapsed] { return elapsed->elapsed(); };
    _frame_timer = new QTimer(this);
    // Single-shot: each frame re-arms the timer only when more is due, so an idle view runs no
    // timer.
    _frame_timer->setSingleShot(true);
    _frame_timer->setTimerType(Qt::PreciseTimer);
    connect(_frame_timer, &QTimer::timeout, this, &Orientation3DView::on_frame_timer);

    // Axis labels stay hidden until a frame places them. They pass mouse events through so drags
    // reach the view.
    static const char *const AXES[3][2] = {{"+X", "x"}, {"+Y", "y"}, {"+Z", "z"}};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(QString::fromLatin1(AXES[i][0]), this);
        label->setObjectName(u"orientationAxisLabel"_s);
        label->setProperty("axis", QString::fromLatin1(AXES[i][1]));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedSize(40, 26);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
        _axis_labels[i] = label;
    }
    _error_label = new QLabel(this);
    _error_label->setObjectName(u"orientationError"_s);
    _error_label->setAlignment(Qt::AlignCenter);
    _error_label->setWordWrap(true);
    _error_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _error_label->hide();
}

Orientation3DView::~Orientation3DView()
{
    cleanup();
}

// The tick is re-read from the new clock so the next step never subtracts times from two different
// clocks.
void Orientation3DView::set_clock(Clock clock)
{
    _clock = std::move(clock);
    _last_tick = _clock();
}

bool Orientation3DView::motion_running() const
{
    return _moving;
}

int Orientation3DView::frame_interval_ms() const
{
    // A software renderer gets its own frame interval.
    return _software ? orientation::SOFTWARE_FRAME_INTERVAL_MS : orientation::HARDWARE_FRAME_INTERVAL_MS;
}

// ----------------------------------------------------------------- operations

void Orientation3DView::set_angles(double roll, double pitch, double yaw)
{
    if (!std::isfinite(roll) || !std::isfinite(pitch) || !std::isfinite(yaw)) {
        return; // a damaged packet must not poison the matrices
    }
    // Yaw is normalised before the comparison, so an equivalent heading counts as no change.
    const orientation::Angles next{roll, pitch, orientation::normalize_yaw(yaw)};
    if (orientation::attitude_difference(next, _motion.target()) < orientation::TARGET_THRESHOLD_DEGREES) {
        return; // sensor noise: the picture would not change
    }
    _motion.set_target(next);
    // On starting a motion, the tick restarts so the first step measures from now and not from
    // when the last motion ended.
    if (!_moving) {
        _moving = true;
        _last_tick = _clock();
    }
    // Only the attitude changed, so a partial redraw is allowed.
    request_frame(false);
}

void Orientation3DView::reset_view()
{
    _camera_yaw = orientation::DEFAULT_CAMERA_YAW;
    _camera_pitch = orientation::DEFAULT_CAMERA_PITCH;
    _user_zoom = false;
    fit_view();
}

void Orientation3DView::fit_view()
{
    // The current size is recorded so render_frame sees no change of size and does not refit
    // again.
    _user_zoom = false;
    _distance = fitted_distance();
    _fit_size = size();
    request_frame();
}

void Orientation3DView::set_background_key(const QString &key)
{
    if (key == _background_key) {
        return;
    }
    _background_key = key;
    request_frame();
    update();
}

void Orientation3DView::set_content_margins(int left, int top, int right, int bottom)
{
    const orientation::Margins margins{left, top, right, bottom};
    if (margins == _margins) {
        return;
    }
    _margins = margins;
    // Margins change the projection and the bands, so the fit and the whole frame are redone.
    refit_if_free();
    request_frame();
    update();
}

void Orientation3DView::attach_palette(const Palette &palette)
{
    _palette = palette;
    request_frame();
    update();
}

double Orientation3DView::fitted_distance() const
{
    if (!_model) {
        return orientation::DEFAULT_DISTANCE;
    }
    const QVector3D lo(_model->minimum[0], _model->minimum[1], _model->minimum[2]);
    const QVector3D hi(_model->maximum[0], _model->maximum[1], _model->maximum[2]);
    return orientation::fitted_distance(lo, hi, _camera_yaw, _camera_pitch, size(), _margins);
}

// A user's zoom is left alone, and nothing happens before the model is loaded.
void Orientation3DView::refit_if_free()
{
    if (!_user_zoom && _model) {
        _distance = fitted_distance();
        _fit_size = size();
    }
}

// ------------------------------------------------------------------- input

void Orientation3DView::orbit(double d_yaw, double d_pitch)
{
    _camera_yaw += d_yaw;
    // Yaw is unbounded; pitch is held between the camera limits.
    _camera_pitch =
        std::clamp(_camera_pitch + d_pitch, orientation::MIN_CAMERA_PITCH, orientation::MAX_CAMERA_PITCH);
    request_frame();
}

void Orientation3DView::zoom(double steps)
{
    const double fitted = fitted_distance();
    // Each step moves 0.7 units, held between 0.45 and 2.2 times the fitted distance. For example,
    // with a fitted distance of 4, one step from 4 gives 3.3, and the limits are 1.8 and 8.8.
    _distance = std::clamp(_distance - 0.7 * steps, 0.45 * fitted, 2.2 * fitted);
    _user_zoom = true;
    request_frame();
}

void Orientation3DView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _dragging = true;
        _drag_from = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Orientation3DView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = event->position().toPoint();
        const QPoint delta = at - _drag_from;
        _drag_from = at;
        // Drags turn 0.45° per pixel across and 0.35° per pixel down. _drag_from moves with each
        // event, so deltas never accumulate.
        orbit(0.45 * delta.x(), 0.35 * delta.y());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void Orientation3DView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _dragging) {
        _dragging = false;
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Orientation3DView::wheelEvent(QWheelEvent *event)
{
    // A notch of 120 units is one step. A wheel event with no vertical part is ignored so a parent
    // can use it.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoom(steps);
    event->accept();
}

void Orientation3DView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        orbit(-KEY_ORBIT_STEP, 0);
        break;
    case Qt::Key_Right:
        orbit(KEY_ORBIT_STEP, 0);
        break;
    case Qt::Key_Up:
        orbit(0, KEY_ORBIT_STEP);
        break;
    case Qt::Key_Down:
        orbit(0, -KEY_ORBIT_STEP);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(1);
        break;
    case Qt::Key_Minus:
        zoom(-1);
        break;
    case Qt::Key_Home:
        reset_view();
        break;
    default:
        // Unhandled keys go to the base class and are not accepted.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------- lifecycle

void Orientation3DView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The error label follows the new size; the fit is redone unless the user zoomed; and a whole
    // frame is requested.
    place_error_label();
    refit_if_free();
    request_frame();
}

void Orientation3DView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_moving) {
        _last_tick = _clock(); // the time away is not motion to catch up
    }
    request_frame();
}

void Orientation3DView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its context; a page that is left lets it go.
    if (!event->spontaneous()) {
        // cleanup releases everything; the next show's request_frame builds the context again
        // through ensure_gl.
        cleanup();
#if defined(__GLIBC__)
        // The renderer's buffers came from the heap: hand the freed pages
        // back rather than keep them for a page that may not come back.
        malloc_trim(0);
#endif
    }
}

void Orientation3DView::closeEvent(QCloseEvent *event)
{
    cleanup();
    QWidget::closeEvent(event);
}

// Stops pending frames, then makes the context current so the GL objects are deleted in it, before
// the context and surface go. If makeCurrent fails, the objects are still reset. The frame image
// is dropped and both due flags are set, so the next render redraws everything. The error is kept,
// so a failed view stays failed.
void Orientation3DView::cleanup()
{
    _frame_timer->stop();
    const bool current = _context && _surface && _context->makeCurrent(_surface.get());
    _model_vao.reset();
    _grid_vao.reset();
    _arrow_vao.reset();
    _buffers.clear();
    _model_program.reset();
    _grid_program.reset();
    _arrow_program.reset();
    _render_target.reset();
    _resolved.reset();
    if (current) {
        _context->doneCurrent();
    }
    _context.reset();
    _surface.reset();
    _gl_ready = false;
    _frame = QImage();
    _frame_due = true;
    _whole_frame_due = true;
}

void Orientation3DView::fail(const QString &message)
{
    const QString text = QString::fromUtf8(ERROR_PREFIX) + message;
    // The same message again changes nothing, so errorChanged and the accessibility event fire
    // only once per distinct error.
    if (text == _error) {
        return;
    }
    _error = text;
    _gl_ready = false;
    emit errorChanged(_error);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Returns false for good once an error is set. With a context already made, it only makes it
// current and reports readiness. On success the context is left current; render_frame releases it.
bool Orientation3DView::ensure_gl()
{
    if (!_error.isEmpty()) {
        return false;
    }
    if (_context) {
        if (!_context->makeCurrent(_surface.get())) {
            fail(QString::fromUtf8(NO_CONTEXT));
            return false;
        }
        return _gl_ready;
    }
    _surface = std::make_unique<QOffscreenSurface>();
    _surface->setFormat(surface_format());
    _surface->create();
    _context = std::make_unique<QOpenGLContext>();
    _context->setFormat(surface_format());
    if (!_surface->isValid() || !_context->create() || !_context->makeCurrent(_surface.get())) {
        fail(QString::fromUtf8(NO_CONTEXT));
        return false;
    }
    if (!set_up_gl()) {
        _context->doneCurrent();
        return false;
    }
    return true;
}

bool Orientation3DView::set_up_gl()
{
    const QSurfaceFormat format = _context->format();
    // GLES or a version below 3.3 is refused. The message is NO_CONTEXT with its last character
    // chopped, followed by the version the driver gave.
    if (_context->isOpenGLES() || format.version() < qMakePair(3, 3)) {
        QString message = QString::fromUtf8(NO_CONTEXT);
        message.chop(1);
        fail(message +
             QString::fromUtf8(OFFERED_VERSION).arg(format.majorVersion()).arg(format.minorVersion()));
        return false;
    }
    QOpenGLExtraFunctions *gl = _context->extraFunctions();
    if (!gl) {
        fail(QString::fromUtf8(NO_FUNCTIONS));
        return false;
    }
    gl->initializeOpenGLFunctions();
    _renderer = QString::fromLatin1(reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    _software = orientation::is_software_renderer(_renderer.toLatin1());

    // The model is loaded once and kept through cleanup, so rebuilding GL after a hide does not
    // read the file again.
    if (!_model) {
        try {
            _model = load_glb_model(_model_path);
        } catch (const ModelLoadError &e) {
            fail(e.message());
            return false;
        }
        // What the view leaves out of a model it still draws (textures and
        // the like of a model from another tool).
        for (const QString &note : _model->notes) {
            qWarning("3B model: %s", qUtf8Printable(note));
        }
    }

    // On a compile or link failure the lambda records the log through fail and returns null. The
    // short-circuit chain then stops at the first failure.
    const auto program = [this](const char *vertex,
                                const char *fragment) -> std::unique_ptr<QOpenGLShaderProgram> {
        auto p = std::make_unique<QOpenGLShaderProgram>();
        if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !p->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !p->link()) {
            fail(p->log().trimmed());
            return nullptr;
        }
        return p;
    };
    if (!(_model_program = program(MODEL_VERTEX, MODEL_FRAGMENT)) ||
        !(_grid_program = program(GRID_VERTEX, GRID_FRAGMENT)) ||
        !(_arrow_program = program(ARROW_VERTEX, ARROW_FRAGMENT))) {
        return false;
    }

    build_model_buffers();
    build_grid_buffers();
    build_arrow_buffers();
    // Ready only after all programs and buffers exist. Refitting here uses the model bounds that
    // are now known.
    _gl_ready = true;
    refit_if_free();
    return true;
}

// Reused while the size matches. With multisampling, a second single-sample framebuffer is made
// because glReadPixels cannot read a multisampled one directly.
bool Orientation3DView::ensure_framebuffer(QSize pixels)
{
    if (_render_target && _render_target->size() == pixels) {
        return true;
    }
    _render_target.reset();
    _resolved.reset();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    format.setSamples(SAMPLES);
    _render_target = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
    if (!_render_target->isValid()) {
        return false;
    }
    if (_render_target->format().samples() > 0) {
        _resolved = std::make_unique<QOpenGLFramebufferObject>(pixels);
        if (!_resolved->isValid()) {
            return false;
        }
    }
    return true;
}

namespace {

// The buffer is left bound, so a VAO bound at the time records it with the attribute pointers set
// next, or as its index buffer.
std::unique_ptr<QOpenGLBuffer> make_buffer(QOpenGLBuffer::Type type, const void *data, int bytes)
{
    auto buffer = std::make_unique<QOpenGLBuffer>(type);
    buffer->create();
    buffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
    buffer->bind();
    buffer->allocate(data, bytes);
    return buffer;
}

// Three tightly packed floats from the start of the array buffer currently bound.
void vec3_attribute(QOpenGLExtraFunctions *gl, GLuint location)
{
    gl->glEnableVertexAttribArray(location);
    gl->glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
}

} // namespace

void Orientation3DView::build_model_buffers()
{
    QOpenGLExtraFunctions *gl = _context->extraFunctions();
    _model_vao = std::make_unique<QOpenGLVertexArrayObject>();
    _model_vao->create();
    QOpenGLVertexArrayObject::Binder bind(_model_vao.get());
    // Positions feed location 0 and normals location 1. The index buffer is bound while the VAO
    // is, so the VAO keeps it.
    _buffers.push_back(make_buffer(QOpenGLBuffer::VertexBuffer, _model->positions.constData(),
                                   int(_model->positions.size())));
    vec3_attribute(gl, 0);
    _buffers.push_back(
        make_buffer(QOpenGLBuffer::VertexBuffer, _model->normals.constData(), int(_model->normals.size())));
    vec3_attribute(gl, 1);
    _buffers.push_back(
        make_buffer(QOpenGLBuffer::IndexBuffer, _model->indices.constData(), int(_model->indices.size())));
}

void Orientation3DView::build_grid_buffers()
{
    QOpenGLExtraFunctions *gl = _context->extraFunctions();
    const std::vector<float> grid = orientation::grid_vertices();
    // Three floats per vertex.
    _grid_vertices = int(grid.size() / 3);
    _grid_vao = std::make_unique<QOpenGLVertexArrayObject>();
    _grid_vao->create();
    QOpenGLVertexArrayObject::Binder bind(_grid_vao.get());
    _buffers.push_back(
        make_buffer(QOpenGLBuffer::VertexBuffer, grid.data(), int(grid.size() * sizeof(float))));
    vec3_attribute(gl, 0);
}

void Orientation3DView::build_arrow_buffers()
{
    QOpenGLExtraFunctions *gl = _context->extraFunctions();
    // The mesh is kept so render_frame can draw each arrow's range.
    _arrows = orientation::arrow_mesh();
    _arrow_vao = std::make_unique<QOpenGLVertexArrayObject>();
    _arrow_vao->create();
    QOpenGLVertexArrayObject::Binder bind(_arrow_vao.get());
    _buffers.push_back(make_buffer(QOpenGLBuffer::VertexBuffer, _arrows.positions.data(),
                                   int(_arrows.positions.size() * sizeof(float))));
    vec3_attribute(gl, 0);
    _buffers.push_back(make_buffer(QOpenGLBuffer::VertexBuffer, _arrows.normals.data(),
                                   int(_arrows.normals.size() * sizeof(float))));
    vec3_attribute(gl, 1);
}

// ---------------------------------------------------------------- frames

void Orientation3DView::request_frame(bool whole)
{
    // The whole-frame flag stays set until a render clears it. Hidden views start no timer;
    // showEvent requests again. The wait is the interval minus the time since the last frame. For
    // example, with a 40 ms interval and 15 ms elapsed, it waits 25 ms; with no frame yet, it
    // waits 0.
    _frame_due = true;
    _whole_frame_due = _whole_frame_due || whole;
    if (!isVisible() || _frame_timer->isActive()) {
        return;
    }
    const qint64 since = _since_frame.isValid() ? _since_frame.elapsed() : frame_interval_ms();
    _frame_timer->start(int(std::clamp<qint64>(frame_interval_ms() - since, 0, frame_interval_ms())));
}

void Orientation3DView::on_frame_timer()
{
    if (!isVisible()) {
        return;
    }
    bool draw = _frame_due;
    if (_moving) {
        const qint64 now = _clock();
        const double elapsed = double(now - _last_tick);
        _last_tick = now;
        // step advances the motion by the elapsed milliseconds and reports whether it still moves.
        _moving = _motion.step(elapsed);
        // The last step of a motion is always drawn; before it, a frame
        // waits until the model has moved visibly.
        if (!_moving ||
            orientation::attitude_difference(_drawn, _motion.current()) >= orientation::FRAME_STEP_DEGREES) {
            draw = true;
        }
    }
    if (draw) {
        render_frame();
    }
    // Re-armed at the full interval while moving, or when a request arrived that this tick did not
    // render.
    if (_moving || _frame_due) {
        _frame_timer->start(frame_interval_ms());
    }
}

QColor Orientation3DView::palette_color(const QString &key, const char *fallback) const
{
    return _palette.color(key, QColor(QLatin1StringView(fallback)));
}

QMatrix4x4 Orientation3DView::projection() const
{
    return orientation::projection_matrix(size(), _margins);
}

QMatrix4x4 Orientation3DView::view() const
{
    return orientation::view_matrix(_camera_yaw, _camera_pitch, _distance);
}

// Centre of the model's bounding box; the zero vector without a model.
QVector3D Orientation3DView::model_centre() const
{
    if (!_model) {
        return {};
    }
    return QVector3D(_model->minimum[0] + _model->maximum[0], _model->minimum[1] + _model->maximum[1],
                     _model->minimum[2] + _model->maximum[2]) /
           2.0f;
}

void Orientation3DView::render_frame()
{
    _frame_due = false;
    _since_frame.start();
    ++_frames;
    const auto hide_axis_labels = [this] {
        for (QLabel *label : _axis_labels) {
            label->hide();
        }
    };
    const qreal dpr = devicePixelRatioF();
    // At least 1×1 pixel, so a zero-sized widget still gets a valid framebuffer.
    const QSize pixels = (QSizeF(size()) * dpr).toSize().expandedTo(QSize(1, 1));
    if (!ensure_gl() || !ensure_framebuffer(pixels)) {
        if (_error.isEmpty()) {
            fail(QString::fromUtf8(NO_CONTEXT));
        }
        // frameRendered is still emitted, so anything waiting for a frame learns the render ended.
        cleanup(); // nothing more will be drawn: hold nothing
        _frame_due = false;
        show_error_label(_error);
        hide_axis_labels();
        update();
        emit frameRendered();
        return;
    }
    // The widget was resized while the user had not zoomed, so the fit follows the new size.
    if (!_user_zoom && size() != _fit_size) {
        _distance = fitted_distance();
        _fit_size = size();
    }

    // Only the free area is drawn: the bands over it are covered anyway; and
    // when only the attitude changed, only where the model and its arrows
    // were and are.
    const orientation::BandCover cover = orientation::band_cover(size(), _margins);
    QRect area(0, cover.top.height(), width(), height() - cover.top.height() - cover.bottom.height());
    const orientation::Angles angles = _motion.current();
    // Everything is redrawn when asked, or when the image size changed. Otherwise the area is the
    // union of where the scene was and is. If either rectangle is unknown, the whole free area is
    // drawn.
    const bool whole = _whole_frame_due || _frame.size() != pixels;
    _whole_frame_due = false;
    if (!whole) {
        const std::optional<QRect> before = scene_rect(_drawn), now = scene_rect(angles);
        if (before && now) {
            area &= before->united(*now);
        }
    }
    // Logical pixels are scaled by the ratio, widened to whole pixels and clipped to the image.
    // For example, at ratio 1.5, a left edge of 10 becomes 15.
    const QRect band = QRectF(QPointF(area.left() * dpr, area.top() * dpr),
                              QPointF((area.right() + 1) * dpr, (area.bottom() + 1) * dpr))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), pixels));
    // Nothing to draw, but ensure_gl left the context current, so it is released here.
    if (band.isEmpty()) {
        _context->doneCurrent();
        _drawn = angles;
        emit frameRendered();
        return;
    }

    QOpenGLExtraFunctions *gl = _context->extraFunctions();
    _render_target->bind();
    gl->glViewport(0, 0, pixels.width(), pixels.height());
    // The scene is drawn upside down (see `flip`), so GL's rows count from
    // the top like the image's.
    gl->glEnable(GL_SCISSOR_TEST);
    // The scissor confines clearing and drawing to the band, so pixels outside keep the previous
    // frame.
    gl->glScissor(band.x(), band.y(), band.width(), band.height());
    const QColor clear = palette_color(_background_key, "#F7F9FA");
    gl->glClearColor(float(clear.redF()), float(clear.greenF()), float(clear.blueF()), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // glReadPixels returns the bottom row first; drawing the scene mirrored
    // top to bottom gives rows in the order of the image.
    QMatrix4x4 flip;
    flip.scale(1.0f, -1.0f, 1.0f);
    // flip goes left of the projection, mirroring in clip space after everything else.
    const QMatrix4x4 pv = projection() * view();

    // Drawn in order: grid, arrows, model; the depth test settles overlaps between them.
    _grid_program->bind();
    _grid_program->setUniformValue("mvp", flip * pv);
    _grid_program->setUniformValue("baseColor", rgb(palette_color(u"border_hi"_s, "#8FA6BD")));
    _grid_program->setUniformValue("backgroundColor", rgb(clear));
    {
        QOpenGLVertexArrayObject::Binder bind(_grid_vao.get());
        gl->glDrawArrays(GL_TRIANGLES, 0, _grid_vertices);
    }

    const QMatrix4x4 rotation = orientation::attitude_rotation(angles);
    const QMatrix4x4 arrow_matrix = pv * rotation;
    _arrow_program->bind();
    _arrow_program->setUniformValue("mvp", flip * arrow_matrix);
    _arrow_program->setUniformValue("normalMatrix", rotation.normalMatrix());
    const QColor arrow_colors[3] = {palette_color(u"crit"_s, "#C74C4C"), palette_color(u"ok"_s, "#2E9E63"),
                                    palette_color(u"accent"_s, "#3F8FD0")};
    {
        QOpenGLVertexArrayObject::Binder bind(_arrow_vao.get());
        // The i-th range of the arrow mesh is drawn in the i-th colour.
        for (int i = 0; i < 3; ++i) {
            _arrow_program->setUniformValue("baseColor", rgb(arrow_colors[i]));
            gl->glDrawArrays(GL_TRIANGLES, _arrows.first[i], _arrows.count[i]);
        }
    }

    // Turns the model about its bounding-box centre.
    const QMatrix4x4 model = orientation::model_matrix(angles, model_centre());
    _model_program->bind();
    _model_program->setUniformValue("mvp", flip * pv * model);
    _model_program->setUniformValue("model", model);
    _model_program->setUniformValue("normalMatrix", model.normalMatrix());
    {
        QOpenGLVertexArrayObject::Binder bind(_model_vao.get());
        for (const DrawCall &draw : _model->draws) {
            _model_program->setUniformValue("baseColor",
                                            QVector3D(draw.color[0], draw.color[1], draw.color[2]));
            // The index offset is passed as a byte offset into the bound index buffer.
            gl->glDrawElements(GL_TRIANGLES, draw.count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void *>(quintptr(draw.index_offset)));
        }
    }
    _model_program->release();
    gl->glDisable(GL_SCISSOR_TEST);

    QOpenGLFramebufferObject *source = _render_target.get();
    if (_resolved) {
        // Only the band is resolved to the single-sample buffer; the rest was not redrawn.
        QOpenGLFramebufferObject::blitFramebuffer(_resolved.get(), band, _render_target.get(), band,
                                                  GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = _resolved.get();
    }
    // A new image is filled with the clear colour, so rows outside the band start as background.
    if (_frame.size() != pixels) {
        _frame = QImage(pixels, QImage::Format_RGB32);
        _frame.fill(clear);
    }
    source->bind();
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // A row length in pixels (bytes per line ÷ 4) and a start at the band's row and column, 4
    // bytes per pixel, read the band straight into place in _frame. Row length is reset afterwards
    // so later reads are unaffected.
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, int(_frame.bytesPerLine() / 4));
    gl->glReadPixels(band.x(), band.y(), band.width(), band.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                     _frame.scanLine(band.y()) + 4 * band.x());
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    QOpenGLFramebufferObject::bindDefault();
    _context->doneCurrent();
    // With the ratio set, QPainter draws the image at logical size.
    _frame.setDevicePixelRatio(dpr);
    _drawn = angles;

    place_axis_labels(arrow_matrix);
    if (!_error_label->isHidden()) {
        _error_label->hide();
    }
    // Only the area drawn is repainted.
    update(area);
    emit frameRendered();
}

void Orientation3DView::paintEvent(QPaintEvent *event)
{
    // Shown again: the first frame is rendered right away rather than after
    // a paint of the empty stage.
    if (_frame.isNull() && _frame_due && _error.isEmpty()) {
        render_frame();
    }
    QPainter painter(this);
    paint_picture(painter, event->rect());
}

// The frame is drawn at the origin. If it is smaller than the widget, for example after a resize
// before the next render, the rest is filled with the background. The bands are then painted on
// top, with fades from the background to transparent toward the free area.
void Orientation3DView::paint_picture(QPainter &painter, const QRect &area) const
{
    const QColor background = palette_color(_background_key, "#F7F9FA");
    if (_frame.isNull()) {
        painter.fillRect(area, background);
    } else {
        painter.drawImage(QPoint(0, 0), _frame);
        const QSize shown = (QSizeF(_frame.size()) / _frame.devicePixelRatio()).toSize();
        if (shown.width() < width()) {
            painter.fillRect(QRect(shown.width(), 0, width() - shown.width(), height()), background);
        }
        if (shown.height() < height()) {
            painter.fillRect(QRect(0, shown.height(), width(), height() - shown.height()), background);
        }
    }
    // The stage under the page's reading bands.
    const orientation::BandCover cover = orientation::band_cover(size(), _margins);
    painter.fillRect(cover.top, background);
    painter.fillRect(cover.bottom, background);
    QColor clear = background;
    clear.setAlpha(0);
    if (!cover.top_fade.isEmpty()) {
        QLinearGradient fade(cover.top_fade.topLeft(), cover.top_fade.bottomLeft());
        fade.setColorAt(0, background);
        fade.setColorAt(1, clear);
        painter.fillRect(cover.top_fade, fade);
    }
    if (!cover.bottom_fade.isEmpty()) {
        QLinearGradient fade(cover.bottom_fade.bottomLeft(), cover.bottom_fade.topLeft());
        fade.setColorAt(0, background);
        fade.setColorAt(1, clear);
        painter.fillRect(cover.bottom_fade, fade);
    }
}

// Projects a box holding both the model (about its centre) and the arrows under the given
// attitude. No model, or no projection, gives nullopt, and render_frame then redraws the whole
// free area.
std::optional<QRect> Orientation3DView::scene_rect(const orientation::Angles &angles) const
{
    if (!_model) {
        return std::nullopt;
    }
    const QMatrix4x4 pv = projection() * view();
    const QVector3D centre = model_centre();
    const QVector3D lo(_model->minimum[0], _model->minimum[1], _model->minimum[2]);
    const QVector3D hi(_model->maximum[0], _model->maximum[1], _model->maximum[2]);
    const auto [arrow_lo, arrow_hi] = orientation::arrow_box();
    // The model box about its centre and the arrows' box, in the frame the
    // attitude turns.
    const QVector3D box_lo(std::min(lo.x() - centre.x(), arrow_lo.x()),
                           std::min(lo.y() - centre.y(), arrow_lo.y()),
                           std::min(lo.z() - centre.z(), arrow_lo.z()));
    const QVector3D box_hi(std::max(hi.x() - centre.x(), arrow_hi.x()),
                           std::max(hi.y() - centre.y(), arrow_hi.y()),
                           std::max(hi.z() - centre.z(), arrow_hi.z()));
    const std::optional<QRectF> box =
        orientation::projected_box(pv * orientation::attitude_rotation(angles), box_lo, box_hi, size());
    if (!box) {
        return std::nullopt;
    }
    // Antialiased edges reach a little past the box.
    return box->adjusted(-3, -3, 3, 3).toAlignedRect();
}

QImage Orientation3DView::grab_frame()
{
    // Renders first when a frame is due, or when none was drawn and no error is set. It then
    // paints the same picture as the screen, bands included, at the current ratio.
    if (isVisible() && (_frame_due || (_frame.isNull() && _error.isEmpty()))) {
        render_frame();
    }
    const qreal dpr = devicePixelRatioF();
    QImage out((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
    out.setDevicePixelRatio(dpr);
    QPainter painter(&out);
    paint_picture(painter, rect());
    painter.end();
    return out;
}

void Orientation3DView::show_error_label(const QString &text)
{
    if (_error_label->text() != text) {
        _error_label->setText(text);
    }
    if (_error_label->isHidden()) {
        place_error_label();
        _error_label->show();
        _error_label->raise();
    }
}

void Orientation3DView::place_error_label()
{
    // Inset 32 px at the sides and 44 px top and bottom, and never negative on a small widget.
    _error_label->setGeometry(32, 44, std::max(0, width() - 64), std::max(0, height() - 88));
}

void Orientation3DView::place_axis_labels(const QMatrix4x4 &arrow_matrix)
{
    const auto anchors = orientation::label_anchors();
    for (int i = 0; i < 3; ++i) {
        QLabel *label = _axis_labels[i];
        const auto at =
            orientation::label_position(anchors[i], arrow_matrix, size(), label->size(), _margins);
        if (!at) {
            if (!label->isHidden()) {
                label->hide();
            }
            continue;
        }
        if (label->pos() != *at) {
            label->move(*at);
        }
        if (label->isHidden()) {
            label->show();
            label->raise();
        }
    }
}

// Projects the box's 8 corners; bits 1, 2 and 4 of i choose the maximum on x, y and z. Corners
// behind the camera (w ≤ 0) are skipped. If all are skipped, x1 stays below x0 and the result is
// empty. Screen y is flipped because widget rows run downward.
QRect Orientation3DView::model_screen_rect() const
{
    if (!_model) {
        return {};
    }
    const QMatrix4x4 mvp =
        projection() * view() * orientation::model_matrix(_motion.current(), model_centre());
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < 8; ++i) {
        const QVector3D corner((i & 1) ? _model->maximum[0] : _model->minimum[0],
                               (i & 2) ? _model->maximum[1] : _model->minimum[1],
                               (i & 4) ? _model->maximum[2] : _model->minimum[2]);
        const QVector4D clip = mvp * QVector4D(corner, 1.0f);
        if (clip.w() <= 0) {
            continue;
        }
        const double x = (clip.x() / clip.w() / 2.0 + 0.5) * width();
        const double y = (1.0 - (clip.y() / clip.w() / 2.0 + 0.5)) * height();
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (x1 < x0) {
        return {};
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1)).toAlignedRect().intersected(rect());
}

// While moving, it reports the target attitude, not the one drawn. After an error, it reports the
// label's text once shown, else the recorded message.
QString Orientation3DView::accessible_value() const
{
    if (!_error.isEmpty()) {
        return _error_label->isHidden() ? _error
                                        : _error_label->text(); // as shown, in the interface language
    }
    const orientation::Angles a = _motion.target();
    return u"Roll %1, Pitch %2, Yaw %3"_s.arg(signed_degrees(a.roll), signed_degrees(a.pitch),
                                              signed_degrees(a.yaw));
}

} // namespace tolvane
