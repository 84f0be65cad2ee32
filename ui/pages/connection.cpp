/*
 * Runs the connection page of the settings window. The page lists serial ports, connects to one,
 * and then shows the identity card of the connected device. `refresh` reads the device service's
 * snapshot and swaps between the port panel and the device card. It keeps the status pill, the
 * reconnect banner and the hero texts in step with that snapshot. Port scans run on the global
 * thread pool; results come back to this thread through a shared relay's queued signal. Every
 * caption goes through `_put`, which records its Turkish source on the label so that
 * `_follow_language` can redraw it when the interface language changes.
 */
#include "ui/pages/connection.h"

#include "core/device_service.h"
#include "core/port_listing.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <exception>

namespace tolvane {

// Captions of the identity grid, in the same order as the `values` list that `refresh` fills. The
// flag marks the one value (the device identifier) that is elided in the middle and gets a double
// stretch in the grid.
const std::array<ConnectionPage::IdentityField, 6> ConnectionPage::IDENTITY_FIELDS = {{
    {"Model", false},
    {"İmza no", false},
    {"Cihaz ID", true},
    {"Firmware", false},
    {"Donanım revizyonu", false},
    {"Uçuş sayacı", false},
}};

namespace {

// Dynamic properties that `show_text` stores on a label: the untranslated source, and the text
// actually set. A label without the source property is skipped by `_follow_language`.
constexpr char SOURCE_PROPERTY[] = "tolvanePageSource";
constexpr char SHOWN_PROPERTY[] = "tolvanePageShown";
// Set on a caption shown in capitals of the interface language.
constexpr char CAPITALS_PROPERTY[] = "tolvaneCapitals";
// Shown in every identity cell until the device has been seen at least once.
constexpr char EMPTY_VALUE[] = "—";

// Sets a label's text and remembers its source. It does nothing when both source and shown text
// already match, so repeated refreshes cost no relayout.
void show_text(QLabel *label, const QString &source, const QString &shown)
{
    // The `isValid` test makes the first call always store the properties, even when source and
    // shown text are empty and would otherwise compare equal to the missing properties.
    if (label->property(SOURCE_PROPERTY).isValid() && label->property(SOURCE_PROPERTY).toString() == source &&
        label->property(SHOWN_PROPERTY).toString() == shown)
        return;
    label->setProperty(SOURCE_PROPERTY, source);
    label->setProperty(SHOWN_PROPERTY, shown);
    label->setText(shown);
}

// The English of a text the page shows at once, or an empty string when the
// translation layer would leave part of it Turkish. A battery warning keeps
// its sign in front of the translated warning.
QString english_supplement(const QString &source)
{
    // The warning sign and its space are two characters, so `mid(2)` hands only the warning
    // wording to the translator, and the sign is put back in front.
    if (source.startsWith(QStringLiteral("⚠ ")))
        return QStringLiteral("⚠ ") + translate(source.mid(2), QStringLiteral("en"));
    return translate_complete(source);
}

// Changes a style-sheet property and calls `repolish` only when the value really differs. Refresh
// can call it on every pass without restyling the widget each time.
void set_style_property(QWidget *widget, const char *name, const QString &value)
{
    if (widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    repolish(widget);
}

QLabel *icon_disc(int size, QWidget *parent)
{
    // Circular label that holds an icon pixmap.
    auto *disc = new QLabel(parent);
    disc->setObjectName(QStringLiteral("iconDiscMuted"));
    disc->setFixedSize(size, size);
    disc->setAlignment(Qt::AlignCenter);
    // Round whatever the size: the shared rule is drawn for the 44-pixel disc.
    disc->setStyleSheet(QStringLiteral("border-radius: %1px;").arg(size / 2));
    return disc;
}

// The `rank` becomes the object name, such as "ghost", "primary" or "dangerSubtle", which the
// style sheet matches.
QPushButton *action_button(const QString &text, const char *rank, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(rank));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

// The port lister defaults to the service's own listing. The relay is shared with scan tasks
// through a shared pointer, so it can outlive the page while a scan is still running.
ConnectionPage::ConnectionPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _lister(&DeviceService::list_serial_ports),
      _relay(new PortScanRelay, [](PortScanRelay *relay) {
          // The last owner is the page (interface thread) or a finishing scan
          // task (pool thread), which leaves the deletion to the relay's thread.
          if (QThread::currentThread() == relay->thread())
              delete relay;
          else
              relay->deleteLater();
      })
{
    set_title(QStringLiteral("Bağlantı"));
    set_subtitle(QStringLiteral("Bir seri cihaz bağlayın ve tek yerden yönetin"));
    // Registered so that a port list can travel as an argument of the relay's queued signal.
    qRegisterMetaType<tolvane::PortList>("tolvane::PortList");
    // Queued, because `finished` is emitted on a pool thread; the slot then runs on the page's
    // thread, where widgets may be touched.
    connect(_relay.get(), &PortScanRelay::finished, this, &ConnectionPage::_on_scan_finished,
            Qt::QueuedConnection);
    // The timer is only started in `showEvent`; building the page does not start periodic scans.
    _scan_timer.setInterval(AUTO_SCAN_INTERVAL_MS);
    connect(&_scan_timer, &QTimer::timeout, this, &ConnectionPage::_on_auto_scan_tick);
    if (service()) {
        connect(service(), &DeviceService::logEvent, this, &ConnectionPage::_on_log);
        connect(service(), &DeviceService::connectionRejected, this, &ConnectionPage::_on_rejected);
        // Remembers that a device was connected at some point, which later chooses the "connection
        // lost" hero text over the "never connected" one.
        connect(service(), &DeviceService::connectionChanged, this, [this](bool connected) {
            if (connected)
                _ever_connected = true;
        });
        // A change in the reconnect attempts updates the banner and then the pill and hero texts
        // through a full refresh.
        connect(service(), &DeviceService::reconnectChanged, this, [this] {
            _show_reconnect();
            refresh();
        });
    }
    // `build` runs after the service connections and before the settings hook, so
    // `_reconnect_switch` exists when the settings lambda first fires.
    build();
    if (app_settings()) {
        connect(app_settings(), &AppSettings::changed, this,
                [this](const QString &key, const QVariant &value) {
                    // Follows the stored preference when it changes elsewhere. The signal blocker
                    // keeps the switch's `toggled` handler from writing the same value back to the
                    // settings.
                    if (key == QLatin1StringView(KEY_AUTO_RECONNECT) &&
                        _reconnect_switch->isChecked() != value.toBool()) {
                        const QSignalBlocker block(_reconnect_switch);
                        _reconnect_switch->setChecked(value.toBool());
                    }
                });
    }
}

ConnectionPage::~ConnectionPage() = default;

void ConnectionPage::set_port_lister(PortLister lister)
{
    // An empty lister falls back to the service's default listing, so `scan_ports` always has
    // something to call.
    _lister = lister ? std::move(lister) : PortLister(&DeviceService::list_serial_ports);
}

// Gives the notification title for a refused connection. The three remaining reasons share the
// generic "device could not connect" title after the switch.
QString ConnectionPage::refusal_title(RefusalReason reason)
{
    switch (reason) {
    case RefusalReason::BatteryMissing:
        return QStringLiteral("Batarya takılı değil");
    case RefusalReason::BatteryUnverified:
        return QStringLiteral("Batarya durumu doğrulanamadı");
    case RefusalReason::FirmwareMismatch:
        return QStringLiteral("Halvek yazılımı güncel değil");
    case RefusalReason::DifferentDevice:
        return QStringLiteral("Başka bir cihaz bağlandı");
    case RefusalReason::NotOurDevice:
    case RefusalReason::UnknownModel:
    case RefusalReason::DeviceRefused:
        break;
    }
    return QStringLiteral("Cihaz bağlanamadı");
}

// Reads the high byte as the major number and the low byte as the two-digit minor number. For
// example, 0x0107 gives "v1.07" and 0x0A1E gives "v10.30"; bits above the low 16 are ignored.
QString ConnectionPage::firmware_text(int firmware_word)
{
    const int major = (firmware_word >> 8) & 0xFF;
    const int minor = firmware_word & 0xFF;
    return QStringLiteral("v%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

// ------------------------------------------------------------------ build

void ConnectionPage::build()
{
    // The build steps add their widgets to the body in call order, which fixes the page's
    // top-to-bottom layout: hero, reconnect row and banner, port panel, device card, then the
    // footer under a stretch.
    body()->setContentsMargins(16, 12, 16, 12);
    body()->setSpacing(12);
    _build_hero();
    _build_reconnect();
    _build_port_panel();
    _build_device_card();
    body()->addStretch(1);

    _footer = new ElidedLabel(QString(), Qt::ElideRight, canvas());
    _footer->setObjectName(QStringLiteral("hint"));
    _put(_footer, QStringLiteral("Son olay: —"));
    body()->addWidget(_footer);

    // The device card starts hidden and the port panel visible; `refresh` swaps them only when the
    // connection state differs from the one last rendered.
    _device_card->hide();
    // Building the rows here sets `_rows_built`, so the first `refresh` rebuilds nothing unless
    // the connection state changed.
    _rebuild_rows();
    refresh();
}

void ConnectionPage::_build_hero()
{
    _hero = new QFrame(canvas());
    _hero->setObjectName(QStringLiteral("connectionHero"));
    auto *row = new QHBoxLayout(_hero);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);

    // A 46-pixel muted disc whose pixmap `_set_hero_disc` fills once a palette is known.
    _hero_disc = icon_disc(46, _hero);
    row->addWidget(_hero_disc, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _hero_title = new QLabel(_hero);
    _hero_title->setObjectName(QStringLiteral("connectionStatusTitle"));
    _hero_title->setWordWrap(true);
    _hero_text = new QLabel(_hero);
    _hero_text->setObjectName(QStringLiteral("connectionStatusText"));
    _hero_text->setWordWrap(true);
    texts->addWidget(_hero_title);
    texts->addWidget(_hero_text);
    row->addLayout(texts, 1);

    // The pill starts neutral; `refresh` changes it only when the wanted severity differs.
    _pill = new StatusPill(QStringLiteral("Bağlı değil"), QStringLiteral("neutral"), _hero);
    row->addWidget(_pill, 0, Qt::AlignVCenter);
    body()->addWidget(_hero);
}

void ConnectionPage::_build_reconnect()
{
    // The preference, reachable whether a device is connected or not.
    auto *row = new QWidget(canvas());
    row->setObjectName(QStringLiteral("reconnectRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(10);
    _reconnect_switch = new ToggleSwitch(row);
    _reconnect_switch->setAccessibleName(QStringLiteral("Otomatik yeniden bağlan"));
    _reconnect_switch->setToolTip(QStringLiteral("Bağlantı koparsa aynı cihaza yeniden bağlanır"));
    // The switch is checked from the stored flag, and is disabled when there is no settings object
    // to store a change.
    _reconnect_switch->setChecked(app_settings() &&
                                  app_settings()->flag(QString::fromLatin1(KEY_AUTO_RECONNECT)));
    _reconnect_switch->setEnabled(app_settings() != nullptr);
    _reconnect_caption = new QLabel(row);
    _reconnect_caption->setObjectName(QStringLiteral("hint"));
    _reconnect_caption->setBuddy(_reconnect_switch);
    _put(_reconnect_caption, QStringLiteral("Otomatik yeniden bağlan"));
    h->addWidget(_reconnect_switch, 0, Qt::AlignVCenter);
    h->addWidget(_reconnect_caption, 1, Qt::AlignVCenter);
    // Writes each user toggle to the settings at once.
    connect(_reconnect_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (!app_settings())
            return;
        try {
            app_settings()->set_value(QString::fromLatin1(KEY_AUTO_RECONNECT), on);
        } catch (const StorageError &e) {
            // When saving fails, the switch is put back without signals so the reverted state is
            // not saved again, and a warning carries the storage error's message.
            const QSignalBlocker block(_reconnect_switch);
            _reconnect_switch->setChecked(!on);
            notify(this, shown_text(QStringLiteral("Tercih kaydedilemedi")), e.message(),
                   QStringLiteral("warn"));
        }
    });
    body()->addWidget(row);

    // The attempts after a lost link.
    _reconnect_banner = new QFrame(canvas());
    _reconnect_banner->setObjectName(QStringLiteral("reconnectBanner"));
    auto *b = new QHBoxLayout(_reconnect_banner);
    b->setContentsMargins(14, 8, 14, 8);
    b->setSpacing(10);
    _reconnect_text = new QLabel(_reconnect_banner);
    _reconnect_text->setObjectName(QStringLiteral("reconnectText"));
    _reconnect_text->setWordWrap(true);
    _reconnect_stop = action_button(QStringLiteral("Durdur"), "ghost", _reconnect_banner);
    // The Stop button only asks the service to stop; the banner hides when the service reports the
    // change through `reconnectChanged`.
    connect(_reconnect_stop, &QPushButton::clicked, this, [this] {
        if (service())
            service()->stop_reconnect();
    });
    b->addWidget(_reconnect_text, 1);
    b->addWidget(_reconnect_stop, 0, Qt::AlignVCenter);
    _reconnect_banner->hide();
    body()->addWidget(_reconnect_banner);
}

// Shows the banner only while reconnecting, with the attempt number in both languages. For attempt
// 3, the English text is "Reconnecting… (attempt 3)", and the Turkish source is stored so that
// `_follow_language` can still find the label.
void ConnectionPage::_show_reconnect()
{
    const ReconnectStatus status = service() ? service()->reconnect_status() : ReconnectStatus{};
    _reconnect_banner->setVisible(status.active);
    if (!status.active)
        return;
    const bool english = language_manager() && language_manager()->is_english();
    const QString source = QStringLiteral("Yeniden bağlanıyor… (deneme %1)").arg(status.attempt);
    const QString shown = english ? QStringLiteral("Reconnecting… (attempt %1)").arg(status.attempt) : source;
    show_text(_reconnect_text, source, shown);
}

void ConnectionPage::_build_port_panel()
{
    _port_panel = new QFrame(canvas());
    _port_panel->setObjectName(QStringLiteral("portPanel"));
    auto *v = new QVBoxLayout(_port_panel);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *section = new QLabel(_port_panel);
    section->setObjectName(QStringLiteral("sectionHdr"));
    _put(section, QStringLiteral("Seri portlar"));
    // The fixed hint has an ignored horizontal size policy, so it shrinks to nothing on a narrow
    // page instead of widening the panel.
    auto *hint = new QLabel(QStringLiteral("Her 5 saniyede otomatik taranır"), _port_panel);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setMinimumWidth(0);
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _refresh_button = action_button(QStringLiteral("Yenile"), "ghost", _port_panel);
    // The icon size is widened by `ICON_GAP`, matching the 16-pixel `spaced_icon` that
    // `_tint_buttons` sets, which leaves room between icon and text.
    _refresh_button->setIconSize(QSize(16 + ICON_GAP, 16));
    connect(_refresh_button, &QPushButton::clicked, this, &ConnectionPage::scan_ports);
    header->addWidget(section);
    header->addWidget(hint, 1);
    header->addWidget(_refresh_button);
    v->addLayout(header);

    // Port rows are added to this layout by `_rebuild_rows`; the empty state sits after it.
    _rows_layout = new QVBoxLayout;
    _rows_layout->setSpacing(8);
    v->addLayout(_rows_layout);

    // Shown only when the last scan gave no ports or failed. Its title and text are rewritten by
    // `_on_scan_finished`, and two 44-pixel skeleton bars stand in for rows.
    _empty_state = new QFrame(_port_panel);
    _empty_state->setObjectName(QStringLiteral("portEmptyState"));
    auto *ev = new QVBoxLayout(_empty_state);
    ev->setContentsMargins(16, 16, 16, 16);
    ev->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    _empty_icon =
        new ThemedIcon(QStringLiteral("search"), 30, false, QStringLiteral("text_mute"), _empty_state);
    head->addWidget(_empty_icon, 0, Qt::AlignTop);
    auto *et = new QVBoxLayout;
    et->setSpacing(2);
    _empty_title = new QLabel(QStringLiteral("Seri cihaz bulunamadı"), _empty_state);
    _empty_title->setObjectName(QStringLiteral("portEmptyTitle"));
    _empty_title->setWordWrap(true);
    _empty_text = new QLabel(
        QStringLiteral("USB kablosunu ve cihaz bağlantısını kontrol edip yeniden tarayın."), _empty_state);
    _empty_text->setObjectName(QStringLiteral("portEmptyText"));
    _empty_text->setWordWrap(true);
    et->addWidget(_empty_title);
    et->addWidget(_empty_text);
    head->addLayout(et, 1);
    ev->addLayout(head);
    for (int i = 0; i < 2; ++i) {
        auto *bar = new QFrame(_empty_state);
        bar->setObjectName(QStringLiteral("portSkeleton"));
        bar->setFixedHeight(44);
        ev->addWidget(bar);
    }
    v->addWidget(_empty_state);
    body()->addWidget(_port_panel);
}

void ConnectionPage::_build_device_card()
{
    _device_card = new QFrame(canvas());
    _device_card->setObjectName(QStringLiteral("deviceCard"));
    // A fixed style-sheet property; the card is only visible while connected.
    _device_card->setProperty("connected", QStringLiteral("true"));
    auto *v = new QVBoxLayout(_device_card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    _device_disc = icon_disc(44, _device_card);
    _device_disc->setObjectName(QStringLiteral("iconDisc"));
    head->addWidget(_device_disc, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    _device_name = new QLabel(QStringLiteral("Halvek"), _device_card);
    _device_name->setObjectName(QStringLiteral("deviceTileName"));
    _device_detail = new ElidedLabel(QString(), Qt::ElideRight, _device_card);
    _device_detail->setObjectName(QStringLiteral("deviceTileDetail"));
    names->addWidget(_device_name);
    names->addWidget(_device_detail);
    head->addLayout(names, 1);
    _badge = new QLabel(QStringLiteral("BAĞLI"), _device_card);
    _badge->setObjectName(QStringLiteral("deviceRowBadge"));
    head->addWidget(_badge, 0, Qt::AlignVCenter);
    v->addLayout(head);

    auto *details = new QWidget(_device_card);
    details->setObjectName(QStringLiteral("deviceCardDetails"));
    auto *grid = new QHBoxLayout(details);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    for (const IdentityField &field : IDENTITY_FIELDS) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto *caption = new QLabel(details);
        caption->setObjectName(QStringLiteral("deviceMetricLabel"));
        // Set before the first `_put`, so the caption is written in capitals from the start and on
        // every language change.
        caption->setProperty(CAPITALS_PROPERTY, true);
        _put(caption, QString::fromUtf8(field.caption));
        caption->setMinimumWidth(0);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *value = new ElidedLabel(QString::fromUtf8(EMPTY_VALUE),
                                      field.elide_middle ? Qt::ElideMiddle : Qt::ElideRight, details);
        value->setObjectName(QStringLiteral("deviceMetricValue"));
        value->setMinimumWidth(70);
        cell->addWidget(caption);
        cell->addWidget(value);
        // The identifier is the longest value: it gets the room it needs.
        grid->addLayout(cell, field.elide_middle ? 2 : 1);
        // `_identity_values` keeps the grid order, which is the index order `refresh` writes its
        // values in.
        _identity_values.append(value);
    }
    v->addWidget(details);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    _identify_button = action_button(QStringLiteral("Kimlik oku"), "ghost", _device_card);
    _reset_button = action_button(QStringLiteral("Yeniden başlat"), "ghost", _device_card);
    _disconnect_button = action_button(QStringLiteral("Bağlantıyı kes"), "dangerSubtle", _device_card);
    for (QPushButton *b : {_identify_button, _reset_button, _disconnect_button})
        b->setIconSize(QSize(15 + ICON_GAP, 15));
    actions->addWidget(_identify_button);
    actions->addWidget(_reset_button);
    actions->addStretch(1);
    actions->addWidget(_disconnect_button);
    v->addLayout(actions);

    // Asks the service for a fresh identity; the card's values update on a later `refresh`.
    connect(_identify_button, &QPushButton::clicked, this, [this] {
        if (service())
            service()->request_identify();
    });
    connect(_reset_button, &QPushButton::clicked, this, &ConnectionPage::_ask_reset);
    connect(_disconnect_button, &QPushButton::clicked, this, &ConnectionPage::_ask_disconnect);
    body()->addWidget(_device_card);
}

// Rebuilds the port rows from `_ports`, or keeps them when the same ports arrived in the same
// order. This keeps the five-second auto scan from recreating identical widgets.
void ConnectionPage::_rebuild_rows()
{
    if (_rows_built && _rendered_ports == _ports)
        return; // the same ports in the same order: keep the rows
    // Deleting a row frame also removes it from `_rows_layout` and destroys its child widgets and
    // connections.
    for (QFrame *row : std::as_const(_port_rows))
        delete row;
    _port_rows.clear();

    // The theme name is worked out once for all rows.
    const QString theme = palette_theme_name(palette_dict());
    for (const SerialTransport::PortInfo &info : std::as_const(_ports)) {
        auto *row = new QFrame(_port_panel);
        row->setObjectName(QStringLiteral("portRow"));
        row->setProperty("port", info.name);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 9, 14, 9);
        h->setSpacing(12);
        auto *disc = icon_disc(38, row);
        disc->setObjectName(QStringLiteral("iconDisc"));
        // Marks the disc so that `on_palette` can find it among the row's labels and re-tint its
        // icon.
        disc->setProperty("discIcon", QStringLiteral("usb"));
        h->addWidget(disc, 0, Qt::AlignVCenter);
        auto *names = new QVBoxLayout;
        names->setSpacing(1);
        auto *name = new QLabel(info.name, row);
        name->setObjectName(QStringLiteral("deviceTileName"));
        name->setMinimumWidth(0);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *description = new ElidedLabel(info.description, Qt::ElideRight, row);
        description->setObjectName(QStringLiteral("deviceTileDetail"));
        names->addWidget(name);
        names->addWidget(description);
        h->addLayout(names, 1);
        auto *connect_button = action_button(QStringLiteral("Bağlan"), "primary", row);
        connect_button->setIconSize(QSize(16 + ICON_GAP, 16));
        connect_button->setIcon(_connect_icon());
        h->addWidget(connect_button, 0, Qt::AlignVCenter);
        // The port name is copied into the lambda, so each button connects its own port even after
        // `_ports` changes.
        const QString port = info.name;
        connect(connect_button, &QPushButton::clicked, this, [this, port] { connect_port(port); });
        // Without a palette the disc stays empty until `on_palette` draws it.
        if (!palette_dict().isEmpty())
            disc->setPixmap(themed_icon(QStringLiteral("usb"), theme, true).pixmap(18, 18));
        _rows_layout->addWidget(row);
        _port_rows.append(row);
    }
    _rendered_ports = _ports;
    _rows_built = true;
    // The empty state is visible exactly when there are no rows.
    _empty_state->setVisible(_ports.isEmpty());
}

// ---------------------------------------------------------------- texts

QString ConnectionPage::shown_text(const QString &source) const
{
    // Uses the English text only when the interface is English and the translation covers the
    // whole text; otherwise it uses the Turkish source.
    if (language_manager() && language_manager()->is_english()) {
        const QString english = english_supplement(source);
        if (!english.isEmpty())
            return english;
    }
    return source;
}

// Every page caption goes through here, so the source is stored on the label for later language
// switches. Labels marked for capitals are upper-cased in the active language, which defaults to
// Turkish without a language manager.
void ConnectionPage::_put(QLabel *label, const QString &source)
{
    if (label->property(CAPITALS_PROPERTY).toBool()) {
        const QString language = language_manager() ? language_manager()->language() : QStringLiteral("tr");
        show_text(label, source, upper_case(shown_text(source), language));
        return;
    }
    show_text(label, source, shown_text(source));
}

// Redraws the stored captions only when the language differs from the one last rendered, so
// calling it on every refresh is cheap.
void ConnectionPage::_follow_language()
{
    const QString language = language_manager() ? language_manager()->language() : QStringLiteral("tr");
    if (language == _shown_language)
        return;
    _shown_language = language;
    // Walks all labels on the canvas, row and card labels included. Only labels written through
    // `_put` or `show_text` carry the source property.
    for (QLabel *label : canvas()->findChildren<QLabel *>()) {
        const QVariant source = label->property(SOURCE_PROPERTY);
        if (!source.isValid())
            continue;
        _put(label, source.toString());
    }
}

// ---------------------------------------------------------------- refresh

bool ConnectionPage::_is_connected() const
{
    // False when there is no service.
    return service() && service()->snapshot().connection.connected;
}

// Redraws the page from the service snapshot in four steps. Without a service, it renders a
// default state, taken as disconnected.
void ConnectionPage::refresh()
{
    _follow_language();
    const DeviceState state = service() ? service()->snapshot() : DeviceState{};
    const bool connected = state.connection.connected;
    if (connected)
        _ever_connected = true;

    // 1. Switch the views.
    if (connected != _rendered_connected || !_rows_built) {
        // The port panel and the device card are never visible together. Rows are rebuilt when
        // returning to the disconnected view, since the list may have been skipped while
        // connected.
        _port_panel->setVisible(!connected);
        _device_card->setVisible(connected);
        if (!connected)
            _rebuild_rows();
    }

    // 2. Pill and status disc.
    // (Only on a change: the pill restyles itself on every state it is given.)
    const bool reconnecting = !connected && service() && service()->reconnect_status().active;
    const QString pill_severity = connected
                                      ? QStringLiteral("ok")
                                      : (reconnecting ? QStringLiteral("warn") : QStringLiteral("neutral"));
    if (_pill->severity() != pill_severity)
        _pill->set_state(connected ? QStringLiteral("Bağlı")
                                   : (reconnecting ? QStringLiteral("Yeniden bağlanıyor…")
                                                   : QStringLiteral("Bağlı değil")),
                         pill_severity);
    _show_reconnect();
    _set_hero_disc(connected);

    // 3. The identity card and the hero texts.
    if (connected) {
        const DeviceInfo &info = state.info;
        // A positive `last_seen` means the identity was read at least once; until then every cell
        // shows the dash and the name falls back to the product name.
        const bool known = info.last_seen > 0.0;
        _put(_device_name, known ? info.model_name : QStringLiteral("Halvek"));
        _put(_device_detail,
             state.connection.port.isEmpty() ? QStringLiteral("Seri cihaz") : state.connection.port);
        const QString none = QString::fromUtf8(EMPTY_VALUE);
        QStringList values{none, none, none, none, none, none};
        if (known) {
            values[0] = info.model_name;
            values[1] = info.signature_label();
            // The whole identifier; its label elides the middle only when
            // the card has no room for it.
            values[2] = info.device_id;
            values[3] = firmware_text(info.fw_version);
            values[4] = QStringLiteral("r%1").arg(info.hw_rev);
            values[5] = QString::number(info.flight_count);
        }
        for (int i = 0; i < _identity_values.size(); ++i)
            _put(_identity_values[i], values[i]);
        // The signature cell gets "valid" or "unsigned" for styling, and an empty value while the
        // identity is unknown.
        set_style_property(_identity_values[1], "sigState",
                           !known ? QString()
                                  : (info.sig_valid ? QStringLiteral("valid") : QStringLiteral("unsigned")));

        // A battery warning takes over the hero texts while connected. Its sign is kept by
        // `english_supplement` when the page is shown in English.
        const QString warning = info.battery_warning();
        if (!warning.isEmpty()) {
            _put(_hero_title, QStringLiteral("⚠ ") + warning);
            _put(_hero_text, QStringLiteral("Halvek yalnız USB ile çalıştırılmamalı; MAIN Power beslemesi "
                                            "olmadan ayar sayfaları açılmaz. Batarya paketini takıp "
                                            "yeniden bağlanın."));
        } else {
            _put(_hero_title, QStringLiteral("Cihaz bağlantısı aktif"));
            _put(_hero_text, QStringLiteral("Kimlik doğrulandı ve cihaz bağlı; canlı telemetri akıyor."));
        }
    } else if (reconnecting) {
        _put(_hero_title, QStringLiteral("Yeniden bağlanıyor…"));
        _put(_hero_text,
             QStringLiteral("Bağlantı koptu; aynı cihaz yeniden bağlanınca kaldığı yerden devam eder."));
    } else if (_ever_connected) {
        _put(_hero_title, QStringLiteral("Bağlantı kesildi"));
        _put(_hero_text,
             QStringLiteral("Bir seri porttan yeniden bağlanabilir veya listeyi tarayabilirsiniz."));
    } else {
        _put(_hero_title, QStringLiteral("Cihaz bağlı değil"));
        _put(_hero_text, QStringLiteral("Bir seri port seçip Bağlan düğmesine basın."));
    }

    // 4. Remember what was rendered.
    _rendered_connected = connected;
}

// Swaps the hero disc between the connected and muted look. It skips the work when there is no
// palette, or when the state is unchanged and a pixmap is already set; `on_palette` clears the
// pixmap to force a redraw.
void ConnectionPage::_set_hero_disc(bool connected)
{
    if (palette_dict().isEmpty() || (_disc_connected == connected && !_hero_disc->pixmap().isNull()))
        return;
    _disc_connected = connected;
    const QString theme = palette_theme_name(palette_dict());
    // The object name selects the style rule, so the disc must be repolished for the change to
    // take effect.
    _hero_disc->setObjectName(connected ? QStringLiteral("iconDisc") : QStringLiteral("iconDiscMuted"));
    repolish(_hero_disc);
    const QIcon icon = connected ? themed_icon(QStringLiteral("radio-tower"), theme, true)
                                 : themed_icon(QStringLiteral("unplug"), theme, false, false,
                                               palette_dict().value(QStringLiteral("text_mute")));
    _hero_disc->setPixmap(icon.pixmap(22, 22));
}

// ---------------------------------------------------------------- scanning

void ConnectionPage::scan_ports()
{
    // Only one scan runs at a time, and none while a device is connected. The refresh button stays
    // disabled until the result arrives.
    if (_scanning || _is_connected())
        return;
    _scanning = true;
    _refresh_button->setEnabled(false);
    // The task gets copies of the lister and of the relay's shared pointer, so neither depends on
    // the page still existing when the scan ends.
    PortLister lister = _lister;
    std::shared_ptr<PortScanRelay> relay = _relay;
    QThreadPool::globalInstance()->start([lister = std::move(lister), relay = std::move(relay)] {
        const PortListing listing = run_port_lister(lister);
        // Emitted on the pool thread; the queued connection delivers it to `_on_scan_finished` on
        // the page's thread.
        emit relay->finished(listing.ports, listing.error);
    });
}

// A failed scan empties the list, so the empty state shows the error text instead of stale rows.
// While connected, the list is stored but the rows wait until `refresh` returns to the
// disconnected view.
void ConnectionPage::_on_scan_finished(const PortList &ports, const QString &error)
{
    _ports = error.isEmpty() ? ports : PortList{};
    if (!_is_connected())
        _rebuild_rows();
    if (!error.isEmpty()) {
        _put(_empty_title, QStringLiteral("Tarama tamamlanamadı"));
        _put(_empty_text, error);
    } else {
        _put(_empty_title, QStringLiteral("Seri cihaz bulunamadı"));
        _put(_empty_text,
             QStringLiteral("USB kablosunu ve cihaz bağlantısını kontrol edip yeniden tarayın."));
    }
    // The scan flag is cleared only here, so a scan whose result never arrives blocks further
    // scans.
    _scanning = false;
    _refresh_button->setEnabled(true);
    retranslate();
}

// Auto scans run only while the page is visible; `scan_ports` also skips them while connected or
// when a scan is still running.
void ConnectionPage::_on_auto_scan_tick()
{
    if (isVisible())
        scan_ports();
}

void ConnectionPage::showEvent(QShowEvent *event)
{
    BasePage::showEvent(event);
    // The timer starts on the first show and keeps running; the first automatic scan comes one
    // interval later.
    if (!_scan_timer.isActive())
        _scan_timer.start();
}

void ConnectionPage::hideEvent(QHideEvent *event)
{
    BasePage::hideEvent(event);
    // Only a real hide of the page stops the timer (a minimised window
    // hides nothing the user would come back to a stale list from).
    if (!event->spontaneous())
        _scan_timer.stop();
}

// Uses the port kind from the last scan, falling back to "usb" when the port is not in the list or
// has no kind.
void ConnectionPage::connect_port(const QString &port)
{
    // Does nothing while connected; the service reports the outcome through its connection
    // signals.
    if (!service() || _is_connected())
        return;
    QString kind = QStringLiteral("usb");
    for (const SerialTransport::PortInfo &info : std::as_const(_ports)) {
        if (info.name == port) {
            kind = info.kind.isEmpty() ? QStringLiteral("usb") : info.kind;
            break;
        }
    }
    service()->connect_serial(port, kind);
}

// ---------------------------------------------------------------- events and actions

void ConnectionPage::_on_log(const QString &text, const QString &)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    // For example, an event at 14:05:09 reads "Son olay 14:05:09: " followed by the Turkish
    // display text.
    _put(_footer, QStringLiteral("Son olay ") + stamp + QStringLiteral(": ") + turkish_display_text(text));
    // Log lines arrive between the window's translation passes: show this
    // one in the active language at once.
    if (language_manager())
        apply_translation(language_manager(), _footer);
}

// The title comes from the refusal kind and the body from the service's reason text, both shown in
// the interface language.
void ConnectionPage::_on_rejected(const QString &reason, RefusalReason kind)
{
    const QString text = turkish_display_text(reason);
    notify(this, shown_text(refusal_title(kind)), shown_text(text), QStringLiteral("warn"));
}

void ConnectionPage::_ask_reset()
{
    // The service is asked to restart only after the user confirms; declining does nothing.
    if (confirm(this, QStringLiteral("Cihazı yeniden başlat"),
                QStringLiteral("Aktif telemetri kısa süreli kesilecek. Devam edilsin mi?"),
                QStringLiteral("Yeniden başlat"), QStringLiteral("Vazgeç"), QStringLiteral("warn")) &&
        service())
        service()->request_reset();
}

void ConnectionPage::_ask_disconnect()
{
    // Disconnects only after confirmation, using the critical style of the dialog.
    if (confirm(this, QStringLiteral("Bağlantıyı kes"),
                QStringLiteral("Cihaz bağlantısı ve canlı telemetri durdurulacak."),
                QStringLiteral("Bağlantıyı kes"), QStringLiteral("Vazgeç"), QStringLiteral("crit")) &&
        service())
        service()->disconnect();
}

// ---------------------------------------------------------------- theme

QIcon ConnectionPage::_connect_icon() const
{
    // Drawn in the text colour of the filled button: in the dark theme the
    // button is light, and the dark theme's icon tint would fade into it.
    return spaced_icon(themed_icon(QStringLiteral("plug"), palette_theme_name(palette_dict()), false, true),
                       16);
}

// Re-tints the fixed buttons' icons for the current theme; the disconnect icon takes the palette's
// critical colour.
void ConnectionPage::_tint_buttons()
{
    const QString theme = palette_theme_name(palette_dict());
    _refresh_button->setIcon(spaced_icon(themed_icon(QStringLiteral("refresh-cw"), theme), 16));
    _identify_button->setIcon(spaced_icon(themed_icon(QStringLiteral("info"), theme), 15));
    _reset_button->setIcon(spaced_icon(themed_icon(QStringLiteral("arrow-clockwise"), theme), 15));
    _disconnect_button->setIcon(spaced_icon(themed_icon(QStringLiteral("unplug"), theme, false, false,
                                                        palette_dict().value(QStringLiteral("crit"))),
                                            15));
}

// Does nothing until a palette exists. It then updates every themed icon, including those of rows
// that already exist, which `_rebuild_rows` would otherwise keep unchanged.
void ConnectionPage::on_palette()
{
    if (palette_dict().isEmpty())
        return;
    const QString theme = palette_theme_name(palette_dict());
    _pill->attach_palette(palette_dict());
    _empty_icon->attach_palette(palette_dict());
    _device_disc->setPixmap(themed_icon(QStringLiteral("cpu"), theme, true).pixmap(20, 20));
    // Each row holds one push button, its connect button, and one label marked with `discIcon`.
    for (QFrame *row : std::as_const(_port_rows)) {
        for (QPushButton *button : row->findChildren<QPushButton *>())
            button->setIcon(_connect_icon());
        for (QLabel *disc : row->findChildren<QLabel *>()) {
            if (disc->property("discIcon").isValid())
                disc->setPixmap(themed_icon(QStringLiteral("usb"), theme, true).pixmap(18, 18));
        }
    }
    _tint_buttons();
    _reconnect_switch->attach_palette(palette_dict());
    // Clearing the pixmap defeats the unchanged-state check in `_set_hero_disc`, so the disc is
    // redrawn in the new theme.
    _hero_disc->clear();
    _set_hero_disc(_rendered_connected);
    // A full refresh follows so that the restyled widgets show the current state.
    refresh();
}

} // namespace tolvane
