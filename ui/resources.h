#pragma once

// Data files (fonts, SVG icons, brand images), the two font families, the
// brand marks, and palette-tinted and optically centred icons.
//
// Free functions for the interface thread. Every expensive stage keeps a
// least-recently-used cache for the life of the process; assets do not
// change while the application runs.

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>

namespace tolvane {

// ------------------------------------------------------------ data files

// The resource root: the folder that holds `assets/`. Looked up in order:
//  1. the environment variable TOLVANE_RESOURCE_ROOT, when set and not empty;
//  2. `../share/tolvane` from the executable's folder, when it holds
//     `assets/` (what `cmake --install` and the Debian package lay out);
//  3. the source tree this library was built from, when its `assets/`
//     folder exists (running from a build tree, tests, ./run.sh);
//  4. the executable's folder, then its parent, whichever holds `assets/`
//     (a portable copy);
//  5. the executable's folder (or the working directory without an
//     application object) as the last resort.
// The answer is computed once per process.
QString resource_root();
// The lookup behind resource_root() with its inputs given: the environment
// override, the source tree and the executable's folder (empty without an
// application object).
QString resolve_resource_root(const QString &env_override, const QString &source_tree,
                              const QString &exe_dir);

// The resource root joined with the given path parts; existence is not
// checked. resource_path({"assets", "logos", "delvor-symbol-dark.png"}).
QString resource_path(const QStringList &parts);

template <typename... Parts>
requires(sizeof...(Parts) > 0 && (std::is_convertible_v<const Parts &, QString> && ...)) QString
    resource_path(const Parts &...parts)
{
    return resource_path(QStringList{QString(parts)...});
}

// ----------------------------------------------------------------- fonts

// Registers Chakra Petch (regular, semibold, bold) once; the family name of
// the first file that registered, or empty text when none did.
QString load_brand_fonts();
// Registers the static Roboto weights 400, 500, 600, 700 and 800 once; the
// family name of the first file that registered, or empty text.
QString load_application_fonts();
// The wordmark font: the brand family (or "Roboto"), demi-bold.
QFont brand_font(int point_size = 18);
// The interface font: the registered family, else "Roboto" when the system
// has it, else "Segoe UI"; normal weight, letter spacing 0, antialiased.
QFont application_font(int point_size = 10);

// ----------------------------------------------------------------- brand

// The brand tone for a theme: "light" for the dark theme, else "dark".
QString brand_tone(const QString &theme);
// assets/logos/delvor-<orientation>-<tone>.png
QString logo_path(const QString &theme, const QString &orientation = QStringLiteral("horizontal"));

// The smallest rectangle holding every pixel whose alpha is above
// `threshold`; the whole image rectangle when no pixel is.
QRect visible_bounds(const QImage &image, int threshold = 8);

// The symbol of the theme's tone, cropped to what is visible and scaled to
// fit width by height logical pixels, rendered at four times the detail
// when the larger side is at most 64.
QPixmap brand_symbol_pixmap(const QString &theme = QStringLiteral("light"), int width = 34, int height = 24);
// The horizontal lockup of the theme's tone, cropped and scaled to a height
// (four times the detail up to 64 pixels high).
QPixmap brand_lockup_pixmap(const QString &theme = QStringLiteral("light"), int height = 26);
// The symbol of a tone as a one-colour silhouette in a size-by-size box.
QPixmap tinted_symbol_pixmap(int size, const QString &tone, const QColor &color);
// The application badge: exactly size by size device pixels (device-pixel
// ratio 1), a navy rounded square holding the white symbol.
QPixmap brand_badge_pixmap(int size);
// The application and taskbar icon: the badge at 16 to 256 pixels.
QIcon brand_symbol_icon();

// ----------------------------------------------------------------- icons

// The master SVG of an icon: assets/icons/lucide/<name>.svg when it exists,
// else assets/icons/light-default/<name>.svg (whether or not that exists).
// The theme does not change the master; it is accepted for symmetry with
// the other icon functions.
QString icon_path(const QString &name, const QString &theme = QString());
// True when the path lies in the primary (Lucide) set.
bool is_primary_icon(const QString &path);

// The SVG file with every `fill="#hex"` attribute and every `currentColor`
// replaced by `color` (cached by path and colour). Empty when the file
// cannot be read.
QByteArray tinted_svg(const QString &path, const QString &color);
// SVG bytes rendered onto a transparent side-by-side square, antialiased,
// the whole document scaled onto the whole square.
QImage rasterize_svg(const QByteArray &svg, int side);
// The visible bounds of an icon as fractions of its square (measured once
// per path at 96 pixels, alpha threshold 8).
QRectF normalized_icon_bounds(const QString &path);
// The icon cropped to what is visible, scaled to the visual size (the
// canvas, or 8/9 of it for the older set) and centred on a transparent
// canvas-by-canvas pixmap; rasterised at up to four times the canvas.
QPixmap centred_icon_pixmap(const QString &path, int canvas, const QString &color);
// The same icon at twice the canvas, marked with device-pixel ratio 2.
QPixmap hires_icon_pixmap(const QString &path, int canvas, const QString &color);

// A navigation-button icon: `text` for the off state, `accent` for the on
// state, at 18, 36, 54 and 72 pixels (plus high-resolution copies), each
// under the normal and the active mode. Palette by theme name (dark when
// unknown). A null icon when the master SVG cannot be read.
//
// Both icon builders return cheap icons: a size is rasterised (through the
// centred-icon cache) when it is first drawn, from the smallest offered
// size that covers the request.
QIcon navigation_icon(const QString &name, const QString &theme);
// Every other icon, at 16 to 48 pixels plus high-resolution copies. Tint:
// `color` when not empty; else `accent_fg` when on_accent; else `accent`
// when accent; else `text_dim`. A null icon when the master SVG cannot be
// read.
QIcon themed_icon(const QString &name, const QString &theme, bool accent = false, bool on_accent = false,
                  const QString &color = QString());

// Sizes the two icon builders add.
inline constexpr int NAVIGATION_ICON_SIZES[] = {18, 36, 54, 72};
inline constexpr int THEMED_ICON_SIZES[] = {16, 18, 20, 24, 32, 36, 40, 48};

// Counters of the icon and logo caches, for tests and benchmarks.
struct ResourceCacheStats {
    int tinted_entries = 0;
    int bounds_entries = 0;
    int centred_entries = 0;
    quint64 svg_reads = 0;      // master files read and tinted
    quint64 rasterizations = 0; // SVG documents rendered
    quint64 bounds_measurements = 0;
    quint64 logo_crops = 0; // logo files read and cropped
};
ResourceCacheStats resource_cache_stats();
// Empties the icon and logo caches and resets the counters (fonts stay
// registered). For tests and benchmarks.
void clear_resource_caches();

} // namespace tolvane
