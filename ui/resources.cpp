/*
 * Finds the folder that holds the assets, registers the bundled font families, and turns logo
 * images and SVG icons into pixmaps and icons, keeping each expensive stage in process-wide
 * least-recently-used caches. An icon request goes from themed_icon or navigation_icon into a
 * LazyIconEngine. On first paint the engine calls the centred-icon path: tinted_svg rewrites the
 * fill colours, rasterize_svg renders the document, normalized_icon_bounds measures the visible
 * glyph once per path, and centred_icon_image crops, scales and centres it. Logos pass through
 * cropped_logo, which crops a PNG to its opaque pixels before brand_symbol_pixmap or
 * brand_lockup_pixmap scale it. Every cache and counter lives in one function-local static reached
 * through caches(), and nothing here locks it.
 */
#include "ui/resources.h"

#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <utility>

namespace tolvane {

namespace {

// A least-recently-used cache keyed by text.
template <typename V> class LruCache {
public:
    // _capacity is the most entries kept after an insert, and every cache in Caches passes a
    // positive one.
    explicit LruCache(int capacity) : _capacity(capacity) {}

    // A hit moves the entry to the front of _order. splice relinks the list node without copying
    // it, so the iterator stored in _map stays valid. The returned pointer points into the node
    // and stays valid until that entry is evicted or the cache is cleared.
    const V *find(const QString &key)
    {
        auto it = _map.find(key);
        if (it == _map.end())
            return nullptr;
        _order.splice(_order.begin(), _order, it.value());
        return &it.value()->second;
    }

    // An existing key is overwritten and marked most recent without changing the size. A new key
    // goes to the front, and the oldest entries drop from the back until the count is within
    // capacity. For example, symbols holds 8, so a ninth distinct key evicts the entry least
    // recently found or inserted.
    const V &insert(const QString &key, V value)
    {
        auto it = _map.find(key);
        if (it != _map.end()) {
            it.value()->second = std::move(value);
            _order.splice(_order.begin(), _order, it.value());
            return it.value()->second;
        }
        _order.emplace_front(key, std::move(value));
        _map.insert(key, _order.begin());
        while (static_cast<int>(_order.size()) > _capacity) {
            _map.remove(_order.back().first);
            _order.pop_back();
        }
        return _order.front().second;
    }

    int size() const { return static_cast<int>(_order.size()); }
    void clear()
    {
        _order.clear();
        _map.clear();
    }

private:
    using Entry = std::pair<QString, V>;
    int _capacity;
    // The front of the list is the most recently used entry and the back is the next to be
    // evicted.
    std::list<Entry> _order;
    // Maps each key to its list node, so a lookup needs no walk through the list.
    QHash<QString, typename std::list<Entry>::iterator> _map;
};

// Capacities differ by stage: 256 for tinted SVG bytes, 512 for centred pixmaps, 64 for icon
// bounds, 8 for scaled logos and 2 for their cropped source images, which are keyed by file path
// with one file per tone. stats counts work done, not cache hits.
struct Caches {
    LruCache<QByteArray> tinted{256};
    LruCache<QPixmap> centred{512};
    LruCache<QRectF> bounds{64};
    LruCache<QPixmap> symbols{8};
    LruCache<QPixmap> lockups{8};
    LruCache<QImage> symbol_sources{2};
    LruCache<QImage> lockup_sources{2};
    ResourceCacheStats stats;
};

Caches &caches()
{
    // The object is created on first use and shared by every function in this file. The language
    // makes only its construction thread-safe.
    static Caches c;
    return c;
}

bool has_assets(const QString &dir)
{
    // Empty text is rejected first because QDir with an empty path refers to the current
    // directory.
    return !dir.isEmpty() && QFileInfo(QDir(dir).filePath(QStringLiteral("assets"))).isDir();
}

// The source tree this file was compiled from (a build-time location).
QString source_tree_root()
{
#ifdef TOLVANE_SOURCE_ROOT
    // When the build defines this macro, its value is used as is; resolve_resource_root later
    // checks it for an assets folder.
    return QStringLiteral(TOLVANE_SOURCE_ROOT);
#else
    // __FILE__ is this file's path; two absolutePath steps climb from ui/resources.cpp to the
    // folder above ui, so /src/ui/resources.cpp gives /src. A relative path gives empty text,
    // which has_assets rejects.
    const QFileInfo self(QString::fromUtf8(__FILE__));
    if (!self.isAbsolute())
        return QString();
    return QFileInfo(self.absolutePath()).absolutePath();
#endif
}

QString find_resource_root()
{
    // Without a QCoreApplication the executable folder is passed empty, which makes the lookup
    // fall back to the working directory.
    return resolve_resource_root(qEnvironmentVariable("TOLVANE_RESOURCE_ROOT"), source_tree_root(),
                                 QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                              : QString());
}

// Registers each file from assets/fonts and returns the first family name that any registered file
// reports. A file that fails to register (id below 0) is skipped, so the result is empty only when
// no file registered or none reported a family.
QString register_fonts(const QStringList &files)
{
    QString first;
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(
            resource_path(QStringLiteral("assets"), QStringLiteral("fonts"), file));
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (first.isEmpty() && !families.isEmpty())
            first = families.first();
    }
    return first;
}

} // namespace

