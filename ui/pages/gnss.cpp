/*
 * Shows the device's GNSS state on three panels. The fix card holds a state tile, fix time,
 * satellite and HDOP figures, and a signal quality bar. The receiver card reads and sends the
 * mounted receiver type through a ConfigEditor. The map panel shows the position and the track.
 * refresh takes one snapshot from the device service and derives every visible state from the
 * connection, the liveness of the GNSS section and the fix level. The fix time is computed from
 * _clock, so it advances only when refresh runs. On the receiver card, _loading keeps programmatic
 * selection changes from counting as edits, and _failed holds a failure text until the operator
 * acts. While the page is hidden, the service's stateUpdated signal keeps feeding the map.
 */
#include "ui/pages/gnss.h"

#include "core/config_editor.h"
#include "core/device_service.h"
#include "core/state.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/gnss_map.h"
#include "ui/widgets/settings_controls.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvane {

// Pairs the gnss_mode value stored in the device configuration with its shown name. The list order
// is the order of the selector's segments, and a mode not listed shows a dash through
// _receiver_name.
const QList<QPair<int, QString>> GnssPage::GNSS_RECEIVERS = {
    {0, QStringLiteral("Tessarn")},
    {1, QStringLiteral("Generic GNSS · UART")},
};
const QString GnssPage::EDIT_SOURCE = QStringLiteral("gnss");
// These captions also serve as the keys of StatRow's tile map, so refresh reaches each tile by the
// caption it was built with.
const QString GnssPage::FIX_TIME = QStringLiteral("Fix süresi");
const QString GnssPage::SATELLITES = QStringLiteral("Uydu sayısı");
const QString GnssPage::HDOP = QStringLiteral("HDOP");

namespace {

const QString DASH = QStringLiteral("—");

// The "state" property drives the style sheet. Qt does not restyle a widget on a dynamic property
// change, hence the repolish. Skipping unchanged values avoids a repolish on every refresh.
void set_state(QWidget *widget, const QString &state)
{
    if (widget->property("state").toString() == state)
        return;
    widget->setProperty("state", state);
    repolish(widget);
}

} // namespace

QString GnssPage::elapsed_text(qint64 seconds)
{
    // Negative input shows as 00:00:00. For example, 3725 seconds give "01:02:05". Hours are not
    // wrapped: 360000 seconds give "100:00:00", since 2 is only the minimum width.
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

QString quality_state(const QString &label)
{
    // Matches the Turkish band label. "Orta" maps to warn; any other text, including an empty one,
    // maps to crit.
    if (label == QStringLiteral("Mükemmel") || label == QStringLiteral("İyi"))
        return QStringLiteral("ok");
    if (label == QStringLiteral("Orta"))
        return QStringLiteral("warn");
    return QStringLiteral("crit");
}

// The fix tile's value: its lines are drawn smaller when the longest would
// not fit the tile (long words, and English ones, in a fixed-width tile).
class FittingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        QFont font = this->font();
        QString shown = text();
        // A value written on two lines ("BAĞLANTI" / "YOK") reads as one
        // when it fits the tile nearly at full size.
        if (shown.contains(QLatin1Char('\n'))) {
            const QString one_line = QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' '));
            // Two lines are joined when the single line fits at 80 % of its width. For example, a
            // 180-pixel line in a 150-pixel tile gives 144 ≤ 150, so it is joined and then shrunk
            // below.
            if (QFontMetrics(font).horizontalAdvance(one_line) * 0.8 <= area.width())
                shown = one_line;
        }
        const QStringList lines = shown.split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
        if (widest > area.width() && widest > 0) {
            // pointSizeF is -1 for a font sized in pixels, so pixelSize is scaled in that case,
            // rounded down and kept at 1 or more.
            const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
            // The font is scaled by the ratio of room to the widest line, but never below 55 % of
            // its size. For example, size 10 with a 200-pixel line in 160 pixels gives 8; in 80
            // pixels the floor keeps it at 5.5.
            const qreal fitted = std::max(size * 0.55, size * area.width() / widest);
            if (font.pointSizeF() > 0)
                font.setPointSizeF(fitted);
            else
                font.setPixelSize(std::max(1, int(fitted)));
        }
        painter.setFont(font);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignCenter, shown);
    }
};

QPushButton *header_button(const QString &text, const QString &rank, const QString &accessible)
{
    auto *button = new QPushButton(text);
    // The object name is the rank ("ghost" or "primary") that the style sheet styles.
    button->setObjectName(rank);
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(30);
    return button;
}

} // namespace

