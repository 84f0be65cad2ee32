// Renders a visual check sheet of the theme and assets to a PNG: for each
// theme, the palette swatches, every icon of both sets, the navigation
// icons off and on, the brand marks and a sample of controls styled by the
// generated style sheet. Usage: theme_preview [output.png [x,y,w,h,scale]]

#include "ui/resources.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTextStream>
#include <QVBoxLayout>

using namespace tolvane;

namespace {

// Width in pixels of each theme's panel. The controls sample is fixed 20 px narrower, and the
// swatch and icon rows wrap before this edge.
constexpr int PANEL_W = 900;

// Base names of the SVG files in one icon set's folder, sorted by name. A missing or empty folder
// gives an empty list, and that section then draws only its title.
QStringList icon_names(const QString &set)
{
    QStringList names;
    const QDir dir(resource_path(QStringLiteral("assets"), QStringLiteral("icons"), set));
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names << fi.completeBaseName();
    return names;
}

// The object name is set only when one is given, so an unnamed label keeps the sheet's default
// label style.
QLabel *label(const QString &text, const QString &object_name = QString())
{
    auto *l = new QLabel(text);
    if (!object_name.isEmpty())
        l->setObjectName(object_name);
    return l;
}

// The rank becomes the object name the style sheet selects on. An empty rank leaves the default
// button look.
QPushButton *button(const QString &text, const QString &rank, bool enabled = true)
{
    auto *b = new QPushButton(text);
    if (!rank.isEmpty())
        b->setObjectName(rank);
    b->setEnabled(enabled);
    return b;
}

// Controls styled by the sheet, grabbed as a picture.
QImage controls(const Palette &palette)
{
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    // A plain QWidget paints no style-sheet background without this attribute, so the grab would
    // show no root colour.
    root.setAttribute(Qt::WA_StyledBackground, true);
    root.setStyleSheet(build_qss(palette));
    root.setFixedWidth(PANEL_W - 20);
    auto *v = new QVBoxLayout(&root);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto *cv = new QVBoxLayout(card);
    cv->addWidget(label(QStringLiteral("Uçuş parametreleri"), QStringLiteral("cardTitle")));
    cv->addWidget(label(QStringLiteral("Her 5 saniyede otomatik taranır"), QStringLiteral("hint")));
    auto *ranks = new QHBoxLayout;
    ranks->addWidget(button(QStringLiteral("Varsayılan"), QString()));
    ranks->addWidget(button(QStringLiteral("Cihaza gönder"), QStringLiteral("primary")));
    ranks->addWidget(button(QStringLiteral("Sil"), QStringLiteral("danger")));
    ranks->addWidget(button(QStringLiteral("Bağlantıyı kes"), QStringLiteral("dangerSubtle")));
    ranks->addWidget(button(QStringLiteral("ARM"), QStringLiteral("pyroArm")));
    auto *armed = button(QStringLiteral("ARMED"), QStringLiteral("pyroArm"));
    // The same rank with the armed property, so the sheet's armed look is shown beside the unarmed
    // one.
    armed->setProperty("armed", true);
    ranks->addWidget(armed);
    ranks->addWidget(button(QStringLiteral("Cihazdan oku"), QStringLiteral("ghost")));
    ranks->addWidget(button(QStringLiteral("Kapalı"), QStringLiteral("primary"), false));
    cv->addLayout(ranks);
    auto *inputs = new QHBoxLayout;
    auto *edit = new QLineEdit(QStringLiteral("Yeni anahtar"));
    inputs->addWidget(edit);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("USB500"), QStringLiteral("ILIMIT")});
    inputs->addWidget(combo);
    auto *dirty = new QSpinBox;
    dirty->setRange(0, 1000);
    dirty->setValue(450);
    // The dirty property lets the sheet's edited-value style be checked against the plain inputs
    // next to it.
    dirty->setProperty("dirty", true);
    inputs->addWidget(dirty);
    auto *off = new QLineEdit(QStringLiteral("devre dışı"));
    off->setEnabled(false);
    inputs->addWidget(off);
    cv->addLayout(inputs);
    auto *progress = new QProgressBar;
    progress->setValue(62);
    cv->addWidget(progress);
    v->addWidget(card);

    auto *chips = new QHBoxLayout;
    // The empty severity sets no property, so the chip with the sheet's default look sits beside
    // ok, warn and crit.
    for (const QString &sev :
         {QString(), QStringLiteral("ok"), QStringLiteral("warn"), QStringLiteral("crit")}) {
        auto *chip =
            label(sev.isEmpty() ? QStringLiteral("—") : sev.toUpper(), QStringLiteral("batteryChip"));
        if (!sev.isEmpty())
            chip->setProperty("severity", sev);
        chips->addWidget(chip);
    }
    for (const QString &state : {QStringLiteral("idle"), QStringLiteral("saving"), QStringLiteral("saved"),
                                 QStringLiteral("failed")}) {
        auto *s = label(QStringLiteral("Durum: ") + state, QStringLiteral("settingsSaveStatus"));
        s->setProperty("state", state);
        chips->addWidget(s);
    }
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("İrtifa"));
    tabs->addTab(QStringLiteral("Hız"));
    chips->addWidget(tabs);
    chips->addStretch(1);
    v->addLayout(chips);

    auto *brand = new QHBoxLayout;
    auto *logo = new QLabel;
    logo->setPixmap(brand_symbol_pixmap(palette.name()));
    brand->addWidget(logo);
    auto *product = label(QStringLiteral("Tolvane"), QStringLiteral("brandProduct"));
    brand->addWidget(product);
    brand->addStretch(1);
    v->addLayout(brand);

    // Sizing and polishing before the grab make the layout and sheet take effect on a widget that
    // is never shown.
    root.adjustSize();
    root.ensurePolished();
    return root.grab().toImage();
}

