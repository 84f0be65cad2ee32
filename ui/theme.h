#pragma once

// Colour palettes and the application style sheet.
//
// The whole interface is styled from one style sheet generated from a
// palette. A palette is an ordered mapping from colour key to colour text
// (#RRGGBB); its key "name" holds the palette's own name ("light" or
// "dark"), which is also the theme name used by the icon and logo functions
// of ui/resources.h. Painted widgets read colours from the palette itself
// (attach_palette); everything else is styled through object names and
// dynamic string properties matched by the sheet.

#include "core/ordered_map.h"

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tolvane {

// An ordered mapping of colour key to colour text. Key order is the order
// of insertion; both built-in palettes hold the same keys in the same order.
class Palette : public OrderedMap<QString> {
public:
    using OrderedMap::OrderedMap;

    // The value as a colour; `fallback` when the key is missing or its value
    // is not a valid colour.
    QColor color(const QString &key, const QColor &fallback = QColor()) const;
    // The palette's own name (its "name" value), empty when it has none.
    QString name() const { return value(QStringLiteral("name")); }
};

// The two palettes, and `PALETTES`: "dark" -> DARK, "light" -> LIGHT.
extern const Palette DARK;
extern const Palette LIGHT;
extern const QMap<QString, Palette> PALETTES;

// Fixed sizes of the window shell, in pixels.
struct Sizes {
    int sidebar = 240;        // expanded sidebar width
    int sidebar_compact = 72; // collapsed sidebar width
    int topbar = 48;          // title-bar height
};
inline constexpr Sizes SIZES{};

// The platform's colour-scheme preference, as used by resolve("system").
enum class ColorScheme { Unknown, Light, Dark };

// Asks the platform for its light/dark preference. Throws when the question
// cannot be asked (no GUI application).
ColorScheme platform_color_scheme();

// Replaces the colour-scheme query used by resolve("system"); an empty
// function restores the platform query. The probe may throw to report that
// the query failed. For tests and diagnostics.
void set_color_scheme_probe(std::function<ColorScheme()> probe);

// The palette for a theme mode: "light" or "dark" gives that palette;
// "system" follows the platform (dark -> DARK, light or unknown -> LIGHT, a
// failed query -> DARK); any other text gives DARK.
Palette resolve(const QString &mode);

// The application style sheet for a palette. Sheets of named palettes are
// composed once and cached for the life of the process, so a theme switch
// after the first use of each palette is one lookup; a palette without a
// name is composed anew on every call. A colour slot whose key the palette
// lacks takes the dark palette's value.
QString build_qss(const Palette &palette);

// Registers the file search prefix "tolvane:" on the resource root's assets
// folder, through which the sheet names its few glyph images (combo-box
// and spin-box arrows). Done once; build_qss calls it.
void register_style_search_path();

// The fixed sheet template; colour slots are written `${key}`.
QString qss_template();
// The distinct colour keys the template uses, in order of first use.
QStringList qss_template_keys();

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::Palette)
