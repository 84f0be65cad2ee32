/*
 * Converts between geographic positions, Web-Mercator world pixels and tile indices, and works out
 * which tiles cover a square around a point. project and unproject map degrees to pixels in a
 * world of world_size(zoom) pixels per side. tile_at and the span code divide those pixels by
 * TILE_SIZE, and wrap_column folds unwrapped columns back into 0..2^zoom - 1 so a key never
 * depends on which copy of the world a pixel came from. span_around holds the arithmetic shared by
 * tiles_around and count_tiles_around, so the count for a zoom matches the length of the list.
 * distance_m and bearing_deg work on the sphere alone and take no zoom.
 */
#include "maps/tile_math.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvane {

namespace {

constexpr double PI = std::numbers::pi;
// span_around divides metres by this radius to get an angle of arc in radians.
constexpr double EARTH_RADIUS_M = EARTH_DIAMETER_M / 2.0;

double radians(double degrees)
{
    return degrees * PI / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / PI;
}

// The inclusive column and row ranges of the square around a position.
struct TileSpan {
    // The defaults make an empty span: last - first + 1 gives 0 rows and 0 columns, and both
    // callers test for that.
    qint64 first_column = 0;
    qint64 last_column = -1;
    qint64 first_row = 0;
    qint64 last_row = -1;

    qint64 columns() const { return last_column - first_column + 1; }
    qint64 rows() const { return last_row - first_row + 1; }
};

// The half-height in degrees is radius / R converted from radians. The half-width is the same
// angle divided by cos(latitude), because meridians converge. Example: radius 1000 m at latitude
// 60 gives half_lat = 1000 / 6371000 rad ≈ 0.008993° and half_lon ≈ 0.017986°, since cos 60° =
// 0.5.
TileSpan span_around(const GeoPoint &centre, double radius_m, int zoom)
{
    TileSpan span;
    // Any invalid input returns the empty default span, so tiles_around returns no keys and
    // count_tiles_around adds nothing for that zoom.
    if (zoom < 0 || zoom > MAX_TILE_ZOOM || !std::isfinite(radius_m) || radius_m < 0.0 ||
        !is_valid_position(centre.latitude, centre.longitude))
        return span;
    const qint64 side = tiles_per_side(zoom);
    // The centre is clamped before the cosine is taken, so the width is computed for a latitude
    // that the projection can draw.
    const double latitude = clamp_latitude(centre.latitude);
    const double half_lat = degrees(radius_m / EARTH_RADIUS_M);
    const double north = clamp_latitude(latitude + half_lat);
    const double south = clamp_latitude(latitude - half_lat);
    const double cos_lat = std::cos(radians(latitude));
    // When the cosine is at or below 1e-9 the square is given a width of 360 degrees, and the
    // width check below turns that into the whole row.
    const double half_lon = cos_lat > 1e-9 ? degrees(radius_m / (EARTH_RADIUS_M * cos_lat)) : 360.0;

    const double tile = TILE_SIZE;
    // y grows southward, so the northern edge gives the first row. The clamp matters at the
    // southern limit: there y equals the world size and floor(y / 256) would be side, one past the
    // last row.
    span.first_row = std::clamp<qint64>(
        static_cast<qint64>(std::floor(project({north, 0.0}, zoom).y() / tile)), 0, side - 1);
    span.last_row = std::clamp<qint64>(
        static_cast<qint64>(std::floor(project({south, 0.0}, zoom).y() / tile)), 0, side - 1);

    // Columns are counted on the unwrapped line so a square across the date
    // line stays one run; a square wider than the world covers it once.
    const double west_x = (centre.longitude - half_lon + 180.0) / 360.0 * world_size(zoom);
    const double east_x = (centre.longitude + half_lon + 180.0) / 360.0 * world_size(zoom);
    // Columns may be negative or at least side here; tiles_around wraps each one. Example: at zoom
    // 1 (side 2), centre longitude 179.9 and half_lon 0.2 give west_x ≈ 511.6 and east_x ≈ 512.1.
    // That is columns 1..2, which become keys 1 and 0.
    span.first_column = static_cast<qint64>(std::floor(west_x / tile));
    span.last_column = static_cast<qint64>(std::floor(east_x / tile));
    // A span wider than the world would list some columns twice after wrapping. It is replaced by
    // 0..side-1 so each key appears once.
    if (span.columns() > side) {
        span.first_column = 0;
        span.last_column = side - 1;
    }
    return span;
}

} // namespace

