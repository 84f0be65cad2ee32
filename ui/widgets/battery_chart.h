#pragma once

// The battery history chart: the last minute of voltage, or of current and
// power on two value axes, painted with the shared chart parts. Margins are
// measured from the texts that are drawn, so labels, legend and read-out
// never overlap the plot. The painted chart is kept until its samples,
// labels, palette, font or size change; the hover crosshair is drawn over it.

#include "battery/battery_model.h"
#include "ui/theme.h"
#include "ui/widgets/chart_axes.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tolvane {

class BatteryHistoryChart : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Voltage, CurrentPower };

    static constexpr int HEADER_HEIGHT = 22;
    static constexpr int AXIS_HEIGHT = 24;
    static constexpr int LABEL_GAP = 8;
    static constexpr int TICK_COUNT = 4;

    explicit BatteryHistoryChart(Mode mode, QWidget *parent = nullptr);

    Mode mode() const { return _mode; }
    // A copy of the samples (oldest first); a non-empty empty_text replaces
    // the text shown with fewer than two samples.
    void set_samples(const QList<BatterySample> &samples, const QString &empty_text = QString());
    const QList<BatterySample> &samples() const { return _samples; }
    QString empty_text() const { return _empty_text; }
    // Legend and tooltip names of the curves (the page passes them translated).
    void set_series_labels(const QString &current, const QString &power);
    void set_voltage_label(const QString &voltage);
    // The language of the numbers' separators ("en", anything else Turkish).
    void set_language(const QString &language);
    QString language() const { return _language; }
    void attach_palette(const Palette &palette);

    // The axes and plot for the current samples and size.
    chart::ValueAxis left_axis() const;
    std::optional<chart::ValueAxis> right_axis() const;
    QRectF plot_rect() const;
    std::optional<qsizetype> hovered() const { return _hover; }
    // Moves the hover as a pointer at x would; returns the tooltip text
    // (empty without a sample).
    QString hover_at(double x);
    // The legend items drawn in the last paint (the header may not hold all).
    int legend_items_drawn() const { return _legend_drawn; }
    // Whether the last paint drew the first time label.
    bool first_time_label_drawn() const { return _first_time_drawn; }
    bool zero_line_drawn() const { return _zero_drawn; }

    // What the chart shows, for assistive technology.
    QString accessible_summary() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void invalidate();
    void paint_chart(QPainter &p);
    void paint_hover(QPainter &p);
    QColor color(const QString &key) const;
    QFont axis_font() const;
    QFont label_font() const;
    QString tooltip_for(qsizetype index) const;
    QString readout() const;
    QString number(double value, int decimals, bool with_sign = false) const;
    void announce();

    Mode _mode;
    QList<BatterySample> _samples;
    Palette _palette;
    QString _empty_text = QStringLiteral("Veri toplanıyor");
    QString _current_label = QStringLiteral("Akım");
    QString _power_label = QStringLiteral("Güç");
    QString _voltage_label = QStringLiteral("Voltaj");
    QString _language = QStringLiteral("tr");
    std::optional<qsizetype> _hover;
    int _legend_drawn = 0;
    bool _first_time_drawn = false;
    bool _zero_drawn = false;

    // The last painted chart (kept while the pointer is over it) and the
    // curve points it was drawn with.
    QPixmap _layer;
    bool _layer_valid = false;
    QRectF _layer_plot;
    QList<QPointF> _layer_points;
};

} // namespace tolvane
