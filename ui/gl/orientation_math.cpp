/*
 * Geometry for the 3-D attitude view that needs no GL context: yaw wrapping and the exponential
 * attitude smoother, the shifted perspective and orbiting camera matrices, the distance that fits
 * a box into the free area, the floor grid and arrow meshes, and the projection of anchors and
 * boxes to widget pixels. The caller multiplies projection_matrix, view_matrix and model_matrix
 * and passes the product to label_position and projected_box. content_rect defines the free area,
 * and the projection shift, the fitted distance and the label clamp all use it. Only
 * AttitudeSmoother keeps state between calls: its current and target pair.
 */
#include "ui/gl/orientation_math.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvane::orientation {

namespace {

// When every remaining gap is below this many degrees, step() jumps onto the target instead of
// blending on.
constexpr double SNAP_DEGREES = 0.02;
// After t seconds the remaining gap is multiplied by exp(-14 t), so a 16 ms step closes about 20%
// of it.
constexpr double SMOOTHING_RATE = 14.0; // per second
// The grid lies this far below the origin, the point the camera looks at.
constexpr float GRID_Z = -0.75f;
// Grid lines run at every integer from -6 to 6 along both axes, 13 each way.
constexpr int GRID_HALF = 6;
// Each segment adds 12 vertices (6 shaft, 3 cone side, 3 cone base), so an arrow has 480.
constexpr int ARROW_SEGMENTS = 40;
constexpr float SHAFT_RADIUS = 0.03f;
constexpr float CONE_RADIUS = 0.098f;
constexpr float CONE_LENGTH = 0.46f;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

double normalize_yaw(double degrees)
{
    // A NaN or infinite input gives 0, so one bad report cannot spread into the smoother.
    if (!std::isfinite(degrees)) {
        return 0.0;
    }
    double wrapped = std::fmod(degrees + 180.0, 360.0);
    // std::fmod keeps the sign of the dividend, so for -190 it gives -10, which becomes 350 here
    // and 170 after the subtraction.
    if (wrapped < 0) {
        wrapped += 360.0;
    }
    // 190 gives fmod(370, 360) = 10, then -170. Exactly 180 wraps to -180.
    return wrapped - 180.0;
}

double attitude_difference(const Angles &a, const Angles &b)
{
    // Only yaw wraps: yaw 179 against -179 counts as 2 degrees, but roll 179 against -179 counts
    // as 358.
    return std::max(
        {std::abs(a.roll - b.roll), std::abs(a.pitch - b.pitch), std::abs(normalize_yaw(a.yaw - b.yaw))});
}

bool is_software_renderer(const QByteArray &renderer)
{
    // The match is a case-insensitive substring test, and any renderer that matches no marker
    // counts as hardware.
    const QByteArray name = renderer.toLower();
    for (const char *marker : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"}) {
        if (name.contains(marker)) {
            return true;
        }
    }
    return false;
}

bool AttitudeSmoother::set_target(const Angles &target)
{
    // Only yaw is normalised, so targets of 370 and 10 compare equal. The comparison is exact,
    // with no tolerance.
    const Angles next{target.roll, target.pitch, normalize_yaw(target.yaw)};
    if (next == _target) {
        return false;
    }
    _target = next;
    return true;
}

bool AttitudeSmoother::step(double elapsed_ms)
{
    // The step is held to 1..50 ms, so after a long gap one call closes at most about 50% of the
    // gap (1 - exp(-0.7)), and a zero interval still moves.
    const double elapsed = std::clamp(elapsed_ms / 1000.0, 0.001, 0.05);
    const double blend = 1.0 - std::exp(-SMOOTHING_RATE * elapsed);
    const double d_roll = _target.roll - _current.roll;
    const double d_pitch = _target.pitch - _current.pitch;
    // The yaw gap is wrapped so the turn goes the short way: current 170 and target -170 give +20,
    // not -340.
    const double d_yaw = normalize_yaw(_target.yaw - _current.yaw);
    // The snap ends the otherwise endless exponential approach, which lets settled() become true
    // by exact equality.
    if (std::abs(d_roll) < SNAP_DEGREES && std::abs(d_pitch) < SNAP_DEGREES &&
        std::abs(d_yaw) < SNAP_DEGREES) {
        _current = _target;
        return false;
    }
    _current.roll += d_roll * blend;
    _current.pitch += d_pitch * blend;
    // The result is wrapped again because 170 + 20 * blend can pass 180.
    _current.yaw = normalize_yaw(_current.yaw + d_yaw * blend);
    return true;
}

QRectF content_rect(QSize widget, const Margins &m)
{
    // A zero size is treated as 1 pixel.
    const double w = std::max(1, widget.width());
    const double h = std::max(1, widget.height());
    // Overlapping margins still leave 80 pixels: width 400 with left 100 and right 260 gives a
    // free width of max(80, 40) = 80 from x = 100, which can reach past the widget.
    const double free_w = std::max(80.0, w - m.left - m.right);
    const double free_h = std::max(80.0, h - m.top - m.bottom);
    return QRectF(m.left, m.top, free_w, free_h);
}

QMatrix4x4 projection_matrix(QSize widget, const Margins &margins)
{
    const double w = std::max(1, widget.width());
    const double h = std::max(1, widget.height());
    const QRectF free = content_rect(widget, margins);
    const QPointF centre = free.center();
    // This converts the centre of the free area to NDC. For an 800x600 widget with only a top
    // margin of 100, the centre y is 350, so dy = 1 - 700/600 = -1/6.
    const float dx = float(2.0 * centre.x() / w - 1.0);
    const float dy = float(1.0 - 2.0 * centre.y() / h);
    QMatrix4x4 p;
    // The translation sits left of the perspective, so it adds dx * w to clip x and the whole
    // picture moves by dx after the divide. The full widget's field of view and aspect are kept.
    p.translate(dx, dy, 0.0f);
    p.perspective(float(FIELD_OF_VIEW), float(w / h), 0.1f, 100.0f);
    return p;
}

QVector3D camera_eye(double yaw, double pitch, double distance)
{
    const double y = radians(yaw), p = radians(pitch);
    // Spherical position with z up: yaw 0 and pitch 0 put the eye at (0, -distance, 0). A positive
    // yaw swings it toward +x, and a positive pitch raises it.
    return QVector3D(float(std::cos(p) * std::sin(y)), float(-std::cos(p) * std::cos(y)),
                     float(std::sin(p))) *
           float(distance);
}

QMatrix4x4 view_matrix(double yaw, double pitch, double distance)
{
    QMatrix4x4 v;
    // The camera looks at the origin, where model_matrix puts the model's centre.
    v.lookAt(camera_eye(yaw, pitch, distance), QVector3D(0, 0, 0), QVector3D(0, 0, 1));
    return v;
}

QMatrix4x4 attitude_rotation(const Angles &a)
{
    QMatrix4x4 m;
    // rotate() multiplies on the right, so a vertex is rolled about x first, then pitched about y,
    // then yawed about z. Yaw and pitch enter with the sign opposite to roll.
    m.rotate(float(-a.yaw), 0, 0, 1);
    m.rotate(float(-a.pitch), 0, 1, 0);
    m.rotate(float(a.roll), 1, 0, 0);
    return m;
}

QMatrix4x4 model_matrix(const Angles &angles, const QVector3D &centre)
{
    QMatrix4x4 m = attitude_rotation(angles);
    // In vertex order the translation comes first, so the model turns about its own centre.
    m.translate(-centre);
    return m;
}

double fitted_distance(const QVector3D &minimum, const QVector3D &maximum, double yaw, double pitch,
                       QSize widget, const Margins &margins)
{
    // Only the half extents matter, because the box is taken as centred on the origin and without
    // attitude.
    const QVector3D half = (maximum - minimum) / 2.0f;
    const QVector3D eye = camera_eye(yaw, pitch, 1.0);
    // This builds a camera basis from the unit eye direction: right is horizontal on screen, and
    // up is perpendicular to both right and the view direction.
    const QVector3D right = QVector3D::crossProduct(-eye, QVector3D(0, 0, 1)).normalized();
    const QVector3D up = QVector3D::crossProduct(right, -eye).normalized();
    const double w = std::max(1, widget.width());
    const double h = std::max(1, widget.height());
    const QRectF free = content_rect(widget, margins);
    // Holding the aspect at 0.35 or more limits how small the horizontal scale can get in a tall,
    // narrow widget.
    const double aspect = std::max(0.35, w / h);
    const double t = std::tan(radians(FIELD_OF_VIEW / 2.0));
    // This is tan of half the field of view, scaled by the free area's share of the height. A
    // point at offset s from the view axis and depth d lands in the free area when s / d is at
    // most this.
    const double vertical_scale = t * free.height() / h;
    const double horizontal_scale = t * aspect * free.width() / w;
    // 8% headroom on every corner's offset.
    constexpr double MARGIN = 1.08;

    double best = 0.0;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the sign of x, y and z for the corner.
        const QVector3D corner((i & 1) ? half.x() : -half.x(), (i & 2) ? half.y() : -half.y(),
                               (i & 4) ? half.z() : -half.z());
        // The corner's depth from the camera is distance - depth, so the fit requires distance >=
        // depth + offset / scale.
        const double depth = QVector3D::dotProduct(corner, eye);
        const double horizontal = std::abs(QVector3D::dotProduct(corner, right)) * MARGIN;
        const double vertical = std::abs(QVector3D::dotProduct(corner, up)) * MARGIN;
        const double candidate =
            std::max(depth + vertical / vertical_scale, depth + horizontal / horizontal_scale);
        best = std::max(best, candidate);
    }
    // A non-finite result falls back to DEFAULT_DISTANCE.
    if (!std::isfinite(best)) {
        return DEFAULT_DISTANCE;
    }
    // In an 800x600 widget with no margins, tan 17° is about 0.306, so a corner 1 unit up at depth
    // 0 needs 1.08 / 0.306 ≈ 3.5, which is raised to 4.5.
    return std::clamp(best, 4.5, 60.0);
}

