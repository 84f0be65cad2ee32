// The GLB loader against crafted files: each refusal with its message, the
// accessor layouts that must give the same mesh, the material colours, the
// generator's fixtures (one scene in the layouts other exporters write), and
// the shipped board model.

#include "model3d/glb_loader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <variant>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// A GLB under construction: the JSON document, the binary chunk, and an
// optional edit of the assembled bytes.
struct Glb {
    // The document that becomes the JSON chunk; tests edit it with set() before bytes() serialises
    // it.
    QJsonObject json;
    // Raw bytes of the binary chunk; when empty, bytes() writes no binary chunk at all.
    QByteArray bin;
    // Run last on the assembled file, so a row can corrupt header fields that json and bin cannot
    // express: magic at byte 0, version at 4, total length at 8, JSON length at 12, JSON text from
    // byte 20.
    std::function<void(QByteArray &)> post;

    // Builds a GLB: a 12-byte header (magic, version 2, total length), then the JSON chunk as
    // padded length, type word and text, then, if there is binary data, its padded length, type
    // word and bytes.
    QByteArray bytes() const
    {
        QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        // Chunk lengths must be multiples of 4; the JSON is padded with spaces, which keep it
        // valid JSON, and the binary chunk with zero bytes.
        while (text.size() % 4) {
            text.append(' ');
        }
        QByteArray body = bin;
        while (body.size() % 4) {
            body.append('\0');
        }
        QByteArray out;
        const auto u32 = [&out](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        };
        out.append("glTF");
        u32(2);
        // Total length = header 12 + JSON chunk header 8 + padded text + 8 + padded binary; for
        // the packed triangle the binary part is 84 bytes, so 12 + 8 + text + 8 + 84.
        u32(quint32(12 + 8 + text.size() + (body.isEmpty() ? 0 : 8 + body.size())));
        u32(quint32(text.size()));
        u32(0x4E4F534A);
        out.append(text);
        if (!body.isEmpty()) {
            u32(quint32(body.size()));
            u32(0x004E4942);
            out.append(body);
        }
        if (post) {
            post(out);
        }
        return out;
    }
};
using Edit = std::function<void(Glb &)>;

// Copies the floats in the host's byte order, unlike uints, which writes little-endian explicitly.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out(int(values.size() * 4), Qt::Uninitialized);
    std::memcpy(out.data(), std::data(values), size_t(out.size()));
    return out;
}

// Each value as four little-endian bytes, the layout the loader reads indices in.
QByteArray uints(std::initializer_list<quint32> values)
{
    QByteArray out;
    for (quint32 v : values) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    return out;
}

// Three vertices, (0,0,0), (2,0,0) and (0,1,0.5): 36 bytes, with bounds min (0,0,0) and max
// (2,1,0.5).
const QByteArray TRIANGLE_POSITIONS = floats({0, 0, 0, 2, 0, 0, 0, 1, 0.5f});
// Every vertex has the normal (0,0,1).
const QByteArray TRIANGLE_NORMALS = floats({0, 0, 1, 0, 0, 1, 0, 0, 1});

// Builds an accessor object; the componentType and type text are passed through unchecked, so rows
// can set values the loader must refuse.
QJsonObject accessor(int view, int component_type, const char *type, int count)
{
    return {{"bufferView"_L1, view},
            {"componentType"_L1, component_type},
            {"type"_L1, QLatin1StringView(type)},
            {"count"_L1, count}};
}

// byteStride is written only when nonzero, so the default leaves the view without a stride.
QJsonObject view(int offset, int length, int stride = 0)
{
    QJsonObject v{{"buffer"_L1, 0}, {"byteOffset"_L1, offset}, {"byteLength"_L1, length}};
    if (stride) {
        v.insert("byteStride"_L1, stride);
    }
    return v;
}

// A triangle primitive with its POSITION, NORMAL and indices accessors given by index.
QJsonObject primitive(int position, int normal, int indices)
{
    return {{"attributes"_L1, QJsonObject{{"POSITION"_L1, position}, {"NORMAL"_L1, normal}}},
            {"indices"_L1, indices},
            {"mode"_L1, 4}};
}

// One mesh "board" with one triangle, each attribute in a view of its own:
// accessors 0 positions, 1 normals, 2 indices.
Glb packed_triangle()
{
    Glb g;
    // Binary layout: positions at bytes 0 to 35, normals 36 to 71, three 32-bit indices 72 to 83,
    // 84 bytes in all; refusal rows patch these offsets.
    g.bin = TRIANGLE_POSITIONS + TRIANGLE_NORMALS + uints({0, 1, 2});
    QJsonObject pos = accessor(0, 5126, "VEC3", 3);
    pos.insert("min"_L1, QJsonArray{0, 0, 0});
    pos.insert("max"_L1, QJsonArray{2, 1, 0.5});
    g.json = {{"asset"_L1, QJsonObject{{"version"_L1, "2.0"_L1}}},
              {"bufferViews"_L1, QJsonArray{view(0, 36), view(36, 36), view(72, 12)}},
              {"accessors"_L1, QJsonArray{pos, accessor(1, 5126, "VEC3", 3), accessor(2, 5125, "SCALAR", 3)}},
              {"meshes"_L1, QJsonArray{QJsonObject{{"name"_L1, "board"_L1},
                                                   {"primitives"_L1, QJsonArray{primitive(0, 1, 2)}}}}}};
    return g;
}

