/*
 * Tracks picture rows as sorted, separate runs and turns them into a limited list of bands. Adding
 * merges on entry, and the other operations rely on the resulting order. Bands may cover rows
 * outside the set, since joining two runs takes in the gap between them.
 */
#include "capture/row_set.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace platform {

namespace {

std::uint32_t end_of(FrameRows rows) { return rows.first + rows.count; }

FrameRows spanning(FrameRows a, FrameRows b) {
    const std::uint32_t first = std::min(a.first, b.first);
    return {first, std::max(end_of(a), end_of(b)) - first};
}

}  // namespace

void RowSet::add(FrameRows rows) {
    if (rows.count == 0) {
        return;
    }
    // The first run that ends at or after the new rows' start touches them
    // or lies beyond them.
    auto at = std::find_if(runs_.begin(), runs_.end(),
                           [&](FrameRows run) { return end_of(run) >= rows.first; });
    // Absorbs every run that overlaps or touches the new rows, then puts one run in their place.
    // Adding {2, 3} to {0, 2} and {5, 2} touches both and leaves {0, 7}.
    auto last = at;
    while (last != runs_.end() && last->first <= end_of(rows)) {
        rows = spanning(rows, *last);
        ++last;
    }
    at = runs_.erase(at, last);
    runs_.insert(at, rows);
}

void RowSet::add(const RowSet& other) {
    for (const FrameRows rows : other.runs_) {
        add(rows);
    }
}

std::optional<FrameRows> RowSet::bounds() const {
    if (runs_.empty()) {
        return std::nullopt;
    }
    // Order makes the first and last runs enough; gaps between them are included.
    return spanning(runs_.front(), runs_.back());
}

bool RowSet::intersects(FrameRows rows) const {
    return std::any_of(runs_.begin(), runs_.end(), [&](FrameRows run) {
        return rows.count > 0 && run.first < end_of(rows) && rows.first < end_of(run);
    });
}

void RowSet::bands(std::size_t most, std::uint32_t close, std::vector<FrameRows>& bands) const {
    assert(most > 0 && "at least one band");
    bands.clear();
    for (const FrameRows run : runs_) {
        // The unsigned subtraction cannot wrap, because runs are in order and apart.
        if (!bands.empty() && run.first - end_of(bands.back()) < close) {
            bands.back() = spanning(bands.back(), run);
        } else {
            bands.push_back(run);
        }
    }
    // More than `most` means at least two bands, so a neighbour exists to join. Equal gaps join
    // the earliest pair, and each pass removes one band.
    while (bands.size() > most) {
        std::size_t nearest = 0;
        for (std::size_t i = 1; i + 1 < bands.size(); ++i) {
            if (bands[i + 1].first - end_of(bands[i]) <
                bands[nearest + 1].first - end_of(bands[nearest])) {
                nearest = i;
            }
        }
        bands[nearest] = spanning(bands[nearest], bands[nearest + 1]);
        bands.erase(std::next(bands.begin(), static_cast<std::ptrdiff_t>(nearest + 1)));
    }
}

void split_tall_bands(std::vector<FrameRows>& bands, std::uint32_t most_rows, std::size_t most) {
    while (bands.size() < most) {
        const auto tallest = std::max_element(
            bands.begin(), bands.end(), [](FrameRows a, FrameRows b) { return a.count < b.count; });
        if (tallest == bands.end() || tallest->count <= most_rows) {
            return;
        }
        // Copied because the assignment below overwrites the band before its lower half is worked
        // out. An odd count gives the upper half the extra row: 5 becomes 3 and 2.
        const FrameRows band = *tallest;
        const std::uint32_t upper = (band.count + 1) / 2;
        *tallest = {band.first, upper};
        bands.insert(std::next(tallest), FrameRows{band.first + upper, band.count - upper});
    }
}

}  // namespace platform
