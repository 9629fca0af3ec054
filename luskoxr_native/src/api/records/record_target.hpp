#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common_skf/record_fields.hpp"

namespace luskoxr_native {

/// An element of the list of recording targets the interface reports.
struct RecordTarget {
    std::int32_t number = 0;
    std::string label;
    bool flag = false;

    bool operator==(const RecordTarget&) const = default;
};

/// Nothing is offered for recording.
inline std::vector<RecordTarget> get_record_target() { return {}; }

}  // namespace luskoxr_native

template <>
struct common_skf::RecordFields<luskoxr_native::RecordTarget> {
    using R = luskoxr_native::RecordTarget;
    static constexpr std::string_view name = "RecordTarget";
    static constexpr auto fields = std::tuple{
        field("number", &R::number),
        field("label", &R::label),
        field("flag", &R::flag),
    };
};
