#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common_skf/json_error.hpp"

namespace common_skf {

template <typename T>
using JsonResult = tl::expected<T, JsonError>;

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

/// Strict pull reader over one JSON text.
///
/// Blanks are space, tab, line feed and carriage return only. Strings are
/// checked for UTF-8 and escapes (surrogate pairs must pair up); numbers must
/// follow the JSON grammar. Every `[` and `{` uses one level of a budget of
/// kDepthBudget and entering a level that would use it up fails ("recursion
/// limit exceeded"), so kDepthBudget - 1 nested levels read and kDepthBudget
/// do not.
///
/// Containers are read as:
///
///     if (auto r = reader.begin_object(); !r) return ...;
///     while (true) {
///         auto key = reader.next_key();      // nullopt once the object closed
///         if (!key) return error; if (!*key) break;
///         ... read or skip the member's value ...
///     }
///
///     if (auto r = reader.begin_array(); !r) return ...;
///     while (true) {
///         auto more = reader.next_element(); // false once the array closed
///         ...
///     }
///
/// A view returned by next_key or read_string_view stays valid until the next
/// call on the reader. After an error the reader is spent.
class JsonReader {
  public:
    static constexpr int kDepthBudget = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    /// Kind of the next value, after blanks; fails at the end of the text or
    /// on a byte that starts no value.
    [[nodiscard]] JsonResult<JsonKind> peek();

    [[nodiscard]] JsonResult<void> read_null();
    [[nodiscard]] JsonResult<bool> read_bool();
    /// A JSON integer (no fraction, no exponent) within T's range; "-0" reads as 0.
    template <std::integral T>
    [[nodiscard]] JsonResult<T> read_integer();
    /// Any JSON number, rounded once to the nearest f32 / f64; a literal beyond
    /// the type's finite range is an error.
    [[nodiscard]] JsonResult<float> read_f32();
    [[nodiscard]] JsonResult<double> read_f64();
    [[nodiscard]] JsonResult<std::string> read_string();
    /// As read_string without copying when the string has no escapes.
    [[nodiscard]] JsonResult<std::string_view> read_string_view();

    /// Enters the object; another value is a type error naming `expected`.
    [[nodiscard]] JsonResult<void> begin_object(std::string_view expected = "a map");
    /// Reads the separator and the next key with its colon, or the closing
    /// brace (then nullopt). ",}" is "trailing comma".
    [[nodiscard]] JsonResult<std::optional<std::string_view>> next_key();
    /// Expects the closing brace now (after the last member a caller wanted).
    [[nodiscard]] JsonResult<void> end_object();

    [[nodiscard]] JsonResult<void> begin_array(std::string_view expected = "a sequence");
    /// Reads the separator before the next element: true when one follows,
    /// false when the array closed. ",]" is "trailing comma".
    [[nodiscard]] JsonResult<bool> next_element();
    /// Expects the closing bracket now: a further element is "trailing
    /// characters", ",]" is "trailing comma".
    [[nodiscard]] JsonResult<void> end_array();

    /// Skips one value of any shape, validating it like any other.
    [[nodiscard]] JsonResult<void> skip_value();

    /// Only blanks may follow the value ("trailing characters").
    [[nodiscard]] JsonResult<void> finish();

    /// An error at the current position.
    JsonError error(std::string message) const;
    /// "invalid type: <what the next value is>, expected <expected>". Consumes
    /// the offending value's first token.
    JsonError invalid_type(std::string_view expected);

  private:
    // The next number's literal, checked to be one and, when `integer`, to have
    // no fraction or exponent; type errors name `type_name`.
    [[nodiscard]] JsonResult<std::string_view> number_token(std::string_view type_name,
                                                            bool integer);
    [[nodiscard]] JsonResult<std::int64_t> read_signed(std::int64_t min, std::int64_t max,
                                                       std::string_view type_name);
    [[nodiscard]] JsonResult<std::uint64_t> read_unsigned(std::uint64_t max,
                                                          std::string_view type_name);
    // Errors found on the byte at the current position name that byte's column.
    JsonError peek_error(std::string message);
    [[nodiscard]] JsonResult<void> enter();
    [[nodiscard]] JsonResult<void> expect_literal(std::string_view word);
    [[nodiscard]] JsonResult<std::string_view> parse_string_body();
    [[nodiscard]] JsonResult<std::string_view> scan_number();
    [[nodiscard]] JsonResult<void> skip_nested();
    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\t' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_budget_ = kDepthBudget;
    // True right after a `[` or `{`: the next item needs no comma before it. A
    // closed container is an item of its parent, so closing clears it.
    bool first_item_ = false;
    std::string scratch_;

    template <std::integral T>
    static constexpr std::string_view integer_name() {
        constexpr bool s = std::numeric_limits<T>::is_signed;
        switch (sizeof(T)) {
            case 1:
                return s ? "i8" : "u8";
            case 2:
                return s ? "i16" : "u16";
            case 4:
                return s ? "i32" : "u32";
            default:
                return s ? "i64" : "u64";
        }
    }
};

template <std::integral T>
JsonResult<T> JsonReader::read_integer() {
    if constexpr (std::same_as<T, bool>) {
        return read_bool();
    } else if constexpr (std::numeric_limits<T>::is_signed) {
        auto v = read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                             integer_name<T>());
        if (!v) {
            return tl::make_unexpected(std::move(v.error()));
        }
        return static_cast<T>(*v);
    } else {
        auto v = read_unsigned(std::numeric_limits<T>::max(), integer_name<T>());
        if (!v) {
            return tl::make_unexpected(std::move(v.error()));
        }
        return static_cast<T>(*v);
    }
}

/// Checks that `text` is exactly one well-formed JSON value with only blanks
/// around it.
[[nodiscard]] JsonResult<void> validate_json(std::string_view text);

}  // namespace common_skf
