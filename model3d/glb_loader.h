#pragma once

// The board model of the 3-D orientation view: a binary glTF 2.0 file (GLB)
// read into one position, one normal and one index array with one draw call
// per material. The scene's node transforms are applied; a part's colour is
// its glTF material's base colour, or else the colour of its mesh's object in
// the material library (MTL) and object-to-material lines (OBJ) of the same
// model's OBJ export.
//
// Vertex data may be packed or interleaved, indices 8, 16 or 32 bits wide or
// absent. What the view cannot draw is either ignored with a note (textures,
// morph targets, points and lines) or refused (compressed or sparse data,
// data outside the GLB, required extensions it does not know).
//
// The loader never trusts the file: every length, offset, count and index is
// checked against the data before it is used, the file and the gathered
// arrays are capped, and any failure is a ModelLoadError carrying a short
// Turkish message that the view shows after "3B model yüklenemedi: ".
//
// Qt Core only (no GUI module), so it is tested and fuzzed without a display.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace tolvane {

using Rgb = std::array<float, 3>;

// One indexed triangle draw: `count` 32-bit indices starting `index_offset`
// bytes into the index array, in one colour.
struct DrawCall {
    int count = 0;
    qint64 index_offset = 0;
    int base_vertex = 0;
    Rgb color{};

    bool operator==(const DrawCall &) const = default;
};

struct GlbModelData {
    QByteArray positions; // three 32-bit floats per vertex
    QByteArray normals;   // three 32-bit floats per vertex
    QByteArray indices;   // unsigned 32-bit little-endian, each below vertex_count()
    std::vector<DrawCall> draws;
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
    // What was left out of the picture (glb_notes), each once, in order.
    QStringList notes;

    int vertex_count() const { return static_cast<int>(positions.size() / 12); }
    int index_count() const { return static_cast<int>(indices.size() / 4); }
};

// Material colours by material name, and the material of each OBJ object.
struct MaterialTable {
    QHash<QString, Rgb> colors;
    QHash<QString, QString> object_materials;
};

class ModelLoadError : public std::runtime_error {
public:
    explicit ModelLoadError(const QString &message);
    // The Turkish message, without the "3B model yüklenemedi: " prefix.
    const QString &message() const { return _message; }

private:
    QString _message;
};

// The colour of a mesh whose object has no material, or whose material has no
// colour.
inline constexpr Rgb FALLBACK_MODEL_COLOR{0.38f, 0.48f, 0.54f};

// Limits. A GLB above MAX_GLB_BYTES is refused before it is read; the
// gathered vertices and indices are capped so that accessors shared by many
// primitives cannot blow the arrays up far beyond the file.
inline constexpr qint64 MAX_GLB_BYTES = qint64(64) * 1024 * 1024;
inline constexpr qint64 MAX_MODEL_VERTICES = qint64(1) << 22;
inline constexpr qint64 MAX_MODEL_INDICES = qint64(1) << 24;
// Longer OBJ/MTL lines are skipped (their material name cannot be real).
inline constexpr int MAX_MATERIAL_LINE = 4096;

// File names of the shipped model: models/<MODEL_FILE>, and beside the
// models folder meshes/<MATERIAL_FILE> and meshes/<OBJECT_FILE>.
inline constexpr char MODEL_FILE[] = "halvek_runtime.glb";
inline constexpr char MATERIAL_FILE[] = "Halvek_v2.0.mtl";
inline constexpr char OBJECT_FILE[] = "Halvek_v2.0.obj";

