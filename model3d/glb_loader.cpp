/*
 * Loads a binary glTF (GLB) model into flat position, normal and 32-bit index arrays, split into
 * one draw per colour, for a view that draws only untextured triangles. parse_glb_model separates
 * the JSON and binary chunks and walks the scene through mesh_instances. It reads each triangle
 * primitive through Document, which bounds every accessor by the binary chunk, bakes node
 * transforms into the vertices, and appends rebased indices to an IndexGroup per colour; the
 * groups become DrawCalls at the end. Colours come from a glTF base colour or else from a palette
 * built by scan_lines from newmtl/Kd and o/usemtl text files. load_glb_model reads the files and
 * remembers the last model under a mutex.
 */
#include "model3d/glb_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace tolvane {

// The message is kept both as the UTF-8 text behind what() and as the original QString.
ModelLoadError::ModelLoadError(const QString &message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

namespace {

constexpr quint32 CHUNK_JSON = 0x4E4F534A;
constexpr quint32 CHUNK_BIN = 0x004E4942;
// These are glTF componentType codes; accessor() maps each one to its byte size.
constexpr int COMPONENT_FLOAT = 5126;
constexpr int COMPONENT_UINT32 = 5125;
constexpr int COMPONENT_UINT16 = 5123;
constexpr int COMPONENT_UINT8 = 5121;
constexpr int COMPONENT_INT16 = 5122;
constexpr int COMPONENT_INT8 = 5120;
constexpr int MODE_TRIANGLES = 4;
constexpr int MAX_MODE = 6;

// These names are refused in extensionsRequired, on a buffer view whose buffer marks them as a
// fallback, and on a primitive whose positions have no view of their own.
const char *const COMPRESSION_EXTENSIONS[] = {"KHR_draco_mesh_compression", "EXT_meshopt_compression",
                                              "KHR_meshopt_compression"};
// Required extensions that only change what the view does not draw anyway
// (texture sampling and the finer points of materials).
const char *const APPEARANCE_EXTENSION_PREFIXES[] = {"KHR_materials_", "KHR_texture_", "EXT_texture_"};

// Because it is [[noreturn]], callers can use it in a switch default or after a failed optional
// without returning a value.
[[noreturn]] void fail(const char *message)
{
    throw ModelLoadError(QString::fromUtf8(message));
}

[[noreturn]] void fail(const char *message, const QString &detail)
{
    throw ModelLoadError(QString::fromUtf8(message) + detail);
}

// The caller must leave four bytes after offset. parse_glb_model ensures this through its 20-byte
// minimum and its pos + 8 <= total loop test.
quint32 u32_at(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// A JSON number that is a whole number in 0..limit; nothing otherwise.
std::optional<qint64> whole_number(const QJsonValue &value, qint64 limit)
{
    // Only JSON numbers are accepted, so a string "3" or a bool fails. Example: 2.0 gives 2, while
    // 2.5, -1 and NaN give nothing. Callers pass size - 1 as the limit, so an empty array, with
    // limit -1, rejects every index.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > double(limit) || d != std::floor(d)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// An optional whole-number member: its default when missing, an invalid
// accessor otherwise.
qint64 member_or(const QJsonObject &object, QLatin1StringView key, qint64 fallback, qint64 limit)
{
    const QJsonValue value = object.value(key);
    // Only a missing member uses the fallback; an explicit null or a string is present and fails.
    if (value.isUndefined()) {
        return fallback;
    }
    const auto number = whole_number(value, limit);
    if (!number) {
        fail(glb_errors::ACCESSOR_INVALID);
    }
    return *number;
}

// count is in elements. element_size is the bytes of one element. start is the byte offset of the
// first element in the binary chunk, and stride is the distance between element starts. minimum
// and maximum are set only when the JSON gives a usable min and max.
struct Accessor {
    int component_type = 0;
    int components = 0;
    qint64 count = 0;
    qint64 element_size = 0;
    qint64 start = 0;
    qint64 stride = 0;
    std::optional<std::array<float, 3>> minimum;
    std::optional<std::array<float, 3>> maximum;
};

std::optional<std::array<float, 3>> vec3_member(const QJsonObject &accessor, QLatin1StringView key)
{
    const QJsonArray values = accessor.value(key).toArray();
    // With fewer than three entries, a non-number (read as NaN) or a huge value, the result is
    // nothing, and the bounds are then taken from the data itself. Entries past the third are
    // ignored.
    if (values.size() < 3) {
        return std::nullopt;
    }
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double d = values.at(i).toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!std::isfinite(d) || std::abs(d) > 1e30) {
            return std::nullopt;
        }
        out[i] = static_cast<float>(d);
    }
    return out;
}

// Copies the three JSON arrays but only refers to the binary chunk, so the QByteArray given to the
// constructor must outlive the Document.
class Document {
public:
    Document(const QJsonObject &root, const QByteArray &bin)
        : _accessors(root.value("accessors"_L1).toArray()), _views(root.value("bufferViews"_L1).toArray()),
          _buffers(root.value("buffers"_L1).toArray()), _bin(bin)
    {
    }

    // The accessor named by `reference` (a whole-number index), checked so
    // that every element lies inside the binary chunk.
    Accessor accessor(const QJsonValue &reference) const
    {
        const auto index = whole_number(reference, qint64(_accessors.size()) - 1);
        if (!index) {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        const QJsonObject object = _accessors.at(*index).toObject();
        // bytes() reads only dense data, so sparse accessors are refused rather than read wrongly.
        if (object.contains("sparse"_L1)) {
            fail(glb_errors::SPARSE);
        }
        // An accessor without a bufferView fails here. Callers that must tell a compressed
        // primitive apart use has_view first.
        const auto view_index = whole_number(object.value("bufferView"_L1), qint64(_views.size()) - 1);
        if (!view_index) {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        const QJsonObject view = _views.at(*view_index).toObject();
        check_buffer(view);

        Accessor a;
        // A missing componentType becomes -1 and falls into the failing default.
        a.component_type = static_cast<int>(member_or(object, "componentType"_L1, -1, 1 << 16));
        qint64 component_size = 0;
        switch (a.component_type) {
        case COMPONENT_FLOAT:
        case COMPONENT_UINT32:
            component_size = 4;
            break;
        case COMPONENT_UINT16:
        case COMPONENT_INT16:
            component_size = 2;
            break;
        case COMPONENT_UINT8:
        case COMPONENT_INT8:
            component_size = 1;
            break;
        default:
            fail(glb_errors::ACCESSOR_INVALID);
        }
        const QString type = object.value("type"_L1).toString();
        if (type == "SCALAR"_L1) {
            a.components = 1;
        } else if (type == "VEC2"_L1) {
            a.components = 2;
        } else if (type == "VEC3"_L1) {
            a.components = 3;
        } else if (type == "VEC4"_L1) {
            a.components = 4;
        } else {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        // Example: a float VEC3 has 4 * 3 = 12 bytes per element.
        a.element_size = component_size * a.components;

        // Every quantity is bounded by the chunk before any arithmetic, so
        // the products below stay far inside 64 bits.
        const qint64 bin_size = _bin.size();
        // Every element takes at least one byte, so a count above the chunk size can never fit and
        // is refused before it enters any product.
        const auto count = whole_number(object.value("count"_L1), qint64(1) << 53);
        if (!count) {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        if (*count > bin_size) {
            fail(glb_errors::ACCESSOR_BOUNDS); // more elements than bytes: cannot fit
        }
        a.count = *count;
        const qint64 view_offset = member_or(view, "byteOffset"_L1, 0, std::numeric_limits<qint32>::max());
        const qint64 own_offset = member_or(object, "byteOffset"_L1, 0, std::numeric_limits<qint32>::max());
        a.start = view_offset + own_offset;
        a.stride = member_or(view, "byteStride"_L1, a.element_size, std::numeric_limits<qint32>::max());
        // An explicit stride of zero is read the same way as a missing one, as tightly packed.
        if (a.stride == 0) {
            a.stride = a.element_size;
        }
        if (a.count > 0) {
            if (a.start > bin_size || a.stride > bin_size) {
                fail(glb_errors::ACCESSOR_BOUNDS);
            }
            // end is one past the last byte read. Example: start 0, count 10, stride 16 and
            // element size 12 give 0 + 9 * 16 + 12 = 156, which must not exceed the chunk size.
            const qint64 end = a.start + (a.count - 1) * a.stride + a.element_size;
            if (end > bin_size) {
                fail(glb_errors::ACCESSOR_BOUNDS);
            }
        }
        a.minimum = vec3_member(object, "min"_L1);
        a.maximum = vec3_member(object, "max"_L1);
        return a;
    }

    // The accessor's elements, tightly packed.
    QByteArray bytes(const Accessor &a) const
    {
        // A count of zero skips the bounds checks in accessor(), so it must return here before
        // start is used.
        if (a.count == 0) {
            return {};
        }
        if (a.stride == a.element_size) {
            return _bin.mid(a.start, a.count * a.element_size);
        }
        QByteArray out(a.count * a.element_size, Qt::Uninitialized);
        char *to = out.data();
        const char *from = _bin.constData() + a.start;
        for (qint64 row = 0; row < a.count; ++row) {
            std::memcpy(to + row * a.element_size, from + row * a.stride, size_t(a.element_size));
        }
        return out;
    }

    // Whether the accessor named by `reference` has data of its own (a
    // compressed primitive's accessors have none).
    bool has_view(const QJsonValue &reference) const
    {
        // An invalid reference gives false instead of throwing, so the compression test can run
        // before accessor() reports the error.
        const auto index = whole_number(reference, qint64(_accessors.size()) - 1);
        return index && _accessors.at(*index).toObject().contains("bufferView"_L1);
    }

private:
    // The GLB's binary chunk is the only buffer read: a view of another
    // buffer (a file beside the model, a data URI, the stand-in of
    // compressed data) is refused rather than read from the wrong bytes.
    void check_buffer(const QJsonObject &view) const
    {
        // A missing buffer counts as buffer 0. A present but malformed one fails.
        const auto buffer = whole_number(view.value("buffer"_L1), std::numeric_limits<qint32>::max());
        if (view.contains("buffer"_L1) && !buffer) {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        const QJsonObject extensions = view.value("extensions"_L1).toObject();
        const qint64 buffer_index = buffer.value_or(0);
        // A buffer index past the array gives an empty description; any index other than 0 is
        // refused just below anyway.
        const QJsonObject description =
            buffer_index < _buffers.size() ? _buffers.at(buffer_index).toObject() : QJsonObject();
        // A view that carries a compression extension fails only when its buffer's entry for that
        // extension sets fallback to true.
        for (const char *name : COMPRESSION_EXTENSIONS) {
            const QLatin1StringView key(name);
            if (extensions.contains(key) && description.value("extensions"_L1)
                                                .toObject()
                                                .value(key)
                                                .toObject()
                                                .value("fallback"_L1)
                                                .toBool()) {
                fail(glb_errors::COMPRESSED, key);
            }
        }
        // Only buffer 0 without a uri, which is the GLB binary chunk, may be read.
        if (buffer_index != 0 || description.contains("uri"_L1)) {
            fail(glb_errors::EXTERNAL_DATA);
        }
    }

    QJsonArray _accessors;
    QJsonArray _views;
    QJsonArray _buffers;
    const QByteArray &_bin;
};

// Starting at +inf and -inf lets the first widen set each axis. settle then sets any axis never
// widened to 0, and the same applies to NaN.
struct Bounds {
    std::array<float, 3> minimum{std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::infinity()};
    std::array<float, 3> maximum{-std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};

    void widen(const std::array<float, 3> &low, const std::array<float, 3> &high)
    {
        for (int i = 0; i < 3; ++i) {
            minimum[i] = std::min(minimum[i], low[i]);
            maximum[i] = std::max(maximum[i], high[i]);
        }
    }
    // From the packed positions themselves, skipping coordinates that are
    // not finite.
    void widen(const QByteArray &positions)
    {
        // The data are packed float triples, so i % 3 is the axis. Non-finite values are skipped
        // so one bad vertex cannot spoil the box.
        const qint64 n = positions.size() / 4;
        for (qint64 i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, positions.constData() + i * 4, 4);
            if (std::isfinite(v)) {
                const int axis = int(i % 3);
                minimum[axis] = std::min(minimum[axis], v);
                maximum[axis] = std::max(maximum[axis], v);
            }
        }
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            // The negated test also catches NaN, which fails every comparison.
            if (!(minimum[i] <= maximum[i])) {
                minimum[i] = maximum[i] = 0.0f;
            }
        }
    }
};

// The triangles of one colour: a glTF material with a base colour, or else
// the palette material of the mesh's object.
struct IndexGroup {
    // -1 means the group is keyed by palette name; otherwise it is keyed by the glTF material
    // index. indices holds 32-bit little-endian values already offset by the base vertex.
    qint64 gltf_material = -1;
    QString palette_material;
    Rgb color{};
    QByteArray indices;
};

// A column-major 4 x 4 matrix, as glTF writes them.
struct Matrix {
    // Starts as the identity. The element at row r and column c is stored at c * 4 + r.
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double at(int row, int column) const { return m[size_t(column * 4 + row)]; }
    double &at(int row, int column) { return m[size_t(column * 4 + row)]; }
    // The comparison is exact, so any non-identity value sends the mesh through transform_vertices
    // and through bounds taken from its data.
    bool is_identity() const { return *this == Matrix(); }
    bool operator==(const Matrix &) const = default;

    // The right-hand matrix acts first on a column vector, so parent * child applies the child's
    // transform and then the parent's.
    Matrix operator*(const Matrix &other) const
    {
        Matrix out;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += at(r, k) * other.at(k, c);
                }
                out.at(r, c) = sum;
            }
        }
        return out;
    }
};

// A member holding `count` finite numbers (bounded so that products stay
// finite), or nothing when it is missing; anything else is a broken node.
std::optional<std::vector<double>> numbers(const QJsonObject &object, QLatin1StringView key, int count)
{
    if (!object.contains(key)) {
        return std::nullopt;
    }
    const QJsonArray values = object.value(key).toArray();
    // A wrong length or any non-number entry makes the node invalid instead of being ignored.
    if (values.size() != count) {
        fail(glb_errors::NODE_INVALID);
    }
    std::vector<double> out;
    for (const QJsonValue &value : values) {
        const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || !std::isfinite(d) || std::abs(d) > 1e15) {
            fail(glb_errors::NODE_INVALID);
        }
        out.push_back(d);
    }
    return out;
}

// A node's own transform: its matrix, or translation x rotation x scale.
Matrix local_transform(const QJsonObject &node)
{
    Matrix out;
    // When a matrix is given, any translation, rotation or scale in the node is ignored.
    if (const auto matrix = numbers(node, "matrix"_L1, 16)) {
        std::copy(matrix->begin(), matrix->end(), out.m.begin());
        return out;
    }
    // The product is built as T * R * S, so a point is scaled first, then rotated, then
    // translated.
    if (const auto t = numbers(node, "translation"_L1, 3)) {
        out.at(0, 3) = (*t)[0];
        out.at(1, 3) = (*t)[1];
        out.at(2, 3) = (*t)[2];
    }
    if (const auto q = numbers(node, "rotation"_L1, 4)) {
        const double length =
            std::sqrt((*q)[0] * (*q)[0] + (*q)[1] * (*q)[1] + (*q)[2] * (*q)[2] + (*q)[3] * (*q)[3]);
        // A zero-length quaternion has no rotation to normalise to, so it fails. Example: (0, 0,
        // 0, 2) normalises to (0, 0, 0, 1), which is the identity.
        if (!(length > 1e-12)) {
            fail(glb_errors::NODE_INVALID);
        }
        const double x = (*q)[0] / length, y = (*q)[1] / length, z = (*q)[2] / length, w = (*q)[3] / length;
        Matrix r;
        r.at(0, 0) = 1 - 2 * (y * y + z * z);
        r.at(0, 1) = 2 * (x * y - z * w);
        r.at(0, 2) = 2 * (x * z + y * w);
        r.at(1, 0) = 2 * (x * y + z * w);
        r.at(1, 1) = 1 - 2 * (x * x + z * z);
        r.at(1, 2) = 2 * (y * z - x * w);
        r.at(2, 0) = 2 * (x * z - y * w);
        r.at(2, 1) = 2 * (y * z + x * w);
        r.at(2, 2) = 1 - 2 * (x * x + y * y);
        out = out * r;
    }
    if (const auto scale = numbers(node, "scale"_L1, 3)) {
        Matrix s;
        s.at(0, 0) = (*scale)[0];
        s.at(1, 1) = (*scale)[1];
        s.at(2, 2) = (*scale)[2];
        out = out * s;
    }
    return out;
}

struct MeshInstance {
    qint64 mesh = 0;
    Matrix transform;
};

// The meshes to draw, in scene order, each with its node's world transform.
// A file without nodes draws every mesh once, untransformed. A node reached
// twice (glTF gives each node one parent) is a broken tree: refusing it also
// keeps a crafted file from multiplying its meshes exponentially.
std::vector<MeshInstance> mesh_instances(const QJsonObject &root)
{
    const QJsonArray meshes = root.value("meshes"_L1).toArray();
    const QJsonArray nodes = root.value("nodes"_L1).toArray();
    std::vector<MeshInstance> out;
    // Without nodes there is no scene tree, so each mesh is drawn once at index order with the
    // identity transform.
    if (nodes.isEmpty()) {
        for (qint64 i = 0; i < meshes.size(); ++i) {
            out.push_back({i, {}});
        }
        return out;
    }
    const auto node_index = [&](const QJsonValue &value) {
        const auto index = whole_number(value, qint64(nodes.size()) - 1);
        if (!index) {
            fail(glb_errors::NODE_INVALID);
        }
        return *index;
    };

    std::vector<qint64> roots;
    const QJsonArray scenes = root.value("scenes"_L1).toArray();
    // With scenes, the roots are the nodes of the chosen scene, or of scene 0 when "scene" is
    // missing. A scene without nodes yields no instances, and the parse then ends in NO_TRIANGLES.
    if (!scenes.isEmpty()) {
        const auto scene = whole_number(root.value("scene"_L1), qint64(scenes.size()) - 1);
        if (root.contains("scene"_L1) && !scene) {
            fail(glb_errors::NODE_INVALID);
        }
        for (const QJsonValue &value : scenes.at(scene.value_or(0)).toObject().value("nodes"_L1).toArray()) {
            roots.push_back(node_index(value));
        }
    } else {
        // Without scenes, every node that no other node lists as a child becomes a root. Node
        // indices are validated while the children lists are read.
        std::vector<bool> child(size_t(nodes.size()), false);
        for (const QJsonValue &node : nodes) {
            for (const QJsonValue &value : node.toObject().value("children"_L1).toArray()) {
                child[size_t(node_index(value))] = true;
            }
        }
        for (qint64 i = 0; i < nodes.size(); ++i) {
            if (!child[size_t(i)]) {
                roots.push_back(i);
            }
        }
    }

    // Depth first, children in order, without recursion (a deep chain of
    // nodes must not exhaust the stack).
    std::vector<bool> visited(size_t(nodes.size()), false);
    std::vector<std::pair<qint64, Matrix>> stack;
    // The roots are pushed in reverse, so the first root is popped, and drawn, first.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        stack.push_back({*it, Matrix()});
    }
    while (!stack.empty()) {
        const auto [index, parent] = stack.back();
        stack.pop_back();
        // Example: roots [0, 0], or two parents both listing node 3, make the second pop fail.
        if (visited[size_t(index)]) {
            fail(glb_errors::NODE_INVALID);
        }
        visited[size_t(index)] = true;
        const QJsonObject node = nodes.at(index).toObject();
        // The parent's world transform is applied after the node's own transform.
        const Matrix world = parent * local_transform(node);
        if (node.contains("mesh"_L1)) {
            const auto mesh = whole_number(node.value("mesh"_L1), qint64(meshes.size()) - 1);
            if (!mesh) {
                fail(glb_errors::NODE_INVALID);
            }
            out.push_back({*mesh, world});
        }
        const QJsonArray children = node.value("children"_L1).toArray();
        // Children are pushed in reverse so that they are popped in their listed order.
        for (qint64 i = children.size() - 1; i >= 0; --i) {
            stack.push_back({node_index(children.at(i)), world});
        }
    }
    return out;
}

