/*
 * Defines the light and dark palettes, picks one from a theme mode, and turns it into the
 * application style sheet. resolve maps "light", "dark" or "system" to a palette; for "system" it
 * asks a replaceable probe or the platform. build_qss registers the asset search path, then fills
 * every ${key} slot of the template with the palette's colour text, caching the result by palette
 * name. The template is read once from the compiled resources: shared parts in fixed order, then
 * every page part sorted by file name. walk_template is the single slot parser, used both by
 * compose and by qss_template_keys.
 */
#include "ui/theme.h"

#include "ui/resources.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QStyleHints>

#include <stdexcept>

// The style sheet's parts are a resource of this library; a static library's
// resources are registered by name.
static void register_style_resource()
{
    // Q_INIT_RESOURCE must be expanded outside any namespace, so this wrapper sits above namespace
    // tolvane and gives qss_template_text a plain function to call before reading :/style/ paths.
    Q_INIT_RESOURCE(tolvane_style);
}

namespace tolvane {

// ---------------------------------------------------------------- Palette

QColor Palette::color(const QString &key, const QColor &fallback) const
{
    const QString *text = find(key);
    if (!text)
        return fallback;
    // QColor::fromString parses "#RRGGBB" text. For example, LIGHT.color("accent") gives #1D5C83,
    // while a value that does not parse yields an invalid QColor and so the fallback.
    const QColor c = QColor::fromString(*text);
    return c.isValid() ? c : fallback;
}

// --------------------------------------------------------------- palettes

#define TV_ITEM(k, v)                                                                                        \
    {                                                                                                        \
        QStringLiteral(k), QStringLiteral(v)                                                                 \
    }

// Every value except "name" is #RRGGBB text, read by color() and pasted verbatim into the sheet by
// compose(). The "name" entry is the key under which build_qss caches this palette's sheet.
const Palette LIGHT{
    TV_ITEM("name", "light"),
    TV_ITEM("bg", "#EEF3F8"),
    TV_ITEM("bg_alt", "#FBFDFF"),
    TV_ITEM("card", "#FBFDFF"),
    TV_ITEM("raised", "#F3F8FC"),
    TV_ITEM("card_hi", "#E5EEF6"),
    TV_ITEM("border", "#D4DFEB"),
    TV_ITEM("border_hi", "#8FA6BD"),
    TV_ITEM("text", "#172236"),
    TV_ITEM("text_dim", "#526276"),
    TV_ITEM("text_mute", "#5F6F82"),
    TV_ITEM("text_disabled", "#8995A4"),
    TV_ITEM("accent", "#1D5C83"),
    TV_ITEM("accent_fg", "#FFFFFF"),
    TV_ITEM("accent_hover", "#174D70"),
    TV_ITEM("accent_pressed", "#123F5D"),
    TV_ITEM("accent_dim", "#DCECF7"),
    TV_ITEM("accent_border", "#4E7694"),
    TV_ITEM("ok", "#267A4F"),
    TV_ITEM("ok_bg", "#E7F3EC"),
    TV_ITEM("warn", "#835D16"),
    TV_ITEM("warn_hover", "#835D16"),
    TV_ITEM("warn_hover_fg", "#FFFFFF"),
    TV_ITEM("warn_bg", "#F7EFDF"),
    TV_ITEM("crit", "#A92F38"),
    TV_ITEM("crit_hover", "#93262E"),
    TV_ITEM("crit_pressed", "#7E1F26"),
    TV_ITEM("crit_bg", "#F8E7E8"),
    TV_ITEM("info", "#1D5C83"),
    TV_ITEM("info_bg", "#E4EBEF"),
    TV_ITEM("neutral", "#526276"),
    TV_ITEM("neutral_bg", "#EDF1F3"),
    TV_ITEM("mono_bg", "#E9EEF1"),
};

// Holds the same keys as LIGHT. compose() also fills any slot another palette lacks from this
// palette, so a key a template slot uses belongs here first.
const Palette DARK{
    TV_ITEM("name", "dark"),
    TV_ITEM("bg", "#101724"),
    TV_ITEM("bg_alt", "#0D1422"),
    TV_ITEM("card", "#151E2E"),
    TV_ITEM("raised", "#1D2638"),
    TV_ITEM("card_hi", "#243550"),
    TV_ITEM("border", "#2F4260"),
    TV_ITEM("border_hi", "#6382AA"),
    TV_ITEM("text", "#E3EBF3"),
    TV_ITEM("text_dim", "#A9B4C2"),
    TV_ITEM("text_mute", "#9AA7B8"),
    TV_ITEM("text_disabled", "#687487"),
    TV_ITEM("accent", "#93D9FF"),
    TV_ITEM("accent_fg", "#09253A"),
    TV_ITEM("accent_hover", "#B2E4FF"),
    TV_ITEM("accent_pressed", "#78C7F0"),
    TV_ITEM("accent_dim", "#243550"),
    TV_ITEM("accent_border", "#78BDE4"),
    TV_ITEM("ok", "#65DCA0"),
    TV_ITEM("ok_bg", "#13251B"),
    TV_ITEM("warn", "#F0B765"),
    TV_ITEM("warn_hover", "#8C6A2F"),
    TV_ITEM("warn_hover_fg", "#FFF3DC"),
    TV_ITEM("warn_bg", "#2A2418"),
    TV_ITEM("crit", "#FF8B8B"),
    TV_ITEM("crit_hover", "#FFA3A3"),
    TV_ITEM("crit_pressed", "#E67676"),
    TV_ITEM("crit_bg", "#2B1D24"),
    TV_ITEM("info", "#9BD9FF"),
    TV_ITEM("info_bg", "#132435"),
    TV_ITEM("neutral", "#D7DDE5"),
    TV_ITEM("neutral_bg", "#172132"),
    TV_ITEM("mono_bg", "#121B2B"),
};

#undef TV_ITEM

// Both palettes are copied in during static initialization. The map must stay after DARK and
// LIGHT, since objects in one file are initialized in definition order.
const QMap<QString, Palette> PALETTES{
    {QStringLiteral("dark"), DARK},
    {QStringLiteral("light"), LIGHT},
};

// ------------------------------------------------------------- resolving

namespace {

std::function<ColorScheme()> &scheme_probe()
{
    static std::function<ColorScheme()> probe;
    return probe;
}

} // namespace

ColorScheme platform_color_scheme()
{
    // qobject_cast yields null both when no application object exists and when it is only a
    // QCoreApplication. resolve turns the resulting exception into DARK.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("no GUI application to ask for the colour scheme");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const QStyleHints *hints = QGuiApplication::styleHints();
    if (!hints)
        throw std::runtime_error("no style hints");
    switch (hints->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::Light;
    default:
        return ColorScheme::Unknown;
    }
#else
    // Before Qt 6.5 the style hints do not carry the scheme; the platform
    // theme's default palette does: light text on a dark window means dark.
    const QPalette pal = QGuiApplication::palette();
    // Lightness runs from 0 to 255. For example, a window of 30 under text of 220 is light text on
    // dark, so the result is Dark. Equal values cannot tell the two apart and give Unknown.
    const int window = pal.color(QPalette::Window).lightness();
    const int text = pal.color(QPalette::WindowText).lightness();
    if (window == text)
        return ColorScheme::Unknown;
    return text > window ? ColorScheme::Dark : ColorScheme::Light;
#endif
}

void set_color_scheme_probe(std::function<ColorScheme()> probe)
{
    scheme_probe() = std::move(probe);
}

Palette resolve(const QString &mode)
{
    if (mode == QLatin1String("light"))
        return LIGHT;
    if (mode == QLatin1String("dark"))
        return DARK;
    if (mode == QLatin1String("system")) {
        ColorScheme scheme;
        // The try covers both the probe and the platform query, so any exception yields DARK
        // instead of escaping. A probe returning Unknown gives LIGHT.
        try {
            const auto &probe = scheme_probe();
            scheme = probe ? probe() : platform_color_scheme();
        } catch (...) {
            return DARK;
        }
        return scheme == ColorScheme::Dark ? DARK : LIGHT;
    }
    return DARK;
}

// ------------------------------------------------------------ style sheet

namespace {

// The parts of the style-sheet template shared by every page, in the order
// they are composed (resource paths under :/style/, files beside what they
// style). Every page's own part (:/style/pages/<route>.qss) follows, by name:
// page rules name only their own widgets, so their order does not matter.
constexpr const char *SHARED_STYLE_PARTS[] = {
    "theme_base.qss",      "widgets/components.qss",        "theme_controls.qss",
    "widgets/dialogs.qss", "widgets/settings_controls.qss", "shell.qss",
};

// A part missing from the resources is treated as a programming error (std::logic_error naming the
// path), not something to recover from. Content is decoded as UTF-8.
QString read_style_part(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("style sheet part missing from the resources: " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

// Registration comes first because the :/style/ paths are readable only once the library's
// resource is registered. Sorting page files with QDir::Name keeps their order fixed whatever
// order the resource lists them in.
QString qss_template_text()
{
    register_style_resource();
    QString out;
    for (const char *part : SHARED_STYLE_PARTS)
        out += read_style_part(QStringLiteral(":/style/") + QLatin1String(part));
    const QDir pages(QStringLiteral(":/style/pages"));
    for (const QString &name : pages.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name))
        out += read_style_part(pages.filePath(name));
    return out;
}

} // namespace

void register_style_search_path()
{
    // The lambda runs once under the local-static rule. This matters because QDir::addSearchPath
    // adds to the prefix's list, and a second call would list the same folder twice.
    static const bool registered = [] {
        QDir::addSearchPath(QStringLiteral("tolvane"), resource_path(QStringLiteral("assets")));
        return true;
    }();
    Q_UNUSED(registered);
}

QString qss_template()
{
    // Composed on the first call and kept for the process. If reading a part throws, the static
    // stays uninitialized and the next call tries again.
    static const QString text = qss_template_text();
    return text;
}

namespace {

// Walks the `${key}` slots of the template and calls `on_slot(key)` for
// each, `on_text(chunk)` for the text between them.
template <typename Text, typename Slot> void walk_template(const QString &tpl, Text on_text, Slot on_slot)
{
    // Trace for "a{color:${text}}": "${" is found at 8 and "}" at 14. on_text gets "a{color:",
    // on_slot gets mid(10, 4) = "text", and pos becomes 15. No further "${" breaks the loop, and
    // the last on_text gets "}".
    qsizetype pos = 0;
    while (pos < tpl.size()) {
        const qsizetype open = tpl.indexOf(QLatin1String("${"), pos);
        if (open < 0)
            break;
        // The search starts after "${", so that opening brace is never taken as the end. An
        // unclosed "${" stops the walk, and the final on_text passes it and the rest through as
        // text.
        const qsizetype close = tpl.indexOf(QLatin1Char('}'), open + 2);
        if (close < 0)
            break;
        on_text(QStringView(tpl).mid(pos, open - pos));
        on_slot(tpl.mid(open + 2, close - open - 2));
        pos = close + 1;
    }
    on_text(QStringView(tpl).mid(pos));
}

QString compose(const Palette &palette)
{
    const QString tpl = qss_template();
    QString out;
    out.reserve(tpl.size() + tpl.size() / 8);
    walk_template(
        tpl, [&](QStringView chunk) { out += chunk; },
        [&](const QString &key) { out += palette.contains(key) ? palette.value(key) : DARK.value(key); });
    return out;
}

} // namespace

QStringList qss_template_keys()
{
    QStringList keys;
    walk_template(
        qss_template(), [](QStringView) {},
        [&](const QString &key) {
            if (!keys.contains(key))
                keys << key;
        });
    return keys;
}

QString build_qss(const Palette &palette)
{
    register_style_search_path();
    // The cache is shared by all calls and keyed only by name. A palette named "dark" with changed
    // colours therefore gets the sheet cached for the first "dark" palette composed.
    static QHash<QString, QString> cache;
    const QString name = palette.name();
    // An unnamed palette skips both lookup and insert, so it is composed on every call and never
    // grows the cache.
    if (!name.isEmpty()) {
        const auto it = cache.constFind(name);
        if (it != cache.constEnd())
            return it.value();
    }
    QString sheet = compose(palette);
    if (!name.isEmpty())
        cache.insert(name, sheet);
    return sheet;
}

} // namespace tolvane