// ------------------------------------------------------------------ tiles

HeroTile::HeroTile(const QString &kicker_text, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("gnssHeroTile"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 8, 10, 8);
    box->setSpacing(2);
    box->setAlignment(Qt::AlignVCenter);
    _kicker = new QLabel(kicker_text);
    _kicker->setObjectName(QStringLiteral("gnssHeroKicker"));
    _value = new FittingLabel(DASH);
    _value->setObjectName(QStringLiteral("gnssHeroValue"));
    // The value expands vertically and takes the room between the kicker above and the hint below.
    _value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    _value->setAccessibleName(kicker_text);
    _hint = new QLabel;
    _hint->setObjectName(QStringLiteral("gnssHeroHint"));
    for (QLabel *label : {_kicker, _value, _hint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    box->addWidget(_kicker);
    box->addWidget(_value, 1);
    box->addWidget(_hint);
}

void HeroTile::set_value(const QString &text)
{
    set_text_if_changed(_value, text);
    // The value is painted to fit the tile: it is read as the description
    // (the state line under it is a label of its own).
    set_painted_text(_value, text);
}

void HeroTile::set_hint(const QString &text)
{
    set_text_if_changed(_hint, text);
}

StatTile::StatTile(const QString &caption_text, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("gnssStatTile"));
    setFrameShape(QFrame::NoFrame);
    auto *box = new QVBoxLayout(this);
    // The stretches above and below centre the caption and the value vertically in the tile.
    box->setContentsMargins(12, 6, 10, 6); // the text keeps clear of the tile's border
    box->setSpacing(3);
    _caption = new QLabel(caption_text);
    _caption->setObjectName(QStringLiteral("gnssStatCaption"));
    _caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fix time changes every second: a label that keeps its room.
    _value = new LiveValueLabel(DASH);
    _value->setObjectName(QStringLiteral("gnssStatValue"));
    _value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _value->setAccessibleName(caption_text);
    box->addStretch(1);
    box->addWidget(_caption);
    // Left alignment keeps the value at its own width instead of stretching it across the tile.
    box->addWidget(_value, 0, Qt::AlignLeft | Qt::AlignVCenter);
    box->addStretch(1);
}

void StatTile::set_value(const QString &text)
{
    set_text_if_changed(_value, text);
    set_painted_text(_value, text);
}

QString StatTile::value() const
{
    return _value->text();
}

void StatTile::set_tip(const QString &tip)
{
    setToolTip(tip);
    _value->setToolTip(tip);
}

StatRow::StatRow(const QList<QPair<QString, QString>> &captions_and_tips, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gnssStatRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto &[caption, tip] : captions_and_tips) {
        auto *tile = new StatTile(caption);
        tile->set_tip(tip);
        // Tiles are stored by caption, and each takes an equal share of the row's width.
        _tiles.insert(caption, tile);
        row->addWidget(tile, 1);
    }
}

void StatRow::set(const QString &caption, const QString &text)
{
    // A caption that has no tile is ignored; value returns an empty string for it.
    if (StatTile *tile = _tiles.value(caption))
        tile->set_value(text);
}

QString StatRow::value(const QString &caption) const
{
    StatTile *tile = _tiles.value(caption);
    return tile ? tile->value() : QString();
}

// ------------------------------------------------------------------- page

GnssPage::GnssPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _clock([] { return steady_seconds(); })
{
    // The default clock is steady_seconds. build runs in the constructor, so the widgets and a
    // first refresh exist before set_clock or any later refresh.
    set_title(QStringLiteral("GNSS"));
    set_subtitle(QStringLiteral("Uydu konumu, sinyal kalitesi ve konum izini takip edin"));
    build();
}

int GnssPage::quality_percent(double hdop)
{
    // HDOP 0 gives 100 and HDOP 8 or more gives 0, in a straight line between them. For example,
    // HDOP 2 gives 75. Ties round to even: HDOP 1 gives 87.5, rounded to 88, and HDOP 3 gives
    // 62.5, rounded to 62. Negative HDOP is clamped to 100.
    const double raw = (8.0 - hdop) / 8.0 * 100.0;
    const double rounded = std::nearbyint(raw); // the default rounding mode: ties to even
    return static_cast<int>(std::clamp(rounded, 0.0, 100.0));
}

