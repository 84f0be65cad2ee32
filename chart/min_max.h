#pragma once

// The min/max reduction that keeps every peak of a long series when it is
// drawn across a few pixel columns, and the pyramid that answers it in time
// proportional to the columns rather than to the samples.

#include <QtGlobal>

#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

// The first minimum and the first maximum of every aligned block of 2^k
// samples of a series, for k from BASE_LEVEL up to the whole series, built
// once. It keeps no reference to the values: a query takes the same values
// the pyramid was built from (finite ones). About one byte per sample.
class MinMaxPyramid {
public:
    // The smallest blocks hold 2^BASE_LEVEL samples; shorter runs are read
    // from the values themselves.
    static constexpr int BASE_LEVEL = 4;

    MinMaxPyramid() = default;
    MinMaxPyramid(const double *values, qsizetype count);

    qsizetype size() const { return _count; }
    // Memory held, in bytes.
    qsizetype bytes() const;

    // The index of the first smallest and of the first largest value of
    // values[begin, end) (begin < end), reading at most about
    // 2 * 2^BASE_LEVEL values and two blocks per level.
    std::pair<qsizetype, qsizetype> first_min_max(const double *values, qsizetype begin, qsizetype end) const;

private:
    struct Block {
        std::uint32_t min;
        std::uint32_t max;
    };
    qsizetype _count = 0;
    // _levels[k] holds the blocks of 2^(BASE_LEVEL + k) samples.
    std::vector<std::vector<Block>> _levels;
};

// The points kept of values[begin, end) for a plot `budget` pixel columns
// wide: every index when there are at most twice as many as columns;
// otherwise, per column (bucket of fractional width), the first index of the
// smallest and the first of the largest value in time order, and the last
// index. Indices are absolute and ascending. With a pyramid built from the
// same values the answer is the same, found without reading every value.
std::vector<qsizetype> reduce_min_max(const double *values, qsizetype begin, qsizetype end, int budget,
                                      const MinMaxPyramid *pyramid = nullptr);

} // namespace tolvane
