// Fuzz target for the GLB loader. The input is a GLB file; a refusal is a
// ModelLoadError and anything else must be a model whose every index lies
// inside its vertices and whose draws stay inside the index array. The same
// bytes also go through the MTL and OBJ line scanners.

#include "model3d/glb_loader.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tolvane;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "glb loader: %s\n", what);
        std::abort();
    }
}

void check(const GlbModelData &model)
{
    require(model.positions.size() % 12 == 0, "positions are not whole vertices");
    require(model.normals.size() == model.positions.size(), "normals and positions differ in count");
    require(model.indices.size() % 4 == 0, "indices are not whole");
    const qint64 vertices = model.vertex_count();
    for (qint64 i = 0; i < model.index_count(); ++i) {
        quint32 v;
        std::memcpy(&v, model.indices.constData() + i * 4, 4);
        require(qint64(v) < vertices, "index beyond the vertices");
    }
    for (const DrawCall &draw : model.draws) {
        require(draw.count > 0 && draw.index_offset >= 0 && draw.index_offset % 4 == 0, "bad draw");
        require(draw.index_offset + qint64(draw.count) * 4 <= model.indices.size(),
                "draw beyond the indices");
    }
    for (int axis = 0; axis < 3; ++axis) {
        require(model.minimum[axis] <= model.maximum[axis], "bounds not finite or inverted");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    MaterialTable materials;
    try {
        QBuffer mtl;
        mtl.setData(bytes);
        mtl.open(QIODevice::ReadOnly);
        read_material_colors(mtl, QStringLiteral("fuzz.mtl"), materials);
        QBuffer obj;
        obj.setData(bytes);
        obj.open(QIODevice::ReadOnly);
        read_object_materials(obj, QStringLiteral("fuzz.obj"), materials);
    } catch (const ModelLoadError &) {
    }

    try {
        check(parse_glb_model(bytes, materials));
    } catch (const ModelLoadError &) {
    }
    return 0;
}