void GnssPage::set_clock(Clock clock)
{
    // Replaces the source of "now" that refresh uses for liveness and fix time, and that the
    // hidden-page map feed uses as well.
    _clock = std::move(clock);
}

void GnssPage::build()
{
    QVBoxLayout *page = body();
    page->setContentsMargins(14, 10, 14, 10);
    page->setSpacing(8);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(8);
    page->addLayout(cards);

    // Fix card.
    auto *fix_card = new Card;
    fix_card->column()->setContentsMargins(14, 12, 14, 12);
    fix_card->column()->setSpacing(10);
    auto *fix_title = new IconTitle(QStringLiteral("GNSS Durumu"), QStringLiteral("broadcast"), true);
    fix_title->setFixedHeight(22);
    _titles << fix_title;
    fix_card->add(fix_title);
    auto *fix_row = new QHBoxLayout;
    fix_row->setSpacing(10);
    _fix_tile = new HeroTile(QStringLiteral("Konum çözümü"));
    _fix_tile->setFixedWidth(156); // room for "BAĞLANTI YOK" on one line
    _fix_tile->set_value(QStringLiteral("VERİ\nBEKLENİYOR"));
    _fix_tile->set_hint(QStringLiteral("Bağlantı yok"));
    set_state(_fix_tile, QStringLiteral("neutral"));
    fix_row->addWidget(_fix_tile);
    // Each pair is a caption, which is also the key used with _stats->set, and the tooltip of its
    // tile.
    _stats = new StatRow({
        {FIX_TIME, QStringLiteral("İlk geçerli konum çözümünden bu yana geçen süre.")},
        {SATELLITES, QStringLiteral("Konum çözümüne dahil edilen uydu sayısı.")},
        {HDOP, QStringLiteral("Yatay konum doğruluğu katsayısı; düşük değer daha iyi demektir.")},
    });
    fix_row->addWidget(_stats, 1);
    fix_card->column()->addLayout(fix_row);

    // The divider, the quality bar and its scale are grouped, so refresh can hide them together
    // while disconnected.
    _signal_block = new QWidget;
    _signal_block->setObjectName(QStringLiteral("gnssSignalBlock"));
    auto *signal = new QVBoxLayout(_signal_block);
    signal->setContentsMargins(0, 0, 0, 0);
    signal->setSpacing(6);
    signal->addWidget(new Divider);
    _quality_bar = new QProgressBar;
    _quality_bar->setObjectName(QStringLiteral("gnssQualityBar"));
    _quality_bar->setRange(0, 100);
    _quality_bar->setValue(0);
    _quality_bar->setTextVisible(false);
    set_tooltip_and_name(_quality_bar, QStringLiteral("Sinyal kalitesi (HDOP'a göre)"));
    set_state(_quality_bar, QStringLiteral("neutral"));
    signal->addWidget(_quality_bar);
    auto *scale = new QWidget;
    scale->setObjectName(QStringLiteral("gnssQualityScale"));
    auto *scale_row = new QHBoxLayout(scale);
    scale_row->setContentsMargins(0, 0, 0, 0);
    // Each mark has an equal stretch and sits under the left end, the middle or the right end of
    // the bar.
    const std::array<QPair<QString, Qt::Alignment>, 3> marks = {{
        {QStringLiteral("Zayıf"), Qt::AlignLeft},
        {QStringLiteral("Orta"), Qt::AlignHCenter},
        {QStringLiteral("İyi"), Qt::AlignRight},
    }};
    for (const auto &[text, alignment] : marks) {
        auto *label = new QLabel(text);
        label->setAlignment(alignment | Qt::AlignVCenter);
        scale_row->addWidget(label, 1);
    }
    signal->addWidget(scale);
    fix_card->add(_signal_block);

    // Shown only while disconnected, in place of the stats and the signal block.
    _offline_guidance = new QLabel(QStringLiteral("GNSS verilerini görmek için Halvek cihazını bağlayın."));
    _offline_guidance->setObjectName(QStringLiteral("gnssOfflineGuidance"));
    _offline_guidance->setWordWrap(true);
    _offline_guidance->hide();
    fix_card->add(_offline_guidance);
    fix_card->column()->addStretch(1);
    cards->addWidget(fix_card, 1);

    // Receiver card.
    auto *receiver_card = new Card;
    receiver_card->column()->setContentsMargins(14, 12, 14, 12);
    receiver_card->column()->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *receiver_title = new IconTitle(QStringLiteral("GNSS Alıcısı"), QStringLiteral("satellite"), true);
    _titles << receiver_title;
    header->addWidget(receiver_title, 1);
    _read_button = header_button(QStringLiteral("Cihazdan oku"), QStringLiteral("ghost"),
                                 QStringLiteral("GNSS alıcısını cihazdan oku"));
    _send_button = header_button(QStringLiteral("Cihaza gönder"), QStringLiteral("primary"),
                                 QStringLiteral("GNSS alıcısını cihaza gönder"));
    header->addWidget(_read_button);
    header->addWidget(_send_button);
    receiver_card->column()->addLayout(header);
    auto *mode_label = new QLabel(QStringLiteral("Takılı GNSS alıcısı"));
    mode_label->setObjectName(QStringLiteral("gnssModeLabel"));
    receiver_card->add(mode_label);
    ChoiceOptions options;
    for (const auto &[mode, name] : GNSS_RECEIVERS)
        options.append({mode, name});
    // Starts on mode 0. _load_selection replaces it with the device's value once a fresh
    // configuration arrives and no edit is pending.
    _receiver_selector = new SegmentedControl(options, 0);
    _receiver_selector->setAccessibleName(QStringLiteral("Takılı GNSS alıcısı"));
    _receiver_selector->setToolTip(
        QStringLiteral("Karta takılı GNSS alıcısını seçin; Cihaza gönder ile yazılır."));
    receiver_card->add(_receiver_selector);
    _receiver_context = new QLabel(QStringLiteral("GNSS alıcı ayarını değiştirmek için cihaz bağlayın"));
    _receiver_context->setObjectName(QStringLiteral("gnssModeContext"));
    _receiver_context->setWordWrap(true);
    set_state(_receiver_context, QStringLiteral("offline"));
    receiver_card->add(_receiver_context);
    receiver_card->column()->addStretch(1);
    cards->addWidget(receiver_card, 1);

    // Map panel.
    auto *map_panel = new QFrame;
    map_panel->setObjectName(QStringLiteral("card"));
    auto *map_box = new QVBoxLayout(map_panel);
    map_box->setContentsMargins(10, 8, 10, 8);
    map_box->setSpacing(6);
    auto *map_title = new IconTitle(QStringLiteral("Konum İzi"), QStringLiteral("geo-alt"), true);
    _titles << map_title;
    map_box->addWidget(map_title);
    _map = new GnssMapView;
    _map->set_settings_store(settings_store());
    _map->set_language_manager(language_manager());
    map_box->addWidget(_map, 1);
    page->addWidget(map_panel, 1);

    connect(_read_button, &QPushButton::clicked, this, &GnssPage::read_receiver);
    connect(_send_button, &QPushButton::clicked, this, &GnssPage::send_receiver);
    connect(_receiver_selector, &SegmentedControl::valueChanged, this, &GnssPage::_on_selection);
    // The map's own connect request leads to the connection page.
    connect(_map, &GnssMapView::connectRequested, this,
            [this] { emit navigate(QStringLiteral("connection")); });
    // The editor works on the device service under the "gnss" source. Reads and writes finish
    // asynchronously through the two signals connected here.
    _editor = new ConfigEditor(service(), EDIT_SOURCE, this);
    connect(_editor, &ConfigEditor::readFinished, this, &GnssPage::_on_read);
    connect(_editor, &ConfigEditor::writeFinished, this, &GnssPage::_on_written);
    if (DeviceService *s = service()) {
        // The window refreshes only the page on show; the map keeps taking
        // positions while the page is hidden so that the last position and
        // track are there when the link drops elsewhere.
        connect(s, &DeviceService::stateUpdated, this, [this] {
            // While the page is visible refresh feeds the map itself, so the handler skips that
            // case and does not feed the map twice.
            if (!isVisible())
                _feed_map(service()->snapshot(), _clock());
        });
    }
    refresh();
}

