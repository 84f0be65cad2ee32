// Asset lookup, fonts, brand marks, icon tinting and centring, caches and
// the Turkish letter repair.

#include "text/display_text.h"
#include "ui/resources.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

// Every icon name the application asks for.
const char *const APPLICATION_ICONS[] = {
    "activity",
    "arrow-down-to-line",
    "arrow-up-to-line",
    "battery-medium",
    "bluetooth",
    "cable",
    "chevron-right",
    "circle-check",
    "clock",
    "cpu",
    "flame",
    "info",
    "layout-dashboard",
    "link",
    "menu",
    "monitor-smartphone",
    "plug",
    "plug-zap",
    "radio-tower",
    "refresh-cw",
    "rocket",
    "satellite",
    "search",
    "settings",
    "shield-alert",
    "sliders-horizontal",
    "triangle-alert",
    "unplug",
    "usb",
    "volume-2",
    "wifi",
    "arrow-clockwise",
    "arrow-counterclockwise",
    "bar-chart-line",
    "battery-half",
    "broadcast",
    "clipboard-data",
    "device-hdd",
    "diagram-3",
    "eye",
    "eye-slash",
    "file-earmark-bar-graph",
    "gear",
    "geo-alt",
    "info-circle",
    "link-45deg",
    "list",
    "shield-check",
    "shield-exclamation",
    "sliders",
    "speedometer2",
    "usb-plug",
    "zoom-in",
};

// Creates the parent folders first, so nested paths such as icons/lucide/box.svg under the
// temporary folder can be written. A failed open records the failure and returns from this helper
// only; the calling test keeps running.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Colours of every clearly visible pixel.
QSet<QRgb> opaque_colours(const QImage &image)
{
    // Only pixels with alpha exactly 255 are collected, so antialiased edges drop out. Alpha is
    // masked off, so the set holds plain RGB values such as 0x93D9FF. That lets a single-colour
    // render compare equal to a one-element set.
    QSet<QRgb> out;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255)
                out.insert(argb.pixel(x, y) & 0xFFFFFF);
    return out;
}

// Parses a colour string and drops its alpha so it matches opaque_colours entries. For example,
// "#93D9FF" becomes 0x93D9FF.
QRgb rgb_of(const QString &hex)
{
    return QColor::fromString(hex).rgb() & 0xFFFFFF;
}

} // namespace

// Qt Test fixture. _tmp lives as long as the object, so every test function writes its SVG files
// into the same temporary folder. Tests keep names apart by data tag or by subfolder.
class TestResources : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;

