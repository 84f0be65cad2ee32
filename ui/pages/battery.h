#pragma once

// The battery page: the state of charge on a painted gauge, the charge path
// (USB, system, battery), the state of health, the readings and the last
// minute of voltage, current and power. Fed by the device service's state
// snapshots; keeps its own battery history for as long as it lives.

#include "battery/battery_model.h"
#include "core/device_service_types.h"
#include "ui/pages/base.h"

#include <QFrame>
#include <QLabel>
#include <QList>

#include <functional>

#include <optional>

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QSpinBox;

namespace tolvane {

class ConfigEditor;
class LiveNotice;

class BatteryGauge;
class BatteryHistoryChart;
class EnergyFlow;
class HealthRing;
class IconTitle;

// One detail row: a label at the left, the value ("—" at first) at the right.
class BatteryInfoRow : public QWidget {
    Q_OBJECT
public:
    explicit BatteryInfoRow(const QString &label, QWidget *parent = nullptr);
    // Changes the value label only when the text differs.
    void set_value(const QString &text);

private:
    QLabel *_label = nullptr;
    QLabel *_value = nullptr;
};

// A fixed-height stage that centres one painted widget.
class BatteryHero : public QWidget {
    Q_OBJECT
public:
    explicit BatteryHero(QWidget *content, QWidget *parent = nullptr);
};

class BatteryPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int TITLE_HEIGHT = 24;

    BatteryPanel(const QString &title, const QString &icon, QWidget *parent = nullptr);

    void add_widget(QWidget *widget, int stretch = 0);
    void add_divider();
    BatteryInfoRow *add_row(const QString &label);
    // A widget at the right of the title (a status chip).
    void add_to_title(QWidget *widget);
    void attach_palette(const Palette &palette);
    // The panel's layout: its margins, spacing and contents.
    QVBoxLayout *column() const { return _column; }

private:
    QHBoxLayout *_title_row = nullptr;
    IconTitle *_title = nullptr;
    QVBoxLayout *_column = nullptr;
};

class BatteryPage : public BasePage {
    Q_OBJECT
public:
    static constexpr int COMPACT_HEIGHT = 700;
    static constexpr int ROW_HEIGHT = 30;
    // The charts take new samples at most this often (seconds of readings):
    // repainting both on every reading would cost more than the whole
    // application may use at rest.
    static constexpr double CHART_INTERVAL_S = 1.0;
    struct Metrics {
        int hero, gauge, ring, flow, chart;
        QMargins margins;
        int spacing;
    };
    static const Metrics NORMAL;
    static const Metrics COMPACT;

    explicit BatteryPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    bool can_navigate_away() override;
    // One refresh from the given state (refresh() takes the service's snapshot).
    void refresh_from(const DeviceState &state);
    void on_palette() override;

    // The name under which the page marks its unsent charge settings.
    static const QString EDIT_SOURCE;

    bool is_compact() const { return _compact.value_or(false); }
    // The charge settings the operator changed and has not yet written.
    bool is_dirty() const;
    bool is_sending() const;
    bool is_reading() const;
    std::optional<int> edited_mode() const;
    std::optional<int> edited_capacity() const;
    // What "Cihaza gönder" and "Cihazdan oku" do.
    void send_settings();
    void read_settings();
    const BatteryHistory &history() const { return _history; }
    const BatteryViewState &view() const { return _view; }
    // The steady clock of the live ages (steady_seconds); tests pin it.
    void set_clock(std::function<double()> clock) { _clock = std::move(clock); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString tr_text(const QString &source) const;
    void apply_density();
    void update_charts(bool sample_added, bool connected);
    void set_chip(QLabel *chip, const QString &text, const QString &severity);
    QWidget *settings_field(QWidget *parent, const QString &label, QWidget *editor);
    void load_settings(const DeviceState &state);
    void edited();
    void set_dirty_marks();
    void on_written(const RequestResult &result);
    void on_read(const RequestResult &result);
    QString shown_text(const QString &device_text) const;

    LiveNotice *_live_notice = nullptr;
    BatteryGauge *_gauge = nullptr;
    EnergyFlow *_flow = nullptr;
    HealthRing *_ring = nullptr;
    QLabel *_level_chip = nullptr;
    QLabel *_health_chip = nullptr;
    BatteryInfoRow *_voltage_row = nullptr;
    BatteryInfoRow *_current_row = nullptr;
    BatteryInfoRow *_power_row = nullptr;
    QComboBox *_mode_box = nullptr;
    QSpinBox *_capacity_box = nullptr;
    QPushButton *_read_button = nullptr;
    QPushButton *_send_button = nullptr;
    BatteryInfoRow *_remaining_row = nullptr;
    BatteryInfoRow *_full_row = nullptr;
    BatteryInfoRow *_average_row = nullptr;
    BatteryHistoryChart *_voltage_chart = nullptr;
    BatteryHistoryChart *_current_chart = nullptr;
    BatteryHistory _history;
    BatteryViewState _view;
    std::function<double()> _clock;
    // The charge settings not yet sent, and their reads and writes.
    ConfigEditor *_editor = nullptr;
    bool _loading = false;
    bool _connected = false;
    std::optional<bool> _chart_connected;
    double _chart_stamp = 0.0; // newest sample the charts were given
    std::optional<bool> _compact;
    QList<BatteryPanel *> _panels;
    QList<BatteryHero *> _heroes;
    QList<QWidget *> _rows;
    QHBoxLayout *_top_row = nullptr;
    QHBoxLayout *_chart_row = nullptr;
};

} // namespace tolvane