// The same triangle with positions and normals interleaved in one view of
// stride 24, the indices after a gap.
Glb interleaved_triangle()
{
    // Starts from the packed file and rewrites only the binary data, the views and two accessors,
    // so the bounds and mesh stay identical.
    Glb g = packed_triangle();
    QByteArray mixed;
    for (int v = 0; v < 3; ++v) {
        // Each vertex takes 24 bytes: 12 of position, then 12 of normal.
        mixed += TRIANGLE_POSITIONS.mid(v * 12, 12) + TRIANGLE_NORMALS.mid(v * 12, 12);
    }
    // Eight non-zero filler bytes at 72 to 79 push the indices to byte 80; a loader that read the
    // gap would get different data.
    g.bin = mixed + QByteArray(8, '\x7f') + uints({0, 1, 2});
    QJsonArray accessors = g.json.value("accessors"_L1).toArray();
    QJsonObject normal = accessors.at(1).toObject();
    normal.insert("bufferView"_L1, 0);
    // Normals start 12 bytes into each 24-byte element of view 0.
    normal.insert("byteOffset"_L1, 12);
    accessors[1] = normal;
    QJsonObject index = accessors.at(2).toObject();
    index.insert("bufferView"_L1, 1);
    accessors[2] = index;
    g.json.insert("accessors"_L1, accessors);
    // View 0 holds the 72 interleaved bytes with stride 24, view 1 the 12 index bytes from offset
    // 80.
    g.json.insert("bufferViews"_L1, QJsonArray{view(0, 72, 24), view(80, 12)});
    return g;
}

// A member deep inside a JSON value replaced (or removed, for an undefined
// value): set(g.json, {"accessors", 0, "count"}, 7).
using Key = std::variant<int, QLatin1StringView>;
// Returns a copy of node with the value at path replaced; QJsonArray and QJsonObject are values,
// so each level is copied, changed and handed back up to be reinserted.
QJsonValue with(const QJsonValue &node, std::span<const Key> path, const QJsonValue &value)
{
    if (path.empty()) {
        return value;
    }
    // An int step indexes an array and must name an existing element; a missing object member, by
    // contrast, reads as undefined, converts to an empty object and is created.
    if (const int *i = std::get_if<int>(&path.front())) {
        QJsonArray a = node.toArray();
        a[*i] = with(a.at(*i), path.subspan(1), value);
        return a;
    }
    const QLatin1StringView key = std::get<QLatin1StringView>(path.front());
    QJsonObject o = node.toObject();
    // An undefined value at the last step removes the member instead of storing it.
    if (path.size() == 1 && value.isUndefined()) {
        o.remove(key);
    } else {
        o.insert(key, with(o.value(key), path.subspan(1), value));
    }
    return o;
}
// Replaces root with the rebuilt document, so a whole chain of nested members changes in one call.
void set(QJsonObject &root, std::initializer_list<Key> path, const QJsonValue &value)
{
    root = with(root, std::span<const Key>(path.begin(), path.size()), value).toObject();
}
// Lets names be written as "accessors"_k, so a brace list can mix member names and array indices.
Key operator""_k(const char *text, size_t size)
{
    return QLatin1StringView(text, qsizetype(size));
}

// Overwrites four bytes at offset with value in little-endian order, the layout of the GLB header
// fields.
void put_u32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// Returns the loader's message on a ModelLoadError, or "(loaded)" when parsing succeeds; any other
// exception propagates and fails the test.
QString load_error(const QByteArray &glb, const MaterialTable &materials = {})
{
    try {
        parse_glb_model(glb, materials);
    } catch (const ModelLoadError &e) {
        return e.message();
    }
    return u"(loaded)"_s;
}

// The MTL text is read before the OBJ text into one table: colours by material name first, then
// which material each object uses.
MaterialTable materials_from(const QByteArray &mtl, const QByteArray &obj)
{
    MaterialTable table;
    QBuffer m;
    m.setData(mtl);
    m.open(QIODevice::ReadOnly);
    read_material_colors(m, u"test.mtl"_s, table);
    QBuffer o;
    o.setData(obj);
    o.open(QIODevice::ReadOnly);
    read_object_materials(o, u"test.obj"_s, table);
    return table;
}

// Checks that the file opened and every byte was written.
void write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// An unreadable file gives an empty array, which callers treat as a missing file.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// TOLVANE_SOURCE_DIR is a string literal, joined at compile time to the fixture folder.
QString fixture_path(const QString &name)
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/tests/model3d/fixtures/") + name + u".glb"_s;
}

// A model as what it draws, independent of how the file lays it out and
// splits its faces: the set of distinct (colour, position, normal) vertices
// that triangles use, the number of triangles, and the area per colour.
struct Drawn {
    // Sorted strings "colour | position | normal", so two files compare equal whatever the vertex
    // order or sharing.
    QStringList vertices;
    int triangles = 0;
    // A QMap, so keys compare in sorted order and the two colours of the fixtures come out blue
    // before red.
    QMap<QString, double> area;
    bool operator==(const Drawn &) const = default;
};

// Joins values printed with a fixed number of decimals; "-0.0000" has 5 zeros, its size 7 minus
// the sign and point, so the sign is dropped and a tiny negative prints the same as zero.
QString rounded(const float *values, int count, int decimals)
{
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        QString text = QString::number(double(values[i]), 'f', decimals);
        if (text.startsWith(u'-') && text.count(u'0') == text.size() - 2) {
            text.remove(0, 1); // -0.0000
        }
        parts << text;
    }
    return parts.join(u' ');
}