// Positions and normals moved by `transform` (normals by the inverse
// transpose, through the cofactors so that a flat scale needs no inverse).
void transform_vertices(const Matrix &t, QByteArray &positions, QByteArray &normals)
{
    std::array<double, 9> n{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Taking cyclic neighbours makes each 2 x 2 minor carry its own cofactor sign, so no
            // (-1)^(r+c) term is needed.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            n[size_t(r * 3 + c)] = t.at(r1, c1) * t.at(r2, c2) - t.at(r1, c2) * t.at(r2, c1);
        }
    }
    const double det = t.at(0, 0) * n[0] + t.at(0, 1) * n[1] + t.at(0, 2) * n[2];
    const double sign = det < 0 ? -1.0 : 1.0;
    // The normals have the same vertex count, because parse_glb_model requires normal.count ==
    // position.count.
    const qint64 count = positions.size() / 12;
    for (qint64 v = 0; v < count; ++v) {
        float p[3], q[3];
        std::memcpy(p, positions.constData() + v * 12, 12);
        std::memcpy(q, normals.constData() + v * 12, 12);
        float out[3], normal[3];
        double length = 0;
        for (int r = 0; r < 3; ++r) {
            // The position is treated as having w = 1, so the translation column is added.
            out[r] = float(t.at(r, 0) * p[0] + t.at(r, 1) * p[1] + t.at(r, 2) * p[2] + t.at(r, 3));
            const double value =
                sign * (n[size_t(r * 3)] * q[0] + n[size_t(r * 3 + 1)] * q[1] + n[size_t(r * 3 + 2)] * q[2]);
            normal[r] = float(value);
            length += value * value;
        }
        length = std::sqrt(length);
        // For a degenerate transform, such as a zero scale, the transformed normal has no
        // direction, so the original is kept.
        if (std::isfinite(length) && length > 1e-20) {
            for (float &c : normal) {
                c = float(c / length);
            }
        } else {
            std::copy(q, q + 3, normal);
        }
        std::memcpy(positions.data() + v * 12, out, 12);
        std::memcpy(normals.data() + v * 12, normal, 12);
    }
}

