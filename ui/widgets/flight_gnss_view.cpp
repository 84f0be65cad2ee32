/*
 * Draws a recorded flight's GNSS fixes as two panels side by side: the ground track on the left
 * and GNSS altitude against time on the right. set_slow_samples keeps only the normalised samples
 * that have a fix, and each setter just stores its state and schedules a repaint. paintEvent works
 * out all geometry again on every paint from _track, the palette and the language.
 * accessible_summary and the empty-state text use the same bilingual strings as the painting, so a
 * screen reader hears what is drawn.
 */
#include "ui/widgets/flight_gnss_view.h"

#include "chart/number_text.h"
#include "chart/ticks.h"
#include "ui/widgets/flight_chart.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

bool nearly_equal(double a, double b)
{
    // The tolerance is relative to the larger magnitude but never below 1, so near zero it becomes
    // an absolute 1e-9.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

FlightGnssView::FlightGnssView(QWidget *parent) : QWidget(parent)
{
    install_flight_chart_accessibility();
    setObjectName(u"flightGnssView"_s);
    setMinimumSize(320, 220);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"GNSS yer izi"_s);
}

QColor FlightGnssView::role(const char *key, const char *fallback) const
{
    // The palette is asked for the named colour, with the hex fallback passed along for a missing
    // key.
    return _palette.color(QLatin1StringView(key), QColor(QLatin1StringView(fallback)));
}

QString FlightGnssView::tr_en(const char *turkish, const char *english) const
{
    // Any language other than "en" picks the Turkish text.
    return _language == u"en"_s ? QString::fromUtf8(english) : QString::fromUtf8(turkish);
}

void FlightGnssView::set_language(const QString &language)
{
    _language = language == u"en"_s ? u"en"_s : u"tr"_s;
    update();
}

void FlightGnssView::set_slow_samples(const SlowSampleList &slow_samples)
{
    // The track is rebuilt from scratch. The painting and summary code later dereference lat and
    // lon of every stored sample, so only samples that pass has_fix are kept.
    _track.clear();
    for (const SlowSample &s : normalize_slow_samples(slow_samples)) {
        if (s.has_fix())
            _track.append(s);
    }
    update();
}

void FlightGnssView::set_palette_map(const Palette &palette)
{
    _palette = palette;
    update();
}

QString FlightGnssView::position_text(const SlowSample &s) const
{
    // Latitude and longitude with their hemispheres, in the interface
    // language's separators (a decimal comma needs no comma between them).
    auto part = [this](double degrees, bool latitude) {
        // The sign of the degrees picks the hemisphere letter, and the magnitude is printed with
        // five decimals in the interface language's number format.
        const QString hemisphere = latitude ? (degrees >= 0 ? tr_en("K", "N") : tr_en("G", "S"))
                                            : (degrees >= 0 ? tr_en("D", "E") : tr_en("B", "W"));
        return chart_number_text(std::fabs(degrees), 5, _language) + u"° "_s + hemisphere;
    };
    // Two spaces separate latitude and longitude, so a decimal comma cannot be read as the
    // separator.
    return part(*s.lat, true) + u"  "_s + part(*s.lon, false);
}

QString FlightGnssView::accessible_summary() const
{
    if (_track.isEmpty())
        return tr_en("Bu kayıtta GNSS fix örneği yok", "No GNSS fix samples in this record");
    // Start and end are the first and last fix in the normalised order.
    const SlowSample &a = _track.first();
    const SlowSample &b = _track.last();
    return tr_en("Yer izi", "Ground track") + u": "_s +
           chart_number_text(double(_track.size()), 0, _language) + tr_en(" nokta", " points") + u", "_s +
           tr_en("başlangıç ", "start ") + position_text(a) + u", "_s + tr_en("bitiş ", "end ") +
           position_text(b);
}

