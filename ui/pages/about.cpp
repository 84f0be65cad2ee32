/*
 * Builds an about page that does not scroll: a centred column of a hero (product name, version
 * badge, lead and summary paragraphs), one card per DEVICES entry, a documentation link button,
 * and a footer with the maker's lockup and a rights line. Stretches above and below the column
 * centre it vertically. _fit_column runs on build and on every resize: it sets the column and
 * paragraph widths from the page width, and tightens the gaps when the page is short. refresh
 * swaps the two paragraphs between the Turkish source and an English supplement. on_palette
 * reloads the lockup image only when the theme name changes. The link opens the address through a
 * replaceable opener.
 */
#include "ui/pages/about.h"

#include "prefs/app_settings.h"
#include "text/i18n.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

const QString AboutPage::MAKER = QStringLiteral("DELVOR Teknoloji");

// Each entry holds a name, a role, a detail line and an icon key, and build makes one card per
// entry.
const std::array<AboutPage::Device, 2> AboutPage::DEVICES = {{
    {"Halvek", "Uçuş bilgisayarı", "Sensör, GNSS, pyro ve uçuş kaydı yönetimi", "cpu"},
    {"Gantrel", "Yer istasyonu", "LoRa telemetri bağlantısı ve canlı izleme", "radio-tower"},
}};

namespace {

// A word-wrapped label that may become narrower than its text but keeps
// taking the height its text needs at the width it is given.
void let_shrink(QLabel *label)
{
    QSizePolicy policy = label->sizePolicy();
    // Ignored lets the layout give the label less width than its text asks for. heightForWidth
    // makes its height follow the width it gets.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setMinimumWidth(0);
}

// A centred, word-wrapped paragraph; its width is set by the page.
void paragraph(QLabel *label)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

// English texts of this page that the shared translation table does not
// carry; the table's fragment fallback would only half-translate them.
QString english_supplement(const QString &source)
{
    static const QHash<QString, QString> exact = {
        {QString::fromUtf8(AboutPage::LEAD),
         QStringLiteral(
             "Tolvane is the desktop software developed by DELVOR Teknoloji for configuring the Halvek "
             "and Gantrel avionics systems.")},
        {QString::fromUtf8(AboutPage::SUMMARY),
         QStringLiteral(
             "The application brings device connection, flight parameter management, live sensor and "
             "GNSS telemetry, LoRa communication settings, battery monitoring, hardware tests and "
             "flight record review together in a single interface.")},
    };
    // value() returns an empty string for a source that is not one of the two keys.
    return exact.value(source);
}

} // namespace

const char AboutPage::LEAD[] =
    "Tolvane, DELVOR Teknoloji tarafından Halvek ve Gantrel aviyonik sistemlerinin "
    "yapılandırılması için geliştirilen masaüstü yazılımıdır.";
const char AboutPage::SUMMARY[] =
    "Uygulama; cihaz bağlantısı, uçuş parametrelerinin yönetimi, canlı sensör ve GNSS telemetrisi, LoRa "
    "haberleşme "
    "ayarları, batarya takibi, donanım testleri ve uçuş kayıtlarının incelenmesi gibi operasyonları tek bir "
    "arayüzde birleştirir.";

AboutPage::AboutPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _opener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    set_title(QStringLiteral("Hakkında"));
    set_subtitle(QStringLiteral("DELVOR Tolvane ürün bilgileri"));
    // The page is built in the constructor, so every widget pointer is set before resizeEvent,
    // refresh or on_palette can run.
    build();
}

QUrl AboutPage::documentation_url()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(DOCUMENTATION_HOST));
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("docs=ozellikler"));
    url.setFragment(QStringLiteral("tanitim"));
    return url;
}

int AboutPage::column_width_for(int page_width)
{
    // The page width loses the 24 px left and right body margins, then is clamped to 320–720.
    // Examples: 1000 gives 720, 500 gives 452, 300 gives 320.
    return std::clamp(page_width - 24 - 24, MIN_CONTENT_WIDTH, CONTENT_WIDTH);
}

void AboutPage::set_url_opener(UrlOpener opener)
{
    _opener = std::move(opener);
}

void AboutPage::open_documentation()
{
    // With an empty opener the call does nothing; the opener's result is ignored.
    if (_opener)
        _opener(documentation_url());
}