// The indices as 32-bit values, each checked against the vertex count.
QByteArray widened_indices(const QByteArray &raw, int component_type, qint64 values, qint64 vertices)
{
    // Only the first `values` indices are read; the caller trims these to whole triangles. Each
    // index is checked against the primitive's own vertex count, before the base vertex is added.
    QByteArray out(values * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < values; ++i) {
        quint32 value = 0;
        switch (component_type) {
        case COMPONENT_UINT8:
            value = quint8(raw.at(i));
            break;
        case COMPONENT_UINT16:
            value = qFromLittleEndian<quint16>(raw.constData() + i * 2);
            break;
        // The caller admits only UINT8, UINT16 and UINT32, so this case reads UINT32.
        default:
            value = qFromLittleEndian<quint32>(raw.constData() + i * 4);
            break;
        }
        if (qint64(value) >= vertices) {
            fail(glb_errors::INDEX_RANGE);
        }
        qToLittleEndian<quint32>(value, out.data() + i * 4);
    }
    return out;
}

// Used only to add a note; textures never change what is loaded.
bool uses_texture(const QJsonObject &material)
{
    const QJsonObject pbr = material.value("pbrMetallicRoughness"_L1).toObject();
    return pbr.contains("baseColorTexture"_L1) || pbr.contains("metallicRoughnessTexture"_L1) ||
           material.contains("normalTexture"_L1) || material.contains("occlusionTexture"_L1) ||
           material.contains("emissiveTexture"_L1);
}