// Walks each draw in steps of three indices; index_offset is in bytes and count in indices, so
// index t + c is read at byte index_offset + (t + c) * 4 and its vertex at byte index * 12 of
// positions and normals.
Drawn drawn(const GlbModelData &model)
{
    Drawn out;
    QSet<QString> vertices;
    const auto vec = [](const QByteArray &bytes, quint32 vertex) {
        std::array<float, 3> v;
        std::memcpy(v.data(), bytes.constData() + qsizetype(vertex) * 12, 12);
        return v;
    };
    for (const DrawCall &draw : model.draws) {
        const QString colour = rounded(draw.color.data(), 3, 3);
        // A trailing index count that is not a multiple of three is left out.
        for (int t = 0; t + 2 < draw.count; t += 3) {
            std::array<float, 3> corner[3];
            for (int c = 0; c < 3; ++c) {
                quint32 index;
                std::memcpy(&index, model.indices.constData() + draw.index_offset + (t + c) * 4, 4);
                corner[c] = vec(model.positions, index);
                vertices.insert(colour + u" | "_s + rounded(corner[c].data(), 3, 4) + u" | "_s +
                                rounded(vec(model.normals, index).data(), 3, 4));
            }
            double e1[3], e2[3];
            for (int a = 0; a < 3; ++a) {
                e1[a] = corner[1][a] - corner[0][a];
                e2[a] = corner[2][a] - corner[0][a];
            }
            // Cross product of two edges; half its length is the area. For the test triangle, e1 =
            // (2,0,0) and e2 = (0,1,0.5) give (0,-1,2), length sqrt 5, area about 1.1180.
            const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                         cz = e1[0] * e2[1] - e1[1] * e2[0];
            out.area[colour] += std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
            ++out.triangles;
        }
    }
    out.vertices = vertices.values();
    out.vertices.sort();
    for (double &a : out.area) {
        // Areas are rounded to four decimals, so sums of floats built in a different order still
        // compare equal.
        a = std::round(a * 1e4) / 1e4;
    }
    return out;
}

} // namespace

// Registers Edit with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Edit)

class TestGlbLoader : public QObject {
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void interleavedAndPackedAccessorsGiveTheSameMesh();
    void primitivesShareOneIndexArrayGroupedByMaterial();
    void missingOrBrokenBoundsAreTakenFromTheData();
    void materialSources_data();
    void materialSources();
    void fixtures_data();
    void fixtures();
    void requiredExtensions_data();
    void requiredExtensions();
    void colourConversion();
    void filesBesideTheModelAreRead();
    void shippedBoardModel();
};