// ---------------------------------------------------------------- refresh

void GnssPage::refresh()
{
    // Without a service a default-constructed state is used.
    const DeviceState state = service() ? service()->snapshot() : DeviceState{};
    const bool connected = state.connection.connected;
    const double now = _clock();
    _refresh_receiver(state);

    // The sample: read on this connection, and whether it is still live.
    const Liveness liveness = state.liveness(Section::Gnss, now);
    // A sample "exists" when the device is connected and a GNSS sample has an age. It may exist
    // and be stale at once.
    const bool exists = connected && liveness.age_s.has_value();
    const double age = liveness.age_s.value_or(0.0);
    const bool live = liveness.live();
    const bool stale = exists && !live;
    const GnssState &g = state.gnss;
    // The fix level counts only while the sample is live, so a stale sample's last fix drives
    // neither the fix time, the quality bar nor the telemetry.
    const bool fix2d = live && g.fix >= 2;
    const bool fix3d = live && g.fix >= 3;

    _stats->setVisible(connected);
    _signal_block->setVisible(connected);
    _offline_guidance->setVisible(!connected);

    QString value, hint, tile_state, message;
    // The branches run from most to least basic: no connection, refused before any sample, no
    // sample yet, stale for a reason other than lateness, stale because it is late, then a live
    // sample by fix level. The first one that matches sets the tile, the hint and the map message.
    if (!connected) {
        value = QStringLiteral("BAĞLANTI\nYOK");
        hint = QStringLiteral("GNSS devre dışı");
        tile_state = QStringLiteral("neutral");
        message = _map->has_position() ? QStringLiteral("Çevrimdışı harita · Son konum ve iz gösteriliyor")
                                       : QStringLiteral("Halvek bağlantısı bekleniyor");
    } else if (!exists && liveness.reason == NotLive::Refused) {
        value = QStringLiteral("VERİ YOK");
        hint = QStringLiteral("Cihaz göndermiyor");
        tile_state = QStringLiteral("crit");
        message = not_live_text(Section::Gnss, liveness.reason);
    } else if (!exists) {
        value = QStringLiteral("BAŞLATILIYOR");
        hint = QStringLiteral("GNSS verisi bekleniyor");
        tile_state = QStringLiteral("neutral");
        message = QStringLiteral("GNSS modülü başlatılıyor");
    } else if (stale && liveness.reason != NotLive::Late) {
        // Paused by a flight download, or refused by the device.
        value =
            liveness.reason == NotLive::Paused ? QStringLiteral("DURAKLATILDI") : QStringLiteral("VERİ YOK");
        hint = number_text(age, 1) + QStringLiteral(" sn");
        tile_state = liveness.reason == NotLive::Paused ? QStringLiteral("warn") : QStringLiteral("crit");
        message = not_live_text(Section::Gnss, liveness.reason);
    } else if (stale) {
        value = QStringLiteral("VERİ\nKESİLDİ");
        hint = number_text(age, 1) + QStringLiteral(" sn");
        tile_state = QStringLiteral("crit");
        message = QStringLiteral("GNSS verisi kesildi · Son veri ") + number_text(age, 1) +
                  QStringLiteral(" sn önce");
    } else if (g.fix >= 3) {
        value = QStringLiteral("3D FIX");
        hint = QStringLiteral("Konum geçerli");
        tile_state = QStringLiteral("ok");
    } else if (g.fix == 2) {
        value = QStringLiteral("2D FIX");
        hint = QStringLiteral("İrtifa sınırlı");
        tile_state = QStringLiteral("warn");
        message = QStringLiteral("2D fix alındı · İrtifa doğruluğu sınırlı");
    } else if (g.satellites > 0) {
        value = QStringLiteral("FIX YOK");
        hint = QString::number(g.satellites) + QStringLiteral(" uydu");
        tile_state = QStringLiteral("warn");
        message = QStringLiteral("GNSS fix bekleniyor");
    } else {
        value = QStringLiteral("UYDU\nARANIYOR");
        hint = QStringLiteral("Fix yok");
        tile_state = QStringLiteral("warn");
        message = QStringLiteral("Uydu aranıyor");
    }
    _fix_tile->set_value(value);
    _fix_tile->set_hint(hint);
    set_state(_fix_tile, tile_state);

    // Fix time.
    if (fix2d && !_fix_since)
        _fix_since = now;
    else if (!fix2d)
        _fix_since.reset();
    _stats->set(FIX_TIME,
                _fix_since ? elapsed_text(static_cast<qint64>(std::floor(now - *_fix_since))) : DASH);
    // Satellites show whenever the sample is live, even without a fix. HDOP needs a 2D fix.
    _stats->set(SATELLITES, live ? QString::number(g.satellites) : DASH);
    _stats->set(HDOP, fix2d ? number_text(g.hdop, 1) : DASH);

    // Quality.
    if (fix2d) {
        _quality_bar->setValue(quality_percent(g.hdop));
        // The band comes from the GNSS state's own label, converted to Turkish display text, which
        // quality_state then maps to ok, warn or crit.
        const QString band = turkish_display_text(g.quality_label());
        set_state(_quality_bar, quality_state(band));
        // The bar draws no text, so the band is given as its painted text for assistive
        // technology.
        set_painted_text(_quality_bar, band);
    } else {
        _quality_bar->setValue(0);
        set_state(_quality_bar, QStringLiteral("neutral"));
        set_painted_text(_quality_bar, QString());
    }

    // The map.
    _feed_map(state, now);
    _map->set_empty_state(connected ? QStringLiteral("searching") : QStringLiteral("offline"));
    if (fix2d) {
        GnssMapView::Telemetry values;
        // A 2D-only fix marks the altitude as approximate with "≈ ".
        const QString approx = fix3d ? QString() : QStringLiteral("≈ ");
        if (UnitFormatter *u = units()) {
            values.insert(QStringLiteral("latitude"), u->coordinate(g.latitude, QStringLiteral("lat")));
            values.insert(QStringLiteral("longitude"), u->coordinate(g.longitude, QStringLiteral("lon")));
            values.insert(QStringLiteral("altitude"), approx + u->altitude(g.gnss_altitude_m));
            values.insert(QStringLiteral("vertical_speed"),
                          u->speed(g.vertical_speed_ms, std::nullopt, true));
        } else {
            // Without a unit formatter the values fall back to fixed formats: degrees with 6
            // decimals, altitude in metres, and a signed vertical speed in m/s.
            values.insert(QStringLiteral("latitude"), number_text(g.latitude, 6) + QStringLiteral("°"));
            values.insert(QStringLiteral("longitude"), number_text(g.longitude, 6) + QStringLiteral("°"));
            values.insert(QStringLiteral("altitude"),
                          approx + number_text(g.gnss_altitude_m, 1) + QStringLiteral(" m"));
            values.insert(QStringLiteral("vertical_speed"),
                          number_text(g.vertical_speed_ms, 1, true) + QStringLiteral(" m/s"));
        }
        _map->set_telemetry(values, QStringLiteral("live"));
    } else {
        _map->set_telemetry(std::nullopt,
                            _map->has_position() ? QStringLiteral("stale") : QStringLiteral("empty"));
    }
    // The map-tile error is mentioned only when there is a track to show and nothing else to say.
    if (_map->tile_error() && _map->has_position() && message.isEmpty())
        message = QStringLiteral("Harita katmanı yüklenemedi · Konum izi kullanılabilir");
    // The status and the map interaction are offered only once the map holds a position.
    _map->set_status(_map->has_position() ? message : QString());
    _map->set_interaction_enabled(_map->has_position());
}