// Draws the title with its baseline 14 px below y and returns y moved down 22 px, the next free
// row.
int draw_section_title(QPainter &p, const Palette &pal, int y, const QString &text)
{
    p.setPen(pal.color(QStringLiteral("text_dim")));
    QFont f = application_font(9);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.drawText(12, y + 14, text);
    return y + 22;
}

// Draws into a canvas taller than needed and crops to the height used at the end. Swatches are 108
// px apart, starting at x 12. A row wraps when a 100 px swatch plus margin would pass the width: x
// = 12 + 108k, so k = 7 gives 768 + 104 ≤ 900 and k = 8 wraps. That makes eight swatches per row.
QImage panel(const Palette &pal)
{
    QImage img(PANEL_W, 1700, QImage::Format_ARGB32_Premultiplied);
    img.fill(pal.color(QStringLiteral("bg")));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    int y = 8;
    y = draw_section_title(p, pal, y, QStringLiteral("Palette: %1").arg(pal.name()));
    int x = 12;
    QFont small = application_font(7);
    for (const auto &[key, value] : pal.items()) {
        // The name entry is not a colour, so it gets no swatch.
        if (key == QLatin1String("name"))
            continue;
        if (x + 104 > PANEL_W) {
            x = 12;
            y += 58;
        }
        p.setPen(pal.color(QStringLiteral("border")));
        p.setBrush(QColor::fromString(value));
        p.drawRoundedRect(QRectF(x, y, 100, 30), 4, 4);
        p.setPen(pal.color(QStringLiteral("text")));
        p.setFont(small);
        p.drawText(QRect(x, y + 32, 100, 12), Qt::AlignLeft, key);
        p.setPen(pal.color(QStringLiteral("text_mute")));
        p.drawText(QRect(x, y + 43, 100, 12), Qt::AlignLeft, value);
        x += 108;
    }
    // Steps past the last swatch row: the 30 px swatch plus two 12 px text lines placed at 32 and
    // 43.
    y += 66;

    const QString theme = pal.name();
    for (const QString &set : {QStringLiteral("lucide"), QStringLiteral("light-default")}) {
        y = draw_section_title(
            p, pal, y, QStringLiteral("Icons: %1 (themed_icon, 24 px, with canvas outline)").arg(set));
        x = 12;
        // Icons are 88 px apart and wrap when x + 86 passes 900. With x = 12 + 88k, k = 9 still
        // fits (890) and k = 10 wraps, so ten icons fit per row.
        for (const QString &name : icon_names(set)) {
            if (x + 86 > PANEL_W) {
                x = 12;
                y += 58;
            }
            // The dotted 24 px outline is drawn before the icon, so it shows how far each icon
            // fills its canvas.
            p.setPen(QPen(pal.color(QStringLiteral("border")), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(x + 29, y + 1, 24, 24);
            const QString path = resource_path(QStringLiteral("assets"), QStringLiteral("icons"), set,
                                               name + QStringLiteral(".svg"));
            p.drawPixmap(x + 29, y + 1, centred_icon_pixmap(path, 24, pal.value(QStringLiteral("text_dim"))));
            p.setPen(pal.color(QStringLiteral("text_mute")));
            p.setFont(small);
            p.drawText(QRect(x, y + 30, 84, 24), Qt::AlignHCenter | Qt::TextWordWrap, name);
            x += 88;
        }
        y += 64;
    }

    y = draw_section_title(
        p, pal, y, QStringLiteral("Navigation icons (20 px): off, then on; themed accent / on-accent"));
    x = 12;
    const QStringList routes = {"plug-zap",  "sliders-horizontal", "activity",
                                "satellite", "radio-tower",        "battery-medium",
                                "rocket",    "settings",           "info"};
    for (const QString &name : routes) {
        const QIcon icon = navigation_icon(name, theme);
        // The Off and On states of the same icon sit 26 px apart, with 62 px per pair.
        p.drawPixmap(x, y, icon.pixmap(QSize(20, 20), 1.0, QIcon::Normal, QIcon::Off));
        p.drawPixmap(x + 26, y, icon.pixmap(QSize(20, 20), 1.0, QIcon::Normal, QIcon::On));
        x += 62;
    }
    // An accent-coloured pill after the route icons, for checking icons meant to sit on an accent
    // background.
    p.setBrush(pal.color(QStringLiteral("accent")));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(x, y - 4, 60, 28), 6, 6);
    p.drawPixmap(
        x + 6, y,
        themed_icon(QStringLiteral("clipboard-data"), theme, false, true).pixmap(QSize(20, 20), 1.0));
    p.drawPixmap(x + 34, y,
                 themed_icon(QStringLiteral("shield-check"), theme, true).pixmap(QSize(20, 20), 1.0));
    y += 36;

    y = draw_section_title(
        p, pal, y, QStringLiteral("Brand: symbol 34x24, lockup 26 and 52 px, badge 16-128, vertical logo"));
    p.drawPixmap(12, y, brand_symbol_pixmap(theme));
    p.drawPixmap(60, y, brand_lockup_pixmap(theme, 26));
    p.drawPixmap(60, y + 34, brand_lockup_pixmap(theme, 52));
    // Badges run right from x 420 with 12 px gaps: 16 px at 420, 32 at 448, 64 at 492 and 128 at
    // 568.
    x = 420;
    for (int s : {16, 32, 64, 128}) {
        p.drawPixmap(x, y, brand_badge_pixmap(s));
        x += s + 12;
    }
    const QImage vertical(logo_path(theme, QStringLiteral("vertical")));
    p.drawImage(QRect(12, y + 100, 208, 184), vertical);
    // The full logo file with its transparent margin outlined.
    p.setPen(QPen(pal.color(QStringLiteral("border")), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(12, y + 100, 208, 184);
    // Like the vertical logo, the symbol file is stretched into a fixed box and outlined.
    const QImage symbol_file(logo_path(theme, QStringLiteral("symbol")));
    p.drawImage(QRect(240, y + 100, 180, 160), symbol_file);
    p.drawRect(240, y + 100, 180, 160);
    // Clears the 100 px offset of the logo boxes plus the taller 184 px box.
    y += 300;

    y = draw_section_title(p, pal, y, QStringLiteral("Style sheet sample"));
    const QImage sample = controls(pal);
    p.drawImage(10, y, sample);
    y += sample.height() + 10;
    p.end();
    // The painter is ended first, then the canvas is cropped to the height actually drawn.
    return img.copy(0, 0, PANEL_W, y);
}

} // namespace

int main(int argc, char **argv)
{
    // An offscreen platform is the default unless one is set, so the sheet renders without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    load_brand_fonts();
    app.setFont(application_font());
    // With no argument, the sheet is written to this name in the working folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("theme-preview.png");
    const QImage light = panel(LIGHT);
    const QImage dark = panel(DARK);
    // Both panels sit side by side at the taller height; white fills any gap under the shorter
    // one.
    QImage sheet(light.width() + dark.width(), std::max(light.height(), dark.height()),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(0, 0, light);
    p.drawImage(light.width(), 0, dark);
    p.end();
    // Optional zoomed crop for close inspection: x,y,w,h,scale
    if (argc > 2) {
        // The crop applies only with exactly five comma-separated fields; otherwise the whole
        // sheet is saved. For example, 100,200,300,150,4 takes the 300×150 region at (100,200). It
        // scales that region to 1200×600 with nearest-pixel scaling, so pixels stay sharp.
        const QStringList c = QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','));
        if (c.size() == 5) {
            const int scale = c[4].toInt();
            sheet = sheet.copy(c[0].toInt(), c[1].toInt(), c[2].toInt(), c[3].toInt());
            sheet = sheet.scaled(sheet.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
    }
    // The output path is printed only on success; a failed save exits with 1.
    if (!sheet.save(out)) {
        QTextStream(stderr) << "cannot write " << out << "\n";
        return 1;
    }
    QTextStream(stdout) << out << "\n";
    return 0;
}
