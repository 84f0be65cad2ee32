#pragma once

// The GNSS map: the device's position and a bounded track of its recent
// positions over Web-Mercator raster tiles, with its own overlays (zoom and
// action buttons, telemetry strip, status line, attribution, empty-state
// panel) and the tools a team needs at the launch site: an offline tile
// source and area saving (OfflineMapPanel), and recovery help (the last
// known position with its age, a copy button, and the distance and bearing
// from a marked launch rail).
//
// The view never follows the device on its own: it centres on the first
// position and afterwards only when the operator asks.

#include "maps/tile_math.h"
#include "ui/theme.h"
#include "ui/widgets/gnss_map_tiles.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QPainter;
class QSettings;
class QTimer;

namespace tolvane {

class LanguageManager;
class OfflineMapPanel;

inline constexpr int MAX_TRACK_POINTS = 600;

class GnssMapView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int track_count READ track_count)
    Q_PROPERTY(bool has_position READ has_position)
    Q_PROPERTY(bool tile_error READ tile_error)
    Q_PROPERTY(bool offline_mode READ offline_mode)

public:
    using Clock = std::function<qint64()>; // monotonic milliseconds
    using Telemetry = QMap<QString, QString>;

    // Tiles from the source of the environment, cached in the standard
    // folder, saved areas in the application's data folder.
    explicit GnssMapView(QWidget *parent = nullptr);
    // Empty folders: the standard ones.
    GnssMapView(const TileSource &source, const QString &cache_directory,
                const QString &areas_directory = QString(), QWidget *parent = nullptr);
    ~GnssMapView() override;

    int track_count() const { return static_cast<int>(_track.size()); }
    bool has_position() const { return _position.has_value(); }
    bool tile_error() const { return _tile_error; }
    bool offline_mode() const { return _offline; }

    void update_position(double latitude, double longitude, bool valid, bool stale = false);
    // Values by metric key ("latitude", "longitude", "altitude",
    // "vertical_speed"), or nothing; state "live", "stale" or "empty".
    void set_telemetry(const std::optional<Telemetry> &values, const QString &state);
    void set_status(const QString &message);
    void set_offline_mode(bool offline);
    void set_empty_state(const QString &state);
    void set_interaction_enabled(bool enabled);
    void center_on_position();
    void clear_track();
    void reset_view();
    void attach_palette(const Palette &palette);

    // Where the offline source and the launch rail are remembered (the
    // settings store), and the language of the file dialog. Either may be null.
    void set_settings_store(QSettings *store);
    void set_language_manager(LanguageManager *manager);

    // Monotonic time of the track and of the position's age (tests).
    void set_clock(Clock clock);

    int zoom() const { return _zoom; }
    void set_zoom(int zoom);
    std::optional<GeoPoint> centre() const { return _centre; }
    void set_centre(const GeoPoint &centre);
    std::optional<GeoPoint> position() const { return _position; }
    std::optional<GeoPoint> start_position() const { return _start; }
    const std::deque<GeoPoint> &track() const { return _track; }
    bool stale() const { return _stale; }
    // Screen point of a position for the current centre and zoom (the
    // horizontal difference taken on the near side of the date line).
    QPointF screen_point(const GeoPoint &position) const;

    TileFetcher *fetcher() const { return _fetcher; }
    TileMemoryCache &memory_cache() { return _memory; }
    // The tiles a paint at the current centre, zoom and size shows.
    QList<TileKey> visible_tiles() const;
    // Fires when the block of a failed tile ends, to ask again for the
    // blocked tiles still in view; idle while none is blocked.
    QTimer *retry_timer() const { return _retry_timer; }
    // Made when first needed: a panel never opened costs nothing on every
    // refresh and translation pass.
    OfflineMapPanel *offline_panel();
    bool has_offline_panel() const { return _offline_panel != nullptr; }

    // Recovery help.
    std::optional<GeoPoint> launch_point() const { return _launch; }
    void set_launch_point(const std::optional<GeoPoint> &point);
    void mark_launch_point(); // at the current (or last) position
    // Milliseconds since the last valid position, or nothing without one.
    std::optional<qint64> position_age_ms() const;
    // "39.925533, 32.866287": six decimals, a point, whatever the language.
    static QString decimal_degrees(const GeoPoint &position);
    void copy_position();
    // The texts of the overlays a screen reader gets as the map's description.
    QString accessible_summary() const;

    static const QStringList METRIC_KEYS;

    // How often the background, motif and tiles were drawn into their layer
    // (tests: the marker and the labels repaint from the layer).
    int base_layer_draws() const { return _base_draws; }