std::vector<float> grid_vertices()
{
    std::vector<float> out;
    // 13 values times 2 strips times 6 vertices gives 156 vertices.
    out.reserve(156 * 3);
    // Two triangles, a-b-c and a-c-d, counter-clockwise seen from +z.
    const auto quad = [&out](float x0, float y0, float x1, float y1) {
        const float a[3] = {x0, y0, GRID_Z}, b[3] = {x1, y0, GRID_Z}, c[3] = {x1, y1, GRID_Z},
                    d[3] = {x0, y1, GRID_Z};
        for (const float *p : {a, b, c, a, c, d}) {
            out.insert(out.end(), p, p + 3);
        }
    };
    for (int v = -GRID_HALF; v <= GRID_HALF; ++v) {
        // The centre lines are wider: 0.032 units across against 0.018.
        const float hw = v == 0 ? 0.016f : 0.009f;
        quad(-GRID_HALF, v - hw, GRID_HALF, v + hw);
        quad(v - hw, -GRID_HALF, v + hw, GRID_HALF);
    }
    return out;
}

ArrowMesh arrow_mesh()
{
    static const QVector3D AXES[3] = {QVector3D(1, 0, 0), QVector3D(0, 1, 0), QVector3D(0, 0, 1)};
    const struct {
        int axis;
        float length;
    } arrows[3] = {{1, 3.4f}, {0, 3.4f}, {2, 3.0f}};

    ArrowMesh mesh;
    const auto put = [&mesh](const QVector3D &p, const QVector3D &n) {
        mesh.positions.insert(mesh.positions.end(), {p.x(), p.y(), p.z()});
        mesh.normals.insert(mesh.normals.end(), {n.x(), n.y(), n.z()});
    };
    for (int a = 0; a < 3; ++a) {
        const QVector3D forward = AXES[arrows[a].axis];
        const QVector3D side1 = AXES[(arrows[a].axis + 1) % 3];
        const QVector3D side2 = AXES[(arrows[a].axis + 2) % 3];
        const float length = arrows[a].length;
        // The shaft ends where the cone begins: at 2.94 for the 3.4 arrows and 2.54 for z.
        const float neck = length - CONE_LENGTH;
        // This counts vertices, not floats, hence the division by three.
        mesh.first[a] = int(mesh.positions.size() / 3);
        for (int k = 0; k < ARROW_SEGMENTS; ++k) {
            const double a0 = 2 * std::numbers::pi * k / ARROW_SEGMENTS;
            const double a1 = 2 * std::numbers::pi * (k + 1) / ARROW_SEGMENTS;
            const QVector3D r0 = side1 * float(std::cos(a0)) + side2 * float(std::sin(a0));
            const QVector3D r1 = side1 * float(std::cos(a1)) + side2 * float(std::sin(a1));
            // Shaft.
            const QVector3D s0 = r0 * SHAFT_RADIUS, s1 = r1 * SHAFT_RADIUS, top = forward * neck;
            put(s0, r0);
            put(s1, r1);
            put(s1 + top, r1);
            put(s0, r0);
            put(s1 + top, r1);
            put(s0 + top, r0);
            // Cone: the rim points to the tip.
            const QVector3D n0 = r0 + forward * (CONE_RADIUS / CONE_LENGTH);
            const QVector3D n1 = r1 + forward * (CONE_RADIUS / CONE_LENGTH);
            put(r0 * CONE_RADIUS + top, n0);
            put(r1 * CONE_RADIUS + top, n1);
            // The tip takes the segment's first rim normal, so the tip has a separate normal for
            // each segment.
            put(forward * length, n0);
            // Base disc of the cone, facing back.
            put(top, -forward);
            put(r1 * CONE_RADIUS + top, -forward);
            put(r0 * CONE_RADIUS + top, -forward);
        }
        mesh.count[a] = int(mesh.positions.size() / 3) - mesh.first[a];
    }
    return mesh;
}

