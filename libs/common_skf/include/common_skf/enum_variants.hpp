#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace common_skf {

/// Declares an enumeration's variant names once, indexed by ordinal (the
/// enumerators are 0, 1, 2, ... in order); JSON and debug texts use them.
///
///     template <> struct EnumVariants<Fps> {
///         static constexpr std::string_view name = "Fps";
///         static constexpr std::array<std::string_view, 5> names{"F30", "F60", ...};
///     };
template <typename T>
struct EnumVariants;

template <typename T>
concept NamedEnum = std::is_enum_v<T> && requires {
    { EnumVariants<T>::name } -> std::convertible_to<std::string_view>;
    EnumVariants<T>::names;
};

template <NamedEnum T>
constexpr std::string_view variant_name(T value) {
    const auto index = static_cast<std::size_t>(value);
    const auto& names = EnumVariants<T>::names;
    return index < names.size() ? names[index] : std::string_view{"?"};
}

/// Exact, case-sensitive match of a variant name.
template <NamedEnum T>
constexpr std::optional<T> variant_from_name(std::string_view name) {
    const auto& names = EnumVariants<T>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<T>(i);
        }
    }
    return std::nullopt;
}

}  // namespace common_skf
