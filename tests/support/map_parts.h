/*
 * Bundles the map view with accessors that look each overlay part up again on every call, so a
 * result always reflects the view's current children and a part that is absent or hidden from
 * lookup comes back null. Panels, texts and the offline button are matched by object name and the
 * other buttons by their screen-reader name, both through find_named. Readings go through
 * find_labelled on the panel that holds them. Nothing is cached, so a MapParts can be kept across
 * changes to the view.
 */
#pragma once

// The GNSS map's overlays, found as a user's tools find them: the panels and
// texts by object name, the buttons by the names a screen reader reads, a
// reading by the caption that labels it.
//
//   const auto parts = tolvane::testing::map_parts(&view);
//   QCOMPARE(parts.status_label()->text(), ...);

#include "tests/support/find_named.h"
#include "ui/widgets/gnss_map.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace tolvane::testing {

struct MapParts {
    // Not owned; find_named calls findChildren on it, so it must point to a live view whenever an
    // accessor runs.
    const GnssMapView *map;

    // find_named accepts a match on either the read name or the object name, which is why one
    // helper serves both "gnssMapControls" and the Turkish button names; two controls of T sharing
    // the name give null.
    template <class T = QWidget> T *named(const QString &name) const { return find_named<T>(map, name); }

    QFrame *zoom_panel() const { return named<QFrame>(QStringLiteral("gnssMapControls")); }
    QPushButton *zoom_in_button() const
    {
        return named<QPushButton>(QStringLiteral("GNSS haritasını yakınlaştır"));
    }
    QPushButton *zoom_out_button() const
    {
        return named<QPushButton>(QStringLiteral("GNSS haritasını uzaklaştır"));
    }
    QLabel *status_label() const { return named<QLabel>(QStringLiteral("gnssMapStatus")); }
    QLabel *attribution_label() const { return named<QLabel>(QStringLiteral("gnssMapAttribution")); }
    QFrame *telemetry_panel() const { return named<QFrame>(QStringLiteral("gnssMapTelemetry")); }
    // A reading of the telemetry strip by its key ("latitude", "longitude",
    // "altitude", "vertical_speed").
    QLabel *metric_value(const QString &key) const
    {
        // Any key other than the first three falls through to the vertical speed caption, so
        // "speed" or a misspelt key reads "Dikey hız".
        const QString caption = key == QLatin1String("latitude")    ? QStringLiteral("Enlem")
                                : key == QLatin1String("longitude") ? QStringLiteral("Boylam")
                                : key == QLatin1String("altitude")  ? QStringLiteral("GNSS irtifası")
                                                                    : QStringLiteral("Dikey hız");
        // Searching only the telemetry panel keeps a caption with the same text elsewhere on the
        // map from making the lookup ambiguous.
        return find_labelled<QLabel>(telemetry_panel(), caption);
    }
    QFrame *empty_panel() const { return named<QFrame>(QStringLiteral("gnssMapEmpty")); }
    QLabel *empty_title() const { return named<QLabel>(QStringLiteral("gnssMapEmptyTitle")); }
    QPushButton *connect_button() const
    {
        return named<QPushButton>(QStringLiteral("Bağlantı sayfasına git"));
    }
    QPushButton *offline_button() const { return named<QPushButton>(QStringLiteral("gnssMapOfflineButton")); }
    QFrame *recovery_panel() const { return named<QFrame>(QStringLiteral("gnssMapRecovery")); }
    QLabel *last_position_value() const
    {
        // Recovery readings are found the same way, by caption buddy inside the recovery panel
        // only.
        return find_labelled<QLabel>(recovery_panel(), QStringLiteral("Son konum"));
    }
    QLabel *age_value() const { return find_labelled<QLabel>(recovery_panel(), QStringLiteral("Son fix")); }
    QLabel *rail_value() const { return find_labelled<QLabel>(recovery_panel(), QStringLiteral("Rampadan")); }
    QPushButton *copy_button() const
    {
        return named<QPushButton>(QStringLiteral("Son konumu ondalık derece olarak kopyala"));
    }
    QPushButton *mark_button() const
    {
        return named<QPushButton>(QStringLiteral("Rampayı son konuma işaretle"));
    }
    QPushButton *unmark_button() const
    {
        return named<QPushButton>(QStringLiteral("Rampa işaretini kaldır"));
    }
};

inline MapParts map_parts(const GnssMapView *map)
{
    // Aggregate initialisation; no lookup happens until an accessor is called.
    return MapParts{map};
}

} // namespace tolvane::testing
