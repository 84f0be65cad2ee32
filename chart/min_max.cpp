/*
 * Computes the first minimum and maximum over ranges of a series. The constructor scans each whole
 * block of 2^BASE_LEVEL samples, then pairs neighbours level by level up to a single block.
 * first_min_max scans the unaligned head and tail of a range one value at a time and covers the
 * middle with the largest aligned blocks that fit. reduce_min_max cuts a range into one bucket per
 * column and keeps each bucket's extremes, through the pyramid when it covers the range and
 * otherwise by scan_min_max.
 */
#include "chart/min_max.h"

#include <algorithm>

namespace tolvane {

namespace {

// The first minimum and maximum of values[begin, end) by reading them all.
std::pair<qsizetype, qsizetype> scan_min_max(const double *values, qsizetype begin, qsizetype end)
{
    // Needs begin < end. The comparisons are strict, so a later equal value never replaces the
    // first index.
    qsizetype imin = begin, imax = begin;
    double vmin = values[begin], vmax = values[begin];
    for (qsizetype i = begin + 1; i < end; ++i) {
        const double v = values[i];
        if (v < vmin) {
            vmin = v;
            imin = i;
        } else if (v > vmax) {
            vmax = v;
            imax = i;
        }
    }
    return {imin, imax};
}

} // namespace

MinMaxPyramid::MinMaxPyramid(const double *values, qsizetype count) : _count(std::max<qsizetype>(0, count))
{
    const qsizetype base = qsizetype(1) << BASE_LEVEL;
    // With _levels left empty, first_min_max skips its block loop and reads every value.
    if (_count > qsizetype(UINT32_MAX))
        return; // indices would not fit: queries read the values
    std::vector<Block> level;
    level.reserve(size_t(_count / base));
    // Only whole blocks are built: with 50 samples, three blocks cover 0–47, and 48–49 belong to
    // no block.
    for (qsizetype b = 0; (b + 1) * base <= _count; ++b) {
        const auto [imin, imax] = scan_min_max(values, b * base, (b + 1) * base);
        level.push_back({std::uint32_t(imin), std::uint32_t(imax)});
    }
    while (!level.empty()) {
        std::vector<Block> up;
        up.reserve(level.size() / 2);
        // An odd last block has no partner and is not carried up, so level k has count /
        // 2^(BASE_LEVEL + k) blocks, rounded down. A level of one block yields an empty level,
        // which ends the loop.
        for (size_t b = 0; b + 1 < level.size(); b += 2) {
            const Block &l = level[b];
            const Block &r = level[b + 1];
            // Ties keep the left block's index: the first one.
            up.push_back({values[r.min] < values[l.min] ? r.min : l.min,
                          values[r.max] > values[l.max] ? r.max : l.max});
        }
        _levels.push_back(std::move(level));
        level = std::move(up);
    }
}

qsizetype MinMaxPyramid::bytes() const
{
    qsizetype total = 0;
    // Counts capacity, not size, so the memory reserved but unused is included.
    for (const std::vector<Block> &level : _levels)
        total += qsizetype(level.capacity() * sizeof(Block));
    return total;
}

std::pair<qsizetype, qsizetype> MinMaxPyramid::first_min_max(const double *values, qsizetype begin,
                                                             qsizetype end) const
{
    qsizetype imin = begin, imax = begin;
    double vmin = values[begin], vmax = values[begin];
    // Left to right, a later candidate wins only when strictly smaller or
    // larger: the first index of each extreme is kept.
    const auto take = [&](qsizetype i_min, qsizetype i_max) {
        if (values[i_min] < vmin) {
            vmin = values[i_min];
            imin = i_min;
        }
        if (values[i_max] > vmax) {
            vmax = values[i_max];
            imax = i_max;
        }
    };
    const qsizetype base = qsizetype(1) << BASE_LEVEL;
    qsizetype i = begin + 1;
    // begin itself seeds the result, so the scan starts at begin + 1 and runs until i is a
    // multiple of the base block size.
    while (i < end && (i & (base - 1)) != 0) {
        take(i, i);
        ++i;
    }
    const int levels = int(_levels.size());
    // Needs end <= size(): block i / span of level k then exists, because whole aligned blocks of
    // every level lie below the count.
    while (end - i >= base && !_levels.empty()) {
        // The largest block that starts at i and ends within the range.
        int k = 0;
        while (k + 1 < levels) {
            const qsizetype span = base << (k + 1);
            // With begin 20 and end 100, the head reads 21–31. At i = 32 a 32-sample block fits
            // but a 64-sample block is not aligned, which gives the block 32–63. At i = 64 the
            // block is 64–95, and the tail reads 96–99.
            if ((i & (span - 1)) != 0 || i + span > end)
                break;
            ++k;
        }
        const qsizetype span = base << k;
        const Block &b = _levels[size_t(k)][size_t(i / span)];
        take(qsizetype(b.min), qsizetype(b.max));
        i += span;
    }
    for (; i < end; ++i)
        take(i, i);
    return {imin, imax};
}

std::vector<qsizetype> reduce_min_max(const double *values, qsizetype begin, qsizetype end, int budget,
                                      const MinMaxPyramid *pyramid)
{
    std::vector<qsizetype> out;
    const qsizetype len = std::max<qsizetype>(0, end - begin);
    budget = std::max(1, budget);
    // The budget is at least 1. When there are no more than two indices per column, every index is
    // kept.
    if (len <= 2 * qsizetype(budget)) {
        out.reserve(size_t(len));
        for (qsizetype i = begin; i < end; ++i)
            out.push_back(i);
        return out;
    }
    // A pyramid shorter than the range cannot hold its blocks, so the plain scan is used.
    if (pyramid && pyramid->size() < end)
        pyramid = nullptr; // built from other values
    out.reserve(size_t(budget) * 2 + 1);
    // The bucket width is fractional: 10 samples over 4 columns give 2.5, and so the buckets
    // [0,2), [2,5), [5,7) and [7,10).
    const double size = double(len) / budget;
    for (int b = 0; b < budget; ++b) {
        const qsizetype lo = begin + qsizetype(b * size);
        qsizetype hi = begin + qsizetype((b + 1) * size);
        // Each bucket holds at least one sample and stops at end.
        hi = std::min(end, std::max(hi, lo + 1));
        const auto [imin, imax] =
            pyramid ? pyramid->first_min_max(values, lo, hi) : scan_min_max(values, lo, hi);
        if (imin == imax) {
            out.push_back(imin);
        } else {
            // Both extremes are pushed in index order, and the buckets follow one another, so the
            // output stays ascending.
            out.push_back(std::min(imin, imax));
            out.push_back(std::max(imin, imax));
        }
    }
    // The range's last sample is kept unless it already is the last bucket's extreme.
    if (out.back() != end - 1)
        out.push_back(end - 1);
    return out;
}

} // namespace tolvane