void TestGlbLoader::refusals_data()
{
    // Each row edits a fresh packed triangle and names the glb_errors message the loader must
    // throw.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    using namespace glb_errors;
    const auto row = [](const char *name, Edit edit, const char *message) {
        QTest::newRow(name) << edit << QString::fromUtf8(message);
    };

    // 19 bytes is one short of the 12-byte header plus the 8-byte header of the first chunk.
    row(
        "shorter than a header", [](Glb &g) { g.post = [](QByteArray &b) { b.truncate(19); }; }, NOT_GLB);
    row(
        "wrong magic", [](Glb &g) { g.post = [](QByteArray &b) { b[0] = 'x'; }; }, NOT_GLB);
    row(
        "version 1", [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 4, 1); }; }, VERSION);
    // A header total past the real file size is expected to give the same message as a wrong
    // version.
    row(
        "total length beyond the file",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 8, quint32(b.size() + 1)); }; }, VERSION);
    // The JSON chunk claims the whole file, which cannot fit after its 20-byte start.
    row(
        "json chunk beyond the file",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 12, quint32(b.size())); }; }, CHUNK_BOUNDS);
    // 0xFFFFFFF8 plus the 20-byte start wraps to 12 in 32-bit arithmetic; the bounds check must
    // still catch it.
    row(
        "chunk length near 4 GiB",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 12, 0xFFFFFFF8u); }; }, CHUNK_BOUNDS);
    // A total four bytes short of the file leaves the binary chunk running past the declared end.
    row(
        "total length cuts the binary chunk",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 8, quint32(b.size() - 4)); }; }, CHUNK_BOUNDS);
    row(
        "no binary chunk", [](Glb &g) { g.bin.clear(); }, CONTENT_MISSING);
    row(
        "json is not an object",
        [](Glb &g) {
            // Swaps the JSON text for "[1]" padded with spaces to the same length, so every length
            // stays valid and only the top-level type changes.
            g.post = [](QByteArray &b) {
                const int length = qFromLittleEndian<quint32>(b.constData() + 12);
                b.replace(20, length, QByteArray("[1]").leftJustified(length, ' '));
            };
        },
        CONTENT_MISSING);
    row(
        "positions as UINT16",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "componentType"_k}, 5123);
        },
        POSITION_FLOAT);
    // Two VEC4 floats are 32 bytes and fit the 36-byte view, so only the type check can refuse
    // them.
    row(
        "positions as VEC4",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "type"_k}, u"VEC4"_s);
            set(g.json, {"accessors"_k, 0, "count"_k}, 2);
        },
        POSITION_VEC3);
    row(
        "indices as FLOAT",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "componentType"_k}, 5126);
        },
        INDEX_UNSIGNED);
    // The 12 index bytes become 0, 1, 3 and zeros; read as one-byte indices with count 3 they give
    // 0, 1 and 3, and 3 equals the vertex count.
    row(
        "UINT8 index beyond the vertices",
        [](Glb &g) {
            g.bin.replace(72, 12, QByteArray("\x00\x01\x03\x00", 4) + QByteArray(8, '\0'));
            set(g.json, {"accessors"_k, 2, "componentType"_k}, 5121);
        },
        INDEX_RANGE);
    // Node 0 has child 1 and node 1 has child 0, a cycle through the scene.
    row(
        "node cycle",
        [](Glb &g) {
            set(g.json, {"nodes"_k},
                QJsonArray{QJsonObject{{"mesh"_L1, 0}, {"children"_L1, QJsonArray{1}}},
                           QJsonObject{{"children"_L1, QJsonArray{0}}}});
            set(g.json, {"scenes"_k}, QJsonArray{QJsonObject{{"nodes"_L1, QJsonArray{0}}}});
        },
        NODE_INVALID);
    row(
        "node listed twice in the scene",
        [](Glb &g) {
            set(g.json, {"nodes"_k}, QJsonArray{QJsonObject{{"mesh"_L1, 0}}});
            set(g.json, {"scenes"_k}, QJsonArray{QJsonObject{{"nodes"_L1, QJsonArray{0, 0}}}});
        },
        NODE_INVALID);
    // Only mesh 0 exists; no scene is added, so the node list is checked on its own.
    row(
        "node mesh out of range",
        [](Glb &g) {
            set(g.json, {"nodes"_k}, QJsonArray{QJsonObject{{"mesh"_L1, 1}}});
        },
        NODE_INVALID);
    // Ones at 0, 5 and 10 on a matrix one number short of 16; only the length is wrong.
    row(
        "node matrix of 15 numbers",
        [](Glb &g) {
            QJsonArray matrix;
            for (int i = 0; i < 15; ++i) {
                matrix.append(i % 5 == 0 ? 1 : 0);
            }
            set(g.json, {"nodes"_k}, QJsonArray{QJsonObject{{"mesh"_L1, 0}, {"matrix"_L1, matrix}}});
        },
        NODE_INVALID);
    // A quaternion of length zero cannot be normalised.
    row(
        "zero rotation",
        [](Glb &g) {
            set(g.json, {"nodes"_k},
                QJsonArray{QJsonObject{{"mesh"_L1, 0}, {"rotation"_L1, QJsonArray{0, 0, 0, 0}}}});
        },
        NODE_INVALID);
    // The file has one scene, so index 1 is out of range.
    row(
        "scene index out of range",
        [](Glb &g) {
            set(g.json, {"nodes"_k}, QJsonArray{QJsonObject{{"mesh"_L1, 0}}});
            set(g.json, {"scenes"_k}, QJsonArray{QJsonObject{{"nodes"_L1, QJsonArray{0}}}});
            set(g.json, {"scene"_k}, 1);
        },
        NODE_INVALID);
    row(
        "unknown drawing mode",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "mode"_k}, 9);
        },
        MODE_INVALID);
    // No materials array exists, so material 0 is out of range.
    row(
        "material out of range",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "material"_k}, 0);
        },
        MATERIAL_INVALID);
    row(
        "base colour of two numbers",
        [](Glb &g) {
            set(g.json, {"materials"_k},
                QJsonArray{QJsonObject{
                    {"pbrMetallicRoughness"_L1, QJsonObject{{"baseColorFactor"_L1, QJsonArray{1, 0}}}}}});
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "material"_k}, 0);
        },
        MATERIAL_INVALID);
    // The buffer names an external file, which a GLB loaded here may not use.
    row(
        "buffer in a file beside the model",
        [](Glb &g) {
            set(g.json, {"buffers"_k},
                QJsonArray{QJsonObject{{"byteLength"_L1, 84}, {"uri"_L1, "board.bin"_L1}}});
        },
        EXTERNAL_DATA);
    row(
        "view of a second buffer",
        [](Glb &g) {
            set(g.json, {"bufferViews"_k, 1, "buffer"_k}, 1);
        },
        EXTERNAL_DATA);
    // Without NORMAL the only primitive yields nothing to draw, so the model has no triangles.
    row(
        "no mesh has normals",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "attributes"_k, "NORMAL"_k},
                QJsonValue::Undefined);
        },
        NO_TRIANGLES);
    row(
        "only an empty index list",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "count"_k}, 0);
        },
        NO_TRIANGLES);
    // Only accessors 0 to 2 exist.
    row(
        "accessor index out of range",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "attributes"_k, "POSITION"_k}, 3);
        },
        ACCESSOR_INVALID);
    row(
        "accessor index negative",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "indices"_k}, -1);
        },
        ACCESSOR_INVALID);
    row(
        "accessor index not a number",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "indices"_k}, u"2"_s);
        },
        ACCESSOR_INVALID);
    row(
        "bufferView missing",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "bufferView"_k}, QJsonValue::Undefined);
        },
        ACCESSOR_INVALID);
    row(
        "bufferView out of range",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 1, "bufferView"_k}, 3);
        },
        ACCESSOR_INVALID);
    row(
        "unknown component type",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 1, "componentType"_k}, 5130);
        },
        ACCESSOR_INVALID);
    row(
        "unknown type text",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 1, "type"_k}, u"MAT4"_s);
        },
        ACCESSOR_INVALID);
    row(
        "fractional count",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "count"_k}, 2.5);
        },
        ACCESSOR_INVALID);
    // Four indices need 16 bytes from byte 72, ending at 88, past the 84-byte chunk.
    row(
        "count runs past the binary chunk",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "count"_k}, 4);
        },
        ACCESSOR_BOUNDS);
    // 1e15 elements times 12 bytes overflows any 32-bit size; it must be refused as out of bounds.
    row(
        "absurd count",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "count"_k}, 1e15);
        },
        ACCESSOR_BOUNDS);
    // View 2 would start at 4000, far past the 84-byte chunk.
    row(
        "offset past the binary chunk",
        [](Glb &g) {
            set(g.json, {"bufferViews"_k, 2, "byteOffset"_k}, 4000);
        },
        ACCESSOR_BOUNDS);
    // The accessor offset 4 moves the 12 index bytes to 76 to 87, past byte 84.
    row(
        "accessor offset adds up past the chunk",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "byteOffset"_k}, 4);
        },
        ACCESSOR_BOUNDS);
    // With stride 20 the third normal starts at 36 + 2 * 20 = 76 and ends at 88, past the chunk.
    row(
        "stride runs the last element past the chunk",
        [](Glb &g) {
            set(g.json, {"bufferViews"_k, 1, "byteStride"_k}, 20);
        },
        ACCESSOR_BOUNDS);
    // Index 3 equals the vertex count, one past the last vertex.
    row(
        "index equal to the vertex count",
        [](Glb &g) {
            g.bin.replace(72, 12, uints({0, 1, 3}));
        },
        INDEX_RANGE);
    row(
        "index near 2^32",
        [](Glb &g) {
            g.bin.replace(72, 12, uints({0, 0xFFFFFFFFu, 2}));
        },
        INDEX_RANGE);
    row(
        "normals as VEC2",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 1, "type"_k}, u"VEC2"_s);
        },
        NORMAL_MISMATCH);
    // Two normals for three positions cannot pair one normal with each vertex.
    row(
        "fewer normals than positions",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 1, "count"_k}, 2);
        },
        NORMAL_MISMATCH);
    // Overlapping elements (a one-byte stride) would turn a 4 MiB chunk into
    // 48 MiB of positions per primitive: the gathered arrays are capped.
    row(
        "more vertices than the cap",
        [](Glb &g) {
            // With stride 1 element i starts at byte i, so count + 12 bytes hold count overlapping
            // vertices, the last ending at count + 11; the indices follow at count + 12.
            const int count = int(MAX_MODEL_VERTICES) + 1;
            g.bin = QByteArray(count + 12, '\0') + uints({0, 1, 2});
            set(g.json, {"bufferViews"_k, 0}, view(0, count + 12, 1));
            set(g.json, {"bufferViews"_k, 1}, view(0, count + 12, 1));
            set(g.json, {"bufferViews"_k, 2}, view(count + 12, 12));
            set(g.json, {"accessors"_k, 0, "count"_k}, count);
            set(g.json, {"accessors"_k, 1, "count"_k}, count);
        },
        MODEL_TOO_LARGE);
}

