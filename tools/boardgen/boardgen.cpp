// Writes the Halvek board model of the sensors page:
//   <root>/assets/models/halvek_runtime.glb   binary glTF 2.0, one mesh per part
//   <root>/assets/meshes/Halvek_v2.0.obj      the same parts as OBJ objects
//   <root>/assets/meshes/Halvek_v2.0.mtl      one material (Kd colour) per finish
//   <root>/tests/model3d/fixtures/*.glb       small models in the layouts
//                                             other exporters write (fixtures.cpp)
//
// The board is built from boxes, cylinders and rings laid out in millimetres
// on the component side of a 100 x 26 mm board, then scaled to scene units.
// Scene axes: +y along the board toward the antenna end (the device's X
// axis), +x across it (the device's Y axis), +z out of the component side.
// The output is the same on every run, so the committed files can be checked
// against this program.
//
// Usage: boardgen [ROOT]   (ROOT defaults to the current folder)

#include "geometry.h"
#include "model3d/glb_loader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;
using namespace boardgen;
using tolvane::srgb_to_linear;

namespace {

constexpr float SCALE = 0.06f; // scene units per millimetre
constexpr float T = 1.6f;      // board thickness; the component side is z = T

struct Material {
    const char *name;
    float r, g, b; // display (sRGB) colour, as the view shades it
    float shininess;
    bool metal;
};

// Finishes, chosen to read on the light and the dark card alike.
const Material MATERIALS[] = {
    {"solder_mask_green", 0.13f, 0.50f, 0.30f, 30, false},
    {"copper_gold", 0.86f, 0.68f, 0.30f, 80, true},
    {"ic_black", 0.16f, 0.17f, 0.19f, 40, false},
    {"ic_marking", 0.62f, 0.64f, 0.67f, 10, false},
    {"tin_silver", 0.78f, 0.79f, 0.81f, 90, true},
    {"shield_silver", 0.70f, 0.73f, 0.76f, 90, true},
    {"ceramic_tan", 0.86f, 0.75f, 0.55f, 10, false},
    {"module_blue", 0.16f, 0.33f, 0.62f, 30, false},
    {"brass", 0.88f, 0.70f, 0.32f, 90, true},
    {"ptfe_white", 0.93f, 0.93f, 0.90f, 10, false},
    {"terminal_orange", 0.93f, 0.47f, 0.13f, 20, false},
    {"connector_ivory", 0.90f, 0.86f, 0.76f, 20, false},
    {"hole_dark", 0.06f, 0.06f, 0.07f, 5, false},
    {"capacitor_tan", 0.72f, 0.60f, 0.44f, 20, false},
    {"led_green", 0.30f, 0.86f, 0.46f, 60, false},
    {"led_red", 0.93f, 0.29f, 0.25f, 60, false},
    {"silkscreen_white", 0.95f, 0.96f, 0.94f, 5, false},
};

// The glTF roughness of a Phong shininess (the usual sqrt(2 / (Ns + 2))),
// so that the MTL and the GLB describe one finish.
float roughness(const Material &m)
{
    return float(std::sqrt(2.0 / (double(m.shininess) + 2.0)));
}

int material_index(const QString &name)
{
    for (size_t i = 0; i < std::size(MATERIALS); ++i) {
        if (name == QLatin1StringView(MATERIALS[i].name)) {
            return int(i);
        }
    }
    std::fprintf(stderr, "boardgen: unknown material %s\n", qPrintable(name));
    std::exit(1);
}

struct Board {
    std::deque<Mesh> meshes; // parts are filled through references kept while more are added