// The material's base colour in display values, when it gives one.
std::optional<Rgb> base_color(const QJsonObject &material)
{
    const QJsonObject pbr = material.value("pbrMetallicRoughness"_L1).toObject();
    // Without a baseColorFactor, nothing is returned and the palette colour stays. A factor that
    // is present but malformed is an error. Alpha is ignored. Example: linear 0.5 becomes about
    // 0.735 in display values.
    if (!pbr.contains("baseColorFactor"_L1)) {
        return std::nullopt;
    }
    const QJsonArray factor = pbr.value("baseColorFactor"_L1).toArray();
    if (factor.size() != 4) {
        fail(glb_errors::MATERIAL_INVALID);
    }
    Rgb color{};
    for (int i = 0; i < 3; ++i) {
        const double d = factor.at(i).toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!std::isfinite(d)) {
            fail(glb_errors::MATERIAL_INVALID);
        }
        color[size_t(i)] = float(linear_to_srgb(d));
    }
    return color;
}

void check_required_extensions(const QJsonObject &root)
{
    // A non-string entry reads as an empty name, which matches no prefix and so fails with an
    // empty name.
    for (const QJsonValue &value : root.value("extensionsRequired"_L1).toArray()) {
        const QString name = value.toString();
        for (const char *compression : COMPRESSION_EXTENSIONS) {
            if (name == QLatin1StringView(compression)) {
                fail(glb_errors::COMPRESSED, name);
            }
        }
        const bool appearance =
            std::any_of(std::begin(APPEARANCE_EXTENSION_PREFIXES), std::end(APPEARANCE_EXTENSION_PREFIXES),
                        [&](const char *prefix) { return name.startsWith(QLatin1StringView(prefix)); });
        if (!appearance) {
            // The name is cut to 80 characters so the file cannot make the error message
            // arbitrarily long.
            fail(glb_errors::EXTENSION_REQUIRED, name.left(80));
        }
    }
}

