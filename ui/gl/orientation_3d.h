#pragma once

// Orientation3DView: the flight computer's board drawn as a shaded 3-D model
// turned to the attitude the device reports, over a fading floor grid, with
// three axis arrows labelled "+X", "+Y" and "+Z". The operator orbits the
// camera by dragging (or with the arrow keys) and zooms with the wheel (or
// + and -); the camera distance fits the board into the part of the widget
// the page leaves free between its overlays, and the stage under those
// overlays (the page's reading bands) is covered in the background colour,
// so neither the model's arrows nor their labels run under a reading.
//
// The view is an ordinary widget: it renders with its own OpenGL 3.3 core
// context into an off-screen framebuffer (4x multisampling) and paints the
// finished frame like an image. So the window around it keeps composing on
// the processor as every other page does, whether or not the view was ever
// shown (a QOpenGLWidget would put the whole window on OpenGL composition
// for good). A frame is rendered only when the picture changes: a new
// attitude (beyond TARGET_THRESHOLD_DEGREES), the camera, the size, the
// margins, the palette; while the model turns toward a new attitude at most
// every 16 ms on a graphics card and every 33 ms on a software renderer. At
// a constant attitude the view is idle. Hidden (the page left), it lets its
// context, buffers and frame go; shown again it builds them anew and keeps
// its camera.
//
// Any failure of the set-up (no 3.3 context, a model file the loader
// refuses, a shader error) leaves the view showing "3B model yüklenemedi: "
// and the reason; it never retries.

#include "ui/gl/orientation_math.h"
#include "ui/orientation_surface.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSurfaceFormat>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QOffscreenSurface;
class QOpenGLBuffer;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QPainter;
class QTimer;

namespace tolvane {

struct GlbModelData;

class Orientation3DView : public QWidget, public OrientationSurface {
    Q_OBJECT

public:
    // A monotonic clock in milliseconds, for the attitude smoothing.
    using Clock = std::function<qint64()>;

    // The shipped board model from the resource root, or `model_path`.
    explicit Orientation3DView(QWidget *parent = nullptr, const QString &model_path = QString());
    ~Orientation3DView() override;

    // The context's format: OpenGL 3.3 core, 24-bit depth (the samples are
    // the framebuffer's: SAMPLES).
    static QSurfaceFormat surface_format();
    static constexpr int SAMPLES = 4;
    // The shipped model: assets/models/halvek_runtime.glb.
    static QString default_model_path();

    // New target attitude in degrees; the model turns toward it smoothly.
    void set_angles(double roll, double pitch, double yaw) override;
    // Camera yaw 38°, pitch 28°, fitted distance.
    void reset_view() override;
    // Fitted distance (clears the user's zoom).
    void fit_view() override;
    // The palette key of the scene background (default "bg").
    void set_background_key(const QString &key) override;
    // The edges covered by the page's overlays, in pixels.
    void set_content_margins(int left, int top, int right, int bottom) override;
    void attach_palette(const Palette &palette) override;
    // Releases the context and everything made with it, and the last frame
    // (also when the widget is hidden by its page, closed or destroyed). The
    // next frame builds them again.
    void cleanup();

    QWidget *surface_widget() override { return this; }

    // Replaces the clock of the smoothing (tests).
    void set_clock(Clock clock);

    // Renders the frame now when one is due (while shown) and returns the
    // picture as the widget paints it, without its child labels (tests,
    // screenshots).
    QImage grab_frame();

