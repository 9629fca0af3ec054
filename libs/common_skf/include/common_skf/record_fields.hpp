#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

namespace common_skf {

/// One field of a record: its name in JSON and debug texts and its member.
template <typename Record, typename Member>
struct RecordField {
    using record_type = Record;
    using member_type = Member;
    std::string_view name;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr RecordField<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

/// Declares a record's fields once, in declaration order; the JSON writers and
/// readers and the debug form derive from it. Specialise as
///
///     template <> struct RecordFields<Fps> {
///         static constexpr std::string_view name = "RenderingWindowProperties";
///         static constexpr auto fields = std::tuple{
///             field("enabled", &RenderingWindowProperties::enabled), ...};
///     };
///
/// In JSON a field of std::optional type may be missing (then it is absent);
/// every other field is required. Members not listed are neither written nor
/// read (a read leaves their default).
template <typename T>
struct RecordFields;

template <typename T>
concept Record = requires {
    { RecordFields<T>::name } -> std::convertible_to<std::string_view>;
    RecordFields<T>::fields;
};

template <Record T>
constexpr std::size_t record_field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;

/// Calls f(field) for each field in declaration order.
template <Record T, typename F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fs) { (f(fs), ...); }, RecordFields<T>::fields);
}

}  // namespace common_skf
