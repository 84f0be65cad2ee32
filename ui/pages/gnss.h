#pragma once

// The GNSS page: the fix and its quality, the receiver fitted to the board
// (chosen here and written with a verified write), and the position and
// track on the map. Values are shown only when they were read on the
// current connection; after the link drops the map keeps the last position
// and track.

#include "core/device_service_types.h"
#include "ui/pages/base.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvane {

class ConfigEditor;
class Divider;
class GnssMapView;
class IconTitle;
class SegmentedControl;
struct DeviceState;

// A framed tile with a kicker, a large value and a hint.
class HeroTile : public QFrame {
    Q_OBJECT
public:
    explicit HeroTile(const QString &kicker, QWidget *parent = nullptr);
    // Each changes its label only when the text differs.
    void set_value(const QString &text);
    void set_hint(const QString &text);

private:
    QLabel *_kicker = nullptr;
    QLabel *_value = nullptr;
    QLabel *_hint = nullptr;
};

// A caption over a value.
class StatTile : public QFrame {
    Q_OBJECT
public:
    explicit StatTile(const QString &caption, QWidget *parent = nullptr);

    // Changes the value label only when the text differs.
    void set_value(const QString &text);
    QString value() const;
    // The tooltip of the tile and of its value.
    void set_tip(const QString &tip);

private:
    QLabel *_caption = nullptr;
    QLabel *_value = nullptr;
};

// A row of equally wide stat tiles, keyed by caption.
class StatRow : public QWidget {
    Q_OBJECT
public:
    explicit StatRow(const QList<QPair<QString, QString>> &captions_and_tips, QWidget *parent = nullptr);
    void set(const QString &caption, const QString &value);
    QString value(const QString &caption) const;

private:
    QHash<QString, StatTile *> _tiles;
};

class GnssPage : public BasePage {
    Q_OBJECT
public:
    // Below this width the receiver buttons take their short texts.
    static constexpr int NARROW_WIDTH = 880;
    // The receiver names by the configuration field gnss_mode.
    static const QList<QPair<int, QString>> GNSS_RECEIVERS;
    // The unsent-edit source this page marks.
    static const QString EDIT_SOURCE;

    // Seconds on the steady clock of the live ages (steady_seconds).
    using Clock = std::function<double()>;

    explicit GnssPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    bool can_navigate_away() override;
    void on_palette() override;

    void set_clock(Clock clock);

    // The quality bar's value for an HDOP: (8 - HDOP) / 8 x 100, rounded
    // half to even, within 0..100.
    static int quality_percent(double hdop);
    // "00:03:07": whole hours, minutes and seconds, each at least two digits.
    static QString elapsed_text(qint64 seconds);

    // The receiver: read from the device, and send the selection with a
    // confirmation.
    void read_receiver();
    void send_receiver();

    bool receiver_dirty() const;
    bool sending() const;
    bool reading() const;
    bool narrow() const { return _narrow.value_or(false); }

    static const QString FIX_TIME;
    static const QString SATELLITES;
    static const QString HDOP;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh_receiver(const DeviceState &state);
    void _load_selection(const DeviceState &state);
    void _on_selection(const QVariant &value);
    void _on_read(const RequestResult &result);
    void _on_written(const RequestResult &result);
    void _set_context(const QString &state, const QString &text);
    void _feed_map(const DeviceState &state, double now);
    void _apply_width();
    static QString _receiver_name(int mode);

    HeroTile *_fix_tile = nullptr;
    StatRow *_stats = nullptr;
    QWidget *_signal_block = nullptr;
    QProgressBar *_quality_bar = nullptr;
    QLabel *_offline_guidance = nullptr;
    QPushButton *_read_button = nullptr;
    QPushButton *_send_button = nullptr;
    std::optional<bool> _tips_for_connected; // the link state the buttons' tooltips were set for
    SegmentedControl *_receiver_selector = nullptr;
    QLabel *_receiver_context = nullptr;
    GnssMapView *_map = nullptr;
    Clock _clock;
    // The wall-clock time the current 2-D-or-better fix was acquired.
    std::optional<double> _fix_since;
    // The receiver selection not yet sent, and its reads and writes.
    ConfigEditor *_editor = nullptr;
    // The last read or write failed; its message stays until the operator acts.
    bool _failed = false;
    bool _loading = false;
    std::optional<bool> _narrow;
    QList<IconTitle *> _titles;
};

} // namespace tolvane
