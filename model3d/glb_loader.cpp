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

ModelLoadError::ModelLoadError(const QString &message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

namespace {

constexpr quint32 CHUNK_JSON = 0x4E4F534A;
constexpr quint32 CHUNK_BIN = 0x004E4942;
constexpr int COMPONENT_FLOAT = 5126;
constexpr int COMPONENT_UINT32 = 5125;
constexpr int COMPONENT_UINT16 = 5123;
constexpr int COMPONENT_UINT8 = 5121;

[[noreturn]] void fail(const char *message)
{
    throw ModelLoadError(QString::fromUtf8(message));
}

quint32 u32_at(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// A JSON number that is a whole number in 0..limit; nothing otherwise.
std::optional<qint64> whole_number(const QJsonValue &value, qint64 limit)
{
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
    if (value.isUndefined()) {
        return fallback;
    }
    const auto number = whole_number(value, limit);
    if (!number) {
        fail(glb_errors::ACCESSOR_INVALID);
    }
    return *number;
}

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

class Document {
public:
    Document(const QJsonObject &root, const QByteArray &bin)
        : _accessors(root.value("accessors"_L1).toArray()), _views(root.value("bufferViews"_L1).toArray()),
          _bin(bin)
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
        const auto view_index = whole_number(object.value("bufferView"_L1), qint64(_views.size()) - 1);
        if (!view_index) {
            fail(glb_errors::ACCESSOR_INVALID);
        }
        const QJsonObject view = _views.at(*view_index).toObject();

        Accessor a;
        a.component_type = static_cast<int>(member_or(object, "componentType"_L1, -1, 1 << 16));
        qint64 component_size = 0;
        switch (a.component_type) {
        case COMPONENT_FLOAT:
        case COMPONENT_UINT32:
            component_size = 4;
            break;
        case COMPONENT_UINT16:
            component_size = 2;
            break;
        case COMPONENT_UINT8:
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
        a.element_size = component_size * a.components;

        // Every quantity is bounded by the chunk before any arithmetic, so
        // the products below stay far inside 64 bits.
        const qint64 bin_size = _bin.size();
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
        if (a.stride == 0) {
            a.stride = a.element_size;
        }
        if (a.count > 0) {
            if (a.start > bin_size || a.stride > bin_size) {
                fail(glb_errors::ACCESSOR_BOUNDS);
            }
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

private:
    QJsonArray _accessors;
    QJsonArray _views;
    const QByteArray &_bin;
};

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
            if (!(minimum[i] <= maximum[i])) {
                minimum[i] = maximum[i] = 0.0f;
            }
        }
    }
};

struct IndexGroup {
    QString material;
    QByteArray indices;
};

// Reads the device line by line through one stateful UTF-8 decoder (so a
// character cut by the line limit still decodes); `take` gets each line,
// without its end, unless it is longer than MAX_MATERIAL_LINE.
template <typename Take> void scan_lines(QIODevice &device, const QString &name, Take take)
{
    QStringDecoder stream(QStringDecoder::Utf8);
    bool overlong = false;
    char buffer[MAX_MATERIAL_LINE + 2];
    while (true) {
        const qint64 got = device.readLine(buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        const QByteArrayView piece(buffer, got);
        QString text = stream.decode(piece);
        const bool complete = piece.endsWith('\n');
        if (overlong) {
            overlong = !complete;
            continue;
        }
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
    if (stream.hasError()) {
        throw ModelLoadError(QString::fromUtf8(glb_errors::FILE_NOT_UTF8) + name);
    }
}

QByteArray read_file(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ModelLoadError(QString::fromUtf8(glb_errors::FILE_UNREADABLE) + QFileInfo(path).fileName());
    }
    if (file.size() > limit) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    return data;
}

} // namespace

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

GlbModelData parse_glb_model(const QByteArray &glb, const MaterialTable &materials)
{
    if (glb.size() > MAX_GLB_BYTES) {
        fail(glb_errors::FILE_TOO_LARGE);
    }
    if (glb.size() < 20 || !glb.startsWith("glTF")) {
        fail(glb_errors::NOT_GLB);
    }
    const quint32 version = u32_at(glb, 4);
    const qint64 total = u32_at(glb, 8);
    if (version != 2 || total > glb.size()) {
        fail(glb_errors::VERSION);
    }

    QJsonObject root;
    bool have_json = false;
    QByteArray bin;
    qint64 pos = 12;
    while (pos + 8 <= total) {
        const qint64 length = u32_at(glb, pos);
        const quint32 type = u32_at(glb, pos + 4);
        if (length > total - pos - 8) {
            fail(glb_errors::CHUNK_BOUNDS);
        }
        const qint64 data_at = pos + 8;
        if (type == CHUNK_JSON) {
            qint64 end = data_at + length;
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
    if (!have_json || bin.isEmpty()) {
        fail(glb_errors::CONTENT_MISSING);
    }

    const Document doc(root, bin);
    GlbModelData model;
    Bounds bounds;
    std::vector<IndexGroup> groups;
    qint64 total_indices = 0;

    const QJsonArray meshes = root.value("meshes"_L1).toArray();
    for (const QJsonValue &mesh_value : meshes) {
        const QJsonObject mesh = mesh_value.toObject();
        const QString material = materials.object_materials.value(mesh.value("name"_L1).toString());
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const IndexGroup &g) { return g.material == material; });
        if (group == groups.end()) {
            groups.push_back({material, {}});
            group = groups.end() - 1;
        }
        const QJsonArray primitives = mesh.value("primitives"_L1).toArray();
        for (const QJsonValue &primitive_value : primitives) {
            const QJsonObject primitive = primitive_value.toObject();
            const QJsonObject attributes = primitive.value("attributes"_L1).toObject();
            if (!attributes.contains("POSITION"_L1) || !attributes.contains("NORMAL"_L1)) {
                continue;
            }
            const Accessor position = doc.accessor(attributes.value("POSITION"_L1));
            if (position.component_type != COMPONENT_FLOAT) {
                fail(glb_errors::POSITION_FLOAT);
            }
            if (position.components != 3) {
                fail(glb_errors::POSITION_VEC3);
            }
            if (!primitive.contains("indices"_L1)) {
                fail(glb_errors::INDEX_MISSING);
            }
            const Accessor index = doc.accessor(primitive.value("indices"_L1));
            if (index.component_type != COMPONENT_UINT32) {
                fail(glb_errors::INDEX_UINT32);
            }
            const Accessor normal = doc.accessor(attributes.value("NORMAL"_L1));
            if (normal.component_type != COMPONENT_FLOAT || normal.components != 3 ||
                normal.count != position.count) {
                fail(glb_errors::NORMAL_MISMATCH);
            }

            const qint64 base_vertex = model.positions.size() / 12;
            const qint64 index_values = index.count * index.components;
            if (base_vertex + position.count > MAX_MODEL_VERTICES ||
                total_indices + index_values > MAX_MODEL_INDICES) {
                fail(glb_errors::MODEL_TOO_LARGE);
            }

            const QByteArray positions = doc.bytes(position);
            QByteArray indices = doc.bytes(index);
            char *raw = indices.data();
            for (qint64 i = 0; i < index_values; ++i) {
                const quint32 value = qFromLittleEndian<quint32>(raw + i * 4);
                if (qint64(value) >= position.count) {
                    fail(glb_errors::INDEX_RANGE);
                }
                // Below MAX_MODEL_VERTICES, so the sum fits in 32 bits.
                qToLittleEndian<quint32>(quint32(value + base_vertex), raw + i * 4);
            }
            model.positions += positions;
            model.normals += doc.bytes(normal);
            group->indices += indices;
            total_indices += index_values;

            if (position.minimum && position.maximum) {
                bounds.widen(*position.minimum, *position.maximum);
            } else {
                bounds.widen(positions);
            }
        }
    }

    if (total_indices == 0) {
        fail(glb_errors::NO_TRIANGLES);
    }
    for (const IndexGroup &group : groups) {
        if (group.indices.isEmpty()) {
            continue;
        }
        DrawCall draw;
        draw.count = int(group.indices.size() / 4);
        draw.index_offset = model.indices.size();
        draw.color = materials.colors.value(group.material, FALLBACK_MODEL_COLOR);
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
    static QMutex mutex;
    static QString memo_path;
    static std::shared_ptr<const GlbModelData> memo;

    QMutexLocker lock(&mutex);
    if (memo && memo_path == path) {
        return memo;
    }

    const QByteArray glb = read_file(path, MAX_GLB_BYTES);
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
