// Renders the brand PNGs under assets/logos/ from the SVG sources beside
// this file. Usage: render_brand <repository root>
//
// Each source is authored in the dark tone; the light tone swaps the ink
// and accent colours. The wordmark uses Chakra Petch Bold from
// assets/fonts, registered before rendering so the result does not depend
// on the fonts of the machine. Also writes the application badge as
// delvor-symbol.png and delvor-symbol.ico (256 pixels).

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>

namespace {

// Each source is rendered twice, as authored and after a plain byte replacement of these two
// colour strings, so the light tone changes only where the SVG spells a colour exactly as written
// here, case included. The loop in main sends each text through render, saves each image and keeps
// the light symbol render; after the loop, badge crops that render with visible, whitens it and
// centres it on a rounded square, which is saved as PNG and ICO.
const QByteArray INK_DARK = "#1B2A36";
const QByteArray ACCENT_DARK = "#2E7DAF";
const QByteArray INK_LIGHT = "#EEF3F8";
const QByteArray ACCENT_LIGHT = "#93D9FF";

// Rasterises at the SVG's own default size onto a transparent canvas; an SVG that fails to parse
// gives a null image, which main reports as a failed write.
QImage render(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QImage();
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    renderer.render(&p);
    p.end();
    return image;
}

// Bounding box of the pixels whose alpha is above 8, so faint antialiasing fringes do not widen
// it. Example: if only (3,5) and (10,7) pass, l=3, r=10, t=5, b=7 gives QRect(3,5,8,3); if no
// pixel passes, r stays -1 and the whole image rect is returned.
QRect visible(const QImage &image)
{
    int l = image.width(), t = image.height(), r = -1, b = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 8) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
    return r < 0 ? image.rect() : QRect(l, t, r - l + 1, b - t + 1);
}

// For size 256 the corner radius is 56.32 and inner is int(189.44)=189, so the cropped symbol is
// scaled to fit 189×189 keeping its aspect ratio and is drawn at offset (256-189)/2 = 33 along its
// longer side.
QImage badge(const QImage &light_symbol, int size)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1B, 0x2A, 0x36));
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    const int inner = int(size * 0.74);
    const QImage cropped = light_symbol.copy(visible(light_symbol));
    QImage symbol = cropped.scaled(inner, inner, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter s(&symbol);
    // SourceIn keeps the symbol's alpha but replaces every colour with white, turning it into a
    // white silhouette on the dark square.
    s.setCompositionMode(QPainter::CompositionMode_SourceIn);
    s.fillRect(symbol.rect(), Qt::white);
    s.end();
    p.drawImage((size - symbol.width()) / 2, (size - symbol.height()) / 2, symbol);
    p.end();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication is constructed, since the platform plugin is chosen then; this
    // lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: render_brand <repository root>\n";
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // Registration happens before any render so that text in the SVGs can resolve to these faces;
    // a single missing file stops the run with exit code 1.
    for (const char *font :
         {"chakra-petch-bold.ttf", "chakra-petch-semibold.ttf", "chakra-petch-regular.ttf"}) {
        if (QFontDatabase::addApplicationFont(root.filePath(QStringLiteral("assets/fonts/") + font)) < 0) {
            QTextStream(stderr) << "cannot register " << font << "\n";
            return 1;
        }
    }
    QDir().mkpath(root.filePath(QStringLiteral("assets/logos")));
    QImage light_symbol;
    for (const char *kind : {"symbol", "horizontal", "vertical"}) {
        QFile source(root.filePath(QStringLiteral("tools/brand/delvor-%1.svg").arg(kind)));
        if (!source.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << source.fileName() << "\n";
            return 1;
        }
        const QByteArray dark_svg = source.readAll();
        QByteArray light_svg = dark_svg;
        // Replacements are chained on the copy, so the dark text stays unchanged for the dark
        // render.
        light_svg.replace(INK_DARK, INK_LIGHT).replace(ACCENT_DARK, ACCENT_LIGHT);
        for (const auto &[tone, svg] : {std::pair{"dark", dark_svg}, std::pair{"light", light_svg}}) {
            const QImage image = render(svg);
            const QString out =
                root.filePath(QStringLiteral("assets/logos/delvor-%1-%2.png").arg(kind, tone));
            if (image.isNull() || !image.save(out)) {
                QTextStream(stderr) << "cannot write " << out << "\n";
                return 1;
            }
            // Only the light symbol render is kept; badge uses it as a shape mask, so its colours
            // do not matter.
            if (QLatin1String(kind) == QLatin1String("symbol") &&
                QLatin1String(tone) == QLatin1String("light"))
                light_symbol = image;
            QTextStream(stdout) << out << " " << image.width() << "x" << image.height() << "\n";
        }
    }
    const QImage app_badge = badge(light_symbol, 256);
    app_badge.save(root.filePath(QStringLiteral("assets/logos/delvor-symbol.png")));
    // The "ico" format needs an image plugin that supports writing it; if the write fails, only a
    // warning is printed and the exit code stays 0.
    QImageWriter ico(root.filePath(QStringLiteral("assets/logos/delvor-symbol.ico")), "ico");
    if (!ico.write(app_badge))
        QTextStream(stderr) << "no ICO written: " << ico.errorString() << "\n";
    return 0;
}
