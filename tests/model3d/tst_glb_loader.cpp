// The GLB loader against crafted files: each refusal with its message, the
// accessor layouts that must give the same mesh, the material colours, and
// the shipped board model.

#include "model3d/glb_loader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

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
    QJsonObject json;
    QByteArray bin;
    std::function<void(QByteArray &)> post;

    QByteArray bytes() const
    {
        QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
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

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out(int(values.size() * 4), Qt::Uninitialized);
    std::memcpy(out.data(), std::data(values), size_t(out.size()));
    return out;
}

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

const QByteArray TRIANGLE_POSITIONS = floats({0, 0, 0, 2, 0, 0, 0, 1, 0.5f});
const QByteArray TRIANGLE_NORMALS = floats({0, 0, 1, 0, 0, 1, 0, 0, 1});

QJsonObject accessor(int view, int component_type, const char *type, int count)
{
    return {{"bufferView"_L1, view},
            {"componentType"_L1, component_type},
            {"type"_L1, QLatin1StringView(type)},
            {"count"_L1, count}};
}

QJsonObject view(int offset, int length, int stride = 0)
{
    QJsonObject v{{"buffer"_L1, 0}, {"byteOffset"_L1, offset}, {"byteLength"_L1, length}};
    if (stride) {
        v.insert("byteStride"_L1, stride);
    }
    return v;
}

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
    Glb g = packed_triangle();
    QByteArray mixed;
    for (int v = 0; v < 3; ++v) {
        mixed += TRIANGLE_POSITIONS.mid(v * 12, 12) + TRIANGLE_NORMALS.mid(v * 12, 12);
    }
    g.bin = mixed + QByteArray(8, '\x7f') + uints({0, 1, 2});
    QJsonArray accessors = g.json.value("accessors"_L1).toArray();
    QJsonObject normal = accessors.at(1).toObject();
    normal.insert("bufferView"_L1, 0);
    normal.insert("byteOffset"_L1, 12);
    accessors[1] = normal;
    QJsonObject index = accessors.at(2).toObject();
    index.insert("bufferView"_L1, 1);
    accessors[2] = index;
    g.json.insert("accessors"_L1, accessors);
    g.json.insert("bufferViews"_L1, QJsonArray{view(0, 72, 24), view(80, 12)});
    return g;
}

// A member deep inside a JSON value replaced (or removed, for an undefined
// value): set(g.json, {"accessors", 0, "count"}, 7).
using Key = std::variant<int, QLatin1StringView>;
QJsonValue with(const QJsonValue &node, std::span<const Key> path, const QJsonValue &value)
{
    if (path.empty()) {
        return value;
    }
    if (const int *i = std::get_if<int>(&path.front())) {
        QJsonArray a = node.toArray();
        a[*i] = with(a.at(*i), path.subspan(1), value);
        return a;
    }
    const QLatin1StringView key = std::get<QLatin1StringView>(path.front());
    QJsonObject o = node.toObject();
    if (path.size() == 1 && value.isUndefined()) {
        o.remove(key);
    } else {
        o.insert(key, with(o.value(key), path.subspan(1), value));
    }
    return o;
}
void set(QJsonObject &root, std::initializer_list<Key> path, const QJsonValue &value)
{
    root = with(root, std::span<const Key>(path.begin(), path.size()), value).toObject();
}
Key operator""_k(const char *text, size_t size)
{
    return QLatin1StringView(text, qsizetype(size));
}

void put_u32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

QString load_error(const QByteArray &glb, const MaterialTable &materials = {})
{
    try {
        parse_glb_model(glb, materials);
    } catch (const ModelLoadError &e) {
        return e.message();
    }
    return u"(loaded)"_s;
}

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

void write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

} // namespace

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
    void filesBesideTheModelAreRead();
    void shippedBoardModel();
};