    Mesh &part(const char *name, const char *material)
    {
        meshes.push_back({QString::fromUtf8(name), QString::fromUtf8(material), {}, {}, {}});
        return meshes.back();
    }
};

// A box standing on the component side: x0..x1, y0..y1, height h.
void chip(Mesh &m, float x0, float y0, float x1, float y1, float h, float base = T)
{
    box(m, {x0, y0, base}, {x1, y1, base + h});
}

enum class Axis { X, Y, Z };

// The frame of an axis: (u, v, axis) right-handed.
void frame(Axis axis, V &u, V &v, V &w)
{
    switch (axis) {
    case Axis::X:
        u = {0, 1, 0}, v = {0, 0, 1}, w = {1, 0, 0};
        break;
    case Axis::Y:
        u = {0, 0, 1}, v = {1, 0, 0}, w = {0, 1, 0};
        break;
    case Axis::Z:
        u = {1, 0, 0}, v = {0, 1, 0}, w = {0, 0, 1};
        break;
    }
}

// A cylinder (or a prism, when not smooth) from `base` along `axis`.
void cylinder(Mesh &m, V base, Axis axis, float r, float h, int segments, bool smooth = true,
              bool cap0 = true, bool cap1 = true, float phase = 0)
{
    V u, v, w;
    frame(axis, u, v, w);
    const auto ring = [&](int k, float t) {
        const double a = phase + 2 * std::numbers::pi * k / segments;
        return base + u * float(r * std::cos(a)) + v * float(r * std::sin(a)) + w * t;
    };
    const auto radial = [&](double a) { return u * float(std::cos(a)) + v * float(std::sin(a)); };
    for (int k = 0; k < segments; ++k) {
        const double a0 = phase + 2 * std::numbers::pi * k / segments;
        const double a1 = phase + 2 * std::numbers::pi * (k + 1) / segments;
        const V p0 = ring(k, 0), p1 = ring(k + 1, 0), p2 = ring(k + 1, h), p3 = ring(k, h);
        if (smooth) {
            const V n0 = radial(a0), n1 = radial(a1);
            const quint32 i = m.vertex(p0, n0), j = m.vertex(p1, n1), kk = m.vertex(p2, n1),
                          l = m.vertex(p3, n0);
            m.idx.insert(m.idx.end(), {i, j, kk, i, kk, l});
        } else {
            m.quad(p0, p1, p2, p3, radial((a0 + a1) / 2));
        }
        if (cap1) {
            m.tri(base + w * h, p3, p2, w);
        }
        if (cap0) {
            m.tri(base, p1, p0, w * -1);
        }
    }
}

constexpr int HOLE_SEGMENTS = 32; // a multiple of 8: the rays hit the square's corners

// The board: top and bottom faces around four corner holes, and the edges.
// Each hole sits in a square of half-size `s` flush with a board corner.
void pcb(Mesh &m, float hx, float hy, const std::vector<V> &holes, float r, float s)
{
    const auto rect = [&](float x0, float y0, float x1, float y1) {
        m.quad({x0, y0, T}, {x1, y0, T}, {x1, y1, T}, {x0, y1, T}, {0, 0, 1});
        m.quad({x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {0, 0, -1});
    };
    const float inner = hy - 2 * s;
    rect(-hx, -inner, hx, inner);
    rect(-hx + 2 * s, inner, hx - 2 * s, hy);
    rect(-hx + 2 * s, -hy, hx - 2 * s, -inner);
    for (const V &c : holes) {
        for (int k = 0; k < HOLE_SEGMENTS; ++k) {
            V in[2], out[2];
            for (int e = 0; e < 2; ++e) {
                const double a = 2 * std::numbers::pi * (k + e) / HOLE_SEGMENTS;
                const float ca = float(std::cos(a)), sa = float(std::sin(a));
                const float edge = s / std::max(std::abs(ca), std::abs(sa));
                in[e] = {c.x + r * ca, c.y + r * sa, 0};
                out[e] = {c.x + edge * ca, c.y + edge * sa, 0};
            }
            const auto at = [](V p, float z) { return V{p.x, p.y, z}; };
            m.quad(at(in[0], T), at(out[0], T), at(out[1], T), at(in[1], T), {0, 0, 1});
            m.quad(at(in[0], 0), at(in[1], 0), at(out[1], 0), at(out[0], 0), {0, 0, -1});
        }
    }
    m.quad({hx, -hy, 0}, {hx, hy, 0}, {hx, hy, T}, {hx, -hy, T}, {1, 0, 0});
    m.quad({-hx, -hy, 0}, {-hx, -hy, T}, {-hx, hy, T}, {-hx, hy, 0}, {-1, 0, 0});
    m.quad({-hx, hy, 0}, {-hx, hy, T}, {hx, hy, T}, {hx, hy, 0}, {0, 1, 0});
    m.quad({-hx, -hy, 0}, {hx, -hy, 0}, {hx, -hy, T}, {-hx, -hy, T}, {0, -1, 0});
}

// A flat ring in the plane z, facing up or down.
void ring(Mesh &m, V c, float r0, float r1, float z, bool up)
{
    for (int k = 0; k < HOLE_SEGMENTS; ++k) {
        const double a0 = 2 * std::numbers::pi * k / HOLE_SEGMENTS,
                     a1 = 2 * std::numbers::pi * (k + 1) / HOLE_SEGMENTS;
        const V i0{c.x + r0 * float(std::cos(a0)), c.y + r0 * float(std::sin(a0)), z};
        const V i1{c.x + r0 * float(std::cos(a1)), c.y + r0 * float(std::sin(a1)), z};
        const V o0{c.x + r1 * float(std::cos(a0)), c.y + r1 * float(std::sin(a0)), z};
        const V o1{c.x + r1 * float(std::cos(a1)), c.y + r1 * float(std::sin(a1)), z};
        if (up) {
            m.quad(i0, o0, o1, i1, {0, 0, 1});
        } else {
            m.quad(i0, i1, o1, o0, {0, 0, -1});
        }
    }
}

// The plated wall of a hole through the board, facing into the hole.
void hole_wall(Mesh &m, V c, float r)
{
    for (int k = 0; k < HOLE_SEGMENTS; ++k) {
        const double a0 = 2 * std::numbers::pi * k / HOLE_SEGMENTS,
                     a1 = 2 * std::numbers::pi * (k + 1) / HOLE_SEGMENTS;
        const V n0{-float(std::cos(a0)), -float(std::sin(a0)), 0},
            n1{-float(std::cos(a1)), -float(std::sin(a1)), 0};
        const V p0{c.x - r * n0.x, c.y - r * n0.y, 0}, p1{c.x - r * n1.x, c.y - r * n1.y, 0};
        const quint32 i = m.vertex(p0, n0), j = m.vertex({p0.x, p0.y, T}, n0),
                      k2 = m.vertex({p1.x, p1.y, T}, n1), l = m.vertex(p1, n1);
        m.idx.insert(m.idx.end(), {i, j, k2, i, k2, l});
    }
}

// A flat arrow printed on the board from `from` along +x or +y.
void silk_arrow(Mesh &m, V from, bool along_y, float length)
{
    const float w = 0.35f, head = 1.4f, z0 = T, z1 = T + 0.03f;
    if (along_y) {
        box(m, {from.x - w / 2, from.y, z0}, {from.x + w / 2, from.y + length - head, z1});
        m.tri({from.x - head / 2, from.y + length - head, z1},
              {from.x + head / 2, from.y + length - head, z1}, {from.x, from.y + length, z1}, {0, 0, 1});
    } else {
        box(m, {from.x, from.y - w / 2, z0}, {from.x + length - head, from.y + w / 2, z1});
        m.tri({from.x + length - head, from.y + head / 2, z1},
              {from.x + length - head, from.y - head / 2, z1}, {from.x + length, from.y, z1}, {0, 0, 1});
    }
}

Board build_board()
{
    Board b;
    const float hx = 13, hy = 50;
    const std::vector<V> holes = {{-10, -47, 0}, {10, -47, 0}, {-10, 47, 0}, {10, 47, 0}};
    const float hole_r = 1.6f;

    pcb(b.part("pcb", "solder_mask_green"), hx, hy, holes, hole_r, 3.0f);

    Mesh &rings = b.part("mounting_holes", "copper_gold");
    for (const V &c : holes) {
        ring(rings, c, hole_r, 2.9f, T + 0.035f, true);
        ring(rings, c, hole_r, 2.9f, -0.035f, false);
        hole_wall(rings, c, hole_r);
    }

    // Processor: a 10 mm QFP with twelve leads a side and a pin-1 mark.
    const float mx = -4.5f, my = -7.0f, half = 5.0f;
    chip(b.part("processor", "ic_black"), mx - half, my - half, mx + half, my + half, 1.4f);
    Mesh &leads = b.part("processor_leads", "tin_silver");
    for (int i = 0; i < 12; ++i) {
        const float o = -4.4f + 0.8f * i, w = 0.18f;
        chip(leads, mx + o - w, my + half, mx + o + w, my + half + 1.0f, 0.25f);
        chip(leads, mx + o - w, my - half - 1.0f, mx + o + w, my - half, 0.25f);
        chip(leads, mx + half, my + o - w, mx + half + 1.0f, my + o + w, 0.25f);
        chip(leads, mx - half - 1.0f, my + o - w, mx - half, my + o + w, 0.25f);
    }
    Mesh &marks = b.part("ic_marks", "ic_marking");
    cylinder(marks, {mx - half + 1.2f, my + half - 1.2f, T + 1.4f}, Axis::Z, 0.5f, 0.02f, 16, true, false);
    Mesh &crystal = b.part("crystal", "tin_silver");
    chip(crystal, mx - 1.6f, -0.5f, mx + 1.6f, 2.0f, 0.8f);

    // IMU (LGA, pin-1 mark) and barometer (metal lid with its vent).
    chip(b.part("imu", "ic_black"), 4.5f, -5.0f, 8.0f, -2.0f, 1.0f);
    cylinder(marks, {5.0f, -2.5f, T + 1.0f}, Axis::Z, 0.3f, 0.02f, 16, true, false);
    chip(b.part("barometer", "shield_silver"), 4.5f, -12.0f, 7.7f, -8.8f, 1.0f);
    cylinder(b.part("barometer_vent", "hole_dark"), {6.1f, -10.4f, T + 1.0f}, Axis::Z, 0.5f, 0.02f, 16, true,
             false);
    Mesh &silk = b.part("silkscreen", "silkscreen_white");
    silk_arrow(silk, {10.0f, -13.0f, 0}, true, 6.0f);
    silk_arrow(silk, {10.0f, -13.0f, 0}, false, 2.6f);
    // Battery polarity bars beside the battery connector.
    box(silk, {-6.4f, -47.0f, T}, {-4.8f, -46.7f, T + 0.03f});
    box(silk, {4.8f, -47.0f, T}, {6.4f, -46.7f, T + 0.03f});
    box(silk, {5.45f, -47.65f, T}, {5.75f, -46.05f, T + 0.03f});

    // GNSS: ceramic patch antenna with its silver patch and feed, and the
    // receiver module under its shield.
    chip(b.part("gnss_antenna", "ceramic_tan"), -11.0f, 5.0f, 3.0f, 19.0f, 4.0f);
    Mesh &patch = b.part("gnss_antenna_patch", "tin_silver");
    chip(patch, -9.0f, 7.0f, 1.0f, 17.0f, 0.08f, T + 4.0f);
    cylinder(patch, {-4.0f, 9.5f, T + 4.08f}, Axis::Z, 0.6f, 0.25f, 16);
    chip(b.part("gnss_module", "shield_silver"), 4.5f, 6.0f, 12.0f, 16.0f, 2.4f);

    // LoRa module: carrier board, RF shield, castellated pads, antenna
    // socket, and the RF trace to the antenna connector.
    chip(b.part("lora_module", "module_blue"), -8.0f, 22.0f, 8.0f, 42.0f, 1.0f);
    Mesh &shield = b.part("lora_shield", "shield_silver");
    chip(shield, -7.0f, 23.5f, 7.0f, 37.0f, 2.2f, T + 1.0f);
    cylinder(shield, {4.5f, 39.5f, T + 1.0f}, Axis::Z, 1.0f, 1.0f, 20);
    Mesh &pads = b.part("lora_pads", "copper_gold");
    for (int i = 0; i < 8; ++i) {
        const float y = 24.0f + 2.2f * i;
        chip(pads, -8.4f, y, -7.6f, y + 1.1f, 1.05f);
        chip(pads, 7.6f, y, 8.4f, y + 1.1f, 1.05f);
    }
    chip(b.part("rf_trace", "copper_gold"), -0.6f, 42.0f, 0.6f, 45.5f, 0.04f);

    // Antenna connector (SMA) at the nose end: body, hex nut, threaded
    // barrel past the board edge, and the insulator of its socket.
    const float az = T + 2.6f;
    Mesh &sma = b.part("antenna_connector", "brass");
    chip(sma, -3.2f, 45.0f, 3.2f, 50.0f, 5.2f);
    cylinder(sma, {0, 50.0f, az}, Axis::Y, 3.9f, 2.5f, 6, false, true, true, float(std::numbers::pi / 6));
    cylinder(sma, {0, 52.5f, az}, Axis::Y, 3.1f, 5.5f, 28, true, false, true);
    cylinder(b.part("antenna_insulator", "ptfe_white"), {0, 58.0f, az}, Axis::Y, 2.2f, 0.03f, 28, true, false,
             true);
    cylinder(sma, {0, 58.0f, az}, Axis::Y, 0.55f, 0.5f, 12, true, false, true);

    // Buzzer with its sound port, USB-C socket at the side edge, two LEDs.
    cylinder(b.part("buzzer", "ic_black"), {-6.5f, -25.0f, T}, Axis::Z, 4.5f, 3.5f, 36, true, false, true);
    Mesh &dark = b.part("openings", "hole_dark");
    cylinder(dark, {-6.5f, -25.0f, T + 3.5f}, Axis::Z, 0.9f, 0.02f, 16, true, false, true);
    chip(b.part("usb_connector", "tin_silver"), 6.0f, -29.5f, 13.6f, -20.5f, 3.2f);
    box(dark, {13.6f, -28.6f, T + 0.6f}, {13.62f, -21.4f, T + 2.6f});
    chip(b.part("led_status", "led_green"), 0.2f, -19.2f, 1.8f, -18.4f, 0.6f);
    chip(b.part("led_power", "led_red"), 0.2f, -22.2f, 1.8f, -21.4f, 0.6f);

    // Pyro channels: two orange two-way screw terminals with their screws
    // and wire entries.
    Mesh &terminals = b.part("pyro_terminals", "terminal_orange");
    Mesh &screws = b.part("pyro_screws", "tin_silver");
    for (const float x0 : {-11.6f, 1.44f}) {
        chip(terminals, x0, -42.0f, x0 + 10.16f, -34.4f, 7.0f);
        for (int pole = 0; pole < 2; ++pole) {
            const float cx = x0 + 2.54f + 5.08f * pole;
            cylinder(screws, {cx, -36.8f, T + 7.0f}, Axis::Z, 1.5f, 0.3f, 20, true, false, true);
            box(dark, {cx - 1.2f, -37.05f, T + 7.3f}, {cx + 1.2f, -36.55f, T + 7.32f});
            box(dark, {cx - 1.6f, -42.02f, T + 1.5f}, {cx + 1.6f, -42.0f, T + 4.7f});
        }
    }

    // Battery connector (two-pin, shrouded) with the pins in its socket.
    chip(b.part("battery_connector", "connector_ivory"), -3.75f, -49.5f, 3.75f, -43.75f, 5.5f);
    box(dark, {-3.0f, -48.8f, T + 5.5f}, {3.0f, -44.6f, T + 5.52f});
    Mesh &pins = b.part("battery_pins", "tin_silver");
    for (const float x : {-1.25f, 1.25f}) {
        chip(pins, x - 0.32f, -47.0f, x + 0.32f, -46.36f, 0.04f, T + 5.52f);
    }

    // Decoupling capacitors and resistors (0603) around the processor and
    // sensors.
    Mesh &caps = b.part("capacitors", "capacitor_tan");
    Mesh &resistors = b.part("resistors", "ic_black");
    const struct {
        float x, y;
        bool across, capacitor;
    } passives[] = {
        {-11.5f, -10.0f, false, true}, {-11.5f, -4.0f, false, true}, {-7.0f, -14.2f, true, true},
        {-2.0f, -14.2f, true, true},   {2.3f, -9.0f, false, true},   {2.3f, -5.0f, false, true},
        {9.6f, -3.5f, false, true},    {9.6f, -10.4f, false, true},  {5.8f, 3.0f, true, true},
        {9.6f, 3.0f, true, true},      {-2.0f, 21.0f, true, true},   {2.0f, 21.0f, true, true},
        {-1.0f, -31.0f, true, false},  {2.0f, -31.0f, true, false},  {3.4f, -18.8f, true, false},
        {3.4f, -21.8f, true, false},   {-11.0f, 1.0f, true, false},  {0.0f, 1.0f, true, false},
    };
    for (const auto &p : passives) {
        const float hl = p.across ? 0.8f : 0.4f, hw = p.across ? 0.4f : 0.8f;
        chip(p.capacitor ? caps : resistors, p.x - hl, p.y - hw, p.x + hl, p.y + hw, 0.45f);
    }
    return b;
}

QByteArray glb(const Board &board)
{
    QByteArray positions, normals, indices;
    QJsonArray accessors, meshes, nodes, node_ids;
    for (const Mesh &m : board.meshes) {
        float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::max()};
        float hi[3] = {-lo[0], -lo[1], -lo[2]};
        const qsizetype pos_at = positions.size(), idx_at = indices.size();
        for (size_t i = 0; i < m.pos.size(); ++i) {
            const float p[3] = {m.pos[i].x * SCALE, m.pos[i].y * SCALE, m.pos[i].z * SCALE};
            for (int a = 0; a < 3; ++a) {
                append_f32(positions, p[a]);
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
            append_f32(normals, m.nrm[i].x);
            append_f32(normals, m.nrm[i].y);
            append_f32(normals, m.nrm[i].z);
        }
        for (quint32 i : m.idx) {
            append_u32(indices, i);
        }
        const int first = int(accessors.size());
        const int count = int(m.pos.size());
        accessors.append(QJsonObject{{"bufferView"_L1, 0},
                                     {"byteOffset"_L1, pos_at},
                                     {"componentType"_L1, 5126},
                                     {"count"_L1, count},
                                     {"type"_L1, "VEC3"_L1},
                                     {"min"_L1, QJsonArray{lo[0], lo[1], lo[2]}},
                                     {"max"_L1, QJsonArray{hi[0], hi[1], hi[2]}}});
        accessors.append(QJsonObject{{"bufferView"_L1, 1},
                                     {"byteOffset"_L1, pos_at},
                                     {"componentType"_L1, 5126},
                                     {"count"_L1, count},
                                     {"type"_L1, "VEC3"_L1}});
        accessors.append(QJsonObject{{"bufferView"_L1, 2},
                                     {"byteOffset"_L1, idx_at},
                                     {"componentType"_L1, 5125},
                                     {"count"_L1, int(m.idx.size())},
                                     {"type"_L1, "SCALAR"_L1}});
        const QJsonObject attributes{{"POSITION"_L1, first}, {"NORMAL"_L1, first + 1}};
        meshes.append(
            QJsonObject{{"name"_L1, m.name},
                        {"primitives"_L1, QJsonArray{QJsonObject{{"attributes"_L1, attributes},
                                                                 {"indices"_L1, first + 2},
                                                                 {"material"_L1, material_index(m.material)},
                                                                 {"mode"_L1, 4}}}}});
        node_ids.append(int(nodes.size()));
        nodes.append(QJsonObject{{"name"_L1, m.name}, {"mesh"_L1, int(nodes.size())}});
    }
    QJsonArray materials;
    for (const Material &m : MATERIALS) {
        // glTF colours are linear: the view turns them back into these
        // display values.
        const QJsonArray color{srgb_to_linear(m.r), srgb_to_linear(m.g), srgb_to_linear(m.b), 1.0};
        materials.append(QJsonObject{
            {"name"_L1, QLatin1StringView(m.name)},
            {"pbrMetallicRoughness"_L1, QJsonObject{{"baseColorFactor"_L1, color},
                                                    {"metallicFactor"_L1, m.metal ? 1.0 : 0.0},
                                                    {"roughnessFactor"_L1, double(roughness(m))}}}});
    }
    // Every mesh's positions (and normals) share one view: the stride tells
    // readers where each vertex starts.
    const qsizetype pl = positions.size(), nl = normals.size(), il = indices.size();
    const QJsonObject root{
        {"asset"_L1, QJsonObject{{"version"_L1, "2.0"_L1}, {"generator"_L1, "Tolvane boardgen"_L1}}},
        {"scene"_L1, 0},
        {"scenes"_L1, QJsonArray{QJsonObject{{"name"_L1, "Halvek v2.0"_L1}, {"nodes"_L1, node_ids}}}},
        {"nodes"_L1, nodes},
        {"meshes"_L1, meshes},
        {"materials"_L1, materials},
        {"accessors"_L1, accessors},
        {"bufferViews"_L1, QJsonArray{QJsonObject{{"buffer"_L1, 0},
                                                  {"byteOffset"_L1, 0},
                                                  {"byteLength"_L1, pl},
                                                  {"byteStride"_L1, 12},
                                                  {"target"_L1, 34962}},
                                      QJsonObject{{"buffer"_L1, 0},
                                                  {"byteOffset"_L1, pl},
                                                  {"byteLength"_L1, nl},
                                                  {"byteStride"_L1, 12},
                                                  {"target"_L1, 34962}},
                                      QJsonObject{{"buffer"_L1, 0},
                                                  {"byteOffset"_L1, pl + nl},
                                                  {"byteLength"_L1, il},
                                                  {"target"_L1, 34963}}}},
        {"buffers"_L1, QJsonArray{QJsonObject{{"byteLength"_L1, pl + nl + il}}}},
    };
    return glb_container(root, positions + normals + indices); // each a multiple of 4 bytes
}

QString number(float v)
{
    QString text = QString::number(double(v), 'f', 4);
    if (text == "-0.0000"_L1) {
        text = u"0.0000"_s;
    }
    return text;
}

QByteArray obj(const Board &board)
{
    QString out;
    QTextStream s(&out);
    s << "# Halvek v2.0 flight computer, written by tools/boardgen\n";
    s << "# Units: scene units (0.06 per mm); +y toward the antenna, +z out of the component side\n";
    s << "mtllib Halvek_v2.0.mtl\n";
    QHash<QString, int> vertex_ids, normal_ids;
    int vertices = 0, normals = 0;
    for (const Mesh &m : board.meshes) {
        s << "o " << m.name << "\nusemtl " << m.material << "\n";
        std::vector<int> vi(m.pos.size()), ni(m.pos.size());
        for (size_t i = 0; i < m.pos.size(); ++i) {
            const QString v = number(m.pos[i].x * SCALE) + u' ' + number(m.pos[i].y * SCALE) + u' ' +
                              number(m.pos[i].z * SCALE);
            auto vit = vertex_ids.constFind(v);
            if (vit == vertex_ids.constEnd()) {
                s << "v " << v << '\n';
                vit = vertex_ids.insert(v, ++vertices);
            }
            vi[i] = *vit;
            const QString n = number(m.nrm[i].x) + u' ' + number(m.nrm[i].y) + u' ' + number(m.nrm[i].z);
            auto nit = normal_ids.constFind(n);
            if (nit == normal_ids.constEnd()) {
                s << "vn " << n << '\n';
                nit = normal_ids.insert(n, ++normals);
            }
            ni[i] = *nit;
        }
        for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
            s << 'f';
            for (int c = 0; c < 3; ++c) {
                s << ' ' << vi[m.idx[t + c]] << "//" << ni[m.idx[t + c]];
            }
            s << '\n';
        }
    }
    s.flush();
    return out.toUtf8();
}

QByteArray mtl()
{
    QString out;
    QTextStream s(&out);
    s << "# Halvek v2.0 flight computer materials, written by tools/boardgen\n";
    for (const Material &m : MATERIALS) {
        s << "\nnewmtl " << m.name << '\n';
        s << "Kd " << number(m.r) << ' ' << number(m.g) << ' ' << number(m.b) << '\n';
        s << "Ks 0.2500 0.2500 0.2500\n";
        s << "Ns " << number(m.shininess) << '\n';
        s << "Pr " << number(roughness(m)) << '\n';
        s << "Pm " << number(m.metal ? 1.0f : 0.0f) << '\n';
        s << "d 1.0000\nillum 2\n";
    }
    s.flush();
    return out.toUtf8();
}

} // namespace

bool boardgen::write_file(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "boardgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QDir root(args.size() > 1 ? args.at(1) : u"."_s);
    const Board board = build_board();
    const bool ok = write_file(root.filePath(u"assets/models/halvek_runtime.glb"_s), glb(board)) &&
                    write_file(root.filePath(u"assets/meshes/Halvek_v2.0.obj"_s), obj(board)) &&
                    write_file(root.filePath(u"assets/meshes/Halvek_v2.0.mtl"_s), mtl()) &&
                    write_fixtures(root.path());
    return ok ? 0 : 1;
}
