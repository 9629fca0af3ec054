#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"

namespace common_skf {

/// Identifies a monitor to display positioning. Equal when both id and name
/// are equal; has no JSON form.
struct DisplayFinder {
    std::uint32_t id = 0;
    std::string name;

    bool operator==(const DisplayFinder&) const = default;
};

/// Hash over id and name, for maps keyed by DisplayFinder.
struct DisplayFinderHash {
    std::size_t operator()(const DisplayFinder& finder) const noexcept;
};

template <>
struct RecordFields<DisplayFinder> {
    static constexpr std::string_view name = "DisplayFinder";
    static constexpr auto fields = std::tuple{
        field("id", &DisplayFinder::id),
        field("name", &DisplayFinder::name),
    };
};

}  // namespace common_skf

template <>
struct std::hash<common_skf::DisplayFinder> : common_skf::DisplayFinderHash {};
