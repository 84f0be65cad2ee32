// Writes the application icon (the brand badge) as hicolor PNGs:
//   render_icons OUTPUT_DIR ICON_NAME SIZE...
// gives OUTPUT_DIR/<size>x<size>/apps/ICON_NAME.png for every size.

#include "ui/resources.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>

// Renders the brand badge pixmap at each size given on the command line and saves it as a PNG,
// stopping with exit status 1 at the first size that is not a positive whole number or the first
// file that cannot be written.
int main(int argc, char **argv)
{
    // A QGuiApplication rather than a core application, because the badge is drawn as a QPixmap.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: render_icons OUTPUT_DIR ICON_NAME SIZE...\n");
        return 1;
    }
    const QString out = args.at(1);
    const QString name = args.at(2);
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "render_icons: not a size: %s\n", qPrintable(args.at(i)));
            return 1;
        }
        // The size fills both %2 places, so output "icons" and size 48 give "icons/48x48/apps".
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QImage badge = tolvane::brand_badge_pixmap(size).toImage();
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        // A badge of any other size is refused too, so each file matches the size its folder
        // names.
        if (badge.size() != QSize(size, size) || !QDir().mkpath(dir) || !badge.save(file)) {
            std::fprintf(stderr, "render_icons: could not write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
