/*
 * Resamples pictures from sample tables built once per axis. Each output pixel mixes two source
 * columns in two source rows, first across and then down. The same tables are searched backwards
 * to find which outputs a changed source area affects, so a caller can rescale just those rows.
 */
#include "capture/frame_scaling.hpp"

#include <algorithm>
#include <cassert>

namespace platform {

namespace {

// The two weights sum to 65536, so for byte inputs the sum stays at or below 255 * 65536 and fits
// 32 bits. The shift truncates.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    return (a * (65536 - weight) + b * weight) >> 16;
}

}  // namespace

BilinearScaler::BilinearScaler(std::uint32_t from_width, std::uint32_t from_height,
                               std::uint32_t to_width, std::uint32_t to_height)
    : from_width_(from_width),
      columns_(taps(from_width, to_width)),
      rows_(taps(from_height, to_height)) {}

std::vector<BilinearScaler::Tap> BilinearScaler::taps(std::uint32_t from, std::uint32_t to) {
    assert(from > 0 && to > 0);
    std::vector<Tap> result(to);
    const double step = static_cast<double>(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        // Pixel centres line up: output pixel i covers source (i + 0.5) * step.
        const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, from - 1.0);
        // The centre is never negative after the clamp, so the cast rounds down. From 4 to 2
        // pixels, output 0 has centre 0.5: index 0, next 1, weight 32768, an even mix.
        const auto index = static_cast<std::uint32_t>(centre);
        const auto weight = static_cast<std::uint32_t>((centre - index) * 65536.0);
        // The last source pixel has no neighbour, so it is paired with itself, which keeps reads
        // inside the picture.
        result[i] = {index, std::min(index + 1, from - 1), weight};
    }
    return result;
}

void BilinearScaler::scale(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) const {
    scale(from, to, FrameRows{0, static_cast<std::uint32_t>(rows_.size())});
}

void BilinearScaler::scale(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                           FrameRows rows) const {
    const std::size_t stride = std::size_t{from_width_} * 4;
    assert(from.size() >= stride * (rows_.empty() ? 0 : rows_.back().next + 1));
    assert(to.size() >= columns_.size() * rows_.size() * 4);
    assert(std::size_t{rows.first} + rows.count <= rows_.size());
    // Output starts at the first requested row, while the taps still index the whole source
    // picture; both buffers must therefore be full pictures even when few rows are scaled.
    std::uint8_t* out = to.data() + std::size_t{rows.first} * columns_.size() * 4;
    for (std::uint32_t r = rows.first; r < rows.first + rows.count; ++r) {
        const Tap& row = rows_[r];
        const std::uint8_t* top = from.data() + row.index * stride;
        const std::uint8_t* bottom = from.data() + row.next * stride;
        for (const Tap& column : columns_) {
            const std::size_t left = std::size_t{column.index} * 4;
            const std::size_t right = std::size_t{column.next} * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint32_t upper = mix(top[left + c], top[right + c], column.weight);
                const std::uint32_t lower = mix(bottom[left + c], bottom[right + c], column.weight);
                *out++ = static_cast<std::uint8_t>(mix(upper, lower, row.weight));
            }
        }
    }
}

FrameRows BilinearScaler::reached(const std::vector<Tap>& taps, FrameRows source) {
    if (source.count == 0) {
        return {};
    }
    // Finds the outputs by two binary searches. With taps (0,1) and (2,3), source row 1 yields
    // output 0 alone. The count can be zero for a non-empty source: shrinking 8 rows to 2 samples
    // rows 1, 2, 5 and 6, so a change in row 0 reaches no output.
    const std::uint32_t last = source.first + source.count - 1;
    // Both taps rise with the output.
    const auto begin = std::partition_point(taps.begin(), taps.end(),
                                            [&](const Tap& t) { return t.next < source.first; });
    const auto end = std::partition_point(begin, taps.end(),
                                          [&](const Tap& t) { return t.index <= last; });
    return {static_cast<std::uint32_t>(begin - taps.begin()),
            static_cast<std::uint32_t>(end - begin)};
}

FrameRows BilinearScaler::rows_from(FrameRows source) const { return reached(rows_, source); }

FrameArea BilinearScaler::area_from(FrameArea source) const {
    const FrameRows columns = reached(columns_, {source.x, source.width});
    const FrameRows rows = reached(rows_, {source.y, source.height});
    return {columns.first, rows.first, columns.count, rows.count};
}

}  // namespace platform
