/*
 * A live GNSS map widget. update_position takes each sample and uses it to grow a bounded track,
 * set the start dot and the first centre, refresh the recovery panel, and repaint only the regions
 * that changed. Painting combines three cached images: a base layer of background, motif and map
 * tiles keyed by view and _base_revision, a track layer keyed by _track_revision, and a marker
 * image keyed by colour and pixel ratio. _layout_overlays places the overlay panels on top. Tiles
 * come from a TileFetcher whose ready and failed signals fill the memory cache, bump the base
 * revision and drive a single-shot retry timer. The launch rail point is kept in the settings
 * store. Zoom, pan and the action buttons work only once interaction is enabled and a position
 * exists.
 */
#include "ui/widgets/gnss_map.h"

#include "text/i18n.h"
#include "text/units.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/gnss_map_offline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

// This order sets the telemetry columns from left to right and the order of the metrics in the
// accessible summary.
const QStringList GnssMapView::METRIC_KEYS = {u"latitude"_s, u"longitude"_s, u"altitude"_s,
                                              u"vertical_speed"_s};

namespace {

// What the last position's text is: the form other programs read.
const QString COPYABLE_POSITION =
    QStringLiteral("Kopyalanabilir biçim: ondalık derece, ondalık nokta ile (enlem, boylam)");

constexpr int MARGIN = 12;
// The status text begins with the prefix, so a status set from it can be recognised by the prefix
// and cleared once tiles load again.
constexpr char TILE_ERROR_STATUS[] = "Harita katmanı yüklenemedi · Konum izi kullanılabilir";
constexpr char TILE_ERROR_PREFIX[] = "Harita katmanı yüklenemedi";
// A new track point needs at least 1 m of movement, or at least 0.1 m once a second has passed
// since the last point added. Slow drift is recorded, while jitter under 0.1 m never is.
constexpr double TRACK_STEP_M = 1.0;
constexpr double TRACK_CREEP_M = 0.1;
constexpr qint64 TRACK_CREEP_MS = 1000;
// A position younger than this counts as live on the recovery panel.
constexpr qint64 LIVE_AGE_MS = 2500;
// Arrow keys pan by this many world pixels at the current zoom, so the ground distance of one step
// shrinks as zoom grows.
constexpr int PAN_STEP = 64;

QString metric_caption(const QString &key)
{
    if (key == u"latitude"_s)
        return u"Enlem"_s;
    if (key == u"longitude"_s)
        return u"Boylam"_s;
    if (key == u"altitude"_s)
        return u"GNSS irtifası"_s;
    // Any key not matched above, vertical_speed included, gets this last caption.
    return u"Dikey hız"_s;
}

QPushButton *tool_button(const QString &text, const QString &tooltip, const QString &accessible,
                         QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(u"gnssMapTool"_s);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QPushButton *action_button(const QString &text, const QString &icon, const QString &accessible,
                           QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(u"gnssMapAction"_s);
    button->setProperty("iconName", icon);
    button->setToolTip(text);
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::optional<GeoPoint> parse_point(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok_lat = false;
    bool ok_lon = false;
    const double latitude = parts.at(0).trimmed().toDouble(&ok_lat);
    const double longitude = parts.at(1).trimmed().toDouble(&ok_lon);
    if (!ok_lat || !ok_lon || !is_valid_position(latitude, longitude))
        return std::nullopt;
    return GeoPoint{latitude, longitude};
}

QString age_text(qint64 age_ms)
{
    // Negative ages count as 0. Under a minute the age is shown in seconds; otherwise hh:mm:ss, so
    // 3 725 000 ms gives 01:02:05.
    const qint64 seconds = std::max<qint64>(0, age_ms / 1000);
    if (seconds < 60)
        return QString::number(seconds) + u" sn önce"_s;
    return u"%1:%2:%3 önce"_s.arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString distance_text(double metres)
{
    // Uses the application's unit formatter when there is one, formatting the distance as an
    // altitude; otherwise whole metres.
    if (const UnitFormatter *units = formatter())
        return units->altitude(metres, 0);
    return format_number(metres, 0) + u" m"_s;
}

// The map as a screen reader sees it: a graphic whose value is the
// position in decimal degrees and whose description is what the overlays
// say, in the interface language.
class GnssMapAccessible : public QAccessibleWidget {
public:
    explicit GnssMapAccessible(GnssMapView *view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *view = static_cast<const GnssMapView *>(widget());
        switch (t) {
        case QAccessible::Value:
            // Without a position the value is an empty string.
            return view->position() ? GnssMapView::decimal_degrees(*view->position()) : QString();
        case QAccessible::Description:
            return view->accessible_summary();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface *map_accessible_factory(const QString &class_name, QObject *object)
{
    // The factory matches the full class name including the namespace. Returning nullptr for
    // anything else leaves those objects to Qt's other factories and defaults.
    if (class_name == u"tolvane::GnssMapView"_s && object && object->isWidgetType())
        return new GnssMapAccessible(static_cast<GnssMapView *>(object));
    return nullptr;
}

} // namespace

GnssMapView::GnssMapView(QWidget *parent)
    : GnssMapView(TileSource::from_environment(), QString(), QString(), parent)
{
}

GnssMapView::GnssMapView(const TileSource &source, const QString &cache_directory,
                         const QString &areas_directory, QWidget *parent)
    : QWidget(parent)
{
    // The lambda runs once per process, because a function-local static is initialised once, so
    // the factory is installed only once however many maps are created.
    static const bool factory_installed = [] {
        QAccessible::installFactory(map_accessible_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);

    // _elapsed is the clock for position timestamps and ages unless set_clock supplies another.
    _elapsed.start();
    _fetcher = new TileFetcher(source, cache_directory, areas_directory, this);
    connect(_fetcher, &TileFetcher::tileReady, this, &GnssMapView::_on_tile_ready);
    connect(_fetcher, &TileFetcher::tileFailed, this, &GnssMapView::_on_tile_failed);
    _retry_timer = new QTimer(this);
    _retry_timer->setSingleShot(true);
    connect(_retry_timer, &QTimer::timeout, this, &GnssMapView::_retry_released);
    // _build must create the overlays first, because set_interaction_enabled and set_empty_state
    // work on them. Interaction starts off, and the empty panel starts in the "offline" state.
    _build();
    set_interaction_enabled(false);
    set_empty_state(u"offline"_s);
}

GnssMapView::~GnssMapView() = default;

void GnssMapView::_build()
{
    setObjectName(u"gnssMap"_s);
    setMinimumHeight(300);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(u"GNSS haritası"_s);

    // Zoom.
    _zoom_panel = new QFrame(this);
    _zoom_panel->setObjectName(u"gnssMapControls"_s);
    auto *zoom_box = new QVBoxLayout(_zoom_panel);
    zoom_box->setContentsMargins(2, 2, 2, 2);
    zoom_box->setSpacing(0);
    _zoom_in_button = tool_button(u"+"_s, u"Yakınlaştır"_s, u"GNSS haritasını yakınlaştır"_s, _zoom_panel);
    _zoom_out_button = tool_button(u"−"_s, u"Uzaklaştır"_s, u"GNSS haritasını uzaklaştır"_s, _zoom_panel);
    for (QPushButton *button : {_zoom_in_button, _zoom_out_button}) {
        button->setFixedSize(36, 34);
        zoom_box->addWidget(button);
    }
    // The buttons only step the zoom; set_zoom clamps it, and _update_zoom_buttons disables each
    // button at its limit.
    connect(_zoom_in_button, &QPushButton::clicked, this, [this] { set_zoom(_zoom + 1); });
    connect(_zoom_out_button, &QPushButton::clicked, this, [this] { set_zoom(_zoom - 1); });

    // Actions.
    _action_panel = new QFrame(this);
    _action_panel->setObjectName(u"gnssMapActions"_s);
    auto *actions = new QHBoxLayout(_action_panel);
    actions->setContentsMargins(4, 4, 4, 4);
    actions->setSpacing(2);
    _locate_button = action_button(u"Konuma Git"_s, u"geo-alt"_s, u"Konuma Git"_s, _action_panel);
    _clear_button = action_button(u"İzi Temizle"_s, u"refresh-cw"_s, u"İzi Temizle"_s, _action_panel);
    _reset_button = action_button(u"Görünümü Sıfırla"_s, u"arrow-counterclockwise"_s, u"Görünümü Sıfırla"_s,
                                  _action_panel);
    for (QPushButton *button : {_locate_button, _clear_button, _reset_button})
        actions->addWidget(button);
    connect(_locate_button, &QPushButton::clicked, this, &GnssMapView::center_on_position);
    connect(_clear_button, &QPushButton::clicked, this, &GnssMapView::clear_track);
    connect(_reset_button, &QPushButton::clicked, this, &GnssMapView::reset_view);

    // Status and attribution.
    _status_label = new QLabel(u"Halvek bağlantısı bekleniyor"_s, this);
    _status_label->setObjectName(u"gnssMapStatus"_s);
    _status_label->setAlignment(Qt::AlignCenter);
    _status_label->setWordWrap(true);
    _attribution_label = new QLabel(this);
    _attribution_label->setObjectName(u"gnssMapAttribution"_s);
    _attribution_label->setTextFormat(Qt::PlainText);
    _attribution_label->hide();

    // Telemetry.
    _telemetry_panel = new QFrame(this);
    _telemetry_panel->setObjectName(u"gnssMapTelemetry"_s);
    _telemetry_panel->setProperty("state", u"empty"_s);
    _telemetry_grid = new QGridLayout(_telemetry_panel);
    _telemetry_grid->setContentsMargins(10, 5, 10, 5);
    _telemetry_grid->setHorizontalSpacing(12);
    _telemetry_grid->setVerticalSpacing(3);
    _telemetry_state = new QLabel(u"Konum verisi yok"_s, _telemetry_panel);
    _telemetry_state->setObjectName(u"gnssMapTelemetryState"_s);
    _telemetry_state->setMinimumWidth(108);
    for (const QString &key : METRIC_KEYS) {
        auto *box = new QWidget(_telemetry_panel);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto *caption = new QLabel(metric_caption(key), box);
        caption->setObjectName(u"gnssMapMetricLabel"_s);
        auto *value = new LiveValueLabel(NO_VALUE, box);
        value->setObjectName(u"gnssMapMetricValue"_s);
        caption->setBuddy(value); // a screen reader reads the caption as the value's label
        v->addWidget(caption);
        v->addWidget(value, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // Values are stored by metric key so that set_telemetry can route each incoming value and
        // ignore keys it does not know. The boxes are kept for the relayout in _arrange_telemetry.
        _metric_values.insert(key, value);
        _metric_boxes.insert(key, box);
    }

    // Offline tools: a button at the top left that opens the panel.
    _offline_button =
        action_button(u"Çevrimdışı harita"_s, u"device-hdd"_s, u"Çevrimdışı harita seçeneklerini aç"_s, this);
    _offline_button->setCheckable(true);
    _offline_button->setObjectName(u"gnssMapOfflineButton"_s);
    // The panel is created on first opening through offline_panel(); unchecking the button before
    // it exists does nothing.
    connect(_offline_button, &QPushButton::toggled, this, [this](bool open) {
        if (!open && !_offline_panel)
            return;
        OfflineMapPanel *panel = offline_panel();
        panel->setVisible(open);
        if (open) {
            panel->reload();
            panel->raise();
        }
        _layout_overlays();
    });

    // Recovery help.
    _recovery_panel = new QFrame(this);
    _recovery_panel->setObjectName(u"gnssMapRecovery"_s);
    auto *recovery = new QGridLayout(_recovery_panel);
    recovery->setContentsMargins(10, 6, 6, 6);
    recovery->setHorizontalSpacing(10);
    recovery->setVerticalSpacing(2);
    const auto caption = [this](const QString &text) {
        auto *label = new QLabel(text, _recovery_panel);
        label->setObjectName(u"gnssMapMetricLabel"_s);
        return label;
    };
    const auto value = [this] {
        auto *label = new LiveValueLabel(NO_VALUE, _recovery_panel);
        label->setObjectName(u"gnssMapMetricValue"_s);
        // Recovery values start selectable; _update_recovery turns selection off while the fix is
        // live.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    // Each caption labels its value for a screen reader.
    QLabel *position_caption = caption(u"Son konum"_s);
    recovery->addWidget(position_caption, 0, 0);
    _last_position_value = value();
    position_caption->setBuddy(_last_position_value);
    // The one number of the page written for machines, and labelled so.
    _last_position_value->setToolTip(COPYABLE_POSITION);
    _last_position_value->setAccessibleDescription(COPYABLE_POSITION);
    recovery->addWidget(_last_position_value, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel *age_caption = caption(u"Son fix"_s);
    recovery->addWidget(age_caption, 1, 0);
    _age_value = value();
    age_caption->setBuddy(_age_value);
    recovery->addWidget(_age_value, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel *rail_caption = caption(u"Rampadan"_s);
    recovery->addWidget(rail_caption, 2, 0);
    _rail_value = value();
    rail_caption->setBuddy(_rail_value);
    recovery->addWidget(_rail_value, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // No text: the button shows only the icon that attach_palette sets from its iconName property.
    _copy_button = tool_button(QString(), u"Koordinatı kopyala"_s,
                               u"Son konumu ondalık derece olarak kopyala"_s, _recovery_panel);
    _copy_button->setProperty("iconName", u"clipboard-data"_s);
    _mark_button = tool_button(QString(), u"Rampayı son konuma işaretle"_s, u"Rampayı son konuma işaretle"_s,
                               _recovery_panel);
    _mark_button->setProperty("iconName", u"rocket"_s);
    _unmark_button =
        tool_button(u"×"_s, u"Rampa işaretini kaldır"_s, u"Rampa işaretini kaldır"_s, _recovery_panel);
    for (QPushButton *button : {_copy_button, _mark_button, _unmark_button})
        button->setFixedSize(30, 26);
    recovery->addWidget(_copy_button, 0, 2);
    auto *rail_buttons = new QHBoxLayout();
    rail_buttons->setSpacing(2);
    rail_buttons->addWidget(_mark_button);
    rail_buttons->addWidget(_unmark_button);
    recovery->addLayout(rail_buttons, 2, 2);
    recovery->setColumnStretch(1, 1);
    connect(_copy_button, &QPushButton::clicked, this, &GnssMapView::copy_position);
    connect(_mark_button, &QPushButton::clicked, this, &GnssMapView::mark_launch_point);
    // Unmarking passes nullopt, which set_launch_point stores as an empty string.
    connect(_unmark_button, &QPushButton::clicked, this, [this] { set_launch_point(std::nullopt); });

    // Empty state.
    _empty_panel = new QFrame(this);
    _empty_panel->setObjectName(u"gnssMapEmpty"_s);
    auto *empty = new QVBoxLayout(_empty_panel);
    empty->setContentsMargins(24, 16, 24, 16);
    empty->setSpacing(7);
    empty->addStretch(1);
    _empty_kicker = new QLabel(u"GNSS KONUMU"_s, _empty_panel);
    _empty_kicker->setObjectName(u"gnssMapEmptyKicker"_s);
    _empty_title = new QLabel(u"Konum verisi bekleniyor"_s, _empty_panel);
    _empty_title->setObjectName(u"gnssMapEmptyTitle"_s);
    _empty_detail = new QLabel(_empty_panel);
    _empty_detail->setObjectName(u"gnssMapEmptyDetail"_s);
    _empty_detail->setWordWrap(true);
    for (QLabel *label : {_empty_kicker, _empty_title, _empty_detail}) {
        label->setAlignment(Qt::AlignCenter);
        empty->addWidget(label);
    }
    empty->addSpacing(4);
    _connect_button = new QPushButton(u"Bağlantıya git"_s, _empty_panel);
    _connect_button->setObjectName(u"primary"_s);
    _connect_button->setAccessibleName(u"Bağlantı sayfasına git"_s);
    _connect_button->setFixedWidth(150);
    _connect_button->setCursor(Qt::PointingHandCursor);
    empty->addWidget(_connect_button, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    connect(_connect_button, &QPushButton::clicked, this, &GnssMapView::connectRequested);

    // A panel whose contents need another size (a wider reading, a button
    // enabled, another language) is placed again; readings that fit their
    // room ask for nothing.
    for (QWidget *panel : {static_cast<QWidget *>(_zoom_panel), static_cast<QWidget *>(_action_panel),
                           static_cast<QWidget *>(_recovery_panel)})
        panel->installEventFilter(this);

    // Fills the recovery values with placeholders before any position arrives.
    _update_recovery();
}

bool GnssMapView::eventFilter(QObject *watched, QEvent *event)
{
    // A LayoutRequest from one of these three panels means its size hint changed. The map's own
    // layout requests are handled in event(); this filter then hands the event on unchanged.
    if (event->type() == QEvent::LayoutRequest &&
        (watched == _zoom_panel || watched == _action_panel || watched == _recovery_panel))
        _layout_overlays();
    return QWidget::eventFilter(watched, event);
}

qint64 GnssMapView::_now() const
{
    // A clock supplied through set_clock takes priority over the elapsed timer. Both count
    // milliseconds, the unit LIVE_AGE_MS and TRACK_CREEP_MS are compared in.
    return _clock ? _clock() : _elapsed.elapsed();
}

void GnssMapView::set_clock(Clock clock)
{
    _clock = std::move(clock);
}

QColor GnssMapView::_color(const char *key, const char *fallback) const
{
    return palette_color(_palette, QString::fromLatin1(key), QColor(QString::fromLatin1(fallback)));
}

bool GnssMapView::_active() const
{
    // True only when interaction is enabled and a valid position has been received; it gates the
    // overlays, buttons and keyboard.
    return _interaction && _position.has_value();
}

// ------------------------------------------------------------------ state

void GnssMapView::update_position(double latitude, double longitude, bool valid, bool stale)
{
    // Repainted only where what it shows changed: the page passes a sample
    // on every refresh, several times a second, and a device at rest
    // jitters by a few pixels at most.
    const std::optional<GeoPoint> old_position = _position;
    // Saved before any change: until a centre exists every point moves on screen, so a full
    // repaint follows.
    const bool had_centre = _centre.has_value();
    bool full = false;
    bool track_grew = false;
    // The stale flag is updated even for samples without a valid position, so a stale link still
    // recolours the marker.
    const bool stale_changed = _stale != stale;
    _stale = stale;
    // An invalid or out-of-range sample leaves position, track and centre as they were.
    if (valid && is_valid_position(latitude, longitude)) {
        const GeoPoint point{latitude, longitude};
        const qint64 now = _now();
        _position = point;
        _position_time = now;
        // The first valid fix becomes the green start dot; clear_track later moves it to the
        // current position.
        if (!_start) {
            _start = point;
            full = true;
        }
        // The first point is always added, so the track is never empty after a valid fix.
        bool add = _track.empty();
        if (!add) {
            const double moved = distance_m(_track.back(), point);
            // The time rule needs an earlier track time, which clear_track resets, so right after
            // clearing only the 1 m rule applies.
            add = moved >= TRACK_STEP_M ||
                  (moved >= TRACK_CREEP_M && _last_track_time && now - *_last_track_time >= TRACK_CREEP_MS);
        }
        if (add) {
            ++_track_revision;
            track_grew = true;
            _track.push_back(point);
            _last_track_time = now;
            // The track is capped at MAX_TRACK_POINTS by dropping the oldest points. That moves
            // the start of the line, so the whole map is repainted.
            while (static_cast<int>(_track.size()) > MAX_TRACK_POINTS) {
                _track.pop_front();
                full = true; // the oldest segment goes
            }
        }
        // Only the first fix centres the map; later fixes do not follow the position unless
        // center_on_position or reset_view is called.
        if (!_centre) {
            _centre = point;
            full = true;
        }
        _empty_panel->hide();
        _update_attribution();
        _layout_overlays();
    } else if (!_position) {
        _attribution_label->hide();
    }
    _update_actions();
    _update_recovery();
    // While the offline panel is open it is refreshed on every sample; its centre provider returns
    // the latest _position.
    if (_offline_panel && !_offline_panel->isHidden())
        _offline_panel->refresh();

    const bool moved = old_position != _position;
    // A new start dot, a dropped oldest point or a first centre changes far more than the marker,
    // so everything is repainted.
    if (full || !had_centre) {
        update();
        return;
    }
    // Nothing visible changed: position, stale colour and track are the same, so there is no
    // repaint at all.
    if (!moved && !stale_changed && !track_grew)
        return;
    // The marker (halo, shadow and outline) at the old and new place, the
    // newest track segment (its casing, and the point the line may now skip
    // over), and the line from the launch rail.
    constexpr double MARKER = 26.0;
    constexpr double SEGMENT = 9.0;
    QRegion dirty;
    const auto around = [](const QPointF &p, double r) { return QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r); };
    const auto span = [](const QPointF &a, const QPointF &b, double r) {
        return QRectF(a, b).normalized().adjusted(-r, -r, r, r);
    };
    if (old_position)
        dirty += around(screen_point(*old_position), MARKER).toAlignedRect();
    if (_position)
        dirty += around(screen_point(*_position), MARKER).toAlignedRect();
    // Only the newest segment changes when a point is added; older segments are already in the
    // track layer.
    if (track_grew && _track.size() > 1)
        dirty += span(screen_point(_track[_track.size() - 2]), screen_point(_track.back()), SEGMENT)
                     .toAlignedRect();
    // The dashed rail line runs to the position, so both its old and its new course are dirtied
    // when the position moves.
    if (_launch && moved) {
        const QPointF rail = screen_point(*_launch);
        if (old_position)
            dirty += span(rail, screen_point(*old_position), 4.0).toAlignedRect();
        if (_position)
            dirty += span(rail, screen_point(*_position), 4.0).toAlignedRect();
    }
    // Clipped to the widget, since the marker near an edge reaches outside it.
    update(dirty.intersected(rect()));
}

void GnssMapView::set_telemetry(const std::optional<Telemetry> &values, const QString &state)
{
    if (values) {
        // Only keys that have a value label are applied; the others are ignored.
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            if (QLabel *label = _metric_values.value(it.key()))
                set_text_if_changed(label, it.value());
        }
    } else if (!_position) {
        for (QLabel *label : std::as_const(_metric_values))
            set_text_if_changed(label, NO_VALUE);
    }
    // Any state other than "live" or "stale" counts as "empty".
    const QString normalised = state == u"live"_s || state == u"stale"_s ? state : u"empty"_s;
    if (_telemetry_panel->property("state").toString() != normalised) {
        _telemetry_panel->setProperty("state", normalised);
        // The state property changed, so the panel and its state label are repolished for any
        // styling that depends on it.
        repolish(_telemetry_panel);
        repolish(_telemetry_state);
    }
    set_text_if_changed(_telemetry_state, normalised == u"live"_s    ? u"Canlı konum"_s
                                          : normalised == u"stale"_s ? u"Son geçerli konum"_s
                                                                     : u"Konum verisi yok"_s);
}

void GnssMapView::set_status(const QString &message)
{
    set_text_if_changed(_status_label, message);
    const bool show = !message.isEmpty();
    // The accessibility notice goes out only when the label is shown or hidden, not on every
    // change of text.
    if (_status_label->isVisibleTo(this) != show) {
        _status_label->setVisible(show);
        _notify_accessibility();
    }
}

void GnssMapView::set_offline_mode(bool offline)
{
    if (offline == _offline)
        return;
    _offline = offline;
    // The base revision is bumped because tile placeholders are drawn only when online, so the
    // base layer must be redrawn.
    _fetcher->set_network_allowed(!offline);
    ++_base_revision;
    update();
}

void GnssMapView::set_empty_state(const QString &state)
{
    // Once any position exists the empty panel stays hidden, whatever state is passed.
    if (_position) {
        _empty_panel->hide();
        return;
    }
    // Any state other than "offline" shows the satellite-search texts and hides the connect
    // button.
    if (state == u"offline"_s) {
        set_text_if_changed(_empty_title, u"Cihaz bağlantısı gerekli"_s);
        set_text_if_changed(_empty_detail,
                            u"Halvek cihazını bağladığınızda konum ve uçuş izi burada görünecek."_s);
        _connect_button->show();
    } else {
        set_text_if_changed(_empty_title, u"Uydu sinyali aranıyor"_s);
        set_text_if_changed(_empty_detail,
                            u"İlk geçerli GNSS çözümü alındığında harita otomatik olarak açılacak."_s);
        _connect_button->hide();
    }
    _empty_panel->show();
    // Stacking order: the empty panel over the map, the offline button over it, and an open
    // offline panel on top of both.
    _empty_panel->raise();
    _offline_button->raise();
    if (_offline_panel && !_offline_panel->isHidden())
        _offline_panel->raise();
    _layout_overlays();
}

void GnssMapView::set_interaction_enabled(bool enabled)
{
    _interaction = enabled;
    const bool active = _active();
    // These overlays appear only while interaction is enabled and a position exists.
    _zoom_panel->setVisible(active);
    _action_panel->setVisible(active);
    _telemetry_panel->setVisible(active);
    _recovery_panel->setVisible(active);
    _update_attribution();
    _update_zoom_buttons();
    _update_actions();
    _layout_overlays();
}

void GnssMapView::_update_zoom_buttons()
{
    const bool active = _active();
    _zoom_in_button->setEnabled(active && _zoom < MAX_ZOOM);
    _zoom_out_button->setEnabled(active && _zoom > MIN_ZOOM);
}

void GnssMapView::_update_actions()
{
    const bool active = _active();
    _locate_button->setEnabled(active);
    _reset_button->setEnabled(active);
    // Clearing is offered only when there is a track to clear.
    _clear_button->setEnabled(active && !_track.empty());
}

void GnssMapView::_update_attribution()
{
    // The source's attribution, followed by the offline file's own attribution when it is not
    // empty and differs.
    QString text = _fetcher->source().attribution;
    if (_fetcher->has_offline_file()) {
        const QString file = _fetcher->offline_info().attribution.simplified();
        if (!file.isEmpty() && file != text)
            text += u" · "_s + file;
    }
    set_text_if_changed(_attribution_label, text);
    // Shown only while active and once at least one tile is in memory, that is, when map imagery
    // may be on screen.
    const bool show = _active() && !_memory.isEmpty();
    if (_attribution_label->isVisibleTo(this) != show) {
        _attribution_label->setVisible(show);
        _attribution_label->adjustSize();
        _layout_overlays();
    }
}

void GnssMapView::set_zoom(int zoom)
{
    // Out-of-range values are clamped; an unchanged zoom does nothing. A new zoom changes the
    // origin and therefore the base-layer key.
    const int clamped = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    if (clamped == _zoom)
        return;
    _zoom = clamped;
    _update_zoom_buttons();
    update();
}

void GnssMapView::set_centre(const GeoPoint &centre)
{
    // Latitude is clamped and longitude wrapped so that panning past the poles or the antimeridian
    // keeps the centre valid.
    _centre = GeoPoint{clamp_latitude(centre.latitude), wrap_longitude(centre.longitude)};
    update();
}

void GnssMapView::center_on_position()
{
    // Without a position this only repaints.
    if (_position)
        _centre = _position;
    update();
}

void GnssMapView::clear_track()
{
    // Bumping the revision forces the track layer to be redrawn. The start dot moves to the
    // current position, or disappears if there is none.
    ++_track_revision;
    _track.clear();
    _last_track_time.reset();
    _start = _position;
    _clear_button->setEnabled(false);
    update();
}

void GnssMapView::reset_view()
{
    _zoom = DEFAULT_ZOOM;
    if (_position)
        _centre = _position;
    _update_zoom_buttons();
    update();
}

void GnssMapView::attach_palette(const Palette &palette)
{
    _palette = palette;
    const QString theme = palette_theme_name(palette);
    // Icons are looked up from the iconName property set when each button was made; the unmark
    // button uses its "×" text and gets no icon.
    for (QPushButton *button : {_locate_button, _clear_button, _reset_button, _offline_button}) {
        button->setIcon(themed_icon(button->property("iconName").toString(), theme));
        button->setIconSize(QSize(16, 16));
    }
    for (QPushButton *button : {_copy_button, _mark_button}) {
        button->setIcon(themed_icon(button->property("iconName").toString(), theme));
        button->setIconSize(QSize(16, 16));
    }
    if (_offline_panel)
        _offline_panel->attach_palette(palette);
    // Theme colours are painted into the base layer, so it is redrawn.
    ++_base_revision;
    update();
}

OfflineMapPanel *GnssMapView::offline_panel()
{
    if (_offline_panel)
        return _offline_panel;
    // Created once with the shared fetcher as a child of the map; every later call returns the
    // same panel.
    _offline_panel = new OfflineMapPanel(_fetcher, this);
    _offline_panel->hide();
    // The provider is called each time the panel needs a centre, so it always gets the latest
    // position.
    _offline_panel->set_centre_provider([this] { return _position; });
    _offline_panel->set_language_manager(_language);
    _offline_panel->attach_palette(_palette);
    // The stored sources are in use already; the panel shows them and why
    // a remembered file is refused.
    _offline_panel->adopt_settings_store(_store, _offline_error);
    connect(_offline_panel, &OfflineMapPanel::closeRequested, this,
            [this] { _offline_button->setChecked(false); });
    connect(_offline_panel, &OfflineMapPanel::sourceChanged, this, &GnssMapView::_on_source_changed);
    if (_language)
        apply_translation(_language, _offline_panel);
    return _offline_panel;
}

void GnssMapView::set_settings_store(QSettings *store)
{
    // While the panel exists it applies the stored sources itself. Otherwise they are applied
    // directly, and the file error is kept so the panel can show it when created.
    _store = store;
    if (_offline_panel) {
        _offline_panel->set_settings_store(store);
    } else {
        const StoredSources applied = apply_stored_sources(_fetcher, store);
        if (applied.changed) {
            _offline_error = applied.file_error;
            _on_source_changed();
        }
    }
    if (_store)
        _launch = parse_point(read_map_key(_store, KEY_GNSS_LAUNCH_RAIL));
    _update_recovery();
    update();
}

void GnssMapView::set_language_manager(LanguageManager *manager)
{
    _language = manager;
    if (_offline_panel)
        _offline_panel->set_language_manager(manager);
}

// --------------------------------------------------------------- recovery

void GnssMapView::set_launch_point(const std::optional<GeoPoint> &point)
{
    // Invalid points are ignored without notice, and an unchanged point does nothing, so there is
    // no store write and no signal.
    if (point && !is_valid_position(point->latitude, point->longitude))
        return;
    if (point == _launch)
        return;
    _launch = point;
    if (_store) {
        // Seven decimals with a bare comma, the form parse_point reads back. A cleared rail is
        // stored as an empty string, which parse_point rejects.
        const QString text = point ? QString::number(point->latitude, 'f', 7) + QLatin1Char(',') +
                                         QString::number(point->longitude, 'f', 7)
                                   : QString();
        // A failed write only logs a warning; the rail still changes in memory and on screen.
        if (!write_map_key(_store, KEY_GNSS_LAUNCH_RAIL, text))
            qWarning("The launch rail position could not be remembered");
    }
    _update_recovery();
    update();
    emit launchPointChanged();
}

void GnssMapView::mark_launch_point()
{
    if (_position)
        set_launch_point(_position);
}

std::optional<qint64> GnssMapView::position_age_ms() const
{
    if (!_position_time)
        return std::nullopt;
    // Clamped at zero, so a clock earlier than the stored time gives age 0 and not a negative one.
    return std::max<qint64>(0, _now() - *_position_time);
}

QString GnssMapView::decimal_degrees(const GeoPoint &position)
{
    // Six decimals with ", " between them, used for the clipboard, the accessible value and the
    // recovery panel.
    return QString::number(position.latitude, 'f', 6) + u", "_s + QString::number(position.longitude, 'f', 6);
}

void GnssMapView::copy_position()
{
    if (!_position)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(decimal_degrees(*_position));
}

void GnssMapView::_update_recovery()
{
    set_text_if_changed(_last_position_value, _position ? decimal_degrees(*_position) : NO_VALUE);
    const std::optional<qint64> age = position_age_ms();
    // Live only when a position exists, is at most 2500 ms old, and neither the link is stale nor
    // offline mode is on. An age of 3000 ms shows as "3 sn önce".
    const bool live = age && !_stale && !_offline && *age <= LIVE_AGE_MS;
    set_text_if_changed(_age_value, !age ? NO_VALUE : live ? u"Canlı"_s : age_text(*age));
    // While the fix is live the values change with every position, too fast
    // to select (and a selectable label lays out a text document for each);
    // once the position stops, on a lost or stale link, they can be selected
    // and copied.
    const Qt::TextInteractionFlags interaction = live ? Qt::NoTextInteraction : Qt::TextSelectableByMouse;
    for (QLabel *label : {_last_position_value, _age_value, _rail_value}) {
        if (label->textInteractionFlags() != interaction)
            label->setTextInteractionFlags(interaction);
    }
    if (_launch && _position) {
        // The bearing is rounded before the modulo, so 359.6° becomes 360 and then 0, shown as
        // 000. Three zero-padded digits turn 45 into 045.
        const double bearing = std::fmod(std::round(bearing_deg(*_launch, *_position)), 360.0);
        set_text_if_changed(_rail_value, distance_text(distance_m(*_launch, *_position)) + u" · "_s +
                                             u"%1°"_s.arg(int(bearing), 3, 10, QLatin1Char('0')));
    } else {
        // With a rail but no position there is nothing to measure, so the placeholder shows; with
        // no rail the text says it is unmarked.
        set_text_if_changed(_rail_value, _launch ? NO_VALUE : u"İşaretlenmedi"_s);
    }
    _copy_button->setEnabled(_position.has_value());
    _mark_button->setEnabled(_position.has_value());
    _unmark_button->setVisible(_launch.has_value());
}

QString GnssMapView::accessible_summary() const
{
    QStringList parts;
    const auto add = [&parts](const QLabel *label) {
        // Only labels shown within their own parent and with text are read; hidden detail lines
        // are left out.
        if (label->isVisibleTo(label->parentWidget()) && !label->text().isEmpty())
            parts.append(label->text());
    };
    if (!_empty_panel->isHidden()) {
        add(_empty_title);
        add(_empty_detail);
    }
    if (!_status_label->isHidden())
        add(_status_label);
    if (!_telemetry_panel->isHidden()) {
        add(_telemetry_state);
        for (const QString &key : METRIC_KEYS) {
            const auto *box = _metric_boxes.value(key);
            // Each metric box holds one caption label, found by its object name.
            const auto *caption = box->findChild<QLabel *>(u"gnssMapMetricLabel"_s);
            parts.append(caption->text() + u": "_s + _metric_values.value(key)->text());
        }
    }
    if (!_recovery_panel->isHidden()) {
        // Rows 0 to 2 of the recovery grid hold a caption in column 0 and its value in column 1,
        // as placed in _build.
        for (int row = 0; row < 3; ++row) {
            const auto *grid = static_cast<QGridLayout *>(_recovery_panel->layout());
            const auto *caption = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
            const auto *value = qobject_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget());
            parts.append(caption->text() + u": "_s + value->text());
        }
    }
    if (!_attribution_label->isHidden())
        add(_attribution_label);
    return parts.join(u". "_s);
}

void GnssMapView::_notify_accessibility()
{
    // Skipped when no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

// ------------------------------------------------------------------ tiles

void GnssMapView::_on_tile_ready(const TileKey &key, const QImage &image)
{
    // The base revision is bumped so the next paint redraws the layer with this tile; a tile
    // arriving also ends the failing state.
    _memory.insert(key, image);
    ++_base_revision;
    _tile_error = false;
    _update_attribution();
    // Only a tile-error status is cleared; any other message stays.
    if (_status_label->text().startsWith(QString::fromUtf8(TILE_ERROR_PREFIX)))
        set_status(QString());
    update();
}

void GnssMapView::_on_tile_failed(const TileKey &, TileFault fault)
{
    if (fault == TileFault::Missing)
        return; // no network use allowed and no local copy: simply not drawn
    const bool was_failing = _tile_error;
    _tile_error = true;
    // Only the first failure bumps the revision: placeholders are drawn only while not failing, so
    // the layer must lose them once.
    if (!was_failing)
        ++_base_revision; // the placeholders go
    // Another status message already showing is not replaced.
    if (_status_label->isHidden())
        set_status(QString::fromUtf8(TILE_ERROR_STATUS));
    _schedule_retry();
    // Missing tiles lose their placeholders once the layer is failing; a
    // further failure changes nothing on screen.
    if (!was_failing)
        update();
}

void GnssMapView::_schedule_retry()
{
    // No retry pending: the timer stops.
    const std::optional<qint64> next = _fetcher->next_retry();
    if (!next) {
        _retry_timer->stop();
        return;
    }
    const qint64 delay =
        std::clamp<qint64>(*next - _fetcher->now(), 0, std::max(_fetcher->retry_delay(), TILE_RETRY_MS));
    _retry_timer->start(int(delay));
}

QList<TileKey> GnssMapView::visible_tiles() const
{
    QList<TileKey> keys;
    if (!_centre)
        return keys;
    // The same tile range _paint_base draws; origin is the world pixel at the widget's top-left
    // corner.
    const QPointF centre_px = project(*_centre, _zoom);
    const QPointF origin(centre_px.x() - width() / 2.0, centre_px.y() - height() / 2.0);
    const qint64 first_col = static_cast<qint64>(std::floor(origin.x() / TILE_SIZE));
    const qint64 last_col = static_cast<qint64>(std::floor((origin.x() + width()) / TILE_SIZE));
    const qint64 first_row = static_cast<qint64>(std::floor(origin.y() / TILE_SIZE));
    const qint64 last_row = static_cast<qint64>(std::floor((origin.y() + height()) / TILE_SIZE));
    for (qint64 row = first_row; row <= last_row; ++row) {
        for (qint64 col = first_col; col <= last_col; ++col) {
            // Columns or rows for which tile_key gives no key are skipped.
            if (const std::optional<TileKey> key = tile_key(_zoom, col, row))
                keys.append(*key);
        }
    }
    return keys;
}

void GnssMapView::_retry_released()
{
    // Hidden or offline, nothing is asked for: the next paint asks for
    // whatever it misses, since the blocks have ended by then.
    if (_offline || !isVisible() || !_centre)
        return;
    // Only released tiles that are still on screen and not already in memory are requested again.
    const QList<TileKey> released = _fetcher->take_released();
    if (!released.isEmpty()) {
        const QList<TileKey> visible = visible_tiles();
        for (const TileKey &key : released) {
            if (!_memory.contains(key) && visible.contains(key))
                _fetcher->request(key);
        }
    }
    // Nothing is repainted here: an arriving tile repaints, a tile that
    // fails again is blocked once more.
    _schedule_retry();
}

void GnssMapView::_on_source_changed()
{
    // Tiles drawn from the previous source may differ from the new one's.
    _memory.clear();
    ++_base_revision;
    _tile_error = false;
    if (_status_label->text().startsWith(QString::fromUtf8(TILE_ERROR_PREFIX)))
        set_status(QString());
    _update_attribution();
    update();
}

// --------------------------------------------------------------- painting

QPointF GnssMapView::screen_point(const GeoPoint &position) const
{
    if (!_centre)
        return {};
    // dx is wrapped to the nearest copy of the world, so a point just across the antimeridian is
    // drawn beside the centre. With a 1024 px world, a dx of 1000 becomes −24.
    const QPointF centre = project(*_centre, _zoom);
    const QPointF world = project(position, _zoom);
    const double size = world_size(_zoom);
    double dx = world.x() - centre.x();
    if (dx > size / 2)
        dx -= size;
    else if (dx < -size / 2)
        dx += size;
    return {width() / 2.0 + dx, height() / 2.0 + world.y() - centre.y()};
}

void GnssMapView::_update_track_layer(const QPointF &origin, const QColor &accent)
{
    const qreal dpr = devicePixelRatioF();
    // Any change of view, size, pixel ratio, track revision or accent colour makes the key differ
    // and the layer be redrawn.
    const TrackLayerKey key{origin, _zoom, size(), dpr, _track_revision, accent.rgba()};
    if (key == _track_key && !_track_layer.isNull())
        return;
    _track_key = key;
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Reallocated only when size or pixel ratio changed; otherwise only the previous bounds are
    // cleared below.
    if (_track_layer.size() != pixels || _track_layer.devicePixelRatio() != dpr) {
        _track_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _track_layer.setDevicePixelRatio(dpr);
        _track_layer.fill(Qt::transparent);
        _track_bounds = QRectF();
    }

    // Points closer than a pixel and a half to the last one drawn add
    // nothing visible (at zoom 16 a metre is about half a pixel).
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(_track.size()));
    for (const GeoPoint &p : _track) {
        const QPointF q = screen_point(p);
        if (!line.isEmpty()) {
            const QPointF d = q - line.constLast();
            // 2.25 is 1.5 squared, so squared distances are compared without a square root.
            if (d.x() * d.x() + d.y() * d.y() < 2.25)
                continue;
        }
        line.append(q);
    }
    // The newest point is always kept, so the line reaches the latest fix even when it lies within
    // 1.5 px. The caller draws only tracks of two or more points.
    const QPointF last = screen_point(_track.back());
    if (line.constLast() != last)
        line.append(last);

    QPainter layer(&_track_layer);
    // Source mode fills the old bounds with real transparency, not a blend over what was there.
    layer.setCompositionMode(QPainter::CompositionMode_Source);
    if (!_track_bounds.isEmpty())
        layer.fillRect(_track_bounds, Qt::transparent);
    const QRectF visible = QRectF(rect()).adjusted(-8, -8, 8, 8);
    // 5 px of padding covers half the 6 px casing plus its antialiased edge.
    _track_bounds = line.boundingRect().adjusted(-5, -5, 5, 5).intersected(QRectF(rect()));
    // A track entirely off screen leaves the layer empty, and the empty bounds keep paintEvent
    // from copying anything.
    if (_track_bounds.isEmpty())
        return;
    _track_bounds = _track_bounds.toAlignedRect();
    layer.setRenderHint(QPainter::Antialiasing, true);
    // Each segment is stroked alone, which is far cheaper for the raster
    // engine than one long polyline; the casing replaces rather than blends
    // where segments meet, so the layer looks like one continuous line.
    const auto stroke = [&](const QPen &pen) {
        layer.setPen(pen);
        for (qsizetype i = 1; i < line.size(); ++i) {
            const QLineF segment(line.at(i - 1), line.at(i));
            // Segments whose padded box misses the view (grown by 8 px) are skipped.
            if (!visible.intersects(QRectF(segment.p1(), segment.p2()).normalized().adjusted(-1, -1, 1, 1)))
                continue;
            layer.drawLine(segment);
        }
    };
    // The white casing is drawn in Source mode so overlapping segments replace each other; the
    // accent line then goes over it in SourceOver mode.
    stroke(QPen(QColor(255, 255, 255, 225), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
    stroke(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void GnssMapView::_paint_motif(QPainter &painter) const
{
    QColor accent = _color("accent", "#2C7DA0");
    accent.setAlpha(28);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::NoBrush);
    const QPointF c(width() / 2.0, height() / 2.0);
    // The radius is 12 % of the shorter side but at least 50 px; rings at 1, 1.7 and 2.4 radii,
    // crossed by axes 2.8 radii long.
    const double r = std::max(50.0, 0.12 * std::min(width(), height()));
    for (double f : {1.0, 1.7, 2.4})
        painter.drawEllipse(c, r * f, r * f);
    painter.drawLine(QPointF(c.x() - 2.8 * r, c.y()), QPointF(c.x() + 2.8 * r, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - 2.8 * r), QPointF(c.x(), c.y() + 2.8 * r));
}

void GnssMapView::_paint_base(QPainter &painter, const QPointF &origin)
{
    painter.fillRect(rect(), _color("bg_alt", "#F7F9FA"));
    _paint_motif(painter);

    // Tiles.
    const bool light = _palette.name().isEmpty() || _palette.name() == u"light"_s;
    const QColor veil(248, 250, 251, 24);
    const QColor raised = _color("raised", "#E9EEF1");
    const QColor border = _color("border", "#D2DADF");
    const qint64 first_col = static_cast<qint64>(std::floor(origin.x() / TILE_SIZE));
    const qint64 last_col = static_cast<qint64>(std::floor((origin.x() + width()) / TILE_SIZE));
    const qint64 first_row = static_cast<qint64>(std::floor(origin.y() / TILE_SIZE));
    const qint64 last_row = static_cast<qint64>(std::floor((origin.y() + height()) / TILE_SIZE));
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (qint64 row = first_row; row <= last_row; ++row) {
        for (qint64 col = first_col; col <= last_col; ++col) {
            const std::optional<TileKey> key = tile_key(_zoom, col, row);
            if (!key)
                continue;
            const QRectF target(double(col) * TILE_SIZE - origin.x(), double(row) * TILE_SIZE - origin.y(),
                                TILE_SIZE, TILE_SIZE);
            if (const QImage *image = _memory.use(*key)) {
                painter.drawImage(target.topLeft(), *image);
                if (light)
                    painter.fillRect(target, veil);
                continue;
            }
            // Grey placeholders are drawn only while tiles can still come from the network and no
            // error occurred.
            if (!_offline && !_tile_error) {
                painter.fillRect(target, raised);
                painter.setPen(QPen(border, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            // Offline, only the offline file and the disk cache are asked.
            _fetcher->request(*key);
        }
    }
    if (_palette.name() == u"dark"_s)
        painter.fillRect(rect(), QColor(8, 15, 19, 92));
}

void GnssMapView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // With no centre, before the first fix, only the background and the motif are drawn.
    if (!_centre) {
        painter.fillRect(rect(), _color("bg_alt", "#F7F9FA"));
        _paint_motif(painter);
        return;
    }
    const QPointF centre_px = project(*_centre, _zoom);
    const QPointF origin(centre_px.x() - width() / 2.0, centre_px.y() - height() / 2.0);

    // The background, motif and tiles come from a layer drawn again only
    // when the view, the tiles or the look change: the marker moving and the
    // labels over the map changing (several times a second) repaint small
    // parts, which are copied from it.
    const qreal dpr = devicePixelRatioF();
    const BaseLayerKey key{origin, _zoom, size(), dpr, _base_revision};
    if (key != _base_key || _base_layer.isNull()) {
        _base_key = key;
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (_base_layer.size() != pixels || _base_layer.devicePixelRatio() != dpr) {
            // An opaque format is enough, since the layer always covers the whole map.
            _base_layer = QImage(pixels, QImage::Format_RGB32);
            _base_layer.setDevicePixelRatio(dpr);
        }
        QPainter base(&_base_layer);
        _paint_base(base, origin);
        // Counts redraws of the base layer.
        ++_base_draws;
    } else {
        // Tiles missing from the layer are asked for on every paint, as the
        // layer's own paint would (a failed tile once its block has ended).
        for (const TileKey &tile : visible_tiles()) {
            if (!_memory.contains(tile))
                _fetcher->request(tile);
        }
    }
    const QRect area = event->rect();
    // Only the exposed rectangle is copied, with its source scaled by the pixel ratio to image
    // pixels.
    painter.drawImage(area, _base_layer, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr));
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Track, from a layer redrawn only when the track or the view changes.
    const QColor accent = _color("accent", "#3F667D");
    // At least two points are needed for a line.
    if (_track.size() > 1) {
        _update_track_layer(origin, accent);
        if (!_track_bounds.isEmpty()) {
            const qreal dpr = _track_layer.devicePixelRatio();
            const QRectF source(_track_bounds.topLeft() * dpr, _track_bounds.size() * dpr);
            painter.drawImage(_track_bounds, _track_layer, source);
        }
    }
    // Marks outside the repainted part (most paints are the marker's) are
    // not drawn.
    const auto touches = [&area](const QPointF &p, double r) {
        return QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r).intersects(area);
    };
    if (_start && touches(screen_point(*_start), 7.0)) {
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(_color("ok", "#2F8F68"));
        painter.drawEllipse(screen_point(*_start), 5.0, 5.0);
    }

    // The launch rail and the line to the position.
    if (_launch) {
        const QPointF rail = screen_point(*_launch);
        const QColor warn = _color("warn", "#B7791F");
        // The dashed line is drawn without the touches test, since it can cross the repainted area
        // anywhere along its length.
        if (_position) {
            QPen dashed(warn, 2, Qt::DashLine, Qt::RoundCap);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(rail, screen_point(*_position));
        }
        if (touches(rail, 10.0)) {
            QPolygonF diamond;
            diamond << rail + QPointF(0, -8) << rail + QPointF(8, 0) << rail + QPointF(0, 8)
                    << rail + QPointF(-8, 0);
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(warn);
            painter.drawPolygon(diamond);
        }
    }

    if (_position) {
        // A stale link draws the marker in the neutral colour; the new colour rebuilds the cached
        // marker image.
        const QColor marker = _stale ? _color("neutral", "#6F7E86") : _color("accent", "#3F667D");
        const QImage &image = _marker(marker, dpr);
        const QSizeF extent = QSizeF(image.size()) / dpr;
        // On whole device pixels, as the image was drawn.
        const QPointF p = screen_point(*_position);
        // The corner is rounded to whole device pixels so the cached image is copied without
        // resampling.
        const QPointF corner(std::round((p.x() - extent.width() / 2.0) * dpr) / dpr,
                             std::round((p.y() - extent.height() / 2.0) * dpr) / dpr);
        if (QRectF(corner, extent).intersects(area))
            painter.drawImage(corner, image);
    }
}

const QImage &GnssMapView::_marker(const QColor &color, qreal dpr)
{
    // Reused while colour and pixel ratio are unchanged.
    if (!_marker_image.isNull() && _marker_color == color.rgba() && _marker_image.devicePixelRatio() == dpr)
        return _marker_image;
    // The halo's ring (radius 22, a 2 px pen) and a pixel of room for its
    // antialiased edge.
    constexpr double HALF = 24.0;
    // Example: a pixel ratio of 1.5 gives ceil(72) = a 72 px square.
    const int side = int(std::ceil(2.0 * HALF * dpr));
    _marker_image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    _marker_image.setDevicePixelRatio(dpr);
    _marker_image.fill(Qt::transparent);
    _marker_color = color.rgba();
    QPainter painter(&_marker_image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF p(side / dpr / 2.0, side / dpr / 2.0);
    QColor halo = color;
    halo.setAlpha(42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(p, 22.0, 22.0);
    painter.setBrush(QColor(0x17, 0x24, 0x2B, 68));
    painter.drawEllipse(p + QPointF(0, 2), 11.0, 11.0);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(color);
    painter.drawEllipse(p, 9.0, 9.0);
    QColor ring = color;
    ring.setAlpha(150);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(p, 22.0, 22.0);
    return _marker_image;
}

// ----------------------------------------------------------------- layout

void GnssMapView::_arrange_telemetry(bool compact)
{
    // Nothing is rearranged unless the mode changes.
    if (_compact == compact)
        return;
    _compact = compact;
    // takeAt removes the layout items but not the widgets, which stay children of the panel and
    // are added again below.
    while (_telemetry_grid->count() > 0)
        _telemetry_grid->takeAt(0);
    for (int c = 0; c < 6; ++c)
        _telemetry_grid->setColumnStretch(c, 0);
    // Compact: the state label spans two rows and the four metrics form a 2×2 grid, so metric i
    // goes to row i/2, column 1 + i%2. Wide: everything sits in one row.
    if (compact) {
        _telemetry_panel->setFixedHeight(76);
        _telemetry_grid->addWidget(_telemetry_state, 0, 0, 2, 1);
        for (int i = 0; i < METRIC_KEYS.size(); ++i)
            _telemetry_grid->addWidget(_metric_boxes.value(METRIC_KEYS.at(i)), i / 2, 1 + i % 2);
        _telemetry_grid->setColumnStretch(1, 1);
        _telemetry_grid->setColumnStretch(2, 1);
    } else {
        _telemetry_panel->setFixedHeight(48);
        _telemetry_grid->addWidget(_telemetry_state, 0, 0);
        for (int i = 0; i < METRIC_KEYS.size(); ++i) {
            _telemetry_grid->addWidget(_metric_boxes.value(METRIC_KEYS.at(i)), 0, 1 + i);
            _telemetry_grid->setColumnStretch(1 + i, 1);
        }
    }
}

void GnssMapView::_layout_overlays()
{
    const int w = width();
    const int h = height();
    // Maps narrower than 760 px use the two-row telemetry layout.
    _arrange_telemetry(w < 760);

    const int telemetry_h = _telemetry_panel->height();
    const int telemetry_y = h - telemetry_h - MARGIN;
    // The panel spans the width between the margins but is never narrower than 180 px.
    _telemetry_panel->setGeometry(MARGIN, telemetry_y, std::max(180, w - 2 * MARGIN), telemetry_h);

    _zoom_panel->adjustSize();
    _zoom_panel->move(w - _zoom_panel->width() - MARGIN, MARGIN);

    _action_panel->adjustSize();
    // Centred above the telemetry panel, 8 px above it, never left of the margin.
    _action_panel->move(std::max(MARGIN, (w - _action_panel->width()) / 2),
                        telemetry_y - 8 - _action_panel->height());

    // Top left: the offline button and, below it, the recovery panel.
    _offline_button->adjustSize();
    _offline_button->move(MARGIN, MARGIN);
    int top_left_bottom = _offline_button->geometry().bottom();
    if (_recovery_panel->isVisibleTo(this)) {
        // The recovery panel's room leaves out the zoom panel's width when that panel is visible.
        const int room = w - 2 * MARGIN - (_zoom_panel->isVisibleTo(this) ? _zoom_panel->width() + 8 : 0);
        // Width is the hint or 240 px, whichever is larger, capped by the room but never below 160
        // px.
        const int width = std::min(std::max(_recovery_panel->sizeHint().width(), 240), std::max(160, room));
        _recovery_panel->setGeometry(MARGIN, top_left_bottom + 6, width,
                                     _recovery_panel->sizeHint().height());
        top_left_bottom = _recovery_panel->geometry().bottom();
    }

    // A 360×58 box centred on the map but at least 60 px from the top; it moves below the recovery
    // panel when the two would overlap.
    QRect status(std::max(MARGIN, (w - 360) / 2), std::max(60, (h - 58) / 2), 360, 58);
    if (_recovery_panel->isVisibleTo(this) && status.intersects(_recovery_panel->geometry()))
        status.moveTop(top_left_bottom + 8);
    _status_label->setGeometry(status);

    _attribution_label->adjustSize();
    _attribution_label->move(w - _attribution_label->width() - 8,
                             telemetry_y - 4 - _attribution_label->height());

    // The empty panel is 280–520 px wide and 180–250 px tall, 80 px smaller than the map within
    // those limits.
    const int empty_w = std::min(520, std::max(280, w - 80));
    int empty_h = std::min(250, std::max(180, h - 80));
    int empty_y = (h - empty_h) / 2;
    // Below the offline button, which stays reachable without a position.
    if (empty_y < _offline_button->geometry().bottom() + 8) {
        empty_y = _offline_button->geometry().bottom() + 8;
        // When pushed down, the height shrinks to fit above the bottom margin, but not below 120
        // px.
        empty_h = std::max(120, std::min(empty_h, h - empty_y - MARGIN));
    }
    _empty_panel->setGeometry((w - empty_w) / 2, empty_y, empty_w, empty_h);

    if (_offline_panel && _offline_panel->isVisibleTo(this)) {
        const int y = _offline_button->geometry().bottom() + 6;
        const int pw = std::min(380, w - 2 * MARGIN);
        // At most 380 px wide, as tall as its hint allows down to the bottom margin, never below
        // 120 px.
        const int ph = std::min(_offline_panel->sizeHint().height() + 4, h - y - MARGIN);
        _offline_panel->setGeometry(MARGIN, y, pw, std::max(120, ph));
        _offline_panel->raise();
    }
}

void GnssMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layout_overlays();
}

void GnssMapView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Another page is shown: the layers are drawn again when the map is.
    if (!event->spontaneous()) {
        // A hide that is not spontaneous, such as another page being shown, releases all three
        // cached images. The keys reset so the next paint redraws everything; spontaneous hides
        // keep the caches.
        _base_layer = QImage();
        _track_layer = QImage();
        _marker_image = QImage();
        _base_key = BaseLayerKey{};
        _track_key = TrackLayerKey{};
        _track_bounds = QRectF();
    }
}

bool GnssMapView::event(QEvent *event)
{
    // An overlay whose texts changed (a new language, a longer value) asks
    // its parent for room: place the overlays again.
    if (event->type() == QEvent::LayoutRequest)
        _layout_overlays();
    // Every paint covers the whole map (the layer, or the empty background),
    // so a moving marker need not repaint the card behind it. A style sheet
    // with rounded corners clears the flag when it polishes the map: set it
    // again after each polish.
    const bool polished = event->type() == QEvent::Polish || event->type() == QEvent::StyleChange;
    const bool handled = QWidget::event(event);
    if (polished)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

// ------------------------------------------------------------ interaction

void GnssMapView::_pan(const QPointF &delta)
{
    if (!_centre)
        return;
    // The pan is applied in world pixels at the current zoom and converted back to a geographic
    // centre.
    const QPointF world = project(*_centre, _zoom) + delta;
    _centre = unproject(world, _zoom);
    update();
}

void GnssMapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _centre) {
        _dragging = true;
        _drag_pointer = event->position();
        // The pointer and the world centre at the press are stored, so each move is computed from
        // the start of the drag and nothing accumulates.
        _drag_world = project(*_centre, _zoom);
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void GnssMapView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragging) {
        // The centre moves against the pointer, so the map follows the pointer.
        _centre = unproject(_drag_world - (event->position() - _drag_pointer), _zoom);
        update();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void GnssMapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _dragging) {
        _dragging = false;
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void GnssMapView::wheelEvent(QWheelEvent *event)
{
    // The page scrolls; the map zooms only with its buttons and keys.
    event->ignore();
}

void GnssMapView::keyPressEvent(QKeyEvent *event)
{
    // While inactive, every key goes to the base class and nothing here handles it.
    if (!_active()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        set_zoom(_zoom + 1);
        break;
    case Qt::Key_Minus:
        set_zoom(_zoom - 1);
        break;
    case Qt::Key_Left:
        _pan({-PAN_STEP, 0});
        break;
    case Qt::Key_Right:
        _pan({PAN_STEP, 0});
        break;
    case Qt::Key_Up:
        _pan({0, -PAN_STEP});
        break;
    case Qt::Key_Down:
        _pan({0, PAN_STEP});
        break;
    case Qt::Key_Home:
        center_on_position();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace tolvane