signals:
    void connectRequested();
    void launchPointChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _build();
    void _layout_overlays();
    void _arrange_telemetry(bool compact);
    void _update_zoom_buttons();
    void _update_actions();
    void _update_recovery();
    void _update_attribution();
    void _pan(const QPointF &delta);
    void _on_tile_ready(const TileKey &key, const QImage &image);
    void _on_tile_failed(const TileKey &key, TileFault fault);
    void _on_source_changed();
    void _schedule_retry();
    void _retry_released();
    void _notify_accessibility();
    void _update_track_layer(const QPointF &origin, const QColor &accent);
    void _paint_motif(QPainter &painter) const;
    void _paint_base(QPainter &painter, const QPointF &origin);
    qint64 _now() const;
    bool _active() const;
    QColor _color(const char *key, const char *fallback) const;

    // Overlays.
    QFrame *_zoom_panel = nullptr;
    QPushButton *_zoom_in_button = nullptr;
    QPushButton *_zoom_out_button = nullptr;
    QFrame *_action_panel = nullptr;
    QPushButton *_locate_button = nullptr;
    QPushButton *_clear_button = nullptr;
    QPushButton *_reset_button = nullptr;
    QLabel *_status_label = nullptr;
    QLabel *_attribution_label = nullptr;
    QFrame *_telemetry_panel = nullptr;
    QLabel *_telemetry_state = nullptr;
    QHash<QString, QLabel *> _metric_values;
    QFrame *_empty_panel = nullptr;
    QLabel *_empty_kicker = nullptr;
    QLabel *_empty_title = nullptr;
    QLabel *_empty_detail = nullptr;
    QPushButton *_connect_button = nullptr;
    QPushButton *_offline_button = nullptr;
    QFrame *_recovery_panel = nullptr;
    QLabel *_last_position_value = nullptr;
    QLabel *_age_value = nullptr;
    QLabel *_rail_value = nullptr;
    QPushButton *_copy_button = nullptr;
    QPushButton *_mark_button = nullptr;
    QPushButton *_unmark_button = nullptr;
    TileFetcher *_fetcher = nullptr;
    QTimer *_retry_timer = nullptr;
    TileMemoryCache _memory;
    OfflineMapPanel *_offline_panel = nullptr;
    QString _offline_error; // why the remembered offline file is not used
    QPointer<QSettings> _store;
    QPointer<LanguageManager> _language;
    Clock _clock;
    QElapsedTimer _elapsed;

    int _zoom = DEFAULT_ZOOM;
    std::optional<GeoPoint> _centre;
    std::optional<GeoPoint> _position;
    std::optional<GeoPoint> _start;
    std::optional<GeoPoint> _launch;
    bool _stale = false;
    std::optional<qint64> _position_time;
    std::deque<GeoPoint> _track;
    std::optional<qint64> _last_track_time;
    bool _dragging = false;
    QPointF _drag_pointer;
    QPointF _drag_world;
    bool _tile_error = false;
    bool _offline = false;
    bool _interaction = false;
    std::optional<bool> _compact;
    QGridLayout *_telemetry_grid = nullptr;
    QHash<QString, QWidget *> _metric_boxes;
    Palette _palette;

    // The track drawn for the last origin, zoom, size and track revision.
    struct TrackLayerKey {
        QPointF origin;
        int zoom = -1;
        QSize size;
        qreal dpr = 0;
        quint64 revision = 0;
        QRgb colour = 0;
        bool operator==(const TrackLayerKey &other) const = default;
    };
    quint64 _track_revision = 0;
    TrackLayerKey _track_key;

    // The background, motif and tiles drawn for the last origin, zoom, size
    // and revision (a tile arrived, the tiles failed, the source, the
    // offline mode or the palette changed).
    struct BaseLayerKey {
        QPointF origin;
        int zoom = -1;
        QSize size;
        qreal dpr = 0;
        quint64 revision = 0;
        bool operator==(const BaseLayerKey &other) const = default;
    };
    quint64 _base_revision = 0;
    int _base_draws = 0;
    BaseLayerKey _base_key;
    QImage _base_layer;
    QImage _track_layer;
    QRectF _track_bounds;
    // The position marker, drawn once per colour and pixel ratio: it moves
    // with every fix and is copied, not drawn again.
    QImage _marker_image;
    QRgb _marker_color = 0;
    const QImage &_marker(const QColor &color, qreal dpr);
};

} // namespace tolvane