void TestGlbLoader::refusals()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    Glb g = packed_triangle();
    edit(g);
    QCOMPARE(load_error(g.bytes()), message);
}

void TestGlbLoader::interleavedAndPackedAccessorsGiveTheSameMesh()
{
    // The packed file's positions and normals come out byte for byte as written, and the
    // interleaved file must give exactly the same arrays, draws and bounds.
    const GlbModelData packed = parse_glb_model(packed_triangle().bytes(), {});
    const GlbModelData mixed = parse_glb_model(interleaved_triangle().bytes(), {});
    QCOMPARE(packed.positions, TRIANGLE_POSITIONS);
    QCOMPARE(packed.normals, TRIANGLE_NORMALS);
    QCOMPARE(mixed.positions, packed.positions);
    QCOMPARE(mixed.normals, packed.normals);
    QCOMPARE(mixed.indices, packed.indices);
    QCOMPARE(mixed.draws, packed.draws);
    QCOMPARE(mixed.minimum, packed.minimum);
    QCOMPARE(mixed.maximum, packed.maximum);
}

void TestGlbLoader::primitivesShareOneIndexArrayGroupedByMaterial()
{
    // Three meshes: "lid" (red), "board" (no material line), "cap" (red
    // again, two primitives). Groups keep the order of first meeting.
    Glb g = packed_triangle();
    const QJsonObject tri = primitive(0, 1, 2);
    set(g.json, {"meshes"_k},
        QJsonArray{QJsonObject{{"name"_L1, "lid"_L1}, {"primitives"_L1, QJsonArray{tri}}},
                   QJsonObject{{"name"_L1, "board"_L1}, {"primitives"_L1, QJsonArray{tri}}},
                   QJsonObject{{"name"_L1, "cap"_L1}, {"primitives"_L1, QJsonArray{tri, tri}}}});
    // lid and cap use red; board has no usemtl, so it gets FALLBACK_MODEL_COLOR.
    const MaterialTable table =
        materials_from("newmtl red\nKd 0.9 0.1 0.2\n", "o lid\nusemtl red\no board\no cap\nusemtl red\n");
    const GlbModelData model = parse_glb_model(g.bytes(), table);

    // Four primitives of three vertices each; vertices are gathered per primitive in file order,
    // lid 0 to 2, board 3 to 5, cap 6 to 11, and not shared.
    QCOMPARE(model.vertex_count(), 12);
    QCOMPARE(model.normals.size(), model.positions.size());
    // One draw per colour: red holds lid and both cap primitives, 9 indices, and the fallback draw
    // the 3 of board.
    QCOMPARE(model.draws.size(), size_t(2));
    QCOMPARE(model.draws[0].count, 9);
    QCOMPARE(model.draws[0].index_offset, 0);
    QCOMPARE(model.draws[0].color, (Rgb{0.9f, 0.1f, 0.2f}));
    QCOMPARE(model.draws[1].count, 3);
    // Offsets are in bytes: the second draw starts after 9 four-byte indices, at 36.
    QCOMPARE(model.draws[1].index_offset, 36);
    QCOMPARE(model.draws[1].color, FALLBACK_MODEL_COLOR);
    // Each primitive's indices are moved past the vertices gathered before it.
    QCOMPARE(model.indices, uints({0, 1, 2, 6, 7, 8, 9, 10, 11, 3, 4, 5}));
}

