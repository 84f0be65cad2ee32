#pragma once

// The pieces the board model and the loader fixtures share: vertices,
// meshes of flat-shaded faces, boxes, and the GLB container.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace boardgen {

struct V {
    float x = 0, y = 0, z = 0;
};
inline V operator+(V a, V b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V operator*(V a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

struct Mesh {
    QString name;
    QString material;
    std::vector<V> pos;
    std::vector<V> nrm;
    std::vector<quint32> idx;

    quint32 vertex(V p, V n)
    {
        pos.push_back(p);
        nrm.push_back(n);
        return quint32(pos.size() - 1);
    }
    // A flat quad, corners counter-clockwise seen from the side `n` faces.
    void quad(V a, V b, V c, V d, V n)
    {
        const quint32 i = vertex(a, n), j = vertex(b, n), k = vertex(c, n), l = vertex(d, n);
        idx.insert(idx.end(), {i, j, k, i, k, l});
    }
    void tri(V a, V b, V c, V n)
    {
        const quint32 i = vertex(a, n), j = vertex(b, n), k = vertex(c, n);
        idx.insert(idx.end(), {i, j, k});
    }
};

// An axis-aligned box; the bottom face is left out where the box sits on a
// surface (it can never be seen).
inline void box(Mesh &m, V lo, V hi, bool bottom = false)
{
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    m.quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
    if (bottom) {
        m.quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1});
    }
    m.quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
    m.quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
    m.quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0});
    m.quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
}

inline void append_u32(QByteArray &out, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

inline void append_u16(QByteArray &out, quint16 v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

inline void append_f32(QByteArray &out, float v)
{
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

// A binary glTF 2.0 file: the JSON chunk (padded with spaces) and the binary
// chunk (padded with zeros), each to a multiple of four bytes.
inline QByteArray glb_container(const QJsonObject &root, QByteArray bin)
{
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    while (json.size() % 4) {
        json.append(' ');
    }
    while (bin.size() % 4) {
        bin.append('\0');
    }
    QByteArray out;
    out.append("glTF");
    append_u32(out, 2);
    append_u32(out, quint32(12 + 8 + json.size() + 8 + bin.size()));
    append_u32(out, quint32(json.size()));
    append_u32(out, 0x4E4F534A);
    out.append(json);
    append_u32(out, quint32(bin.size()));
    append_u32(out, 0x004E4942);
    out.append(bin);
    return out;
}

// The loader fixtures under <root>/tests/model3d/fixtures/. False (after a
// message) when a file cannot be written.
bool write_fixtures(const QString &root);

// Writes `data` to `path`, creating its folder.
bool write_file(const QString &path, const QByteArray &data);

} // namespace boardgen
