/*
 * Keeps, per tile, the time until which a failed request must not be repeated, in one hash.
 * blocked checks one tile, next_release finds the earliest end so one timer can be armed, and
 * take_released removes every ended block.
 */
#include "maps/tile_retry.h"

namespace tolvane {

bool TileRetrySchedule::blocked(const TileKey &key, qint64 now) const
{
    const auto hit = _until.constFind(key);
    // A block ends exactly at its time: at now == until the tile is no longer blocked, which
    // matches the <= in take_released.
    return hit != _until.cend() && *hit > now;
}

std::optional<qint64> TileRetrySchedule::next_release() const
{
    std::optional<qint64> next;
    for (auto it = _until.cbegin(); it != _until.cend(); ++it) {
        if (!next || *it < *next)
            next = *it;
    }
    return next;
}

QList<TileKey> TileRetrySchedule::take_released(qint64 now)
{
    QList<TileKey> released;
    for (auto it = _until.begin(); it != _until.end();) {
        if (*it <= now) {
            released.append(it.key());
            it = _until.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

} // namespace tolvane