void TestGlbLoader::missingOrBrokenBoundsAreTakenFromTheData()
{
    Glb missing = packed_triangle();
    set(missing.json, {"accessors"_k, 0, "min"_k}, QJsonValue::Undefined);
    Glb broken = packed_triangle();
    set(broken.json, {"accessors"_k, 0, "max"_k}, QJsonArray{1, u"x"_s, 3});
    for (const Glb &g : {missing, broken}) {
        const GlbModelData model = parse_glb_model(g.bytes(), {});
        QCOMPARE(model.minimum, (std::array<float, 3>{0, 0, 0}));
        QCOMPARE(model.maximum, (std::array<float, 3>{2, 1, 0.5f}));
    }
}

void TestGlbLoader::materialSources_data()
{
    QTest::addColumn<QByteArray>("mtl");
    QTest::addColumn<QByteArray>("obj");
    QTest::addColumn<QString>("material");
    QTest::addColumn<QList<float>>("color"); // empty: no colour

    // The later Kd of a material replaces the earlier, and CR LF line ends are accepted.
    QTest::newRow("later Kd replaces, CR LF")
        << QByteArray("newmtl a\r\nKd 1 0 0\r\nKd 0 0.5 1\r\n") << QByteArray("o board\r\nusemtl a\r\n")
        << u"a"_s << QList<float>{0, 0.5f, 1};
    // The last usemtl of an object wins, even after other lines.
    QTest::newRow("last usemtl wins")
        << QByteArray("newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n")
        << QByteArray("o board\nusemtl b\nv 1 2 3\nusemtl a\n") << u"a"_s << QList<float>{1, 0, 0};
    // A material without Kd gives no colour, so the draw falls back.
    QTest::newRow("material without Kd")
        << QByteArray("newmtl a\nNs 10\n") << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{};
    // A usemtl before any o line is bound to no object, so board has no material.
    QTest::newRow("usemtl before any object")
        << QByteArray("newmtl a\nKd 1 1 1\n") << QByteArray("usemtl a\no board\n") << QString()
        << QList<float>{};
    // A Kd line needs three numbers; with two it is ignored.
    QTest::newRow("Kd with two numbers") << QByteArray("newmtl a\nKd 0.2 0.3\n")
                                         << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{};
    // A comment line twice MAX_MATERIAL_LINE long is skipped whole, and the Kd after it is still
    // read.
    QTest::newRow("over-long line skipped whole")
        << QByteArray("newmtl a\nKd 0 0 1\n") + "# " + QByteArray(MAX_MATERIAL_LINE * 2, 'x') + "\nKd 1 0 0\n"
        << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{1, 0, 0};
    // The tail of an over-long line is dropped with it, even when it reads like a Kd, so the
    // colour stays 0 0 1.
    QTest::newRow("over-long line whose tail looks like a line")
        << QByteArray("newmtl a\nKd 0 0 1\n") + QByteArray(MAX_MATERIAL_LINE, 'x') + "Kd 1 1 1\n"
        << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{0, 0, 1};
}

void TestGlbLoader::materialSources()
{
    QFETCH(QByteArray, mtl);
    QFETCH(QByteArray, obj);
    QFETCH(QString, material);
    QFETCH(QList<float>, color);
    const MaterialTable table = materials_from(mtl, obj);
    QCOMPARE(table.object_materials.value(u"board"_s), material);
    const GlbModelData model = parse_glb_model(packed_triangle().bytes(), table);
    // An empty list stands for no colour, so the fallback is expected.
    const Rgb expected = color.isEmpty() ? FALLBACK_MODEL_COLOR : Rgb{color[0], color[1], color[2]};
    QCOMPARE(model.draws.at(0).color, expected);
}

void TestGlbLoader::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("palette"); // colours from the MTL, not the file
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("note");
    // A row with no error must load; a note, when given, must be the only entry of model.notes.
    const auto row = [](const char *file, bool palette, QString error = {}, const char *note = "") {
        QTest::newRow(file) << QString::fromUtf8(file) << palette << error << QString::fromUtf8(note);
    };
    using namespace glb_errors;
    row("separate_views", false);
    row("interleaved_uint16", false);
    row("uint8_indices", false);
    row("non_indexed", false);
    row("several_primitives", false, {}, glb_notes::NOT_TRIANGLES);
    row("node_matrix", false);
    row("node_trs", false);
    row("palette_colours", true);
    row("textured", false, {}, glb_notes::TEXTURES);
    row("morph_target", false, {}, glb_notes::MORPH_TARGETS);
    // A compressed mesh is refused with the message followed by the extension's name.
    row("draco", false, QString::fromUtf8(COMPRESSED) + u"KHR_draco_mesh_compression"_s);
    row("meshopt", false, QString::fromUtf8(COMPRESSED) + u"EXT_meshopt_compression"_s);
    row("sparse", false, QString::fromUtf8(SPARSE));
}