    // State, for the page, tests and accessibility.
    QString error_text() const { return _error; }
    bool model_loaded() const { return _model != nullptr; }
    orientation::Angles current_angles() const { return _motion.current(); }
    orientation::Angles target_angles() const { return _motion.target(); }
    bool motion_running() const;
    double camera_yaw() const { return _camera_yaw; }
    double camera_pitch() const { return _camera_pitch; }
    double camera_distance() const { return _distance; }
    bool user_zoomed() const { return _user_zoom; }
    double fitted_distance() const;
    orientation::Margins content_margins() const { return _margins; }
    // Frames rendered since construction.
    quint64 frame_count() const { return _frames; }
    // Whether the view holds a context now (it does only while shown).
    bool gl_active() const { return _context != nullptr; }
    // Whether the context renders on the processor (known once it exists).
    bool software_renderer() const { return _software; }
    // The shortest time between two frames on this renderer.
    int frame_interval_ms() const;
    // The GL_RENDERER text of the last context ("" before the first).
    QString renderer_name() const { return _renderer; }
    // The box of the model on screen at the current attitude and camera, in
    // widget pixels (empty before the model is loaded).
    QRect model_screen_rect() const;
    // A readable summary of what the view shows: the attitude, or the error.
    QString accessible_value() const;

signals:
    // The error text changed (set once on a failure).
    void errorChanged(const QString &text);
    // A frame was rendered (frame_count() went up).
    void frameRendered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool ensure_gl();
    bool set_up_gl();
    bool ensure_framebuffer(QSize pixels);
    void render_frame();
    // A frame is due; `whole` unless only the attitude changed, when the
    // part of the picture the model and its arrows cover (before and after)
    // is drawn again and the rest kept.
    void request_frame(bool whole = true);
    std::optional<QRect> scene_rect(const orientation::Angles &angles) const;
    void on_frame_timer();
    void paint_picture(QPainter &painter, const QRect &area) const;
    void build_model_buffers();
    void build_grid_buffers();
    void build_arrow_buffers();
    void fail(const QString &message);
    void orbit(double d_yaw, double d_pitch);
    void zoom(double steps);
    void refit_if_free();
    void place_error_label();
    void place_axis_labels(const QMatrix4x4 &arrow_matrix);
    void show_error_label(const QString &text);
    QColor palette_color(const QString &key, const char *fallback) const;
    QMatrix4x4 projection() const;
    QMatrix4x4 view() const;
    QVector3D model_centre() const;

    QString _model_path;
    Palette _palette;
    QString _background_key = QStringLiteral("bg");
    orientation::Margins _margins;

    orientation::AttitudeSmoother _motion;
    bool _moving = false;
    orientation::Angles _drawn; // the attitude of the last frame
    Clock _clock;
    qint64 _last_tick = 0;

    QTimer *_frame_timer = nullptr;
    QElapsedTimer _since_frame; // real time since the last frame
    bool _frame_due = true;
    bool _whole_frame_due = true;

    double _camera_yaw = orientation::DEFAULT_CAMERA_YAW;
    double _camera_pitch = orientation::DEFAULT_CAMERA_PITCH;
    double _distance = orientation::DEFAULT_DISTANCE;
    bool _user_zoom = false;
    QSize _fit_size;
    bool _dragging = false;
    QPoint _drag_from;

    QString _error;
    std::shared_ptr<const GlbModelData> _model;
    bool _gl_ready = false;
    bool _software = false;
    QString _renderer;
    quint64 _frames = 0;
    QImage _frame; // the last frame, device pixels

    std::unique_ptr<QOffscreenSurface> _surface;
    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOpenGLFramebufferObject> _render_target; // multisampled
    std::unique_ptr<QOpenGLFramebufferObject> _resolved;      // read back from

    std::unique_ptr<QOpenGLShaderProgram> _model_program;
    std::unique_ptr<QOpenGLShaderProgram> _grid_program;
    std::unique_ptr<QOpenGLShaderProgram> _arrow_program;
    std::unique_ptr<QOpenGLVertexArrayObject> _model_vao;
    std::unique_ptr<QOpenGLVertexArrayObject> _grid_vao;
    std::unique_ptr<QOpenGLVertexArrayObject> _arrow_vao;
    std::vector<std::unique_ptr<QOpenGLBuffer>> _buffers;
    int _grid_vertices = 0;
    orientation::ArrowMesh _arrows;

    QLabel *_axis_labels[3] = {nullptr, nullptr, nullptr};
    QLabel *_error_label = nullptr;
};

} // namespace tolvane