// The bounds are inclusive. NaN and infinities fail the isfinite tests.
bool is_valid_position(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
           longitude >= -180.0 && longitude <= 180.0;
}

QString TileKey::text() const
{
    return QString::number(zoom) + QLatin1Char('/') + QString::number(column) + QLatin1Char('/') +
           QString::number(row);
}

// Splits the text on '/' into exactly three fields. The column and row are parsed as 64-bit values
// and range-checked before being narrowed to int; at MAX_TILE_ZOOM the side is 4194304, which
// fits. A failed parse, a zoom outside 0..MAX_TILE_ZOOM or an index outside 0..side-1 gives
// nothing.
std::optional<TileKey> TileKey::from_text(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    bool ok_z = false;
    bool ok_x = false;
    bool ok_y = false;
    const int zoom = parts.at(0).toInt(&ok_z);
    const qint64 column = parts.at(1).toLongLong(&ok_x);
    const qint64 row = parts.at(2).toLongLong(&ok_y);
    if (!ok_z || !ok_x || !ok_y || zoom < 0 || zoom > MAX_TILE_ZOOM)
        return std::nullopt;
    const qint64 side = tiles_per_side(zoom);
    if (column < 0 || column >= side || row < 0 || row >= side)
        return std::nullopt;
    return TileKey{zoom, static_cast<int>(column), static_cast<int>(row)};
}

qint64 tiles_per_side(int zoom)
{
    // The zoom is clamped, so the shift is at most 22 and an out-of-range zoom behaves like the
    // nearest limit. Example: zoom 25 gives 4194304 tiles, the same as zoom 22.
    return qint64(1) << std::clamp(zoom, 0, MAX_TILE_ZOOM);
}

double world_size(int zoom)
{
    // Example: zoom 16 gives 256 * 65536 = 16777216 pixels per side.
    return static_cast<double>(TILE_SIZE) * static_cast<double>(tiles_per_side(zoom));
}

double clamp_latitude(double latitude)
{
    // NaN is returned unchanged rather than being turned into a limit, so callers can still see
    // that the input was not a number.
    if (std::isnan(latitude))
        return latitude;
    return std::clamp(latitude, -MERCATOR_MAX_LATITUDE, MERCATOR_MAX_LATITUDE);
}