// ------------------------------------------------------------ data files

QString resolve_resource_root(const QString &env_override, const QString &source_tree, const QString &exe_dir)
{
    // The override wins even when its folder has no assets; it is only cleaned, never checked.
    if (!env_override.isEmpty())
        return QDir::cleanPath(env_override);
    // An installed copy (<prefix>/bin next to <prefix>/share/tolvane) uses
    // its own assets even where the source tree it was built from exists.
    if (!exe_dir.isEmpty()) {
        // For example, /usr/bin gives /usr/bin/../share/tolvane, which cleanPath turns into
        // /usr/share/tolvane.
        const QString installed = QDir(exe_dir).filePath(QStringLiteral("../share/tolvane"));
        if (has_assets(installed))
            return QDir::cleanPath(installed);
    }
    if (has_assets(source_tree))
        return QDir::cleanPath(source_tree);
    // This is reached only when neither the installed nor the source folder has assets; with no
    // executable folder, the working directory is returned unchecked.
    if (exe_dir.isEmpty())
        return QDir::currentPath();
    if (has_assets(exe_dir))
        return QDir::cleanPath(exe_dir);
    // The parent of the executable's folder: /x/build/bin gives /x/build.
    const QString parent = QFileInfo(exe_dir).absolutePath();
    if (has_assets(parent))
        return QDir::cleanPath(parent);
    // When no candidate holds assets, the executable folder is still returned, so later paths name
    // missing files instead of failing here.
    return QDir::cleanPath(exe_dir);
}

QString resource_root()
{
    // Computed on the first call and fixed for the process, so a later change to the environment
    // variable has no effect.
    static const QString root = find_resource_root();
    return root;
}

// Parts are joined with single slashes, empty parts are skipped, and a slash is added only when
// the path does not already end in one. For example, root /r with ("assets", "", "icons") gives
// /r/assets/icons.
QString resource_path(const QStringList &parts)
{
    QString path = resource_root();
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += part;
    }
    return path;
}

// ----------------------------------------------------------------- fonts

QString load_brand_fonts()
{
    // Being a static local, the files register only on the first call. An empty result is kept too
    // and never retried.
    static const QString family = register_fonts({QStringLiteral("chakra-petch-regular.ttf"),
                                                  QStringLiteral("chakra-petch-semibold.ttf"),
                                                  QStringLiteral("chakra-petch-bold.ttf")});
    return family;
}

