// The loader fixtures: one small scene, a red plate with a blue mast standing
// on it, written in the layouts other glTF exporters use, so that each file
// must load to the same triangles (or be refused with its reason). Every file
// is valid glTF 2.0.
//
//   separate_views       one buffer view per accessor, 32-bit indices
//   interleaved_uint16   positions and normals interleaved in one view with
//                        a byte stride, 16-bit indices sharing one view
//   uint8_indices        8-bit indices
//   non_indexed          plain triangle lists without indices
//   several_primitives   one mesh holding both parts and a line primitive
//   node_matrix          the mast placed by a node matrix
//   node_trs             the mast placed by translation, rotation and scale
//                        under a translated parent node
//   palette_colours      no glTF materials (colours come from the MTL)
//   textured             materials with a base colour texture
//   morph_target         the mast with a morph target
//   draco                Draco-compressed geometry (required extension)
//   meshopt              meshopt-compressed buffer views (required extension)
//   sparse               a sparse position accessor

#include "geometry.h"
#include "model3d/glb_loader.h"

#include <QDir>
#include <QJsonArray>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace boardgen {
namespace {

// glTF componentType codes. index_bytes and Gltf::primitive branch on them to pick the width of
// each index, and any code other than UINT8 or UINT16 is written as 32-bit.
constexpr int FLOAT = 5126;
constexpr int UINT8 = 5121;
constexpr int UINT16 = 5123;
constexpr int UINT32 = 5125;
// glTF bufferView target codes for vertex attributes and for indices; meshopt() tells the vertex
// views apart from the index views by the first.
constexpr int ARRAY_BUFFER = 34962;
constexpr int ELEMENT_ARRAY_BUFFER = 34963;

// Colours are display (sRGB) values; Gltf::material turns them linear with srgb_to_linear before
// they go into baseColorFactor.
struct Colour {
    const char *name;
    float r, g, b; // display values
};
// Gltf::parts and most fixtures choose between these two by part name: "plate" gets PLATE_RED and
// any other name gets MAST_BLUE.
const Colour PLATE_RED{"plate_red", 0.80f, 0.25f, 0.20f};
const Colour MAST_BLUE{"mast_blue", 0.20f, 0.40f, 0.80f};

// A 1 x 1 PNG, the smallest real image a texture can point at.
const char PNG[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x38"
    "\xe3\x60\x0c\x00\x03\x1b\x01\x40\x88\xe4\x92\x9d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60\x82";

// The plate and the mast where they stand.
Mesh plate()
{
    // The plate spans z 0 to 0.2, and the mast in mast() starts at z 0.2, so the two touch without
    // overlapping.
    Mesh m{u"plate"_s, QString::fromUtf8(PLATE_RED.name), {}, {}, {}};
    box(m, {-1.0f, -0.5f, 0.0f}, {1.0f, 0.5f, 0.2f}, true);
    return m;
}
Mesh mast()
{
    Mesh m{u"mast"_s, QString::fromUtf8(MAST_BLUE.name), {}, {}, {}};
    box(m, {-0.1f, -0.3f, 0.2f}, {0.1f, 0.3f, 1.0f}, true);
    return m;
}
// The mast around its own centre, lying across: a node scales it by 2 along
// x, turns it 90 degrees about z and lifts it to z = 0.6.
Mesh local_mast()
{
    // Traced through the node transform: the scale by 2 makes x ±0.3 and y ±0.1, the turn about z
    // swaps them to x ±0.1 and y ±0.3, and the lift of 0.6 moves z ±0.4 to 0.2..1.0. That is
    // exactly the box that mast() builds.
    Mesh m{u"mast"_s, QString::fromUtf8(MAST_BLUE.name), {}, {}, {}};
    box(m, {-0.15f, -0.1f, -0.4f}, {0.15f, 0.1f, 0.4f}, true);
    return m;
}
// The plate around z = 0.1, for a parent node lifted by 0.1.
Mesh local_plate()
{
    // Adding the parent's 0.1 moves z -0.1..0.1 to 0..0.2, the same box as plate().
    Mesh m{u"plate"_s, QString::fromUtf8(PLATE_RED.name), {}, {}, {}};
    box(m, {-1.0f, -0.5f, -0.1f}, {1.0f, 0.5f, 0.1f}, true);
    return m;
}

// Each vector becomes three float32 values, so a view of n vectors is 12 * n bytes; meshopt()
// relies on this when it divides lengths by 12.
QByteArray floats(const std::vector<V> &values)
{
    QByteArray out;
    for (const V &v : values) {
        append_f32(out, v.x);
        append_f32(out, v.y);
        append_f32(out, v.z);
    }
    return out;
}

// The components are widened to double because QJsonArray stores numbers as double.
QJsonArray vec3(V v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

// The smallest and largest coordinates, as glTF requires for positions.
QJsonObject bounds(const std::vector<V> &values)
{
    // `values` must hold at least one vector. Its first element seeds both ends, so no sentinel
    // values are needed.
    V lo = values.front(), hi = values.front();
    for (const V &v : values) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    return {{"min"_L1, vec3(lo)}, {"max"_L1, vec3(hi)}};
}

// Each index is narrowed by a cast, so an 8-bit fixture keeps only the low byte and is correct
// only while its mesh has fewer than 256 vertices (16-bit: 65536).
QByteArray index_bytes(const std::vector<quint32> &indices, int component)
{
    QByteArray out;
    for (quint32 i : indices) {
        if (component == UINT8) {
            out.append(char(quint8(i)));
        } else if (component == UINT16) {
            append_u16(out, quint16(i));
        } else {
            append_u32(out, i);
        }
    }
    return out;
}

// A glTF document under construction with its binary chunk.
struct Gltf {
    // This is every view's bytes end to end. view() pads it to a multiple of 4 before each append.
    QByteArray bin;
    // At glb() time these members are merged into the root. A "buffers" array here replaces the
    // default single buffer, but its first entry's byteLength is still overwritten.
    QJsonObject extra; // further top-level members
    // `roots` holds the node indices listed in the scene. Child nodes stay out of it and are
    // reached only through their parent's "children".
    QJsonArray views, accessors, meshes, nodes, materials, roots;

    // The padding makes each view start on a 4-byte boundary, which float and 32-bit index
    // accessors need. For example, with 10 bytes in bin, 2 zero bytes are added and the view's
    // byteOffset is 12. A stride or target of 0 leaves that key out.
    int view(const QByteArray &data, int stride = 0, int target = 0)
    {
        while (bin.size() % 4) {
            bin.append('\0');
        }
        QJsonObject v{{"buffer"_L1, 0}, {"byteOffset"_L1, bin.size()}, {"byteLength"_L1, data.size()}};
        if (stride) {
            v.insert("byteStride"_L1, stride);
        }
        if (target) {
            v.insert("target"_L1, target);
        }
        bin += data;
        views.append(v);
        return int(views.size() - 1);
    }
    // This appends the object as given and returns its index. draco() uses it for accessors that
    // have no bufferView.
    int accessor(QJsonObject a)
    {
        accessors.append(a);
        return int(accessors.size() - 1);
    }
    // A zero offset is omitted, since glTF reads a missing byteOffset as 0. The keys in `more` are
    // inserted last, so they add min/max or could replace a key set here.
    int accessor(int view, qint64 offset, int component, const char *type, qint64 count,
                 const QJsonObject &more = {})
    {
        QJsonObject a{{"bufferView"_L1, view},
                      {"componentType"_L1, component},
                      {"type"_L1, QLatin1StringView(type)},
                      {"count"_L1, count}};
        if (offset) {
            a.insert("byteOffset"_L1, offset);
        }
        for (auto it = more.begin(); it != more.end(); ++it) {
            a.insert(it.key(), it.value());
        }
        return accessor(a);
    }
    // Every call appends a new material, even for a colour already added, so the two-part fixtures
    // carry two materials. `pbr_more` is merged last so that textured() can add baseColorTexture.
    int material(const Colour &c, const QJsonObject &pbr_more = {})
    {
        QJsonObject pbr{
            {"baseColorFactor"_L1, QJsonArray{tolvane::srgb_to_linear(c.r), tolvane::srgb_to_linear(c.g),
                                              tolvane::srgb_to_linear(c.b), 1.0}},
            {"metallicFactor"_L1, 0.0},
            {"roughnessFactor"_L1, 0.6}};
        for (auto it = pbr_more.begin(); it != pbr_more.end(); ++it) {
            pbr.insert(it.key(), it.value());
        }
        materials.append(
            QJsonObject{{"name"_L1, QLatin1StringView(c.name)}, {"pbrMetallicRoughness"_L1, pbr}});
        return int(materials.size() - 1);
    }
    // `more` adds top-level mesh members, such as the morph weights in morph_target().
    int mesh(const QString &name, const QJsonArray &primitives, const QJsonObject &more = {})
    {
        QJsonObject m{{"name"_L1, name}, {"primitives"_L1, primitives}};
        for (auto it = more.begin(); it != more.end(); ++it) {
            m.insert(it.key(), it.value());
        }
        meshes.append(m);
        return int(meshes.size() - 1);
    }
    // Pass root = false for a node that another node names in "children"; otherwise it would be
    // placed in the scene twice.
    int node(QJsonObject n, bool root = true)
    {
        nodes.append(n);
        const int index = int(nodes.size() - 1);
        if (root) {
            roots.append(index);
        }
        return index;
    }

    // A primitive with each attribute in a view of its own; `component` the
    // index type, or 0 for none.
    QJsonObject primitive(const Mesh &m, int component, int material = -1)
    {
        // Each call appends new views in a fixed order: positions, then normals, then indices if
        // any. So every part adds two or three views. Only POSITION gets min/max, as glTF
        // requires.
        QJsonObject attributes{{"POSITION"_L1, accessor(view(floats(m.pos), 0, ARRAY_BUFFER), 0, FLOAT,
                                                        "VEC3", qint64(m.pos.size()), bounds(m.pos))},
                               {"NORMAL"_L1, accessor(view(floats(m.nrm), 0, ARRAY_BUFFER), 0, FLOAT, "VEC3",
                                                      qint64(m.nrm.size()))}};
        QJsonObject p{{"attributes"_L1, attributes}};
        // A component of 0 writes no indices accessor, so readers take the vertices three at a
        // time as a triangle list.
        if (component) {
            p.insert("indices"_L1, accessor(view(index_bytes(m.idx, component), 0, ELEMENT_ARRAY_BUFFER), 0,
                                            component, "SCALAR", qint64(m.idx.size())));
        }
        // A negative material leaves the key out, and the loader then falls back to whatever
        // colour source it has, as in palette_colours.
        if (material >= 0) {
            p.insert("material"_L1, material);
        }
        return p;
    }
    // Each part as a mesh of its own on a node of its own.
    void parts(const std::vector<Mesh> &parts, int component, bool with_materials = true)
    {
        for (const Mesh &m : parts) {
            // The material is created before primitive() runs, because it is an argument to that
            // call.
            const Colour &c = m.name == "plate"_L1 ? PLATE_RED : MAST_BLUE;
            const int mesh_index =
                this->mesh(m.name, {primitive(m, component, with_materials ? material(c) : -1)});
            node({{"name"_L1, m.name}, {"mesh"_L1, mesh_index}});
        }
    }

    QByteArray glb() const
    {
        // The scene has no name. The materials are added only when at least one exists, so
        // palette_colours() has no "materials" member at all.
        QJsonObject root{
            {"asset"_L1, QJsonObject{{"version"_L1, "2.0"_L1}, {"generator"_L1, "Tolvane boardgen"_L1}}},
            {"scene"_L1, 0},
            {"scenes"_L1, QJsonArray{QJsonObject{{"nodes"_L1, roots}}}},
            {"nodes"_L1, nodes},
            {"meshes"_L1, meshes},
            {"accessors"_L1, accessors},
            {"bufferViews"_L1, views},
        };
        if (!materials.isEmpty()) {
            root.insert("materials"_L1, materials);
        }
        QJsonArray buffers = extra.value("buffers"_L1).toArray();
        // The copy is padded so that the buffer's byteLength matches the padded binary chunk
        // passed to glb_container.
        QByteArray padded = bin;
        while (padded.size() % 4) {
            padded.append('\0');
        }
        if (buffers.isEmpty()) {
            buffers.append(QJsonObject{});
        }
        QJsonObject first = buffers.at(0).toObject();
        first.insert("byteLength"_L1, padded.size());
        buffers[0] = first;
        root.insert("buffers"_L1, buffers);
        // Extra members go in after the fixed ones, so a key such as "images" or "extensionsUsed"
        // lands beside them.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.key() != "buffers"_L1) {
                root.insert(it.key(), it.value());
            }
        }
        return glb_container(root, padded);
    }
};

QByteArray separate_views()
{
    Gltf g;
    // With 32-bit indices this is the plainest layout: every accessor has a view of its own at
    // offset 0.
    g.parts({plate(), mast()}, UINT32);
    return g.glb();
}

QByteArray uint8_indices()
{
    Gltf g;
    g.parts({plate(), mast()}, UINT8);
    return g.glb();
}

QByteArray palette_colours()
{
    Gltf g;
    // Passing with_materials = false gives primitives with no material index.
    g.parts({plate(), mast()}, UINT32, false);
    return g.glb();
}

QByteArray interleaved_uint16()
{
    Gltf g;
    const std::vector<Mesh> parts{plate(), mast()};
    QByteArray vertices, indices;
    for (const Mesh &m : parts) {
        for (size_t i = 0; i < m.pos.size(); ++i) {
            // Each vertex takes 24 bytes: its position at +0 and its normal at +12. This matches
            // the stride of 24 and the NORMAL offset below.
            vertices += floats({m.pos[i], m.nrm[i]});
        }
        // The indices are not rebased. Each mesh's index accessor counts from that mesh's own
        // first vertex, because its attribute accessors start there.
        indices += index_bytes(m.idx, UINT16);
    }
    const int vertex_view = g.view(vertices, 24, ARRAY_BUFFER);
    const int index_view = g.view(indices, 0, ELEMENT_ARRAY_BUFFER);
    // These are byte offsets into the two shared views. After the plate's n vertices and k
    // indices, the mast's attributes start at 24 * n and its indices at 2 * k, which is always
    // even as 16-bit reads need.
    qint64 vertex_at = 0, index_at = 0;
    for (const Mesh &m : parts) {
        const qint64 count = qint64(m.pos.size());
        const QJsonObject attributes{
            {"POSITION"_L1, g.accessor(vertex_view, vertex_at, FLOAT, "VEC3", count, bounds(m.pos))},
            {"NORMAL"_L1, g.accessor(vertex_view, vertex_at + 12, FLOAT, "VEC3", count)}};
        const int index = g.accessor(index_view, index_at, UINT16, "SCALAR", qint64(m.idx.size()));
        const int material = g.material(m.name == "plate"_L1 ? PLATE_RED : MAST_BLUE);
        const int mesh = g.mesh(
            m.name,
            {QJsonObject{{"attributes"_L1, attributes}, {"indices"_L1, index}, {"material"_L1, material}}});
        g.node({{"name"_L1, m.name}, {"mesh"_L1, mesh}});
        vertex_at += count * 24;
        index_at += qint64(m.idx.size()) * 2;
    }
    return g.glb();
}

QByteArray non_indexed()
{
    Gltf g;
    // Each index is looked up and its position and normal passed to vertex() in triangle order. A
    // primitive with component 0 then writes no indices accessor.
    for (const Mesh &indexed : {plate(), mast()}) {
        Mesh m{indexed.name, indexed.material, {}, {}, {}};
        for (quint32 i : indexed.idx) {
            m.vertex(indexed.pos[i], indexed.nrm[i]);
        }
        const int material = g.material(m.name == "plate"_L1 ? PLATE_RED : MAST_BLUE);
        g.node({{"name"_L1, m.name}, {"mesh"_L1, g.mesh(m.name, {g.primitive(m, 0, material)})}});
    }
    return g.glb();
}

QByteArray several_primitives()
{
    Gltf g;
    const Mesh p = plate(), m = mast();
    // The plate's primitive is built first, so the outline can reuse its POSITION accessor index
    // instead of writing the positions again.
    const QJsonObject plate_primitive = g.primitive(p, UINT32, g.material(PLATE_RED));
    // The plate's top outline as lines, over the plate's own positions.
    const QJsonObject outline{
        {"attributes"_L1,
         QJsonObject{
             {"POSITION"_L1, plate_primitive.value("attributes"_L1).toObject().value("POSITION"_L1)}}},
        {"indices"_L1,
         g.accessor(g.view(index_bytes({0, 1, 1, 2, 2, 3, 3, 0}, UINT16), 0, ELEMENT_ARRAY_BUFFER), 0, UINT16,
                    "SCALAR", 8)},
        {"mode"_L1, 1}};
    // All three primitives sit in one mesh on a single node, with two materials between them.
    const int mesh =
        g.mesh(u"parts"_s, {plate_primitive, g.primitive(m, UINT32, g.material(MAST_BLUE)), outline});
    g.node({{"name"_L1, "parts"_L1}, {"mesh"_L1, mesh}});
    return g.glb();
}

QByteArray node_matrix()
{
    Gltf g;
    // The plate is placed as built; only the mast relies on the node transform.
    g.parts({plate()}, UINT32);
    const Mesh m = local_mast();
    const int mesh = g.mesh(m.name, {g.primitive(m, UINT32, g.material(MAST_BLUE))});
    // Column by column: translation (0, 0, 0.6) x rotation 90 degrees about z
    // x scale (2, 1, 1).
    g.node({{"name"_L1, "mast"_L1},
            {"mesh"_L1, mesh},
            {"matrix"_L1, QJsonArray{0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.6, 1}}});
    return g.glb();
}

QByteArray node_trs()
{
    Gltf g;
    const Mesh p = local_plate(), m = local_mast();
    const int plate_mesh = g.mesh(p.name, {g.primitive(p, UINT32, g.material(PLATE_RED))});
    const int mast_mesh = g.mesh(m.name, {g.primitive(m, UINT32, g.material(MAST_BLUE))});
    // The quaternion (0, 0, sqrt(0.5), sqrt(0.5)) is a turn of 90 degrees about z. The child's own
    // lift of 0.5 plus the parent's 0.1 gives the 0.6 that local_mast needs.
    const double half = std::sqrt(0.5);
    const int child = g.node({{"name"_L1, "mast"_L1},
                              {"mesh"_L1, mast_mesh},
                              {"translation"_L1, QJsonArray{0, 0, 0.5}},
                              {"rotation"_L1, QJsonArray{0, 0, half, half}},
                              {"scale"_L1, QJsonArray{2, 1, 1}}},
                             false);
    // The parent's translation applies to the plate and to the child mast alike.
    g.node({{"name"_L1, "board"_L1},
            {"mesh"_L1, plate_mesh},
            {"translation"_L1, QJsonArray{0, 0, 0.1}},
            {"children"_L1, QJsonArray{child}}});
    return g.glb();
}

QByteArray textured()
{
    Gltf g;
    // sizeof counts the terminating zero that the string literal adds, so one byte is dropped. The
    // image view comes first, at offset 0, and has no target, since it holds no vertex data.
    const int image_view = g.view(QByteArray(PNG, sizeof(PNG) - 1));
    g.extra.insert("images"_L1,
                   QJsonArray{QJsonObject{{"bufferView"_L1, image_view}, {"mimeType"_L1, "image/png"_L1}}});
    // This empty sampler object leaves filtering and wrapping at glTF's defaults.
    g.extra.insert("samplers"_L1, QJsonArray{QJsonObject{}});
    g.extra.insert("textures"_L1, QJsonArray{QJsonObject{{"sampler"_L1, 0}, {"source"_L1, 0}}});
    for (const Mesh &m : {plate(), mast()}) {
        QJsonObject primitive =
            g.primitive(m, UINT32,
                        g.material(m.name == "plate"_L1 ? PLATE_RED : MAST_BLUE,
                                   {{"baseColorTexture"_L1, QJsonObject{{"index"_L1, 0}}}}));
        QByteArray uv;
        for (const V &v : m.pos) {
            // u = (x + 1) / 2 maps the plate's x range -1..1 onto 0..1, and v is the height z.
            append_f32(uv, (v.x + 1.0f) / 2.0f);
            append_f32(uv, v.z);
        }
        QJsonObject attributes = primitive.value("attributes"_L1).toObject();
        attributes.insert("TEXCOORD_0"_L1,
                          g.accessor(g.view(uv, 0, ARRAY_BUFFER), 0, FLOAT, "VEC2", qint64(m.pos.size())));
        primitive.insert("attributes"_L1, attributes);
        g.node({{"name"_L1, m.name}, {"mesh"_L1, g.mesh(m.name, {primitive})}});
    }
    return g.glb();
}

QByteArray morph_target()
{
    Gltf g;
    g.parts({plate()}, UINT32);
    const Mesh m = mast();
    QJsonObject primitive = g.primitive(m, UINT32, g.material(MAST_BLUE));
    // The target stretches the mast upward; at weight 0 it stays as built.
    std::vector<V> stretch;
    for (const V &v : m.pos) {
        // Only the vertices above z 0.5, which are the mast's top at z 1.0, move. At weight 1 the
        // top would reach 1.3 while the bottom at 0.2 stays.
        stretch.push_back({0, 0, v.z > 0.5f ? 0.3f : 0.0f});
    }
    primitive.insert("targets"_L1,
                     QJsonArray{QJsonObject{
                         {"POSITION"_L1, g.accessor(g.view(floats(stretch), 0, ARRAY_BUFFER), 0, FLOAT,
                                                    "VEC3", qint64(stretch.size()), bounds(stretch))}}});
    // The default weight of 0 means a loader that applies targets must still produce the built
    // mast.
    const int mesh = g.mesh(m.name, {primitive}, {{"weights"_L1, QJsonArray{0.0}}});
    g.node({{"name"_L1, m.name}, {"mesh"_L1, mesh}});
    return g.glb();
}

// Accessors without data of their own: the extension decodes the geometry
// from the view it names (here a stand-in, never decoded).
QByteArray draco()
{
    Gltf g;
    const QString name = u"KHR_draco_mesh_compression"_s;
    g.extra.insert("extensionsUsed"_L1, QJsonArray{name});
    g.extra.insert("extensionsRequired"_L1, QJsonArray{name});
    // Every primitive names this one 8-byte view. Because the extension is in extensionsRequired,
    // a loader without it must refuse the file.
    const int compressed = g.view(QByteArray("DRACO\0\0\0", 8));
    for (const Mesh &m : {plate(), mast()}) {
        // The positions keep min/max, since glTF requires bounds on POSITION even when the
        // accessor has no view.
        QJsonObject position{
            {"componentType"_L1, FLOAT}, {"type"_L1, "VEC3"_L1}, {"count"_L1, qint64(m.pos.size())}};
        const QJsonObject box = bounds(m.pos);
        position.insert("min"_L1, box.value("min"_L1));
        position.insert("max"_L1, box.value("max"_L1));
        const int p = g.accessor(position);
        const int n = g.accessor(
            {{"componentType"_L1, FLOAT}, {"type"_L1, "VEC3"_L1}, {"count"_L1, qint64(m.nrm.size())}});
        const int i = g.accessor(
            {{"componentType"_L1, UINT32}, {"type"_L1, "SCALAR"_L1}, {"count"_L1, qint64(m.idx.size())}});
        const QJsonObject attributes{{"POSITION"_L1, p}, {"NORMAL"_L1, n}};
        const QJsonObject primitive{
            {"attributes"_L1, attributes},
            {"indices"_L1, i},
            {"material"_L1, g.material(m.name == "plate"_L1 ? PLATE_RED : MAST_BLUE)},
            {"extensions"_L1,
             QJsonObject{
                 {name, QJsonObject{{"bufferView"_L1, compressed},
                                    {"attributes"_L1, QJsonObject{{"POSITION"_L1, 0}, {"NORMAL"_L1, 1}}}}}}}};
        g.node({{"name"_L1, m.name}, {"mesh"_L1, g.mesh(m.name, {primitive})}});
    }
    return g.glb();
}

// The vertex views live in a stand-in buffer without data; the extension
// names the compressed bytes in the GLB's own buffer.
QByteArray meshopt()
{
    Gltf g;
    const QString name = u"EXT_meshopt_compression"_s;
    g.extra.insert("extensionsUsed"_L1, QJsonArray{name});
    g.extra.insert("extensionsRequired"_L1, QJsonArray{name});
    // parts() first writes the plain layout; the loop below then rewrites only the vertex views,
    // and the index views stay as they are.
    g.parts({plate(), mast()}, UINT32);
    qint64 fallback_length = 0;
    for (qsizetype i = 0; i < g.views.size(); ++i) {
        QJsonObject v = g.views.at(i).toObject();
        if (v.value("target"_L1).toInt() != ARRAY_BUFFER) {
            continue;
        }
        const qint64 length = v.value("byteLength"_L1).toInteger();
        // The extension points at the view's original bytes in buffer 0. Its count is the length
        // over 12 bytes, one position or normal each; for example, a 288-byte view gives a count
        // of 24.
        v.insert("extensions"_L1, QJsonObject{{name, QJsonObject{{"buffer"_L1, 0},
                                                                 {"byteOffset"_L1, v.value("byteOffset"_L1)},
                                                                 {"byteLength"_L1, length},
                                                                 {"byteStride"_L1, 12},
                                                                 {"count"_L1, length / 12},
                                                                 {"mode"_L1, "ATTRIBUTES"_L1}}}});
        // The view itself moves into buffer 1, packed end to end from offset 0, so that buffer's
        // length is the sum of all vertex view lengths.
        v.insert("buffer"_L1, 1);
        v.insert("byteOffset"_L1, fallback_length);
        v.insert("byteStride"_L1, 12);
        fallback_length += length;
        g.views[i] = v;
    }
    // The first buffer is left empty for glb() to fill with the binary chunk's length. The second
    // buffer has a length but no data, and is marked as the extension's fallback.
    g.extra.insert(
        "buffers"_L1,
        QJsonArray{QJsonObject{},
                   QJsonObject{{"byteLength"_L1, fallback_length},
                               {"extensions"_L1, QJsonObject{{name, QJsonObject{{"fallback"_L1, true}}}}}}});
    return g.glb();
}

QByteArray sparse()
{
    Gltf g;
    // Because parts() writes the plate first and primitive() creates POSITION before anything
    // else, accessor 0 is the plate's POSITION accessor.
    g.parts({plate(), mast()}, UINT32);
    // The plate's first vertex given again through a sparse substitution.
    const Mesh p = plate();
    const int indices = g.view(index_bytes({0}, UINT32));
    // The substituted value is the plate's own first position, so the loaded triangles and the
    // existing min/max stay unchanged.
    const int values = g.view(floats({p.pos[0]}));
    QJsonObject position = g.accessors.at(0).toObject();
    position.insert("sparse"_L1, QJsonObject{{"count"_L1, 1},
                                             {"indices"_L1, QJsonObject{{"bufferView"_L1, indices},
                                                                        {"componentType"_L1, UINT32}}},
                                             {"values"_L1, QJsonObject{{"bufferView"_L1, values}}}});
    g.accessors[0] = position;
    return g.glb();
}

} // namespace

bool write_fixtures(const QString &root)
{
    // Each entry pairs a file name with the function that builds it. A builder runs only when its
    // turn comes in the loop below.
    const struct {
        const char *name;
        std::function<QByteArray()> make;
    } fixtures[] = {
        {"separate_views", separate_views},
        {"interleaved_uint16", interleaved_uint16},
        {"uint8_indices", uint8_indices},
        {"non_indexed", non_indexed},
        {"several_primitives", several_primitives},
        {"node_matrix", node_matrix},
        {"node_trs", node_trs},
        {"palette_colours", palette_colours},
        {"textured", textured},
        {"morph_target", morph_target},
        {"draco", draco},
        {"meshopt", meshopt},
        {"sparse", sparse},
    };
    // write_file creates this folder as needed before writing each file.
    const QDir folder(QDir(root).filePath(u"tests/model3d/fixtures"_s));
    for (const auto &f : fixtures) {
        // The first failed write stops the loop, so the fixtures after it are neither built nor
        // written, and main() then exits with status 1.
        if (!write_file(folder.filePath(QString::fromUtf8(f.name) + u".glb"_s), f.make())) {
            return false;
        }
    }
    return true;
}

} // namespace boardgen