void AboutPage::build()
{
    body()->setContentsMargins(24, 18, 24, 18);
    body()->setSpacing(0);
    // Stretches before and after the centred row split the free height evenly, so the column sits
    // in the vertical middle.
    body()->addStretch(1);

    _column = new QWidget(canvas());
    _column->setObjectName(QStringLiteral("aboutColumn"));
    auto *col = new QVBoxLayout(_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);
    _column_layout = col;

    // 1. Hero.
    auto *hero = new QFrame(_column);
    hero->setObjectName(QStringLiteral("aboutHero"));
    auto *hv = new QVBoxLayout(hero);
    hv->setContentsMargins(32, 30, 32, 30);
    _hero_layout = hv;
    hv->setSpacing(0);
    _product = new QLabel(QStringLiteral("Tolvane"), hero);
    _product->setObjectName(QStringLiteral("aboutProduct"));
    _product->setFont(brand_font(42));
    _product->setAlignment(Qt::AlignCenter);
    hv->addWidget(_product);
    hv->addSpacing(12);
    const QString version = application_details().version;
    // A leading "v" is added only when the version starts with a digit: "1.4" shows as "v1.4",
    // while "dev" or an empty version is shown unchanged.
    const bool numbered = !version.isEmpty() && version.front().isDigit();
    _version_badge = new QLabel(numbered ? QStringLiteral("v") + version : version, hero);
    _version_badge->setObjectName(QStringLiteral("aboutVersionBadge"));
    _version_badge->setAlignment(Qt::AlignCenter);
    hv->addWidget(_version_badge, 0, Qt::AlignHCenter);
    // The gap under the badge is kept as a spacer so _fit_column can resize it between 18 and 10.
    _badge_gap = new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Fixed);
    hv->addSpacerItem(_badge_gap);
    _lead = new QLabel(
        QStringLiteral("Tolvane, DELVOR Teknoloji tarafından Halvek ve Gantrel aviyonik sistemlerinin "
                       "yapılandırılması için geliştirilen masaüstü yazılımıdır."),
        hero);
    _lead->setObjectName(QStringLiteral("aboutLead"));
    paragraph(_lead);
    hv->addWidget(_lead, 0, Qt::AlignHCenter);
    hv->addSpacing(6);
    _summary = new QLabel(
        QStringLiteral("Uygulama; cihaz bağlantısı, uçuş parametrelerinin yönetimi, canlı sensör ve "
                       "GNSS telemetrisi, LoRa haberleşme ayarları, batarya takibi, donanım "
                       "testleri ve uçuş kayıtlarının incelenmesi gibi operasyonları tek bir "
                       "arayüzde birleştirir."),
        hero);
    _summary->setObjectName(QStringLiteral("aboutSummary"));
    paragraph(_summary);
    hv->addWidget(_summary, 0, Qt::AlignHCenter);
    col->addWidget(hero);

    // 2. Devices.
    auto *devices = new QHBoxLayout;
    devices->setSpacing(18);
    for (const Device &device : DEVICES) {
        auto *card = new QFrame(_column);
        card->setObjectName(QStringLiteral("aboutDeviceCard"));
        auto *cv = new QVBoxLayout(card);
        cv->setContentsMargins(20, 16, 20, 16);
        cv->setSpacing(3);
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        auto *icon = new ThemedIcon(QString::fromLatin1(device.icon), 20, true, QString(), card);
        icon->setObjectName(QStringLiteral("aboutDeviceIcon"));
        _device_icons.append(icon);
        auto *name = new QLabel(QString::fromUtf8(device.name), card);
        name->setObjectName(QStringLiteral("aboutDeviceName"));
        head->addWidget(icon);
        head->addWidget(name, 1);
        cv->addLayout(head);
        auto *role = new QLabel(QString::fromUtf8(device.role), card);
        role->setObjectName(QStringLiteral("aboutDeviceRole"));
        let_shrink(role);
        cv->addWidget(role);
        auto *detail = new QLabel(QString::fromUtf8(device.detail), card);
        detail->setObjectName(QStringLiteral("aboutDeviceDetail"));
        detail->setWordWrap(true);
        let_shrink(detail);
        cv->addWidget(detail);
        cv->addStretch(1);
        // Each card gets stretch 1, so the cards share the row width equally.
        devices->addWidget(card, 1);
    }
    col->addLayout(devices);

    // 3. Documentation link.
    _link_card = new QPushButton(_column);
    _link_card->setObjectName(QStringLiteral("aboutLinkCard"));
    _link_card->setCursor(Qt::PointingHandCursor);
    _link_card->setMinimumHeight(70);
    _link_card->setToolTip(QString::fromUtf8(DOCUMENTATION_TOOLTIP));
    _link_card->setAccessibleName(QStringLiteral("Dokümantasyon"));
    auto *lh = new QHBoxLayout(_link_card);
    lh->setContentsMargins(20, 14, 20, 14);
    lh->setSpacing(14);
    _link_icon = new ThemedIcon(QStringLiteral("link"), 20, true, QString(), _link_card);
    _link_icon->setObjectName(QStringLiteral("aboutLinkIcon"));
    lh->addWidget(_link_icon);
    auto *lt = new QVBoxLayout;
    lt->setSpacing(1);
    auto *link_title = new QLabel(QStringLiteral("Dokümantasyon"), _link_card);
    link_title->setObjectName(QStringLiteral("aboutLinkTitle"));
    _link_host = new QLabel(QString::fromUtf8(DOCUMENTATION_HOST), _link_card);
    _link_host->setObjectName(QStringLiteral("aboutLinkHost"));
    lt->addWidget(link_title);
    lt->addWidget(_link_host);
    lh->addLayout(lt, 1);
    _link_chevron = new ThemedIcon(QStringLiteral("chevron-right"), 16, false, QString(), _link_card);
    _link_chevron->setObjectName(QStringLiteral("aboutLinkChevron"));
    lh->addWidget(_link_chevron);
    // These children let clicks pass through, so a click anywhere on the card reaches the button
    // and opens the documentation.
    for (QWidget *w : {static_cast<QWidget *>(_link_icon), static_cast<QWidget *>(link_title),
                       static_cast<QWidget *>(_link_host), static_cast<QWidget *>(_link_chevron)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_link_card, &QPushButton::clicked, this, &AboutPage::open_documentation);
    col->addWidget(_link_card);

    // 4. Footer: the maker's lockup under the product, then the rights line.
    auto *footer = new QWidget(_column);
    footer->setObjectName(QStringLiteral("aboutFooter"));
    auto *fv = new QVBoxLayout(footer);
    fv->setContentsMargins(0, 4, 0, 0);
    fv->setSpacing(10);
    _lockup = new QLabel(footer);
    _lockup->setObjectName(QStringLiteral("aboutLockup"));
    _lockup->setAlignment(Qt::AlignCenter);
    _lockup->setFixedHeight(LOCKUP_HEIGHT);
    // The label shows only an image, so the maker's name is given as its accessible name and
    // tooltip.
    _lockup->setAccessibleName(MAKER);
    _lockup->setToolTip(MAKER);
    fv->addWidget(_lockup);
    _rights = new QLabel(QString::fromUtf8(ABOUT_RIGHTS_LINE), footer);
    _rights->setObjectName(QStringLiteral("aboutLicense"));
    _rights->setAlignment(Qt::AlignCenter);
    let_shrink(_rights);
    _rights->setWordWrap(true);
    fv->addWidget(_rights);
    col->addWidget(footer);

    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    centre->addWidget(_column);
    centre->addStretch(1);
    body()->addLayout(centre);
    body()->addStretch(1);
    // The first fit runs at the page's current size, before any resize event.
    _fit_column();
}