void GnssPage::_feed_map(const DeviceState &state, double now)
{
    const bool connected = state.connection.connected;
    // Liveness alone decides staleness here. Offline mode while disconnected keeps the last
    // position and track on the map.
    const bool stale = !state.is_live(Section::Gnss, now);
    const bool fix2d = !stale && state.gnss.fix >= 2;
    _map->set_offline_mode(!connected);
    _map->update_position(state.gnss.latitude, state.gnss.longitude, fix2d, stale);
}

// --------------------------------------------------------------- receiver

QString GnssPage::_receiver_name(int mode)
{
    // A mode not in GNSS_RECEIVERS shows a dash.
    for (const auto &[value, name] : GNSS_RECEIVERS) {
        if (value == mode)
            return name;
    }
    return DASH;
}

void GnssPage::_set_context(const QString &state, const QString &text)
{
    set_state(_receiver_context, state);
    // The state property and the text change together, so the style always matches the message.
    set_text_if_changed(_receiver_context, text);
}

bool GnssPage::receiver_dirty() const
{
    return _editor->has_edits();
}

bool GnssPage::sending() const
{
    return _editor->writing();
}

bool GnssPage::reading() const
{
    return _editor->reading();
}

void GnssPage::_refresh_receiver(const DeviceState &state)
{
    const bool connected = state.connection.connected;
    const bool config = connected && state.is_fresh(Section::Config);
    // An edit made for another board is dropped when a different board is connected.
    _editor->follow(state);
    // The selector and the send button need a fresh configuration and no write running. Reading
    // needs only a connection and no read running.
    _receiver_selector->setEnabled(config && !sending());
    _read_button->setEnabled(connected && !reading());
    _send_button->setEnabled(config && !sending());
    // Set on a change only: each setting tells the button, and assistive
    // technology, that its tooltip changed.
    if (_tips_for_connected != connected) {
        // _tips_for_connected is optional, so on the first call, or after on_palette resets it,
        // the tooltips are always written.
        _tips_for_connected = connected;
        _read_button->setToolTip(connected ? QStringLiteral("GNSS alıcısını cihazdan oku")
                                           : QStringLiteral("Okumak için cihaz bağlayın"));
        _send_button->setToolTip(connected ? QStringLiteral("GNSS alıcısını cihaza gönder")
                                           : QStringLiteral("Göndermek için cihaz bağlayın"));
    }
    _load_selection(state);
}