// The tips, in arrow_mesh's order: the tip on the scene's y axis comes first.
std::array<QVector3D, 3> label_anchors()
{
    return {QVector3D(0, 3.4f, 0), QVector3D(3.4f, 0, 0), QVector3D(0, 0, 3.0f)};
}

std::optional<QPoint> label_position(const QVector3D &anchor, const QMatrix4x4 &matrix, QSize widget,
                                     QSize label, const Margins &margins)
{
    const QVector4D clip = matrix * QVector4D(anchor, 1.0f);
    // Written as !(w > 0) so that a NaN w is rejected too.
    if (!(clip.w() > 0.0f)) {
        return std::nullopt;
    }
    const double x_ndc = clip.x() / clip.w();
    const double y_ndc = clip.y() / clip.w();
    const double w = widget.width(), h = widget.height();
    // NDC to pixels with y flipped, minus half the label, so the label's centre sits on the point.
    // x_ndc 0 in an 800-wide widget with a 40-wide label gives 380.
    const double fx = (x_ndc / 2.0 + 0.5) * w - label.width() / 2.0;
    const double fy = (1.0 - (y_ndc / 2.0 + 0.5)) * h - label.height() / 2.0;
    // Far off screen (an anchor just in front of the camera plane) the
    // numbers can exceed int; clamp in double first.
    const int x = int(std::clamp(fx, -1e6, 1e6));
    const int y = int(std::clamp(fy, -1e6, 1e6));
    const QRectF free = content_rect(widget, margins);
    const int min_x = std::max(0, int(std::ceil(free.left())));
    // Taking max with min_x keeps the range valid when the label is wider than the free area, as
    // std::clamp needs; the label then sits at the left edge.
    const int max_x = std::max(min_x, std::min(widget.width(), int(free.right())) - label.width());
    const int min_y = std::max(LABEL_TOP_MIN, int(std::ceil(free.top())));
    const int max_y = std::max(min_y, std::min(widget.height(), int(free.bottom())) - label.height());
    return QPoint(std::clamp(x, min_x, max_x), std::clamp(y, min_y, max_y));
}

