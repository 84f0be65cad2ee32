#pragma once

// The geometry of the 3-D orientation view, free of any GL context: the
// smoothing of the reported attitude, the camera and projection matrices,
// the distance that fits the board into the free part of the widget, the
// floor grid and axis arrows, and where an axis label goes on screen.

#include <QByteArray>
#include <QMatrix4x4>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QVector3D>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::orientation {

inline constexpr double DEFAULT_CAMERA_YAW = 38.0;
inline constexpr double DEFAULT_CAMERA_PITCH = 28.0;
inline constexpr double DEFAULT_DISTANCE = 10.5;
inline constexpr double MIN_CAMERA_PITCH = -15.0;
inline constexpr double MAX_CAMERA_PITCH = 78.0;
inline constexpr double FIELD_OF_VIEW = 34.0; // vertical, degrees
// The shortest time between two frames: 60 frames a second where a graphics
// card draws, 30 where the processor does (a software renderer).
inline constexpr int HARDWARE_FRAME_INTERVAL_MS = 16;
inline constexpr int SOFTWARE_FRAME_INTERVAL_MS = 33;
// A reported attitude within this of the current target is no new target.
inline constexpr double TARGET_THRESHOLD_DEGREES = 0.05;
// While the model turns, a frame is drawn once the shown attitude has moved
// this far from the last frame's (about a pixel at the edge of the board),
// and when it arrives.
inline constexpr double FRAME_STEP_DEGREES = 0.25;
inline constexpr int LABEL_TOP_MIN = 70; // labels are held this far below the top edge
// The stage under the page's reading bands is covered in the background
// colour; the last BAND_FADE pixels before the free area fade out.
inline constexpr int BAND_FADE = 12;

struct Angles {
    double roll = 0;
    double pitch = 0;
    double yaw = 0;
    bool operator==(const Angles &) const = default;
};

// Into -180..180: (value + 180) taken modulo 360 into 0..360, minus 180.
double normalize_yaw(double degrees);

// The largest difference of two attitudes in any of the three angles, the
// yaw the short way round.
double attitude_difference(const Angles &a, const Angles &b);

// Whether an OpenGL renderer string (GL_RENDERER) names a rasteriser that
// runs on the processor (Mesa's llvmpipe, softpipe, swrast and the like).
bool is_software_renderer(const QByteArray &renderer);

// Moves the shown attitude toward the reported one, exponentially, yaw the
// short way round.
class AttitudeSmoother {
public:
    // A new target (yaw normalised). False when it equals the current target.
    bool set_target(const Angles &target);
    // One step after `elapsed_ms` (taken as 1..50 ms). Returns true while
    // still moving; false once the attitude has snapped onto the target.
    bool step(double elapsed_ms);

    const Angles &current() const { return _current; }
    const Angles &target() const { return _target; }
    bool settled() const { return _current == _target; }

private:
    Angles _current;
    Angles _target;
};

struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Margins &) const = default;
};

// The part of the widget left free by the page's overlays (at least 80 x 80).
QRectF content_rect(QSize widget, const Margins &margins);
// Perspective (34°, near 0.1, far 100), shifted so that the origin lands in
// the middle of the free area.
QMatrix4x4 projection_matrix(QSize widget, const Margins &margins);
// The camera position for a yaw and pitch in degrees.
QVector3D camera_eye(double yaw, double pitch, double distance);
QMatrix4x4 view_matrix(double yaw, double pitch, double distance);
// Rz(-yaw) * Ry(-pitch) * Rx(roll).
QMatrix4x4 attitude_rotation(const Angles &angles);
// The attitude rotation applied after moving the box centre to the origin.
QMatrix4x4 model_matrix(const Angles &angles, const QVector3D &centre);

// The camera distance at which the whole box (at rest) fits the free area,
// from its eight corners; 4.5..60.
double fitted_distance(const QVector3D &minimum, const QVector3D &maximum, double yaw, double pitch,
                       QSize widget, const Margins &margins);

// Floor grid in the plane z = -0.75: 26 strips of two triangles, 156
// vertices of three floats.
std::vector<float> grid_vertices();

struct ArrowMesh {
    std::vector<float> positions; // three floats per vertex
    std::vector<float> normals;
    std::array<int, 3> first{}; // first vertex of each arrow
    std::array<int, 3> count{}; // vertices of each arrow
};
// Three arrows in drawing order: along the scene's y (3.4), x (3.4), z (3.0).
ArrowMesh arrow_mesh();
// The label anchors at the arrow tips, in the same order ("+X", "+Y", "+Z").
std::array<QVector3D, 3> label_anchors();

// Where a label of `label` size goes for an anchor under `matrix`: centred on
// the projected point, kept inside the free area between the margins (the
// page's reading bands) and at least LABEL_TOP_MIN below the top. Nothing
// when the anchor is at or behind the camera plane (clip w <= 0), where the
// projection has no meaning.
std::optional<QPoint> label_position(const QVector3D &anchor, const QMatrix4x4 &matrix, QSize widget,
                                     QSize label, const Margins &margins = {});

// The screen box (widget pixels, y down) of an axis-aligned box under
// `matrix`, from its eight corners; nothing when a corner is at or behind
// the camera plane.
std::optional<QRectF> projected_box(const QMatrix4x4 &matrix, const QVector3D &minimum,
                                    const QVector3D &maximum, QSize widget);
// The box that holds the three axis arrows (before the attitude turns it).
std::pair<QVector3D, QVector3D> arrow_box();

// The covered parts of the stage under the reading bands: the solid top and
// bottom strips (empty when a margin is no larger than BAND_FADE) and the
// fades below and above them.
struct BandCover {
    QRect top;
    QRect top_fade;
    QRect bottom;
    QRect bottom_fade;
};
BandCover band_cover(QSize widget, const Margins &margins);

} // namespace tolvane::orientation