double wrap_longitude(double longitude)
{
    // Values already in range are returned untouched. This keeps 180 as 180, where the fmod path
    // would give -180. Example: 190 gives fmod(370, 360) = 10, which becomes -170. For -190,
    // fmod(-10, 360) = -10, then +360 gives 350, which becomes 170.
    if (!std::isfinite(longitude) || (longitude >= -180.0 && longitude <= 180.0))
        return longitude;
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

// x is linear in longitude and is not wrapped, so longitude 180 gives x = size. y is the Mercator
// formula; the equator gives size / 2. Clamping keeps sine below 1 in magnitude, so the logarithm
// stays finite.
QPointF project(const GeoPoint &position, int zoom)
{
    const double size = world_size(zoom);
    const double phi = radians(clamp_latitude(position.latitude));
    const double sine = std::sin(phi);
    const double x = (position.longitude + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log((1.0 + sine) / (1.0 - sine)) / (4.0 * PI)) * size;
    return {x, y};
}

GeoPoint unproject(const QPointF &world, int zoom)
{
    const double size = world_size(zoom);
    const double longitude = wrap_longitude(world.x() / size * 360.0 - 180.0);
    // This inverts the y of project. Example: y = 0 gives atan(sinh(π)) ≈ 85.05°, the Mercator
    // limit, and y = size / 2 gives 0. The x is wrapped, so pixels of a neighbouring world copy
    // map back into -180..180.
    const double latitude = degrees(std::atan(std::sinh(PI - 2.0 * PI * world.y() / size)));
    return {clamp_latitude(latitude), longitude};
}

int wrap_column(qint64 column, int zoom)
{
    const qint64 side = tiles_per_side(zoom);
    // C++ % keeps the sign of the dividend, so a negative remainder is moved up by one side.
    // Example: column -1 at zoom 2 gives -1 % 4 = -1, which becomes 3.
    qint64 wrapped = column % side;
    if (wrapped < 0)
        wrapped += side;
    return static_cast<int>(wrapped);
}

// The column is wrapped because a column outside 0..side-1 is just another copy of the world. A
// row outside the world has no tile, so it gives nothing.
std::optional<TileKey> tile_key(int zoom, qint64 column, qint64 row)
{
    if (zoom < 0 || zoom > MAX_TILE_ZOOM)
        return std::nullopt;
    if (row < 0 || row >= tiles_per_side(zoom))
        return std::nullopt;
    return TileKey{zoom, wrap_column(column, zoom), static_cast<int>(row)};
}

TileKey tile_at(const GeoPoint &position, int zoom)
{
    const QPointF world = project(position, zoom);
    const qint64 side = tiles_per_side(zoom);
    // Longitude 180 projects to x = world size, which gives column side; wrap_column turns that
    // into column 0.
    const qint64 column = static_cast<qint64>(std::floor(world.x() / TILE_SIZE));
    // At the southern limit y equals the world size, so the row is clamped into the last row.
    const qint64 row =
        std::clamp<qint64>(static_cast<qint64>(std::floor(world.y() / TILE_SIZE)), 0, side - 1);
    return TileKey{zoom, wrap_column(column, zoom), static_cast<int>(row)};
}

// Haversine: h = sin²(Δφ/2) + cos φ1 cos φ2 sin²(Δλ/2), and the distance is 2R·asin(√h), which is
// D·asin(√h). Rounding can push √h just above 1, where asin is NaN; min() prevents that. Example:
// one degree along the equator gives asin(sin 0.5°) ≈ 0.0087266 rad, times 12742000, ≈ 111195 m.
double distance_m(const GeoPoint &from, const GeoPoint &to)
{
    const double phi1 = radians(from.latitude);
    const double phi2 = radians(to.latitude);
    const double d_phi = phi2 - phi1;
    const double d_lambda = radians(to.longitude - from.longitude);
    const double s_phi = std::sin(d_phi / 2.0);
    const double s_lambda = std::sin(d_lambda / 2.0);
    const double h = s_phi * s_phi + std::cos(phi1) * std::cos(phi2) * s_lambda * s_lambda;
    return EARTH_DIAMETER_M * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearing_deg(const GeoPoint &from, const GeoPoint &to)
{
    // Equal points have no direction; atan2(0, 0) would still return a value, so zero is returned
    // explicitly instead.
    if (from == to)
        return 0.0;
    const double phi1 = radians(from.latitude);
    const double phi2 = radians(to.latitude);
    const double d_lambda = radians(to.longitude - from.longitude);
    const double y = std::sin(d_lambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(d_lambda);
    // atan2 gives -180..180 degrees. Adding 360 and taking the remainder moves this into 0..360.
    // Example: due east along the equator gives x = 0 and y > 0, so atan2 is 90 and the bearing is
    // 90.
    double bearing = std::fmod(degrees(std::atan2(y, x)) + 360.0, 360.0);
    if (bearing >= 360.0)
        bearing = 0.0;
    return bearing;
}

QList<TileKey> tiles_around(const GeoPoint &centre, double radius_m, int zoom)
{
    QList<TileKey> keys;
    const TileSpan span = span_around(centre, radius_m, zoom);
    if (span.rows() <= 0 || span.columns() <= 0)
        return keys;
    // The number of keys is known in advance from the span, so a single allocation is enough.
    keys.reserve(static_cast<qsizetype>(span.rows() * span.columns()));
    // Rows are the outer loop, so the keys come north to south and, within a row, west to east on
    // the unwrapped line.
    for (qint64 row = span.first_row; row <= span.last_row; ++row) {
        for (qint64 column = span.first_column; column <= span.last_column; ++column)
            keys.append(TileKey{zoom, wrap_column(column, zoom), static_cast<int>(row)});
    }
    return keys;
}

qint64 count_tiles_around(const GeoPoint &centre, double radius_m, int min_zoom, int max_zoom)
{
    qint64 total = 0;
    // The zoom range is cut to 0..MAX_TILE_ZOOM. A reversed range runs no iterations and gives 0.
    for (int zoom = std::max(0, min_zoom); zoom <= std::min(max_zoom, MAX_TILE_ZOOM); ++zoom) {
        const TileSpan span = span_around(centre, radius_m, zoom);
        if (span.rows() > 0 && span.columns() > 0)
            total += span.rows() * span.columns();
    }
    return total;
}

QString expand_tile_url(const QString &url_template, const TileKey &key)
{
    QString url = url_template;
    // Every occurrence of each placeholder is replaced. A template without some placeholder keeps
    // the rest unchanged.
    url.replace(QLatin1String("{z}"), QString::number(key.zoom));
    url.replace(QLatin1String("{x}"), QString::number(key.column));
    url.replace(QLatin1String("{y}"), QString::number(key.row));
    return url;
}

} // namespace tolvane