QString load_application_fonts()
{
    static const QString family =
        register_fonts({QStringLiteral("Roboto-Regular.ttf"), QStringLiteral("Roboto-Medium.ttf"),
                        QStringLiteral("Roboto-SemiBold.ttf"), QStringLiteral("Roboto-Bold.ttf"),
                        QStringLiteral("Roboto-ExtraBold.ttf")});
    return family;
}

QFont brand_font(int point_size)
{
    QString family = load_brand_fonts();
    // When no brand file registered, the name Roboto is used, and QFont's own substitution applies
    // if that family is also absent.
    if (family.isEmpty())
        family = QStringLiteral("Roboto");
    QFont font(family);
    font.setPointSize(point_size);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont application_font(int point_size)
{
    QString family = load_application_fonts();
    if (family.isEmpty()) {
        // Without registered files, the system's Roboto is preferred; the other named family is
        // used otherwise, without checking that it exists.
        family = QFontDatabase::families().contains(QStringLiteral("Roboto")) ? QStringLiteral("Roboto")
                                                                              : QStringLiteral("Segoe UI");
    }
    QFont font(family);
    font.setPointSize(point_size);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.0);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// ----------------------------------------------------------------- brand

QString brand_tone(const QString &theme)
{
    // Any theme other than exactly "dark" maps to the dark tone, including empty or unknown names.
    return theme == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
}

QString logo_path(const QString &theme, const QString &orientation)
{
    // The file name takes the orientation first and then the tone, so the dark theme with the
    // horizontal orientation picks the horizontal light file.
    return resource_path(QStringLiteral("assets"), QStringLiteral("logos"),
                         QStringLiteral("delvor-%1-%2.png").arg(orientation, brand_tone(theme)));
}

QRect visible_bounds(const QImage &image, int threshold)
{
    // A null image returns its own empty rectangle.
    if (image.isNull())
        return image.rect();
    // Converting to ARGB32 lets each scanline be read as QRgb words whatever the source format. An
    // image without alpha reads 255 everywhere and gets full bounds.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // left and top start past the far edges and right and bottom at -1, so the first visible pixel
    // sets all four; if right stays -1, no pixel passed.
    int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The test is strictly above the threshold: with the default of 8, an alpha of exactly
            // 8 counts as invisible.
            if (qAlpha(row[x]) > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return argb.rect();
    // The edges are inclusive, hence the +1: a single visible pixel at (3,5) gives a 1 by 1
    // rectangle at (3,5).
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

namespace {

// Reads and crops each logo once per path. A missing file yields a null image that is cached too,
// so it is not read again until the caches are cleared. logo_crops counts every miss, failed reads
// included.
QImage cropped_logo(LruCache<QImage> &cache, const QString &path)
{
    if (const QImage *hit = cache.find(path))
        return *hit;
    ++caches().stats.logo_crops;
    QImage image(path);
    if (!image.isNull())
        image = image.copy(visible_bounds(image));
    return cache.insert(path, image);
}

QImage cropped_symbol(const QString &tone)
{
    const QString path = resource_path(QStringLiteral("assets"), QStringLiteral("logos"),
                                       QStringLiteral("delvor-symbol-%1.png").arg(tone));
    return cropped_logo(caches().symbol_sources, path);
}

} // namespace

QPixmap brand_symbol_pixmap(const QString &theme, int width, int height)
{
    const QString tone = brand_tone(theme);
    // The key is tone, width and height, so themes that share a tone share entries. A size of zero
    // or less, or a missing source, caches a null pixmap.
    const QString key = QStringLiteral("%1|%2|%3").arg(tone).arg(width).arg(height);
    if (const QPixmap *hit = caches().symbols.find(key))
        return *hit;
    const QImage source = cropped_symbol(tone);
    QPixmap out;
    if (!source.isNull() && width > 0 && height > 0) {
        // Small marks are scaled to four times the request and given device-pixel ratio 4, so
        // their logical size stays within width by height while holding detail for dense screens.
        // For example, 34 by 24 fits the source into 136 by 96 device pixels, which is at most 34
        // by 24 logical pixels.
        const int factor = std::max(width, height) <= 64 ? 4 : 1;
        out = QPixmap::fromImage(
            source.scaled(width * factor, height * factor, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        out.setDevicePixelRatio(factor);
    }
    return caches().symbols.insert(key, out);
}

QPixmap brand_lockup_pixmap(const QString &theme, int height)
{
    const QString tone = brand_tone(theme);
    const QString key = QStringLiteral("%1|%2").arg(tone).arg(height);
    if (const QPixmap *hit = caches().lockups.find(key))
        return *hit;
    const QImage source =
        cropped_logo(caches().lockup_sources, logo_path(theme, QStringLiteral("horizontal")));
    QPixmap out;
    if (!source.isNull() && height > 0) {
        // The same rule applied to height alone: a height of 26 renders 104 device pixels at ratio
        // 4.
        const int factor = height <= 64 ? 4 : 1;
        out = QPixmap::fromImage(source.scaledToHeight(height * factor, Qt::SmoothTransformation));
        out.setDevicePixelRatio(factor);
    }
    return caches().lockups.insert(key, out);
}

namespace {

// Draws the scaled symbol, then fills with SourceIn so the colour replaces every pixel's colour
// while keeping the symbol's alpha. The result is not cached; only the cropped source is.
QImage tinted_symbol_image(int size, const QString &tone, const QColor &color)
{
    const QImage source = cropped_symbol(tone);
    if (source.isNull() || size <= 0)
        return QImage();
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The output takes the scaled size, which KeepAspectRatio can make shorter than size on one
    // side.
    QImage out(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(0, 0, scaled);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    return out;
}

} // namespace

QPixmap tinted_symbol_pixmap(int size, const QString &tone, const QColor &color)
{
    return QPixmap::fromImage(tinted_symbol_image(size, tone, color));
}

QPixmap brand_badge_pixmap(int size)
{
    if (size <= 0)
        return QPixmap();
    QImage badge(size, size, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1B, 0x2A, 0x36));
    // The corner radius is 22% of the side and the symbol box is 74% of it: at 64 that gives a
    // radius of 14.08 and a 47-pixel box, centred by integer halves.
    const qreal radius = size * 0.22;
    p.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
    const int inner = static_cast<int>(size * 0.74);
    const QImage symbol = tinted_symbol_image(inner, QStringLiteral("light"), QColor(0xFF, 0xFF, 0xFF));
    if (!symbol.isNull())
        p.drawImage((size - symbol.width()) / 2, (size - symbol.height()) / 2, symbol);
    p.end();
    QPixmap out = QPixmap::fromImage(badge);
    out.setDevicePixelRatio(1.0);
    return out;
}

QIcon brand_symbol_icon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(brand_badge_pixmap(size));
    return icon;
}

// ----------------------------------------------------------------- icons

QString icon_path(const QString &name, const QString &theme)
{
    Q_UNUSED(theme);
    const QString file = name + QStringLiteral(".svg");
    const QString primary =
        resource_path(QStringLiteral("assets"), QStringLiteral("icons"), QStringLiteral("lucide"), file);
    // Only the primary path is checked for existence. The fallback is returned even when absent,
    // and tinted_svg then yields empty bytes.
    if (QFileInfo::exists(primary))
        return primary;
    return resource_path(QStringLiteral("assets"), QStringLiteral("icons"), QStringLiteral("light-default"),
                         file);
}

bool is_primary_icon(const QString &path)
{
    // Native separators are turned into slashes first, so backslash paths match too.
    return QDir::fromNativeSeparators(path).contains(QLatin1String("/icons/lucide/"));
}

QByteArray tinted_svg(const QString &path, const QString &color)
{
    // The key joins path and colour with |, so the same colour written two ways, such as #fff and
    // #ffffff, makes two entries.
    const QString key = path + QLatin1Char('|') + color;
    if (const QByteArray *hit = caches().tinted.find(key))
        return *hit;
    QByteArray out;
    QFile file(path);
    // An unreadable file caches empty bytes, which navigation_icon and themed_icon treat as a
    // missing icon. svg_reads counts only successful opens.
    if (file.open(QIODevice::ReadOnly)) {
        ++caches().stats.svg_reads;
        const QByteArray master = file.readAll();
        const QByteArray replacement = QByteArrayLiteral("fill=\"") + color.toUtf8() + '"';
        // Matches fill attributes holding # and 3 to 8 hex digits; fill="none" and named colours
        // stay as they are. Being static, the pattern is compiled once.
        static const QRegularExpression fill_attr(QStringLiteral("fill=\"#[0-9A-Fa-f]{3,8}\""));
        // Rebuilt piecewise so the colour text is inserted literally.
        const QString text = QString::fromUtf8(master);
        // pos marks the end of the last match, and the text between matches is copied unchanged.
        // For example, with colour #abc, fill="#000" becomes fill="#abc".
        qsizetype pos = 0;
        auto it = fill_attr.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(text).mid(pos, m.capturedStart() - pos).toUtf8();
            out += replacement;
            pos = m.capturedEnd();
        }
        out += QStringView(text).mid(pos).toUtf8();
        // This runs on the rebuilt bytes, so currentColor is replaced wherever it appears, not
        // only inside fill attributes.
        out.replace(QByteArrayLiteral("currentColor"), color.toUtf8());
    }
    return caches().tinted.insert(key, out);
}

QImage rasterize_svg(const QByteArray &svg, int side)
{
    // The square is at least 1 by 1 even for a side of zero or less, so every call returns a
    // non-null transparent image, even when the bytes are empty or do not parse.
    QImage image(std::max(1, side), std::max(1, side), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (svg.isEmpty())
        return image;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return image;
    // Counts only documents that parsed.
    ++caches().stats.rasterizations;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    renderer.render(&p, QRectF(0, 0, image.width(), image.height()));
    p.end();
    return image;
}

// Measured in black, so the tint cannot change the alpha, and kept as fractions so any canvas can
// reuse them. For example, visible columns 12 to 83 at 96 give x 0.125 and width 0.75.
QRectF normalized_icon_bounds(const QString &path)
{
    if (const QRectF *hit = caches().bounds.find(path))
        return *hit;
    constexpr int side = 96;
    ++caches().stats.bounds_measurements;
    // For an unreadable or unparsable file the image is fully transparent, visible_bounds falls
    // back to the whole square, and the fractions become 0, 0, 1, 1.
    const QImage image = rasterize_svg(tinted_svg(path, QStringLiteral("#000000")), side);
    const QRect b = visible_bounds(image, 8);
    const QRectF fractions(b.x() / double(side), b.y() / double(side), b.width() / double(side),
                           b.height() / double(side));
    return caches().bounds.insert(path, fractions);
}

namespace {

QImage centred_icon_image(const QString &path, int canvas, const QString &color)
{
    canvas = std::max(1, canvas);
    // Rendering at four times the canvas, and never below 96, leaves detail for the crop and
    // downscale: a 16 canvas renders at 96, a 48 canvas at 192.
    const int render = std::max(96, canvas * 4);
    const QImage full = rasterize_svg(tinted_svg(path, color), render);
    const QRectF nb = normalized_icon_bounds(path);
    // The stored fractions are scaled to this render size; widths are kept at least 1, and the
    // intersection keeps rounding from reaching past the image.
    QRect crop(qRound(nb.x() * render), qRound(nb.y() * render), std::max(1, qRound(nb.width() * render)),
               std::max(1, qRound(nb.height() * render)));
    crop = crop.intersected(full.rect());
    // Non-primary icons are drawn at 8/9 of the canvas, so a canvas of 18 holds a 16-pixel glyph.
    const double shrink = is_primary_icon(path) ? 1.0 : 8.0 / 9.0;
    const int visual = std::max(1, qRound(canvas * shrink));
    const QImage glyph =
        full.copy(crop).scaled(visual, visual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Centred by integer halves, so an odd leftover pixel falls on the right or bottom.
    p.drawImage((canvas - glyph.width()) / 2, (canvas - glyph.height()) / 2, glyph);
    p.end();
    return out;
}

QPixmap cached_centred(const QString &path, int canvas, const QString &color, int ratio)
{
    // The ratio multiplies the canvas before rendering and becomes the device-pixel ratio, so the
    // logical size stays canvas by canvas. Because the key includes the ratio, 18 at ratio 2 and
    // 36 at ratio 1 are separate entries with the same pixels.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(path).arg(canvas).arg(color).arg(ratio);
    if (const QPixmap *hit = caches().centred.find(key))
        return *hit;
    QPixmap pixmap = QPixmap::fromImage(centred_icon_image(path, canvas * ratio, color));
    pixmap.setDevicePixelRatio(ratio);
    return caches().centred.insert(key, pixmap);
}

} // namespace

QPixmap centred_icon_pixmap(const QString &path, int canvas, const QString &color)
{
    return cached_centred(path, canvas, color, 1);
}

QPixmap hires_icon_pixmap(const QString &path, int canvas, const QString &color)
{
    return cached_centred(path, canvas, color, 2);
}

namespace {

Palette palette_for_theme(const QString &theme)
{
    // Unknown theme names get the DARK palette.
    return PALETTES.value(theme, DARK);
}

// An icon whose pixmaps are rasterised on first request. It offers the
// device sizes the eager form held (every canvas, plus each canvas at twice
// the detail) under the normal and active modes, one tint per state. A
// request takes the smallest offered size that covers it (else the
// largest); the pixmap comes through the centred-icon cache, and Qt scales
// it down and derives the disabled and selected modes as it does for added
// pixmaps. A doubled canvas renders the same pixels as the canvas of that
// many pixels, so each device size has one rendering.
class LazyIconEngine : public QIconEngine {
public:
    // Each canvas offers itself and its double, and _sides collects the distinct sides in sorted
    // order. For example, 18, 36, 54 and 72 give sides 18, 36, 54, 72, 108 and 144.
    LazyIconEngine(QString path, QString off, QString on, QList<int> canvases)
        : _path(std::move(path)), _off(std::move(off)), _on(std::move(on)), _canvases(std::move(canvases))
    {
        for (int canvas : std::as_const(_canvases)) {
            _offered << QSize(canvas, canvas) << QSize(2 * canvas, 2 * canvas);
            for (int side : {canvas, 2 * canvas})
                if (!_sides.contains(side))
                    _sides << side;
        }
        std::sort(_sides.begin(), _sides.end());
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice *device = painter->device();
        // The rect is multiplied by the device's pixel ratio so the pixmap is chosen in device
        // pixels; the application's ratio is used when the painter has no device.
        const qreal dpr = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * dpr, mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = side_for(size);
        QSize actual(side, side);
        // A side larger than the request is shrunk to fit it, so a request smaller than every side
        // reports the smallest side scaled down.
        if (side > size.width() || side > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // The on tint applies only when one was given; themed icons pass none and use the off tint
        // in both states.
        const QString &tint = (state == QIcon::On && !_on.isEmpty()) ? _on : _off;
        const int side = side_for(size);
        const QString key = tint + QLatin1Char('|') + QString::number(side);
        auto it = _rendered.find(key);
        if (it == _rendered.end()) {
            // Rendered once through the cache, in the form the eager icon added.
            const bool canvas = _canvases.contains(side);
            QPixmap rendered =
                canvas ? centred_icon_pixmap(_path, side, tint) : hires_icon_pixmap(_path, side / 2, tint);
            // _rendered keeps this plain QIcon per tint and side for the engine's life, and QIcon
            // does the scaling and the derived modes.
            QIcon single;
            for (QIcon::Mode m : {QIcon::Normal, QIcon::Active})
                for (QIcon::State s : {QIcon::Off, QIcon::On})
                    single.addPixmap(rendered, m, s);
            it = _rendered.insert(key, single);
        }
        // The scale is 1.0 because size is already in device pixels.
        return it.value().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Q_UNUSED(scale);
        return pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // Sizes are listed for the modes and states that have their own tint.
        if ((mode != QIcon::Normal && mode != QIcon::Active) || (state == QIcon::On && _on.isEmpty()))
            return {};
        return _offered;
    }

    QString key() const override { return QStringLiteral("tolvane-lazy-icon"); }
    // The copy carries _rendered, so a clone starts with the pixmaps already made.
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }
    bool isNull() override { return false; }

private:
    int side_for(const QSize &size) const
    {
        // The first sorted side whose squared area reaches the requested area is chosen, so a
        // non-square request is matched by area. With sides 18 to 144, a 20 by 20 request (400)
        // gets 36, and 200 by 200 exceeds every side and gets 144. qint64 keeps large products
        // from overflowing.
        const qint64 wanted = qint64(size.width()) * size.height();
        for (int side : _sides)
            if (qint64(side) * side >= wanted)
                return side;
        return _sides.last();
    }

    QString _path;
    QString _off;
    QString _on;
    QList<int> _canvases;
    QList<QSize> _offered;
    QList<int> _sides;
    QHash<QString, QIcon> _rendered;
};

} // namespace

QIcon navigation_icon(const QString &name, const QString &theme)
{
    const QString path = icon_path(name, theme);
    const Palette palette = palette_for_theme(theme);
    const QString off = palette.value(QStringLiteral("text"));
    const QString on = palette.value(QStringLiteral("accent"));
    // Reading the SVG now, through the tint cache, turns a missing file into a null icon at once
    // and warms the cache for the first paint.
    if (tinted_svg(path, off).isEmpty())
        return QIcon();
    return QIcon(new LazyIconEngine(
        path, off, on, QList<int>(std::begin(NAVIGATION_ICON_SIZES), std::end(NAVIGATION_ICON_SIZES))));
}

QIcon themed_icon(const QString &name, const QString &theme, bool accent, bool on_accent,
                  const QString &color)
{
    const QString path = icon_path(name, theme);
    QString tint = color;
    // An explicit colour wins; otherwise on_accent is checked before accent, so passing both gives
    // accent_fg.
    if (tint.isEmpty()) {
        const Palette palette = palette_for_theme(theme);
        if (on_accent)
            tint = palette.value(QStringLiteral("accent_fg"));
        else if (accent)
            tint = palette.value(QStringLiteral("accent"));
        else
            tint = palette.value(QStringLiteral("text_dim"));
    }
    if (tinted_svg(path, tint).isEmpty())
        return QIcon();
    return QIcon(new LazyIconEngine(path, tint, QString(),
                                    QList<int>(std::begin(THEMED_ICON_SIZES), std::end(THEMED_ICON_SIZES))));
}

ResourceCacheStats resource_cache_stats()
{
    // Counters come from the stored stats, while entry counts are read from the live caches;
    // symbols, lockups and their sources report no entry count.
    ResourceCacheStats s = caches().stats;
    s.tinted_entries = caches().tinted.size();
    s.bounds_entries = caches().bounds.size();
    s.centred_entries = caches().centred.size();
    return s;
}

void clear_resource_caches()
{
    Caches &c = caches();
    c.tinted.clear();
    c.centred.clear();
    c.bounds.clear();
    c.symbols.clear();
    c.lockups.clear();
    c.symbol_sources.clear();
    c.lockup_sources.clear();
    // Counters reset along with the caches. The resource root and the font families are static
    // locals in other functions and keep their values.
    c.stats = ResourceCacheStats{};
}

} // namespace tolvane