// Reads the device line by line through one stateful UTF-8 decoder (so a
// character cut by the line limit still decodes); `take` gets each line,
// without its end, unless it is longer than MAX_MATERIAL_LINE.
template <typename Take> void scan_lines(QIODevice &device, const QString &name, Take take)
{
    QStringDecoder stream(QStringDecoder::Utf8);
    bool overlong = false;
    // readLine stores at most size - 1 bytes plus a terminating nul. A line of MAX_MATERIAL_LINE
    // characters plus its '\n' therefore fits in one read.
    char buffer[MAX_MATERIAL_LINE + 2];
    while (true) {
        const qint64 got = device.readLine(buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        const QByteArrayView piece(buffer, got);
        // Every piece goes through the decoder, including the skipped ones, so the decoder's state
        // stays aligned with the byte stream.
        QString text = stream.decode(piece);
        const bool complete = piece.endsWith('\n');
        // While skipping, pieces are dropped until the one that ends in '\n'; the line after it is
        // read normally.
        if (overlong) {
            overlong = !complete;
            continue;
        }
        // A final line without a newline at the end of the device is still taken.
        if (!complete && !device.atEnd()) {
            overlong = true; // the rest of this line is skipped
            continue;
        }
        while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
            text.chop(1);
        }
        take(text);
    }
    // A character left incomplete at the end becomes an error here.
    (void)stream.decode(QByteArrayView("\n"));
    // This is thrown only after every line has been taken, so `into` may already hold entries from
    // this file.
    if (stream.hasError()) {
        throw ModelLoadError(QString::fromUtf8(glb_errors::FILE_NOT_UTF8) + name);
    }
}