void GnssPage::_load_selection(const DeviceState &state)
{
    const bool connected = state.connection.connected;
    const bool config = connected && state.is_fresh(Section::Config);
    const bool dirty = receiver_dirty();
    if (config && !dirty && !sending()) {
        // _loading marks this set_value as programmatic, so _on_selection ignores the valueChanged
        // it may cause. The device's value is loaded only when no edit is pending and no write is
        // running, so the operator's choice is not overwritten.
        _loading = true;
        _receiver_selector->set_value(state.config.gnss_mode);
        _loading = false;
    }
    // The context follows a fixed priority: disconnected, then sending or failed (left as is),
    // then a pending edit, then reading or no fresh configuration, then in sync.
    if (!connected) {
        _failed = false;
        _set_context(QStringLiteral("offline"),
                     QStringLiteral("GNSS alıcı ayarını değiştirmek için cihaz bağlayın"));
    } else if (sending() || _failed) {
        // The sending text stays until the write completes; a failure until the operator acts.
    } else if (dirty) {
        _set_context(QStringLiteral("dirty"), QStringLiteral("Değişiklik henüz cihaza gönderilmedi"));
    } else if (!config || reading()) {
        _set_context(QStringLiteral("reading"), QStringLiteral("Alıcı ayarı cihazdan okunuyor…"));
    } else {
        _set_context(QStringLiteral("synced"), QStringLiteral("Alıcı ayarı cihazla eşleşiyor"));
    }
}