std::optional<QRectF> projected_box(const QMatrix4x4 &matrix, const QVector3D &minimum,
                                    const QVector3D &maximum, QSize widget)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 8; ++i) {
        const QVector3D corner((i & 1) ? maximum.x() : minimum.x(), (i & 2) ? maximum.y() : minimum.y(),
                               (i & 4) ? maximum.z() : minimum.z());
        const QVector4D clip = matrix * QVector4D(corner, 1.0f);
        // A single corner at or behind the camera plane rules out the whole box, because its
        // projection would flip.
        if (!(clip.w() > 0.0f)) {
            return std::nullopt;
        }
        const double x = (clip.x() / clip.w() / 2.0 + 0.5) * widget.width();
        const double y = (1.0 - (clip.y() / clip.w() / 2.0 + 0.5)) * widget.height();
        // The first corner starts the box.
        if (i == 0) {
            x0 = x1 = x;
            y0 = y1 = y;
        } else {
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

std::pair<QVector3D, QVector3D> arrow_box()
{
    // The arrows run from the origin along +x, +y and +z; the cones are the
    // widest part.
    return {QVector3D(-CONE_RADIUS, -CONE_RADIUS, -CONE_RADIUS), QVector3D(3.4f, 3.4f, 3.0f)};
}

BandCover band_cover(QSize widget, const Margins &margins)
{
    const int w = widget.width(), h = widget.height();
    BandCover cover;
    // The bottom margin is limited to what the top leaves, so the bands never overlap: height 300
    // with top 200 and bottom 200 gives bottom 100.
    const int top = std::clamp(margins.top, 0, h);
    const int bottom = std::clamp(margins.bottom, 0, h - top);
    // A margin of 40 gives 28 solid rows (0..27) and 12 fade rows (28..39). A margin of 12 or less
    // is all fade.
    const int top_solid = std::max(0, top - BAND_FADE);
    const int bottom_solid = std::max(0, bottom - BAND_FADE);
    cover.top = QRect(0, 0, w, top_solid);
    cover.top_fade = QRect(0, top_solid, w, top - top_solid);
    cover.bottom = QRect(0, h - bottom_solid, w, bottom_solid);
    // The bottom fade sits above its solid strip, at the edge that faces the free area.
    cover.bottom_fade = QRect(0, h - bottom, w, bottom - bottom_solid);
    return cover;
}

} // namespace tolvane::orientation