QByteArray read_file(const QString &path, qint64 limit)
{
    QFile file(path);
    // Only the file name goes into the message, not the full path.
    if (!file.open(QIODevice::ReadOnly)) {
        throw ModelLoadError(QString::fromUtf8(glb_errors::FILE_UNREADABLE) + QFileInfo(path).fileName());
    }
    if (file.size() > limit) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    // Reading limit + 1 bytes catches data beyond the limit even when size() reported less.
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    return data;
}

} // namespace

// Kd lines before the first newmtl are ignored. A Kd with fewer than three fields or an unparsable
// value is skipped. A later Kd for the same name replaces the earlier one. Values are clamped to
// 0..1 and stored without the linear-to-sRGB conversion applied to glTF colours.
void read_material_colors(QIODevice &mtl, const QString &name, MaterialTable &into)
{
    QString current;
    scan_lines(mtl, name, [&](const QString &line) {
        if (line.startsWith("newmtl "_L1)) {
            current = line.mid(7).trimmed();
        } else if (line.startsWith("Kd "_L1) && !current.isNull()) {
            const QStringList parts = line.mid(3).split(u' ', Qt::SkipEmptyParts);
            if (parts.size() < 3) {
                return;
            }
            Rgb color{};
            for (int i = 0; i < 3; ++i) {
                bool ok = false;
                const float v = parts.at(i).toFloat(&ok);
                if (!ok || !std::isfinite(v)) {
                    return;
                }
                color[i] = std::clamp(v, 0.0f, 1.0f);
            }
            into.colors.insert(current, color);
        }
    });
}

// Maps each object name to the material of the last usemtl line after its "o" line.
// parse_glb_model looks meshes up by their glTF name in this map.
void read_object_materials(QIODevice &obj, const QString &name, MaterialTable &into)
{
    QString current;
    scan_lines(obj, name, [&](const QString &line) {
        if (line.startsWith("o "_L1)) {
            current = line.mid(2).trimmed();
        } else if (line.startsWith("usemtl "_L1) && !current.isNull()) {
            into.object_materials.insert(current, line.mid(7).trimmed());
        }
    });
}