void GnssPage::_on_selection(const QVariant &value)
{
    // Ignored while loading, without a service, or when the configuration is not fresh, since an
    // edit needs the device's value to compare with.
    if (_loading || !service())
        return;
    const DeviceState state = service()->snapshot();
    if (!state.is_fresh(Section::Config))
        return;
    _failed = false;
    const int selection = value.toInt();
    // The editor decides whether the selection is an edit; has_edits below then picks the context.
    _editor->set(QStringLiteral("gnss_mode"), selection); // the device's own value is no edit
    if (_editor->has_edits())
        _set_context(QStringLiteral("dirty"), QStringLiteral("Değişiklik henüz cihaza gönderilmedi"));
    else
        _set_context(QStringLiteral("synced"), QStringLiteral("Alıcı ayarı cihazla eşleşiyor"));
}

void GnssPage::read_receiver()
{
    DeviceService *s = service();
    // Ignored when disconnected or while a read is running. The button is disabled at once;
    // _refresh_receiver enables it again after _on_read.
    if (!s || !s->snapshot().connection.connected || reading())
        return;
    _failed = false;
    _set_context(QStringLiteral("reading"), QStringLiteral("Alıcı ayarı cihazdan okunuyor…"));
    _read_button->setEnabled(false);
    _editor->read();
}