void TestGlbLoader::refusals_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    using namespace glb_errors;
    const auto row = [](const char *name, Edit edit, const char *message) {
        QTest::newRow(name) << edit << QString::fromUtf8(message);
    };

    row(
        "shorter than a header", [](Glb &g) { g.post = [](QByteArray &b) { b.truncate(19); }; }, NOT_GLB);
    row(
        "wrong magic", [](Glb &g) { g.post = [](QByteArray &b) { b[0] = 'x'; }; }, NOT_GLB);
    row(
        "version 1", [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 4, 1); }; }, VERSION);
    row(
        "total length beyond the file",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 8, quint32(b.size() + 1)); }; }, VERSION);
    row(
        "json chunk beyond the file",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 12, quint32(b.size())); }; }, CHUNK_BOUNDS);
    row(
        "chunk length near 4 GiB",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 12, 0xFFFFFFF8u); }; }, CHUNK_BOUNDS);
    row(
        "total length cuts the binary chunk",
        [](Glb &g) { g.post = [](QByteArray &b) { put_u32(b, 8, quint32(b.size() - 4)); }; }, CHUNK_BOUNDS);
    row(
        "no binary chunk", [](Glb &g) { g.bin.clear(); }, CONTENT_MISSING);
    row(
        "json is not an object",
        [](Glb &g) {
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
    row(
        "positions as VEC4",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "type"_k}, u"VEC4"_s);
            set(g.json, {"accessors"_k, 0, "count"_k}, 2);
        },
        POSITION_VEC3);
    row(
        "indices as UINT16",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "componentType"_k}, 5123);
        },
        INDEX_UINT32);
    row(
        "indices missing",
        [](Glb &g) {
            set(g.json, {"meshes"_k, 0, "primitives"_k, 0, "indices"_k}, QJsonValue::Undefined);
        },
        INDEX_MISSING);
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
    row(
        "count runs past the binary chunk",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "count"_k}, 4);
        },
        ACCESSOR_BOUNDS);
    row(
        "absurd count",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 0, "count"_k}, 1e15);
        },
        ACCESSOR_BOUNDS);
    row(
        "offset past the binary chunk",
        [](Glb &g) {
            set(g.json, {"bufferViews"_k, 2, "byteOffset"_k}, 4000);
        },
        ACCESSOR_BOUNDS);
    row(
        "accessor offset adds up past the chunk",
        [](Glb &g) {
            set(g.json, {"accessors"_k, 2, "byteOffset"_k}, 4);
        },
        ACCESSOR_BOUNDS);
    row(
        "stride runs the last element past the chunk",
        [](Glb &g) {
            set(g.json, {"bufferViews"_k, 1, "byteStride"_k}, 20);
        },
        ACCESSOR_BOUNDS);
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
    const MaterialTable table =
        materials_from("newmtl red\nKd 0.9 0.1 0.2\n", "o lid\nusemtl red\no board\no cap\nusemtl red\n");
    const GlbModelData model = parse_glb_model(g.bytes(), table);

    QCOMPARE(model.vertex_count(), 12);
    QCOMPARE(model.normals.size(), model.positions.size());
    QCOMPARE(model.draws.size(), size_t(2));
    QCOMPARE(model.draws[0].count, 9);
    QCOMPARE(model.draws[0].index_offset, 0);
    QCOMPARE(model.draws[0].color, (Rgb{0.9f, 0.1f, 0.2f}));
    QCOMPARE(model.draws[1].count, 3);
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

    QTest::newRow("later Kd replaces, CR LF")
        << QByteArray("newmtl a\r\nKd 1 0 0\r\nKd 0 0.5 1\r\n") << QByteArray("o board\r\nusemtl a\r\n")
        << u"a"_s << QList<float>{0, 0.5f, 1};
    QTest::newRow("last usemtl wins")
        << QByteArray("newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n")
        << QByteArray("o board\nusemtl b\nv 1 2 3\nusemtl a\n") << u"a"_s << QList<float>{1, 0, 0};
    QTest::newRow("material without Kd")
        << QByteArray("newmtl a\nNs 10\n") << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{};
    QTest::newRow("usemtl before any object")
        << QByteArray("newmtl a\nKd 1 1 1\n") << QByteArray("usemtl a\no board\n") << QString()
        << QList<float>{};
    QTest::newRow("Kd with two numbers") << QByteArray("newmtl a\nKd 0.2 0.3\n")
                                         << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{};
    QTest::newRow("over-long line skipped whole")
        << QByteArray("newmtl a\nKd 0 0 1\n") + "# " + QByteArray(MAX_MATERIAL_LINE * 2, 'x') + "\nKd 1 0 0\n"
        << QByteArray("o board\nusemtl a\n") << u"a"_s << QList<float>{1, 0, 0};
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
    const Rgb expected = color.isEmpty() ? FALLBACK_MODEL_COLOR : Rgb{color[0], color[1], color[2]};
    QCOMPARE(model.draws.at(0).color, expected);
}

void TestGlbLoader::filesBesideTheModelAreRead()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(u"models"_s));
    QVERIFY(QDir(root.path()).mkpath(u"meshes"_s));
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
    QCOMPARE(error_of(glb), QString::fromUtf8(glb_errors::FILE_UNREADABLE) + u"Halvek_v2.0.mtl"_s);
    write_file(mtl, "newmtl green\nKd 0.1 0.6 0.3\n# \xC3\n");
    QCOMPARE(error_of(glb), QString::fromUtf8(glb_errors::FILE_NOT_UTF8) + u"Halvek_v2.0.mtl"_s);
    write_file(mtl, "newmtl green\nKd 0.1 0.6 0.3\n# \xC3\xBC\n");
    QCOMPARE(error_of(root.filePath(u"models/absent.glb"_s)),
             QString::fromUtf8(glb_errors::FILE_UNREADABLE) + u"absent.glb"_s);

    const auto first = load_glb_model(glb);
    QCOMPARE(first->draws.at(0).color, (Rgb{0.1f, 0.6f, 0.3f}));
    QCOMPARE(load_glb_model(glb).get(), first.get()); // parsed once, shared

    // A file above the cap is refused from its size, before it is read.
    const QString huge = root.filePath(u"models/huge.glb"_s);
    QFile big(huge);
    QVERIFY(big.open(QIODevice::WriteOnly));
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
    QVERIFY(height < 1.5f);
}

QTEST_GUILESS_MAIN(TestGlbLoader)
#include "tst_glb_loader.moc"
