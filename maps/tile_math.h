#pragma once

// Web-Mercator tile arithmetic: world pixels, tile keys, wrapping and
// clamping, great-circle distance and bearing, and the tiles around a
// point. Plain functions of Qt Core only, so the map view and the offline
// tools share one tested implementation.

#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace tolvane {

inline constexpr int TILE_SIZE = 256;
inline constexpr int DEFAULT_ZOOM = 16;
inline constexpr int MIN_ZOOM = 3;
inline constexpr int MAX_ZOOM = 19;
// Tile indices exist for zoom levels 0 to this (the world is 2^z tiles wide).
inline constexpr int MAX_TILE_ZOOM = 22;
// The Mercator projection is cut at this latitude, which makes the world
// square.
inline constexpr double MERCATOR_MAX_LATITUDE = 85.05112878;
// Diameter of the sphere used for distances (radius 6371 km).
inline constexpr double EARTH_DIAMETER_M = 12742000.0;

// A position in decimal degrees.
struct GeoPoint {
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const GeoPoint &other) const = default;
};

// Whether a position lies in -90..90 latitude and -180..180 longitude and
// both values are finite.
bool is_valid_position(double latitude, double longitude);

// One tile of the pyramid. A key made by tile_key() always has a column and
// a row inside 0..2^zoom - 1.
struct TileKey {
    int zoom = 0;
    int column = 0;
    int row = 0;

    // "zoom/column/row"
    QString text() const;
    // The key written by text(), or nothing when the text is not one or its
    // indices lie outside the pyramid.
    static std::optional<TileKey> from_text(const QString &text);

    bool operator==(const TileKey &other) const = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.zoom, key.column, key.row);
}

// Number of tiles along one side of the world at a zoom level (2^zoom).
qint64 tiles_per_side(int zoom);
// Width and height of the world in pixels at a zoom level (256 * 2^zoom).
double world_size(int zoom);

// Latitude limited to +-MERCATOR_MAX_LATITUDE; a value that is not a
// number stays one.
double clamp_latitude(double latitude);
// Longitude brought into -180..180 (180 stays 180).
double wrap_longitude(double longitude);

// World pixel of a position at a zoom level; the latitude is clamped first.
QPointF project(const GeoPoint &position, int zoom);
// Position of a world pixel: the longitude wrapped into -180..180, the
// latitude clamped.
GeoPoint unproject(const QPointF &world, int zoom);

// A tile column taken modulo 2^zoom, never negative.
int wrap_column(qint64 column, int zoom);
// The key of the tile at an unwrapped column and a row: the column wrapped,
// nothing when the row lies outside the world or the zoom outside
// 0..MAX_TILE_ZOOM.
std::optional<TileKey> tile_key(int zoom, qint64 column, qint64 row);
// The tile holding a position.
TileKey tile_at(const GeoPoint &position, int zoom);

// Great-circle distance in metres (haversine on the sphere above).
double distance_m(const GeoPoint &from, const GeoPoint &to);
// Initial great-circle bearing from one position to another, in degrees
// clockwise from true north, 0 <= bearing < 360. Zero for equal positions.
double bearing_deg(const GeoPoint &from, const GeoPoint &to);

// The tiles of one zoom level that cover the square of half-side
// `radius_m` around a position (clamped to the Mercator limit, wrapped
// across the date line), each key once, row by row.
QList<TileKey> tiles_around(const GeoPoint &centre, double radius_m, int zoom);
// How many tiles tiles_around() gives over a range of zoom levels, without
// building them.
qint64 count_tiles_around(const GeoPoint &centre, double radius_m, int min_zoom, int max_zoom);

// The URL of a tile from a template with {z}, {x} and {y}.
QString expand_tile_url(const QString &url_template, const TileKey &key);

} // namespace tolvane
