#pragma once

// The GNSS data of a downloaded flight: the ground track of the fixes on the
// left (equirectangular, scaled by latitude, north up) and the GNSS altitude
// over time on the right. Paints itself from the application palette.

#include "records/flight_series.h"
#include "ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvane {

class FlightGnssView : public QWidget {
    Q_OBJECT
public:
    explicit FlightGnssView(QWidget *parent = nullptr);

    void set_language(const QString &language);
    void set_slow_samples(const SlowSampleList &slow_samples);
    void set_palette_map(const Palette &palette);
    bool has_track() const { return !_track.isEmpty(); }
    const SlowSampleList &track() const { return _track; }
    QString accessible_summary() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor role(const char *key, const char *fallback) const;
    QString tr_en(const char *turkish, const char *english) const;
    QString position_text(const SlowSample &s) const;

    Palette _palette;
    QString _language = QStringLiteral("tr");
    SlowSampleList _track;
};

} // namespace tolvane