double linear_to_srgb(double linear)
{
    const double c = std::clamp(linear, 0.0, 1.0);
    // This is the sRGB transfer curve: linear below 0.0031308, otherwise a 1/2.4 power.
    // srgb_to_linear below is its inverse, and both clamp to 0..1 first.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

double srgb_to_linear(double srgb)
{
    const double c = std::clamp(srgb, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

GlbModelData parse_glb_model(const QByteArray &glb, const MaterialTable &materials)
{
    if (glb.size() > MAX_GLB_BYTES) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    // The 20-byte minimum guarantees the 12-byte header and one 8-byte chunk header can be read.
    if (glb.size() < 20 || !glb.startsWith("glTF")) {
        fail(glb_errors::NOT_GLB);
    }
    const quint32 version = u32_at(glb, 4);
    const qint64 total = u32_at(glb, 8);
    // Bytes beyond the declared total are ignored; a declared total larger than the data is
    // refused.
    if (version != 2 || total > glb.size()) {
        fail(glb_errors::VERSION);
    }

    QJsonObject root;
    bool have_json = false;
    QByteArray bin;
    qint64 pos = 12;
    // The length test is written as length > total - pos - 8, so no sum can pass the end. Chunks
    // of other types are skipped.
    while (pos + 8 <= total) {
        const qint64 length = u32_at(glb, pos);
        const quint32 type = u32_at(glb, pos + 4);
        if (length > total - pos - 8) {
            fail(glb_errors::CHUNK_BOUNDS);
        }
        const qint64 data_at = pos + 8;
        if (type == CHUNK_JSON) {
            qint64 end = data_at + length;
            // Trailing spaces, tabs, line ends and NULs of the JSON chunk's padding are removed
            // before parsing.
            while (end > data_at) {
                const char c = glb.at(end - 1);
                if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                    break;
                }
                --end;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(glb.mid(data_at, end - data_at));
            // A later chunk of the same type replaces an earlier one.
            have_json = doc.isObject();
            root = have_json ? doc.object() : QJsonObject();
        } else if (type == CHUNK_BIN) {
            bin = glb.mid(data_at, length);
        }
        pos = data_at + length;
    }
    // An empty binary chunk counts as missing, since every accessor must point into it.
    if (!have_json || bin.isEmpty()) {
        fail(glb_errors::CONTENT_MISSING);
    }

    check_required_extensions(root);
    const Document doc(root, bin);
    GlbModelData model;
    Bounds bounds;
    std::vector<IndexGroup> groups;
    qint64 total_indices = 0;
    // Each distinct note is recorded once, however many primitives raise it.
    const auto note = [&model](const char *text) {
        const QString line = QString::fromUtf8(text);
        if (!model.notes.contains(line)) {
            model.notes.append(line);
        }
    };

    const QJsonArray meshes = root.value("meshes"_L1).toArray();
    const QJsonArray gltf_materials = root.value("materials"_L1).toArray();
    for (const MeshInstance &instance : mesh_instances(root)) {
        const QJsonObject mesh = meshes.at(instance.mesh).toObject();
        // A mesh without a palette entry gets an empty palette name, which then finds
        // FALLBACK_MODEL_COLOR unless the table has a colour for that name.
        const QString palette = materials.object_materials.value(mesh.value("name"_L1).toString());
        const bool moved = !instance.transform.is_identity();
        const QJsonArray primitives = mesh.value("primitives"_L1).toArray();
        for (const QJsonValue &primitive_value : primitives) {
            const QJsonObject primitive = primitive_value.toObject();
            const QJsonObject attributes = primitive.value("attributes"_L1).toObject();
            // Primitives without positions are skipped silently.
            if (!attributes.contains("POSITION"_L1)) {
                continue;
            }
            // A missing mode means triangles. A mode outside 0..6 is an error, while the other
            // valid modes are noted and skipped.
            const auto mode = primitive.contains("mode"_L1)
                                  ? whole_number(primitive.value("mode"_L1), MAX_MODE)
                                  : std::optional<qint64>(MODE_TRIANGLES);
            if (!mode) {
                fail(glb_errors::MODE_INVALID);
            }
            if (*mode != MODE_TRIANGLES) {
                note(glb_notes::NOT_TRIANGLES);
                continue;
            }
            if (!attributes.contains("NORMAL"_L1)) {
                note(glb_notes::NO_NORMALS);
                continue;
            }
            const QJsonObject extensions = primitive.value("extensions"_L1).toObject();
            for (const char *compression : COMPRESSION_EXTENSIONS) {
                const QLatin1StringView key(compression);
                // A compressed primitive whose POSITION accessor still has a view of its own is
                // read from that view instead.
                if (extensions.contains(key) && !doc.has_view(attributes.value("POSITION"_L1))) {
                    fail(glb_errors::COMPRESSED, key);
                }
            }
            if (!primitive.value("targets"_L1).toArray().isEmpty()) {
                note(glb_notes::MORPH_TARGETS);
            }

            const Accessor position = doc.accessor(attributes.value("POSITION"_L1));
            if (position.component_type != COMPONENT_FLOAT) {
                fail(glb_errors::POSITION_FLOAT);
            }
            if (position.components != 3) {
                fail(glb_errors::POSITION_VEC3);
            }
            std::optional<Accessor> index;
            if (primitive.contains("indices"_L1)) {
                index = doc.accessor(primitive.value("indices"_L1));
                if (index->component_type != COMPONENT_UINT32 && index->component_type != COMPONENT_UINT16 &&
                    index->component_type != COMPONENT_UINT8) {
                    fail(glb_errors::INDEX_UNSIGNED);
                }
            }
            const Accessor normal = doc.accessor(attributes.value("NORMAL"_L1));
            if (normal.component_type != COMPONENT_FLOAT || normal.components != 3 ||
                normal.count != position.count) {
                fail(glb_errors::NORMAL_MISMATCH);
            }

            // The colour: the glTF material's base colour, else the palette.
            qint64 material_index = -1;
            Rgb color = materials.colors.value(palette, FALLBACK_MODEL_COLOR);
            if (primitive.contains("material"_L1)) {
                const auto m =
                    whole_number(primitive.value("material"_L1), qint64(gltf_materials.size()) - 1);
                if (!m) {
                    fail(glb_errors::MATERIAL_INVALID);
                }
                const QJsonObject material = gltf_materials.at(*m).toObject();
                if (uses_texture(material)) {
                    note(glb_notes::TEXTURES);
                }
                // A glTF material without a base colour leaves the primitive in its palette group.
                if (const auto base = base_color(material)) {
                    material_index = *m;
                    color = *base;
                }
            }

            // Each vertex takes 12 bytes, so this is the number of vertices already appended, and
            // the new indices are offset by it.
            const qint64 base_vertex = model.positions.size() / 12;
            // Whole triangles only: a stray index or two would shift every
            // later triangle of the shared index array.
            qint64 index_values = index ? index->count * index->components : position.count;
            index_values -= index_values % 3;
            // Both limits are checked before any data is copied.
            if (base_vertex + position.count > MAX_MODEL_VERTICES ||
                total_indices + index_values > MAX_MODEL_INDICES) {
                fail(glb_errors::MODEL_TOO_LARGE);
            }

            QByteArray positions = doc.bytes(position);
            QByteArray normals = doc.bytes(normal);
            QByteArray indices;
            if (index) {
                indices =
                    widened_indices(doc.bytes(*index), index->component_type, index_values, position.count);
            } else {
                indices.resize(index_values * 4);
                for (qint64 i = 0; i < index_values; ++i) {
                    qToLittleEndian<quint32>(quint32(i), indices.data() + i * 4);
                }
            }
            char *raw = indices.data();
            for (qint64 i = 0; i < index_values; ++i) {
                // Below MAX_MODEL_VERTICES, so the sum fits in 32 bits.
                const quint32 value = qFromLittleEndian<quint32>(raw + i * 4);
                qToLittleEndian<quint32>(quint32(value + base_vertex), raw + i * 4);
            }
            // The transform is applied only to the vertices; the indices were already rebased
            // above.
            if (moved) {
                transform_vertices(instance.transform, positions, normals);
            }

            // glTF-coloured primitives share a group by material index; palette-coloured ones
            // share a group by palette name. Groups keep the order in which they first appear.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const IndexGroup &g) {
                return g.gltf_material == material_index &&
                       (material_index >= 0 || g.palette_material == palette);
            });
            if (group == groups.end()) {
                groups.push_back({material_index, palette, color, {}});
                group = groups.end() - 1;
            }
            model.positions += positions;
            model.normals += normals;
            group->indices += indices;
            total_indices += index_values;

            // The accessor's min and max are used only for untransformed data. Otherwise the box
            // comes from the moved positions themselves.
            if (!moved && position.minimum && position.maximum) {
                bounds.widen(*position.minimum, *position.maximum);
            } else {
                bounds.widen(positions);
            }
        }
    }

    if (total_indices == 0) {
        fail(glb_errors::NO_TRIANGLES);
    }
    // Groups that received no indices make no draw. index_offset is in bytes of model.indices, and
    // count is in indices.
    for (const IndexGroup &group : groups) {
        if (group.indices.isEmpty()) {
            continue;
        }
        DrawCall draw;
        draw.count = int(group.indices.size() / 4);
        draw.index_offset = model.indices.size();
        draw.color = group.color;
        model.draws.push_back(draw);
        model.indices += group.indices;
    }
    bounds.settle();
    model.minimum = bounds.minimum;
    model.maximum = bounds.maximum;
    return model;
}

std::shared_ptr<const GlbModelData> load_glb_model(const QString &path)
{
    // Only the last successful model is remembered. The lock is held for the whole load, so
    // concurrent calls for the same path wait and then share one model. A load that throws leaves
    // the memo unchanged.
    static QMutex mutex;
    static QString memo_path;
    static std::shared_ptr<const GlbModelData> memo;

    QMutexLocker lock(&mutex);
    if (memo && memo_path == path) {
        return memo;
    }

    const QByteArray glb = read_file(path, MAX_GLB_BYTES);
    // The palette files are read from a meshes directory beside the model's directory. Both files
    // are required.
    const QDir meshes(QFileInfo(path).absoluteDir().absoluteFilePath("../meshes"_L1));
    MaterialTable materials;
    const auto scan = [&](const char *file_name, auto reader) {
        const QString name = QString::fromUtf8(file_name);
        QFile file(meshes.absoluteFilePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            throw ModelLoadError(QString::fromUtf8(glb_errors::FILE_UNREADABLE) + name);
        }
        reader(file, name, materials);
    };
    scan(MATERIAL_FILE, read_material_colors);
    scan(OBJECT_FILE, read_object_materials);

    auto model = std::make_shared<const GlbModelData>(parse_glb_model(glb, materials));
    memo_path = path;
    memo = model;
    return model;
}

} // namespace tolvane