void TestGlbLoader::fixtures()
{
    QFETCH(QString, file);
    QFETCH(bool, palette);
    QFETCH(QString, error);
    QFETCH(QString, note);
    // An empty read means the fixture is missing; its path is printed.
    const QByteArray bytes = read_file(fixture_path(file));
    QVERIFY2(!bytes.isEmpty(), qPrintable(fixture_path(file)));
    // The same red plate and blue mast in every file. A file's own
    // materials win over the palette, so the palette of the other files is
    // a decoy.
    const MaterialTable table =
        palette ? materials_from("newmtl red\nKd 0.8 0.25 0.2\nnewmtl blue\nKd 0.2 0.4 0.8\n",
                                 "o plate\nusemtl red\no mast\nusemtl blue\n")
                : materials_from("newmtl decoy\nKd 0 1 0\n", "o plate\nusemtl decoy\no mast\nusemtl decoy\n");
    QCOMPARE(load_error(bytes, table), error.isEmpty() ? u"(loaded)"_s : error);
    if (!error.isEmpty()) {
        return;
    }
    // separate_views, loaded without a palette, is the reference every loadable fixture must draw
    // like.
    const GlbModelData reference = parse_glb_model(read_file(fixture_path(u"separate_views"_s)), {});
    const GlbModelData model = parse_glb_model(bytes, table);
    const Drawn expected = drawn(reference);
    // The reference has 24 triangles in two colours, blue "0.200 0.400 0.800" and red "0.800 0.250
    // 0.200".
    QCOMPARE(expected.triangles, 24);
    QCOMPARE(expected.area.keys(), (QList<QString>{u"0.200 0.400 0.800"_s, u"0.800 0.250 0.200"_s}));
    const Drawn got = drawn(model);
    QCOMPARE(got.vertices, expected.vertices);
    QCOMPARE(got.triangles, expected.triangles);
    QCOMPARE(got.area, expected.area);
    // Bounds may differ by rounding, up to 1e-5 per axis.
    for (int axis = 0; axis < 3; ++axis) {
        QVERIFY(std::abs(model.minimum[axis] - reference.minimum[axis]) < 1e-5f);
        QVERIFY(std::abs(model.maximum[axis] - reference.maximum[axis]) < 1e-5f);
    }
    QCOMPARE(model.notes, note.isEmpty() ? QStringList() : QStringList{note});
}

void TestGlbLoader::requiredExtensions_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("error"); // empty: drawn
    using namespace glb_errors;
    // Extensions the loader can ignore still draw; the others are refused with their name
    // appended.
    QTest::newRow("texture transform") << u"KHR_texture_transform"_s << QString();
    QTest::newRow("unlit material") << u"KHR_materials_unlit"_s << QString();
    QTest::newRow("quantized meshes")
        << u"KHR_mesh_quantization"_s << QString::fromUtf8(EXTENSION_REQUIRED) + u"KHR_mesh_quantization"_s;
    QTest::newRow("instancing") << u"EXT_mesh_gpu_instancing"_s
                                << QString::fromUtf8(EXTENSION_REQUIRED) + u"EXT_mesh_gpu_instancing"_s;
}

void TestGlbLoader::requiredExtensions()
{
    QFETCH(QString, extension);
    QFETCH(QString, error);
    Glb g = packed_triangle();
    set(g.json, {"extensionsUsed"_k}, QJsonArray{extension});
    set(g.json, {"extensionsRequired"_k}, QJsonArray{extension});
    QCOMPARE(load_error(g.bytes()), error.isEmpty() ? u"(loaded)"_s : error);
}

void TestGlbLoader::colourConversion()
{
    // Each direction of the sRGB transfer must match to a millionth, and applying one then the
    // other must give back the input.
    QVERIFY(std::abs(linear_to_srgb(0.5) - 0.735357) < 1e-6);
    QVERIFY(std::abs(srgb_to_linear(0.735357) - 0.5) < 1e-6);
    // Below the knee the curve is linear: 12.92 * 0.002 = 0.02584.
    QVERIFY(std::abs(linear_to_srgb(0.002) - 0.02584) < 1e-6); // the linear segment
    // Inputs outside 0 to 1 are clamped.
    QCOMPARE(linear_to_srgb(-0.2), 0.0);
    QCOMPARE(srgb_to_linear(1.5), 1.0);
}

void TestGlbLoader::filesBesideTheModelAreRead()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(u"models"_s));
    QVERIFY(QDir(root.path()).mkpath(u"meshes"_s));
    // The model sits in models/ and its MTL and OBJ in a meshes/ folder beside it, under the names
    // the loader looks for.
    const QString glb = root.filePath(u"models/halvek_runtime.glb"_s);
    const QString mtl = root.filePath(u"meshes/Halvek_v2.0.mtl"_s);
    const QString obj = root.filePath(u"meshes/Halvek_v2.0.obj"_s);
    write_file(glb, packed_triangle().bytes());
    write_file(obj, "o board\nusemtl green\n");

    const auto error_of = [&](const QString &path) {
        try {
            load_glb_model(path);
        } catch (const ModelLoadError &e) {
            return e.message();
        }
        return u"(loaded)"_s;
    };
    // With the OBJ present but no MTL, the load fails naming the MTL.
    QCOMPARE(error_of(glb), QString::fromUtf8(glb_errors::FILE_UNREADABLE) + u"Halvek_v2.0.mtl"_s);
    // A lone 0xC3 lead byte is not valid UTF-8, so the MTL is refused as not UTF-8.
    write_file(mtl, "newmtl green\nKd 0.1 0.6 0.3\n# \xC3\n");
    QCOMPARE(error_of(glb), QString::fromUtf8(glb_errors::FILE_NOT_UTF8) + u"Halvek_v2.0.mtl"_s);
    // The same lead byte completed by a continuation byte is valid UTF-8, so this MTL loads.
    write_file(mtl, "newmtl green\nKd 0.1 0.6 0.3\n# \xC3\xBC\n");
    QCOMPARE(error_of(root.filePath(u"models/absent.glb"_s)),
             QString::fromUtf8(glb_errors::FILE_UNREADABLE) + u"absent.glb"_s);

    // After two failed loads of the same path the load succeeds with the MTL's colour, so failures
    // are not kept.
    const auto first = load_glb_model(glb);
    QCOMPARE(first->draws.at(0).color, (Rgb{0.1f, 0.6f, 0.3f}));
    // A second load of the same path returns the same object, not a new parse.
    QCOMPARE(load_glb_model(glb).get(), first.get()); // parsed once, shared

    // A file above the cap is refused from its size, before it is read.
    const QString huge = root.filePath(u"models/huge.glb"_s);
    QFile big(huge);
    QVERIFY(big.open(QIODevice::WriteOnly));
    // The file is only resized, never written, so refusing it depends on the size alone.
    QVERIFY(big.resize(MAX_GLB_BYTES + 1));
    big.close();
    QCOMPARE(error_of(huge), QString::fromUtf8(glb_errors::FILE_TOO_LARGE));
}