void AboutPage::refresh()
{
    // Without a language manager the page stays in Turkish.
    const bool english = language_manager() && language_manager()->is_english();
    for (QLabel *label : {_lead, _summary}) {
        const QString source = label == _lead ? QString::fromUtf8(LEAD) : QString::fromUtf8(SUMMARY);
        const QString shown = english ? english_supplement(source) : source;
        // The last text shown is kept in a property, so setText runs only when it changes; the
        // first refresh always sets it, because the property starts empty.
        if (label->property("tolvanePageShown").toString() != shown) {
            label->setProperty("tolvanePageShown", shown);
            label->setText(shown);
        }
    }
}

void AboutPage::_fit_column()
{
    const int column_width = column_width_for(width());
    _column->setFixedWidth(column_width);
    // The paragraphs are 520 wide, or as wide as the hero allows.
    const int text_width = std::min(PARAGRAPH_WIDTH, column_width - 64);
    _lead->setFixedWidth(text_width);
    _summary->setFixedWidth(text_width);

    // On a short page the column tightens its gaps so that it still fits.
    const bool tight = height() < TIGHT_HEIGHT;
    // Widths are refitted on every call, but the spacing is rebuilt only when the page crosses
    // TIGHT_HEIGHT.
    if (tight == _tight)
        return;
    _tight = tight;
    // Only the vertical margins shrink, so column_width_for's 24 px side margins still hold in
    // tight mode.
    body()->setContentsMargins(24, tight ? 8 : 18, 24, tight ? 8 : 18);
    _column_layout->setSpacing(tight ? 10 : 18);
    _hero_layout->setContentsMargins(32, tight ? 10 : 30, 32, tight ? 10 : 30);
    _badge_gap->changeSize(0, tight ? 10 : 18, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The spacer's new size takes effect only once the layout is invalidated.
    _hero_layout->invalidate();
}

void AboutPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    _fit_column();
}

void AboutPage::on_palette()
{
    // With no palette loaded, the lockup and icons keep their current look.
    if (palette_dict().isEmpty())
        return;
    const QString theme = palette_theme_name(palette_dict());
    // The lockup pixmap is rebuilt only when the theme name changes; the icons are re-tinted on
    // every palette.
    if (theme != _lockup_theme) {
        _lockup->setPixmap(brand_lockup_pixmap(theme, LOCKUP_HEIGHT));
        _lockup_theme = theme;
    }
    for (ThemedIcon *icon : std::as_const(_device_icons))
        icon->attach_palette(palette_dict());
    _link_icon->attach_palette(palette_dict());
    _link_chevron->attach_palette(palette_dict());
}

} // namespace tolvane