// The messages of the loader.
namespace glb_errors {
inline constexpr char NOT_GLB[] = "Geçerli bir GLB 2.0 dosyası değil.";
inline constexpr char VERSION[] = "Desteklenmeyen GLB sürümü.";
inline constexpr char CONTENT_MISSING[] = "GLB içeriği eksik.";
inline constexpr char POSITION_FLOAT[] = "Model konum verisi FLOAT32 olmalı.";
inline constexpr char INDEX_UNSIGNED[] = "Model indeks verisi UINT8, UINT16 ya da UINT32 olmalı.";
inline constexpr char NO_TRIANGLES[] = "GLB içinde çizilebilir üçgen bulunamadı.";
inline constexpr char FILE_UNREADABLE[] = "Model dosyası okunamadı: ";
inline constexpr char FILE_NOT_UTF8[] = "Model dosyası geçerli UTF-8 değil: ";
inline constexpr char FILE_TOO_LARGE[] = "Model dosyası çok büyük.";
inline constexpr char CHUNK_BOUNDS[] = "GLB bölümü dosyanın sınırını aşıyor.";
inline constexpr char ACCESSOR_INVALID[] = "Model erişimcisi geçersiz.";
inline constexpr char ACCESSOR_BOUNDS[] = "Model erişimcisi ikili verinin dışına taşıyor.";
inline constexpr char INDEX_RANGE[] = "Model indeksi köşe sayısını aşıyor.";
inline constexpr char POSITION_VEC3[] = "Model konum verisi VEC3 olmalı.";
inline constexpr char NORMAL_MISMATCH[] = "Model normal verisi konum verisiyle eşleşmiyor.";
inline constexpr char MODEL_TOO_LARGE[] = "Model çok büyük.";
inline constexpr char NODE_INVALID[] = "Model düğüm ağacı geçersiz.";
inline constexpr char MODE_INVALID[] = "Model parçasının çizim kipi geçersiz.";
inline constexpr char MATERIAL_INVALID[] = "Model malzemesi geçersiz.";
inline constexpr char SPARSE[] = "Seyrek (sparse) erişimciler desteklenmiyor.";
inline constexpr char EXTERNAL_DATA[] = "Model verisi GLB dosyasının dışında; desteklenmiyor.";
// Followed by the extension's name.
inline constexpr char COMPRESSED[] = "Sıkıştırılmış model verisi desteklenmiyor: ";
inline constexpr char EXTENSION_REQUIRED[] = "Model desteklenmeyen bir glTF uzantısı gerektiriyor: ";
} // namespace glb_errors

// What the loader leaves out of a model it still draws.
namespace glb_notes {
inline constexpr char TEXTURES[] = "Model dokuları çizilmiyor; parçalar malzeme rengiyle gösteriliyor.";
inline constexpr char MORPH_TARGETS[] =
    "Biçim hedefleri (morph targets) yok sayıldı; parçalar temel biçimleriyle gösteriliyor.";
inline constexpr char NOT_TRIANGLES[] = "Üçgen listesi olmayan parçalar (nokta, çizgi, şerit) çizilmiyor.";
inline constexpr char NO_NORMALS[] = "Normal verisi olmayan parçalar çizilmiyor.";
} // namespace glb_notes

// glTF colours are linear; the view shades in display (sRGB) values. Each
// clamps to 0..1.
double linear_to_srgb(double linear);
double srgb_to_linear(double srgb);

// Reads the GLB at `path` with the colours of <models folder>/../meshes/
// MATERIAL_FILE and OBJECT_FILE. The result of the most recent path is kept,
// so every view of the process shares one parsed model; a failure is not
// kept. Throws ModelLoadError. Thread-safe.
std::shared_ptr<const GlbModelData> load_glb_model(const QString &path);

// The GLB bytes turned into a model with the given colours. Throws
// ModelLoadError. The whole loader minus the file system.
GlbModelData parse_glb_model(const QByteArray &glb, const MaterialTable &materials);

// Line scanners of the material sources. Each reads the device to its end,
// fails with FILE_NOT_UTF8 + `name` when the text is not valid UTF-8, and
// skips lines longer than MAX_MATERIAL_LINE.
//  MTL: "newmtl NAME" starts a material; "Kd R G B" gives its colour.
//  OBJ: "o NAME" starts an object; "usemtl NAME" assigns its material.
void read_material_colors(QIODevice &mtl, const QString &name, MaterialTable &into);
void read_object_materials(QIODevice &obj, const QString &name, MaterialTable &into);

} // namespace tolvane