void TestGlbLoader::shippedBoardModel()
{
    const QString glb = QStringLiteral(TOLVANE_SOURCE_DIR "/assets/models/halvek_runtime.glb");
    const auto model = load_glb_model(glb);
    QVERIFY(model->vertex_count() > 0);
    QCOMPARE(model->normals.size(), model->positions.size());
    for (const DrawCall &draw : model->draws) {
        // No part of the shipped board may fall back to the default colour.
        QVERIFY2(draw.color != FALLBACK_MODEL_COLOR, "every part of the board has its own colour");
        QCOMPARE(draw.count % 3, 0);
    }
    // A long board lying flat: its length is the scene's y axis (the
    // device's X axis), it is wider than tall, and it sits above the floor
    // grid of the view.
    const float length = model->maximum[1] - model->minimum[1];
    const float width = model->maximum[0] - model->minimum[0];
    const float height = model->maximum[2] - model->minimum[2];
    QVERIFY(length > 2.5f * width);
    QVERIFY(width > 2.0f * height);
    // Height in the model's own units.
    QVERIFY(height < 1.5f);

    // The file's materials say what the OBJ/MTL pair says: without them,
    // through the MTL colours of the OBJ objects, the board draws the same.
    const QByteArray bytes = read_file(glb);
    // The JSON length is at byte 12 and its text starts at 20; the binary chunk data begins after
    // the JSON and its own 8-byte chunk header.
    const qsizetype json_length = qFromLittleEndian<quint32>(bytes.constData() + 12);
    Glb stripped{
        QJsonDocument::fromJson(bytes.mid(20, json_length)).object(), bytes.mid(20 + json_length + 8), {}};
    const QJsonArray materials = stripped.json.value("materials"_L1).toArray();
    // The shipped file has 17 materials, each checked against the MTL below.
    QCOMPARE(materials.size(), 17);
    // With the materials gone and every primitive's material index removed, the colours can only
    // come from the MTL palette through the OBJ object names.
    stripped.json.remove("materials"_L1);
    QJsonArray meshes = stripped.json.value("meshes"_L1).toArray();
    for (auto mesh = meshes.begin(); mesh != meshes.end(); ++mesh) {
        QJsonObject m = mesh->toObject();
        QJsonArray primitives = m.value("primitives"_L1).toArray();
        for (auto primitive = primitives.begin(); primitive != primitives.end(); ++primitive) {
            QJsonObject p = primitive->toObject();
            // Every primitive must have had a material, so that each colour compared below came
            // from the file.
            QVERIFY(p.contains("material"_L1));
            p.remove("material"_L1);
            *primitive = p;
        }
        m.insert("primitives"_L1, primitives);
        *mesh = m;
    }
    stripped.json.insert("meshes"_L1, meshes);
    const QString meshes_dir = QStringLiteral(TOLVANE_SOURCE_DIR "/assets/meshes/");
    const QByteArray mtl = read_file(meshes_dir + u"Halvek_v2.0.mtl"_s);
    const MaterialTable palette = materials_from(mtl, read_file(meshes_dir + u"Halvek_v2.0.obj"_s));
    const GlbModelData by_palette = parse_glb_model(stripped.bytes(), palette);
    // Same indices and draw grouping, and each colour within 1e-5 of the file's own.
    QCOMPARE(by_palette.indices, model->indices);
    QCOMPARE(by_palette.draws.size(), model->draws.size());
    for (size_t i = 0; i < model->draws.size(); ++i) {
        QCOMPARE(by_palette.draws[i].count, model->draws[i].count);
        QCOMPARE(by_palette.draws[i].index_offset, model->draws[i].index_offset);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::abs(by_palette.draws[i].color[c] - model->draws[i].color[c]) < 1e-5f);
        }
    }
    // Metallic and roughness as the MTL's Pm and Pr lines give them.
    QHash<QString, QStringList> finish;
    QString current;
    // Pr and Pm values are collected per material in file order, so the first is taken as
    // roughness and the second as metallic; the file's factors printed with four decimals must
    // match them exactly.
    for (const QByteArray &line : mtl.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(u' ');
        if (words.first() == "newmtl"_L1) {
            current = words.value(1);
        } else if (words.first() == "Pr"_L1 || words.first() == "Pm"_L1) {
            finish[current] << words.value(1);
        }
    }
    for (const QJsonValue &value : materials) {
        const QJsonObject pbr = value.toObject().value("pbrMetallicRoughness"_L1).toObject();
        // Each glTF material is looked up in the MTL by its name and must have exactly one Pr and
        // one Pm line.
        const QStringList pr_pm = finish.value(value.toObject().value("name"_L1).toString());
        QCOMPARE(pr_pm.size(), 2);
        QCOMPARE(QString::number(pbr.value("roughnessFactor"_L1).toDouble(), 'f', 4), pr_pm[0]);
        QCOMPARE(QString::number(pbr.value("metallicFactor"_L1).toDouble(), 'f', 4), pr_pm[1]);
    }
}

// QTEST_GUILESS_MAIN creates a core application object without a GUI.
QTEST_GUILESS_MAIN(TestGlbLoader)
#include "tst_glb_loader.moc"