void GnssPage::send_receiver()
{
    DeviceService *s = service();
    if (!s || sending())
        return;
    const DeviceState state = s->snapshot();
    if (!state.connection.connected || !state.is_fresh(Section::Config))
        return;
    const int selection = _receiver_selector->value().toInt();
    // Sending the device's own value discards any edit and reports that there is nothing to send,
    // instead of writing.
    if (selection == state.config.gnss_mode) {
        _editor->discard();
        _set_context(QStringLiteral("synced"), QStringLiteral("Alıcı ayarı cihazla eşleşiyor"));
        notify(this, QStringLiteral("Değişiklik yok"), QStringLiteral("Gönderilecek bir değişiklik yok."),
               QStringLiteral("info"));
        return;
    }
    const QString message =
        QStringLiteral("Aşağıdaki değişiklik cihaza yazılacak ve geri okunarak doğrulanacak:") +
        QStringLiteral("\n\n• Takılı alıcı:  ") + _receiver_name(state.config.gnss_mode) +
        QStringLiteral("  →  ") + _receiver_name(selection);
    // Cancelling the confirmation leaves everything as it was, including the pending edit.
    if (!confirm(this, QStringLiteral("GNSS alıcısını gönder"), message, QStringLiteral("Yaz ve doğrula"),
                 QStringLiteral("Vazgeç"), QStringLiteral("warn")))
        return;
    // The dialog ran an event loop: the device may have gone or changed.
    const DeviceState now = s->snapshot();
    if (!now.connection.connected || !now.is_fresh(Section::Config))
        return;
    // The device's own configuration with only the receiver changed: no
    // other page's unsent values travel with it.
    RequestId id = 0;
    try {
        // write_changes throws when the write cannot be built for this device, which is shown as a
        // failed context. An id of 0 means no request was sent, so nothing below changes.
        id = _editor->write_changes(FieldMap{{QStringLiteral("gnss_mode"), selection}});
    } catch (const std::exception &) {
        _set_context(QStringLiteral("failed"), QStringLiteral("Bu alıcı bu cihazda kullanılamıyor"));
        return;
    }
    if (id == 0)
        return;
    _failed = false;
    // The controls stay disabled until _on_written runs _refresh_receiver, which enables them
    // again from the device state.
    _send_button->setEnabled(false);
    _receiver_selector->setEnabled(false);
    _set_context(QStringLiteral("sending"), QStringLiteral("Alıcı ayarı yazılıyor ve doğrulanıyor…"));
}

void GnssPage::_on_read(const RequestResult &result)
{
    // A successful read has replaced the edit with the device's value.
    if (result.ok()) {
        _set_context(QStringLiteral("synced"), QStringLiteral("Alıcı ayarı cihazla eşleşiyor"));
    } else {
        // _failed keeps this failure text through later refreshes until the operator selects,
        // reads or sends again, or the device disconnects.
        _failed = true;
        _set_context(QStringLiteral("failed"), turkish_display_text(result.text));
    }
    _refresh_receiver(service()->snapshot());
}

void GnssPage::_on_written(const RequestResult &result)
{
    // The result text is shown both in the context line and in the notice, in the operator's
    // display form.
    const QString text = turkish_display_text(result.text);
    const DeviceState state = service()->snapshot();
    if (result.ok()) {
        // The editor has cleared the receiver it wrote and read back.
        _set_context(QStringLiteral("synced"), QStringLiteral("Alıcı ayarı cihazla eşleşiyor"));
        _refresh_receiver(state);
        notify(this, QStringLiteral("Başarılı"), text, QStringLiteral("ok"));
    } else {
        _failed = true;
        _set_context(QStringLiteral("failed"), text);
        _refresh_receiver(state);
        notify(this, QStringLiteral("Yazma başarısız"), text, QStringLiteral("crit"));
    }
}

bool GnssPage::can_navigate_away()
{
    // Only a pending receiver edit asks for confirmation. Leaving without it always goes ahead.
    if (!receiver_dirty())
        return true;
    return confirm(this, QStringLiteral("Gönderilmemiş GNSS ayarı"),
                   QStringLiteral("GNSS alıcısı cihaza gönderilmedi. Sayfadan ayrılmak istiyor musunuz?"),
                   QStringLiteral("Ayrıl"), QStringLiteral("Sayfada kal"), QStringLiteral("warn"));
}

// ------------------------------------------------------------ look, width

void GnssPage::on_palette()
{
    for (IconTitle *title : _titles)
        title->attach_palette(palette_dict());
    _map->attach_palette(palette_dict());
    // Tooltips go back to their connected texts, and the flag is reset, so the refresh below
    // writes them again for the actual connection state.
    _read_button->setToolTip(QStringLiteral("GNSS alıcısını cihazdan oku"));
    _send_button->setToolTip(QStringLiteral("GNSS alıcısını cihaza gönder"));
    _tips_for_connected.reset();
    refresh();
}

void GnssPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    _apply_width();
}

void GnssPage::_apply_width()
{
    const bool narrow = width() < NARROW_WIDTH;
    // Texts change only when the width crosses NARROW_WIDTH, not on every resize.
    if (_narrow == narrow)
        return;
    _narrow = narrow;
    _read_button->setText(narrow ? QStringLiteral("Oku") : QStringLiteral("Cihazdan oku"));
    _send_button->setText(narrow ? QStringLiteral("Gönder") : QStringLiteral("Cihaza gönder"));
    // The new button texts are Turkish sources, so they are rendered again in the interface
    // language.
    retranslate();
}

} // namespace tolvane
