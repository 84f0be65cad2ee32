#pragma once

// When failed tiles may be asked for again. A tile that failed is blocked
// until a time on a monotonic clock given by the caller; the schedule tells
// when the next block ends and hands over the tiles whose block has ended,
// so the map can ask for those still in view without waiting for the
// operator to pan or zoom.

#include "maps/tile_math.h"

#include <QHash>
#include <QList>

#include <optional>

namespace tolvane {

class TileRetrySchedule {
public:
    // Blocks a tile until `until` (milliseconds of the caller's clock),
    // replacing an earlier block.
    void block(const TileKey &key, qint64 until) { _until.insert(key, until); }
    void release(const TileKey &key) { _until.remove(key); }
    void clear() { _until.clear(); }

    bool blocked(const TileKey &key, qint64 now) const;
    bool isEmpty() const { return _until.isEmpty(); }
    int size() const { return static_cast<int>(_until.size()); }

    // The earliest end of a block, or nothing when no tile is blocked.
    std::optional<qint64> next_release() const;
    // Removes and returns the tiles whose block has ended at `now`.
    QList<TileKey> take_released(qint64 now);

private:
    QHash<TileKey, qint64> _until;
};

} // namespace tolvane