void FlightGnssView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor bg = role("card", "#FFFFFF");
    const QColor grid = role("border", "#D2DADF");
    const QColor axis = role("border_hi", "#AEB9C0");
    const QColor muted = role("text_mute", "#68767E");
    const QColor curve = role("accent", "#3F667D");
    const QColor start_c = role("ok", "#1E7D3C");
    const QColor end_c = role("crit", "#C83B43");
    const QColor soft = with_alpha(grid, 140);
    QFont font(u"Roboto"_s);
    font.setPointSize(9);
    p.setFont(font);
    p.fillRect(rect(), bg);
    if (_track.isEmpty()) {
        p.setPen(muted);
        p.drawText(rect(), Qt::AlignCenter,
                   tr_en("Bu kayıtta GNSS fix örneği yok", "No GNSS fix samples in this record"));
        return;
    }
    const double gap = 14;
    // Three 14 px gaps surround two equal halves. Both boxes start 30 px down, under their titles,
    // and leave 38 px below for time labels, with a minimum height of 10. Example: width 420 gives
    // half = (420 − 42) / 2 = 189.
    const double half = (width() - 3 * gap) / 2;
    const double box_h = std::max(10.0, double(height()) - 68);
    const QRectF track_box(14, 30, half, box_h);
    const QRectF chart_box(2 * gap + half, 30, half, box_h);
    p.setPen(muted);
    p.drawText(QRectF(track_box.left(), 6, track_box.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               tr_en("Yer izi", "Ground track"));
    p.drawText(QRectF(chart_box.left(), 6, chart_box.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               tr_en("GNSS irtifası · deniz seviyesinden (m)", "GNSS altitude · above sea level (m)"));

    // Ground track.
    double lat_sum = 0;
    for (const SlowSample &s : _track)
        lat_sum += *s.lat;
    // Longitudes are multiplied by the cosine of the mean latitude so that east–west distances
    // match north–south ones; at 60° the factor is 0.5. The 0.2 floor is reached near 78° and
    // keeps tracks at high latitudes from collapsing to a line.
    const double factor = std::max(0.2, std::cos(lat_sum / double(_track.size()) * M_PI / 180.0));
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (const SlowSample &s : _track) {
        const double x = *s.lon * factor;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, *s.lat);
        ymax = std::max(ymax, *s.lat);
    }
    // A single fix, or a purely north–south track, would give a span of zero; the 1e-7 floor keeps
    // the scale finite.
    const double xspan = std::max(1e-7, xmax - xmin);
    const double yspan = std::max(1e-7, ymax - ymin);
    // One scale for both axes keeps the track's shape, with 12 px of padding on each side of the
    // box.
    const double scale = std::min((track_box.width() - 24) / xspan, (track_box.height() - 24) / yspan);
    // cx and cy put the centre of the bounding box at the centre of track_box; y is subtracted so
    // north points up.
    const double cx = track_box.center().x() - ((xmin + xmax) / 2) * scale;
    const double cy = track_box.center().y() + ((ymin + ymax) / 2) * scale;
    auto project = [&](const SlowSample &s) {
        return QPointF(cx + *s.lon * factor * scale, cy - *s.lat * scale);
    };
    p.setPen(QPen(grid, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track_box, 6, 6);
    QPolygonF line;
    for (const SlowSample &s : _track)
        line.append(project(s));
    p.setPen(QPen(curve, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
    // The outline in the background colour sets the start and end dots off from the line beneath
    // them.
    p.setPen(QPen(bg, 2));
    p.setBrush(start_c);
    p.drawEllipse(line.first(), 5, 5);
    p.setBrush(end_c);
    p.drawEllipse(line.last(), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(muted);
    const SlowSample &first = _track.first();
    p.drawText(QRectF(track_box.left() + 8, track_box.bottom() - 22, track_box.width() - 16, 16),
               Qt::AlignLeft | Qt::AlignVCenter,
               tr_en("Başlangıç", "Start") + u"  "_s + position_text(first));

    // GNSS altitude over time.
    QList<std::pair<double, double>> alt;
    for (const SlowSample &s : _track) {
        if (s.gnss_alt_m)
            alt.append({s.t_s, *s.gnss_alt_m});
    }
    // With no altitude in any fix, the ground track is still drawn and the right panel shows only
    // its title.
    if (alt.isEmpty())
        return;
    double t0 = alt.first().first, t1 = alt.last().first;
    double a0 = alt.first().second, a1 = a0;
    for (const auto &[t, a] : alt) {
        a0 = std::min(a0, a);
        a1 = std::max(a1, a);
    }
    // A flat series is widened by 1 m each way so that a1 − a0 is never zero. Otherwise 8 %
    // padding is added on each side: 100–150 m becomes 96–154 m.
    if (nearly_equal(a0, a1)) {
        a0 -= 1;
        a1 += 1;
    } else {
        const double pad = (a1 - a0) * 0.08;
        a0 -= pad;
        a1 += pad;
    }
    // A single time, or times in the wrong order, gets a 1 s span to avoid dividing by zero; the
    // negated test also catches NaN.
    if (!(t1 > t0))
        t1 = t0 + 1;
    // The first 48 px of the chart box hold the altitude labels, so curve and time axis start
    // after them.
    const double px0 = chart_box.left() + 48;
    const double pw = std::max(10.0, chart_box.width() - 56);
    auto x_of = [&](double t) { return px0 + (t - t0) / (t1 - t0) * pw; };
    auto y_of = [&](double a) { return chart_box.bottom() - (a - a0) / (a1 - a0) * chart_box.height(); };
    // Grid lines cross the whole box, while their labels sit right-aligned in the 46 px gutter at
    // its left.
    for (double tick : nice_ticks(a0, a1, 5)) {
        const double y = y_of(tick);
        p.setPen(QPen(soft, 1));
        p.drawLine(QPointF(chart_box.left(), y), QPointF(chart_box.right(), y));
        p.setPen(muted);
        p.drawText(QRectF(chart_box.left() - 2, y - 8, 46, 16), Qt::AlignRight | Qt::AlignVCenter,
                   chart_number_text(tick, 0, _language));
    }
    const QString sec = tr_en("sn", "s");
    // Time ticks are labelled in whole seconds, centred under each vertical grid line.
    for (double tick : nice_ticks(t0, t1, 5)) {
        const double x = x_of(tick);
        p.setPen(QPen(soft, 1));
        p.drawLine(QPointF(x, chart_box.top()), QPointF(x, chart_box.bottom()));
        p.setPen(muted);
        p.drawText(QRectF(x - 32, chart_box.bottom() + 6, 64, 16), Qt::AlignCenter,
                   chart_number_text(tick, 0, _language) + u' ' + sec);
    }
    p.setPen(QPen(axis, 1));
    p.drawLine(QPointF(px0, chart_box.bottom()), QPointF(chart_box.right(), chart_box.bottom()));
    QPolygonF series;
    for (const auto &[t, a] : alt)
        series.append(QPointF(x_of(t), y_of(a)));
    p.setPen(QPen(curve, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(series);
}

} // namespace tolvane