private slots:
    // Runs before every test function and every data row. Tests that read resource_cache_stats
    // counters, such as brand_caches_hold, icon_caches_hold and lru_cache_is_bounded, depend on
    // starting from zero.
    void init() { clear_resource_caches(); }

    void resource_root_holds_the_assets()
    {
        // The checks below show resource_path joining its parts under resource_root with '/'. It
        // accepts either separate strings or a QStringList. For example, assets, fonts and x.ttf
        // give root + "/assets/fonts/x.ttf".
        QVERIFY(QFileInfo(resource_path(QStringLiteral("assets"))).isDir());
        QCOMPARE(resource_path(QStringLiteral("assets"), QStringLiteral("fonts"), QStringLiteral("x.ttf")),
                 resource_root() + QStringLiteral("/assets/fonts/x.ttf"));
        QCOMPARE(resource_path(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
                 resource_root() + QStringLiteral("/a/b"));
        // Existence is not checked.
        QVERIFY(!QFileInfo::exists(resource_path(QStringLiteral("no-such-file"))));
    }

    void resource_root_lookup_order()
    {
        // Builds one folder of each layout kind. src/assets is a source tree. pkg/assets sits
        // beside the executable folder pkg/bin. lone holds no assets. usr/bin has
        // usr/share/tolvane/assets as an installed prefix.
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("src"));
        const QString package = dir.filePath(QStringLiteral("pkg"));
        const QString exe = package + QStringLiteral("/bin");
        const QString lone = dir.filePath(QStringLiteral("lone"));
        const QString prefix = dir.filePath(QStringLiteral("usr"));
        // QDir::mkpath creates every missing parent, so each entry needs only its deepest folder.
        for (const QString &d :
             {source + QStringLiteral("/assets"), package + QStringLiteral("/assets"), exe, lone,
              prefix + QStringLiteral("/bin"), prefix + QStringLiteral("/share/tolvane/assets")})
            QVERIFY(QDir().mkpath(d));

        // The environment wins, whether or not the folder exists.
        QCOMPARE(resolve_resource_root(QStringLiteral("/elsewhere/"), source, exe),
                 QStringLiteral("/elsewhere"));
        // The environment value also beats an installed prefix. Its trailing slash is stripped in
        // the result.
        QCOMPARE(
            resolve_resource_root(QStringLiteral("/elsewhere/"), source, prefix + QStringLiteral("/bin")),
            QStringLiteral("/elsewhere"));
        // Then an installed layout, even where the source tree still exists.
        QCOMPARE(resolve_resource_root(QString(), source, prefix + QStringLiteral("/bin")),
                 prefix + QStringLiteral("/share/tolvane"));
        // Then the source tree, when it holds assets.
        QCOMPARE(resolve_resource_root(QString(), source, exe), source);
        // Then the executable's folder or its parent, whichever holds assets.
        QCOMPARE(resolve_resource_root(QString(), dir.filePath(QStringLiteral("gone")), exe), package);
        // Here pkg itself is the executable folder and holds assets, so it is returned as is. The
        // previous call instead reached pkg as the parent of pkg/bin.
        QCOMPARE(resolve_resource_root(QString(), QString(), package), package);
        // Else the executable's folder.
        QCOMPARE(resolve_resource_root(QString(), QString(), lone), lone);
    }

    void every_application_icon_exists()
    {
        // Each name is resolved for the dark theme. It must point at an existing file and build a
        // non-null icon. The QVERIFY2 message names the icon that failed.
        for (const char *name : APPLICATION_ICONS) {
            const QString path = icon_path(QString::fromLatin1(name), QStringLiteral("dark"));
            QVERIFY2(QFileInfo::exists(path), name);
            QVERIFY2(!themed_icon(QString::fromLatin1(name), QStringLiteral("dark")).isNull(), name);
        }
    }

    void icon_lookup_prefers_the_primary_set()
    {
        // The asserts below show a two-step lookup: the primary set first, then the older set. A
        // name found in neither still gets an older-set path. Absence therefore shows up as a null
        // icon, not as an empty path.
        const QString both = icon_path(QStringLiteral("activity"), QStringLiteral("light"));
        QVERIFY(both.endsWith(QLatin1String("assets/icons/lucide/activity.svg")));
        QVERIFY(is_primary_icon(both));
        const QString older = icon_path(QStringLiteral("arrow-counterclockwise"), QStringLiteral("light"));
        QVERIFY(older.endsWith(QLatin1String("assets/icons/light-default/arrow-counterclockwise.svg")));
        QVERIFY(!is_primary_icon(older));
        const QString missing = icon_path(QStringLiteral("no-such-icon"), QStringLiteral("dark"));
        QVERIFY(missing.endsWith(QLatin1String("assets/icons/light-default/no-such-icon.svg")));
        QVERIFY(themed_icon(QStringLiteral("no-such-icon"), QStringLiteral("dark")).isNull());
        QVERIFY(navigation_icon(QStringLiteral("no-such-icon"), QStringLiteral("dark")).isNull());
    }

    void fonts_load_their_families()
    {
        // Each loader returns the family it registered. QFontInfo reports the family actually
        // matched, so an unregistered font file fails here rather than being silently substituted.
        QCOMPARE(load_application_fonts(), QStringLiteral("Roboto"));
        QCOMPARE(load_brand_fonts(), QStringLiteral("Chakra Petch"));

        const QFont ui = application_font();
        // application_font is 10 point and normal weight. brand_font defaults to 18 point
        // DemiBold, and its argument overrides only the size.
        QCOMPARE(ui.pointSize(), 10);
        QCOMPARE(QFontInfo(ui).family(), QStringLiteral("Roboto"));
        QCOMPARE(ui.weight(), QFont::Normal);

        const QFont brand = brand_font();
        QCOMPARE(brand.pointSize(), 18);
        QCOMPARE(brand.weight(), QFont::DemiBold);
        QCOMPARE(QFontInfo(brand).family(), QStringLiteral("Chakra Petch"));
        QCOMPARE(brand_font(42).pointSize(), 42);
    }

    void roboto_weights_are_real_faces_data()
    {
        // Row tags are numeric weights. In Qt 6 the QFont::Weight values equal those numbers, for
        // example QFont::Normal is 400, so the int comparison below checks the matched face's
        // weight directly.
        QTest::addColumn<int>("weight");
        QTest::newRow("400") << int(QFont::Normal);
        QTest::newRow("500") << int(QFont::Medium);
        QTest::newRow("600") << int(QFont::DemiBold);
        QTest::newRow("700") << int(QFont::Bold);
        QTest::newRow("800") << int(QFont::ExtraBold);
    }

    void roboto_weights_are_real_faces()
    {
        // A variable font would expose only its default instance; each static
        // weight must resolve to a face of that weight, not a synthetic one.
        QFETCH(int, weight);
        // The family must be registered in every row. Otherwise QFontInfo would describe a
        // fallback face and the weight comparison would say nothing about these files.
        QVERIFY(!load_application_fonts().isEmpty());
        QFont font(QStringLiteral("Roboto"));
        font.setWeight(QFont::Weight(weight));
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Roboto"));
        QCOMPARE(int(info.weight()), weight);
    }

    void logo_paths_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QString>("file");
        // The file's tone is opposite to the theme: the dark theme gets the "-light" asset. An
        // unknown theme name gets the dark-toned asset, as the light theme does.
        QTest::newRow("dark theme") << "dark"
                                    << "horizontal"
                                    << "delvor-horizontal-light.png";
        QTest::newRow("light vertical") << "light"
                                        << "vertical"
                                        << "delvor-vertical-dark.png";
        QTest::newRow("unknown theme") << "sepia"
                                       << "symbol"
                                       << "delvor-symbol-dark.png";
        QTest::newRow("dark symbol") << "dark"
                                     << "symbol"
                                     << "delvor-symbol-light.png";
    }

    void logo_paths()
    {
        QFETCH(QString, theme);
        QFETCH(QString, orientation);
        QFETCH(QString, file);
        const QString path = logo_path(theme, orientation);
        QCOMPARE(path, resource_path(QStringLiteral("assets"), QStringLiteral("logos"), file));
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // Orientation defaults to horizontal when omitted.
        QCOMPARE(logo_path(QStringLiteral("dark")),
                 logo_path(QStringLiteral("dark"), QStringLiteral("horizontal")));
    }

    void visible_bounds_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QRect>("expected");
        // A fully transparent image has nothing visible, so the whole image rectangle is expected
        // rather than an empty one.
        QImage empty(20, 10, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        QTest::newRow("nothing visible -> whole image") << empty << QRect(0, 0, 20, 10);

        QImage at_threshold = empty;
        // Alpha 8 does not count as visible, while alpha 9 in the next row does. So a pixel counts
        // only with alpha above 8.
        at_threshold.setPixel(3, 4, qRgba(0, 0, 0, 8));
        QTest::newRow("alpha 8 is invisible") << at_threshold << QRect(0, 0, 20, 10);

        QImage one = empty;
        one.setPixel(3, 4, qRgba(0, 0, 0, 9));
        QTest::newRow("alpha 9 is visible") << one << QRect(3, 4, 1, 1);

        QImage two = one;
        two.setPixel(17, 8, qRgba(255, 0, 0, 255));
        // Pixels at (3,4) and (17,8) span x 3..17 and y 4..8, giving a width of 15 and a height of
        // 5.
        QTest::newRow("span") << two << QRect(3, 4, 15, 5);

        QImage corners = empty;
        corners.setPixel(0, 0, qRgba(0, 0, 0, 255));
        corners.setPixel(19, 9, qRgba(0, 0, 0, 255));
        QTest::newRow("corners") << corners << QRect(0, 0, 20, 10);
        // A null image yields a null QRect, not the whole-image fallback.
        QTest::newRow("null image") << QImage() << QRect();
    }

    void visible_bounds()
    {
        QFETCH(QImage, image);
        QFETCH(QRect, expected);
        QCOMPARE(tolvane::visible_bounds(image), expected);
    }

    void brand_symbol_is_high_resolution()
    {
        // For a 34x24 box the mark is drawn at device pixel ratio 4, so the device-pixel box is
        // 136x96. The aspect ratio is kept, so exactly one side must reach its limit.
        const QPixmap small = brand_symbol_pixmap(QStringLiteral("dark"), 34, 24);
        QVERIFY(!small.isNull());
        QCOMPARE(small.devicePixelRatio(), 4.0);
        QVERIFY(small.width() <= 136 && small.height() <= 96);
        QVERIFY(small.width() == 136 || small.height() == 96);
        // Cropped to what is visible: the mark touches the edges it was fitted to.
        const QRect b = tolvane::visible_bounds(small.toImage());
        // Visible bounds within 2 pixels of the full size show the transparent margin was cropped
        // away.
        QVERIFY(b.width() >= small.width() - 2 && b.height() >= small.height() - 2);

        // This larger request comes back at ratio 1. Its pixel size is then capped by the logical
        // box directly.
        const QPixmap large = brand_symbol_pixmap(QStringLiteral("dark"), 100, 60);
        QCOMPARE(large.devicePixelRatio(), 1.0);
        QVERIFY(large.width() <= 100 && large.height() <= 60);

        // Tones differ: the dark theme gets the light-toned mark.
        const QImage on_dark = brand_symbol_pixmap(QStringLiteral("dark")).toImage();
        const QImage on_light = brand_symbol_pixmap(QStringLiteral("light")).toImage();
        QVERIFY(on_dark != on_light);
    }

    void brand_lockup_is_scaled_to_height()
    {
        // A height of 26 at ratio 4 gives 104 device pixels. A width above twice the height shows
        // the wide lockup was used. At height 80 the ratio drops to 1 and the height is 80 pixels.
        const QPixmap lockup = brand_lockup_pixmap(QStringLiteral("light"), 26);
        QVERIFY(!lockup.isNull());
        QCOMPARE(lockup.devicePixelRatio(), 4.0);
        QCOMPARE(lockup.height(), 104);
        QVERIFY(lockup.width() > lockup.height() * 2);
        QCOMPARE(brand_lockup_pixmap(QStringLiteral("dark"), 80).devicePixelRatio(), 1.0);
        QCOMPARE(brand_lockup_pixmap(QStringLiteral("dark"), 80).height(), 80);
    }

    void brand_caches_hold()
    {
        brand_symbol_pixmap(QStringLiteral("dark"));
        brand_lockup_pixmap(QStringLiteral("dark"));
        // logo_crops counts crops of source logos. The first symbol and lockup requests crop once
        // each, giving 2. Later sizes, and the tinted symbol, reuse those crops, so the counter
        // stays at 2.
        const quint64 crops = resource_cache_stats().logo_crops;
        QCOMPARE(crops, quint64(2));
        brand_symbol_pixmap(QStringLiteral("dark"), 20, 20);
        brand_lockup_pixmap(QStringLiteral("dark"), 40);
        tinted_symbol_pixmap(30, QStringLiteral("light"), Qt::white);
        QCOMPARE(resource_cache_stats().logo_crops, crops);
    }

    void badge_is_exact_device_pixels()
    {
        // The badge is exactly 16 device pixels at ratio 1.
        const QPixmap badge = brand_badge_pixmap(16);
        QCOMPARE(badge.size(), QSize(16, 16));
        QCOMPARE(badge.devicePixelRatio(), 1.0);
        // The inner symbol uses 0.74 of the badge side: int(16 * 0.74) = int(11.84) = 11 on its
        // longest side. Its fully opaque pixels are all white.
        const QPixmap symbol = tinted_symbol_pixmap(int(16 * 0.74), QStringLiteral("light"), Qt::white);
        QCOMPARE(std::max(symbol.width(), symbol.height()), 11);
        QCOMPARE(opaque_colours(symbol.toImage()), QSet<QRgb>{0xFFFFFF});

        // At 256 pixels the corner is transparent from the rounding. The pixel at (128,4), near
        // the top centre, is the badge background. White from the symbol is present somewhere
        // inside.
        const QImage big = brand_badge_pixmap(256).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(big.pixel(0, 0)), 0); // rounded corner
        QCOMPARE(big.pixel(128, 4) & 0xFFFFFF, QRgb(0x1B2A36));
        QVERIFY(opaque_colours(big).contains(0xFFFFFF));

        // The window icon must offer each listed square size so the platform can pick one without
        // scaling.
        const QIcon icon = brand_symbol_icon();
        QList<QSize> sizes = icon.availableSizes();
        for (int s : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QString::number(s)));
    }

    void tinting_rules_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QByteArray>("expected");
        // Double-quoted hex fills are replaced, shown here with 3 and 8 digits, and so is
        // stroke="currentColor". Everything replaced gets the tint verbatim, here #93D9FF.
        QTest::newRow("hex fill and currentColor")
            << QByteArray("<svg fill=\"#abc\"><path stroke=\"currentColor\" fill=\"#A1B2C3D4\"/></svg>")
            << QByteArray("<svg fill=\"#93D9FF\"><path stroke=\"#93D9FF\" fill=\"#93D9FF\"/></svg>");
        // Named colours, rgb() values and single-quoted attributes pass through unchanged. \x27 is
        // the single quote character.
        QTest::newRow("named, rgb and single-quoted fills stay")
            << QByteArray(
                   "<svg><path fill=\"red\"/><path fill=\"rgb(1,2,3)\"/><path fill=\x27#abc\x27/></svg>")
            << QByteArray(
                   "<svg><path fill=\"red\"/><path fill=\"rgb(1,2,3)\"/><path fill=\x27#abc\x27/></svg>");
        QTest::newRow("stroke colours other than currentColor stay")
            << QByteArray("<svg><path stroke=\"#123456\" fill=\"none\"/></svg>")
            << QByteArray("<svg><path stroke=\"#123456\" fill=\"none\"/></svg>");
        // Hex values with 2 or 9 digits are left untouched, so these rows bound the accepted digit
        // count on both sides.
        QTest::newRow("too few or too many digits stay")
            << QByteArray("<svg><path fill=\"#ab\"/><path fill=\"#123456789\"/></svg>")
            << QByteArray("<svg><path fill=\"#ab\"/><path fill=\"#123456789\"/></svg>");
    }

    void tinting_rules()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QByteArray, expected);
        // The file name carries the data tag so rows do not overwrite each other's file inside the
        // shared _tmp folder.
        const QString path =
            _tmp.filePath(QStringLiteral("tint-%1.svg").arg(QLatin1StringView(QTest::currentDataTag())));
        write_file(path, svg);
        QCOMPARE(tinted_svg(path, QStringLiteral("#93D9FF")), expected);
        // A missing file yields an empty byte array, not an error.
        QVERIFY(tinted_svg(_tmp.filePath(QStringLiteral("absent.svg")), QStringLiteral("#93D9FF")).isEmpty());
    }

    void tinted_icon_renders_in_one_colour()
    {
        const QString path = _tmp.filePath(QStringLiteral("icons/lucide/mixed.svg"));
        write_file(
            path,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="2" width="8" height="20" fill="#f00"/>)"
            R"(<rect x="13" y="2" width="8" height="20" fill="none" stroke="currentColor" stroke-width="4"/>)"
            R"(</svg>)");
        // The red filled rectangle and the currentColor stroke both turn into the tint. At 96
        // pixels the only fully opaque colour is #93D9FF.
        const QImage image = rasterize_svg(tinted_svg(path, QStringLiteral("#93D9FF")), 96);
        QCOMPARE(opaque_colours(image), QSet<QRgb>{rgb_of(QStringLiteral("#93D9FF"))});

        const QString named = _tmp.filePath(QStringLiteral("icons/lucide/named.svg"));
        write_file(named, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                          R"(<rect x="2" y="2" width="20" height="20" fill="lime"/></svg>)");
        // A named fill is not rewritten by tinting, so lime renders as pure 0x00FF00 despite the
        // tint argument.
        QCOMPARE(opaque_colours(rasterize_svg(tinted_svg(named, QStringLiteral("#93D9FF")), 48)),
                 QSet<QRgb>{0x00FF00});
    }

    void centred_icons_share_optical_size_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("canvas");
        QTest::addColumn<int>("visual");
        // Primary-set glyphs fill the whole canvas. Older-set glyphs are drawn smaller, 43 of 48
        // and 16 of 18, so both sets look the same size.
        QTest::newRow("primary 48") << "lucide" << 48 << 48;
        QTest::newRow("older 48") << "light-default" << 48 << 43;
        QTest::newRow("primary 18") << "lucide" << 18 << 18;
        QTest::newRow("older 18") << "light-default" << 18 << 16;
    }

    void centred_icons_share_optical_size()
    {
        QFETCH(QString, set);
        QFETCH(int, canvas);
        QFETCH(int, visual);
        // A square glyph placed off-centre in its document.
        const QString path = _tmp.filePath(QStringLiteral("icons/%1/box.svg").arg(set));
        write_file(path, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                         R"(<rect x="2" y="3" width="10" height="10" fill="currentColor"/></svg>)");
        const QRectF nb = normalized_icon_bounds(path);
        // Bounds are fractions of the 24-unit viewBox. The rectangle at x 2 with width 10 gives
        // about 0.083 and 0.417, compared with a 0.02 tolerance.
        QVERIFY(qAbs(nb.x() - 2.0 / 24) < 0.02 && qAbs(nb.width() - 10.0 / 24) < 0.02);

        // The glyph's visible bounds, not its document box, are scaled to the visual size and
        // centred. That is why the off-centre rectangle lands in the middle.
        const QPixmap pm = centred_icon_pixmap(path, canvas, QStringLiteral("#000000"));
        QCOMPARE(pm.size(), QSize(canvas, canvas));
        QCOMPARE(pm.devicePixelRatio(), 1.0);
        const QRect b = tolvane::visible_bounds(pm.toImage());
        QVERIFY2(qAbs(b.width() - visual) <= 1 && qAbs(b.height() - visual) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(b.width()).arg(b.height())));
        // QRect::right() is inclusive, so the right margin is canvas - right - 1. Left and right
        // margins, and likewise top and bottom, must agree within one pixel.
        QVERIFY(qAbs(b.left() - (canvas - b.right() - 1)) <= 1);
        QVERIFY(qAbs(b.top() - (canvas - b.bottom() - 1)) <= 1);

        // The high-resolution form doubles the pixels and sets ratio 2, so its logical size
        // matches the plain pixmap.
        const QPixmap hi = hires_icon_pixmap(path, canvas, QStringLiteral("#000000"));
        QCOMPARE(hi.size(), QSize(canvas * 2, canvas * 2));
        QCOMPARE(hi.devicePixelRatio(), 2.0);
    }

    void navigation_icon_states()
    {
        const QIcon icon = navigation_icon(QStringLiteral("rocket"), QStringLiteral("light"));
        QVERIFY(!icon.isNull());
        // The On state offers 18, 36, 54 and 72, which are one to four times the base 18.
        for (int s : {18, 36, 54, 72})
            QVERIFY(icon.availableSizes(QIcon::Normal, QIcon::On).contains(QSize(s, s)));
        // Off renders in the theme's text colour. Active On renders in its accent colour, as the
        // comparisons below require.
        const QSet<QRgb> off =
            opaque_colours(icon.pixmap(QSize(36, 36), 1.0, QIcon::Normal, QIcon::Off).toImage());
        const QSet<QRgb> on =
            opaque_colours(icon.pixmap(QSize(36, 36), 1.0, QIcon::Active, QIcon::On).toImage());
        for (int s : {18, 36, 54, 72}) {
            const QPixmap plain = icon.pixmap(QSize(s, s), 1.0);
            QCOMPARE(plain.size(), QSize(s, s));
            // Asking for ratio 2 must return twice the pixels tagged with ratio 2, not a stretched
            // 1x pixmap.
            const QPixmap sharp = icon.pixmap(QSize(s, s), 2.0);
            QCOMPARE(sharp.size(), QSize(2 * s, 2 * s));
            QCOMPARE(sharp.devicePixelRatio(), 2.0);
        }
        QCOMPARE(off, QSet<QRgb>{rgb_of(LIGHT.value(QStringLiteral("text")))});
        QCOMPARE(on, QSet<QRgb>{rgb_of(LIGHT.value(QStringLiteral("accent")))});

        // An unknown theme name uses the dark palette.
        const QIcon fallback = navigation_icon(QStringLiteral("rocket"), QStringLiteral("sepia"));
        // An unknown theme name uses the dark palette, so sepia gets DARK's accent.
        QCOMPARE(opaque_colours(fallback.pixmap(QSize(36, 36), 1.0, QIcon::Normal, QIcon::On).toImage()),
                 QSet<QRgb>{rgb_of(DARK.value(QStringLiteral("accent")))});
    }

    void themed_icon_tint_precedence_data()
    {
        QTest::addColumn<bool>("accent");
        QTest::addColumn<bool>("on_accent");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("expected");
        // Tint precedence is: an explicit colour, then on_accent (accent_fg), then accent, then
        // text_dim by default. The explicit row sets both flags to show it still wins.
        QTest::newRow("default") << false << false << "" << DARK.value(QStringLiteral("text_dim"));
        QTest::newRow("accent") << true << false << "" << DARK.value(QStringLiteral("accent"));
        QTest::newRow("on accent wins over accent")
            << true << true << "" << DARK.value(QStringLiteral("accent_fg"));
        QTest::newRow("on accent alone") << false << true << "" << DARK.value(QStringLiteral("accent_fg"));
        QTest::newRow("explicit colour wins") << true << true << "#FF8800"
                                              << "#FF8800";
    }

    void themed_icon_tint_precedence()
    {
        QFETCH(bool, accent);
        QFETCH(bool, on_accent);
        QFETCH(QString, color);
        QFETCH(QString, expected);
        const QIcon icon =
            themed_icon(QStringLiteral("settings"), QStringLiteral("dark"), accent, on_accent, color);
        // Themed icons offer eight sizes from 16 to 48, all in the Off state.
        for (int s : {16, 18, 20, 24, 32, 36, 40, 48})
            QVERIFY(icon.availableSizes().contains(QSize(s, s)));
        const QImage image = icon.pixmap(QSize(48, 48), 1.0).toImage();
        QCOMPARE(opaque_colours(image), QSet<QRgb>{rgb_of(expected)});
        // Older-set glyphs are shrunk so both sets look the same size.
        const QImage older =
            themed_icon(QStringLiteral("gear"), QStringLiteral("dark")).pixmap(QSize(48, 48), 1.0).toImage();
        const QRect b = tolvane::visible_bounds(older);
        // At 48 the older-set glyph's longest visible side must stay at or below 44.
        QVERIFY(std::max(b.width(), b.height()) <= 44);
    }

    // The icons rasterise on first request; what they draw matches an icon
    // built eagerly from the same centred pixmaps, size for size.
    void icons_draw_as_the_eager_form_data()
    {
        // Each row pairs a builder, navigation or themed, with a glyph from one icon set. This
        // checks both sizing rules through both builders.
        QTest::addColumn<bool>("navigation");
        QTest::addColumn<QString>("name");
        QTest::newRow("navigation, primary set") << true << "rocket";
        QTest::newRow("navigation, older set") << true << "gear";
        QTest::newRow("themed, primary set") << false << "settings";
        QTest::newRow("themed, older set") << false << "gear";
    }

    void icons_draw_as_the_eager_form()
    {
        QFETCH(bool, navigation);
        QFETCH(QString, name);
        const QString theme = QStringLiteral("light");
        // Calling icon_path without a theme argument still finds the glyph's file. The eager icon
        // tints explicitly, so the theme only matters through the tint colours chosen below.
        const QString path = icon_path(name);
        QIcon eager;
        QList<int> canvases;
        QList<QPair<QIcon::State, QString>> tints;
        // Navigation icons carry two tinted states at four canvases. Themed icons carry one Off
        // state at eight canvases, matching the sizes the earlier tests require.
        if (navigation) {
            canvases = {18, 36, 54, 72};
            tints = {{QIcon::Off, LIGHT.value(QStringLiteral("text"))},
                     {QIcon::On, LIGHT.value(QStringLiteral("accent"))}};
        } else {
            canvases = {16, 18, 20, 24, 32, 36, 40, 48};
            tints = {{QIcon::Off, LIGHT.value(QStringLiteral("text_dim"))}};
        }
        for (const auto &[state, tint] : std::as_const(tints))
            for (int canvas : std::as_const(canvases))
                for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active}) {
                    // Both the 1x and the 2x pixmap are added for each canvas, mode and state. Qt
                    // then picks between them by device pixel ratio, as the lazy icon must.
                    eager.addPixmap(centred_icon_pixmap(path, canvas, tint), mode, state);
                    eager.addPixmap(hires_icon_pixmap(path, canvas, tint), mode, state);
                }
        // Clearing after the eager build means the rasterization counter below reflects only the
        // lazy icon. Merely creating it must render nothing.
        clear_resource_caches();
        const QIcon lazy = navigation ? navigation_icon(name, theme) : themed_icon(name, theme);
        QCOMPARE(resource_cache_stats().rasterizations, quint64(0));
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled, QIcon::Selected})
            for (QIcon::State state : {QIcon::Off, QIcon::On})
                for (int side : {12, 16, 18, 22, 36, 40, 54, 72, 100, 200})
                    for (qreal dpr : {1.0, 2.0}) {
                        // Between the offered sizes the eager icon's choice of
                        // source depends on the order its pixmaps were added
                        // (it may scale a smaller one up); the lazy icon scales
                        // the smallest source that covers the request.
                        if (!canvases.contains(side))
                            continue;
                        // The failure message records mode, state, side and ratio, so a mismatch
                        // points at one combination.
                        const QByteArray where = QStringLiteral("mode %1 state %2 size %3 ratio %4")
                                                     .arg(mode)
                                                     .arg(state)
                                                     .arg(side)
                                                     .arg(dpr)
                                                     .toUtf8();
                        // Qt caches scaled icon pixmaps by source pixmap, not
                        // by state: each side starts from an empty cache.
                        QPixmapCache::clear();
                        const QPixmap want = eager.pixmap(QSize(side, side), dpr, mode, state);
                        QPixmapCache::clear();
                        const QPixmap got = lazy.pixmap(QSize(side, side), dpr, mode, state);
                        // Size, ratio and pixels are compared after converting both to ARGB32.
                        // That way a format difference alone cannot fail the check.
                        QVERIFY2(got.size() == want.size(), where.constData());
                        QVERIFY2(got.devicePixelRatio() == want.devicePixelRatio(), where.constData());
                        QVERIFY2(got.toImage().convertToFormat(QImage::Format_ARGB32) ==
                                     want.toImage().convertToFormat(QImage::Format_ARGB32),
                                 where.constData());
                        // actualSize reports the chosen size without rendering, so the two icons
                        // must also agree before any drawing happens.
                        QVERIFY2(lazy.actualSize(QSize(side, side), mode, state) ==
                                     eager.actualSize(QSize(side, side), mode, state),
                                 where.constData());
                    }
        for (QIcon::State state : {QIcon::Off, QIcon::On}) {
            // Only Normal mode is compared. Both lists are sorted by width first because their
            // order follows how the pixmaps were added.
            QList<QSize> want = eager.availableSizes(QIcon::Normal, state);
            QList<QSize> got = lazy.availableSizes(QIcon::Normal, state);
            std::sort(want.begin(), want.end(), [](QSize l, QSize r) { return l.width() < r.width(); });
            std::sort(got.begin(), got.end(), [](QSize l, QSize r) { return l.width() < r.width(); });
            QCOMPARE(got, want);
        }
    }

    void icon_caches_hold()
    {
        // Creating an icon reads its master but renders nothing.
        QIcon icon = navigation_icon(QStringLiteral("satellite"), QStringLiteral("dark"));
        const ResourceCacheStats created = resource_cache_stats();
        QCOMPARE(created.rasterizations, quint64(0));
        QCOMPARE(created.centred_entries, 0);

        // Drawing one size in both states renders that size once per tint
        // (plus one measurement of the glyph's bounds).
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::Off);
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Active, QIcon::On);
        const ResourceCacheStats first = resource_cache_stats();
        // One rasterization measures the glyph's bounds. Two more render the 18-pixel pixmap in
        // the text and accent tints. So there are 3 in total and 2 centred entries.
        QCOMPARE(first.bounds_measurements, quint64(1));
        QCOMPARE(first.centred_entries, 2);
        QCOMPARE(first.rasterizations, quint64(1 + 2));

        // A new icon of the same name draws from the caches.
        icon = navigation_icon(QStringLiteral("satellite"), QStringLiteral("dark"));
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::Off);
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::On);
        const ResourceCacheStats second = resource_cache_stats();
        QCOMPARE(second.rasterizations, first.rasterizations);
        QCOMPARE(second.svg_reads, first.svg_reads);
        QCOMPARE(second.centred_entries, first.centred_entries);

        // Another theme re-tints once per colour and measures nothing again.
        icon = navigation_icon(QStringLiteral("satellite"), QStringLiteral("light"));
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::Off);
        icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::On);
        const ResourceCacheStats third = resource_cache_stats();
        QCOMPARE(third.bounds_measurements, quint64(1));
        QCOMPARE(third.svg_reads, first.svg_reads + 2);
    }

    void lru_cache_is_bounded()
    {
        // Each i becomes a distinct six-digit hex colour, for example 299 gives "#00012b". 300
        // distinct tints then overflow a cache held at exactly 256 entries.
        for (int i = 0; i < 300; ++i)
            tinted_svg(icon_path(QStringLiteral("menu")),
                       QStringLiteral("#%1").arg(i, 6, 16, QLatin1Char('0')));
        QCOMPARE(resource_cache_stats().tinted_entries, 256);
        // 130 sizes in one colour must not push the centred cache past 512 entries.
        for (int size = 1; size <= 130; ++size)
            centred_icon_pixmap(icon_path(QStringLiteral("menu")), size, QStringLiteral("#000000"));
        QVERIFY(resource_cache_stats().centred_entries <= 512);
    }

    void turkish_display_text_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Repairs put Turkish letters back into ASCII-only messages. They act inside longer text
        // and on every occurrence. A row may also replace whole words, as the sensor row shows.
        QTest::newRow("write confirmed") << "Konfigurasyon yazildi ve teyit edildi"
                                         << QStringLiteral("Konfigürasyon yazıldı ve teyit edildi");
        QTest::newRow("landing finished") << "Inis tamamlandi" << QStringLiteral("İniş tamamlandı");
        QTest::newRow("link lost") << "Baglanti koptu" << QStringLiteral("Bağlantı koptu");
        QTest::newRow("embedded") << "Hata: Teyit uyusmadi (3)" << QStringLiteral("Hata: Teyit uyuşmadı (3)");
        QTest::newRow("orientation sensor renamed")
            << "BNO055 yeniden baslatildi" << QStringLiteral("Yönelim sensörü yeniden başlatıldı");
        QTest::newRow("record created")
            << "Demo ucus kaydi olusturuldu" << QStringLiteral("Demo uçuş kaydı oluşturuldu");
        QTest::newRow("weak link") << "Zayif baglanti" << QStringLiteral("Zayıf bağlantı");
        QTest::newRow("every occurrence") << "Ucus 1, Ucus 2" << QStringLiteral("Uçuş 1, Uçuş 2");
        // Text matching no row, text already carrying the letters, and empty text all come back
        // unchanged.
        QTest::newRow("unchanged") << "Port COM3 acik"
                                   << "Port COM3 acik";
        QTest::newRow("already correct") << QStringLiteral("Bağlandı") << QStringLiteral("Bağlandı");
        QTest::newRow("empty") << ""
                               << "";
    }

    void turkish_display_text()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The QString and QVariant forms must give the same result.
        QCOMPARE(tolvane::turkish_display_text(input), expected);
        QCOMPARE(tolvane::turkish_display_text(QVariant(input)), expected);
    }

    void every_repair_row_restores_its_message()
    {
        // Rows run in order on each other's results; a message that is a
        // row's left side must still come out as that row's right side.
        const auto rows = turkish_display_repairs();
        // The table must hold at least 40 rows, so a truncated table fails here. Each row's source
        // text then goes through the whole table.
        QVERIFY(rows.size() >= 40);
        for (const auto &[from, to] : rows)
            QCOMPARE(tolvane::turkish_display_text(from), to);
    }

    void turkish_display_text_of_values()
    {
        // A non-string value is shown as its text, here 42. An invalid QVariant gives a null
        // QString. A plain string literal is repaired as well.
        QCOMPARE(tolvane::turkish_display_text(QVariant(42)), QStringLiteral("42"));
        QCOMPARE(tolvane::turkish_display_text(QVariant()), QString());
        QCOMPARE(tolvane::turkish_display_text("Hazir"), QStringLiteral("Hazır"));
    }
};

// QTEST_MAIN provides main and builds the application object that font and pixmap work needs
// before any test slot runs.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
