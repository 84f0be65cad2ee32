#pragma once

// Orientation3DView: the flight computer's board drawn as a shaded 3-D model
// turned to the attitude the device reports, over a fading floor grid, with
// three axis arrows labelled "+X", "+Y" and "+Z". The operator orbits the
// camera by dragging (or with the arrow keys) and zooms with the wheel (or
// + and -); the camera distance fits the board into the part of the widget
// the page leaves free between its overlays.
//
// OpenGL 3.3 core profile with 4x multisampling. Any failure of the set-up
// (no 3.3 context, a model file the loader refuses, a shader error) leaves
// the view showing "3B model yüklenemedi: " and the reason; it never
// retries. The view repaints only while the model moves toward a new
// attitude or the camera changes: at a constant attitude it is idle.

#include "ui/gl/orientation_math.h"
#include "ui/orientation_surface.h"
#include "ui/theme.h"

#include <QOpenGLWidget>

#include <functional>
#include <memory>

class QLabel;
class QOpenGLBuffer;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QTimer;

namespace tolvane {

struct GlbModelData;

class Orientation3DView : public QOpenGLWidget, public OrientationSurface {
    Q_OBJECT

public:
    // A monotonic clock in milliseconds, for the attitude smoothing.
    using Clock = std::function<qint64()>;

    // The shipped board model from the resource root, or `model_path`.
    explicit Orientation3DView(QWidget *parent = nullptr, const QString &model_path = QString());
    ~Orientation3DView() override;

    // The view's format: OpenGL 3.3 core, 24-bit depth, 4 samples. Before
    // the widget is created the view makes it the application's default
    // format, without the multisampling (the hosting window composes through
    // a context of that format); start-up may call
    // install_default_surface_format() earlier.
    static QSurfaceFormat surface_format();
    static void install_default_surface_format();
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
    // Releases the GL resources (also when the widget is closed or its
    // context goes away).
    void cleanup();

    QWidget *surface_widget() override { return this; }

    // Replaces the clock of the smoothing (tests).
    void set_clock(Clock clock);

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
    // Frames drawn since construction.
    quint64 frame_count() const { return _frames; }
    // The box of the model on screen at the current attitude and camera, in
    // widget pixels (empty before the model is loaded).
    QRect model_screen_rect() const;
    // A readable summary of what the view shows: the attitude, or the error.
    QString accessible_value() const;

signals:
    // The error text changed (set once on a failure).
    void errorChanged(const QString &text);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void set_up_gl();
    void build_model_buffers();
    void build_grid_buffers();
    void build_arrow_buffers();
    void fail(const QString &message);
    void on_motion_tick();
    void orbit(double d_yaw, double d_pitch);
    void zoom(double steps);
    void refit_if_free();
    void place_error_label();
    void place_axis_labels(const QMatrix4x4 &arrow_matrix);
    void refresh_labels();
    void refresh_labels_and_update();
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
    QTimer *_motion_timer = nullptr;
    Clock _clock;
    qint64 _last_tick = 0;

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
    quint64 _frames = 0;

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
