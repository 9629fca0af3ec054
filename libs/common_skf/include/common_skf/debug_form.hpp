#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common_skf/enum_variants.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/record_fields.hpp"

namespace common_skf {

/// The diagnostic text of a value, as the programs print records:
/// `Type { field: value, ... }` (a record without fields: `Type`), texts in
/// double quotes with backslash escapes, enumerations by variant name, lists
/// `[a, b]`, pairs `(a, b)`, maps `{k: v}`, optionals `Some(x)` / `None`,
/// floats always with a point or an exponent (`6.0`, `1e20`, `NaN`).
///
/// Records (RecordFields) and named enumerations (EnumVariants) need nothing
/// more; other types specialise DebugForm with
///
///     static void write(std::string& out, const T&);
///
/// using DebugStruct / DebugTuple for variants (`Activate(RenderingWindow { .. })`).
template <typename T>
struct DebugForm;

template <typename T>
void debug_write(std::string& out, const T& value) {
    DebugForm<T>::write(out, value);
}

/// The debug text of `value`. A float on its own takes its shortest form
/// (`6`, `6.1`); inside records, lists and pairs it keeps its point.
template <typename T>
std::string debug_form(const T& value) {
    if constexpr (std::floating_point<T>) {
        return float_display(value);
    } else {
        std::string out;
        debug_write(out, value);
        return out;
    }
}

/// Appends `"text"` with the debug escapes (\" \\ \t \n \r \0, other control
/// characters as \u{XX}).
void append_debug_string(std::string& out, std::string_view text);

/// Writes `Name { a: 1, b: 2 }`, field by field.
class DebugStruct {
  public:
    DebugStruct(std::string& out, std::string_view name) : out_(out) { out_.append(name); }
    template <typename V>
    DebugStruct& field(std::string_view name, const V& value) {
        out_.append(first_ ? " { " : ", ");
        first_ = false;
        out_.append(name);
        out_.append(": ");
        debug_write(out_, value);
        return *this;
    }
    void finish() {
        if (!first_) {
            out_.append(" }");
        }
    }

  private:
    std::string& out_;
    bool first_ = true;
};

/// Writes `Name(a, b)`, or `Name` without fields.
class DebugTuple {
  public:
    DebugTuple(std::string& out, std::string_view name) : out_(out) { out_.append(name); }
    template <typename V>
    DebugTuple& field(const V& value) {
        out_.append(first_ ? "(" : ", ");
        first_ = false;
        debug_write(out_, value);
        return *this;
    }
    void finish() {
        if (!first_) {
            out_.push_back(')');
        }
    }

  private:
    std::string& out_;
    bool first_ = true;
};

// Mappings ---------------------------------------------------------------------

template <>
struct DebugForm<bool> {
    static void write(std::string& out, bool value) { out.append(value ? "true" : "false"); }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct DebugForm<T> {
    static void write(std::string& out, T value) { out.append(std::to_string(value)); }
};

template <std::floating_point T>
struct DebugForm<T> {
    static void write(std::string& out, T value) { out.append(float_text(value)); }
};

template <>
struct DebugForm<std::string> {
    static void write(std::string& out, const std::string& value) {
        append_debug_string(out, value);
    }
};

template <>
struct DebugForm<std::string_view> {
    static void write(std::string& out, std::string_view value) { append_debug_string(out, value); }
};

template <std::size_t N>
struct DebugForm<char[N]> {
    static void write(std::string& out, const char (&value)[N]) {
        append_debug_string(out, std::string_view(value, N - 1));
    }
};

template <NamedEnum T>
struct DebugForm<T> {
    static void write(std::string& out, T value) { out.append(variant_name(value)); }
};

template <typename T>
struct DebugForm<std::optional<T>> {
    static void write(std::string& out, const std::optional<T>& value) {
        if (value) {
            out.append("Some(");
            debug_write(out, *value);
            out.push_back(')');
        } else {
            out.append("None");
        }
    }
};

namespace debug_detail {

template <typename Range>
void write_list(std::string& out, const Range& values) {
    out.push_back('[');
    bool first = true;
    for (const auto& v : values) {
        if (!first) {
            out.append(", ");
        }
        first = false;
        debug_write(out, v);
    }
    out.push_back(']');
}

template <typename Map>
void write_map(std::string& out, const Map& map) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : map) {
        if (!first) {
            out.append(", ");
        }
        first = false;
        debug_write(out, k);
        out.append(": ");
        debug_write(out, v);
    }
    out.push_back('}');
}

}  // namespace debug_detail

template <typename T>
struct DebugForm<std::vector<T>> {
    static void write(std::string& out, const std::vector<T>& v) {
        debug_detail::write_list(out, v);
    }
};

template <typename T, std::size_t N>
struct DebugForm<std::array<T, N>> {
    static void write(std::string& out, const std::array<T, N>& v) {
        debug_detail::write_list(out, v);
    }
};

template <typename A, typename B>
struct DebugForm<std::pair<A, B>> {
    static void write(std::string& out, const std::pair<A, B>& value) {
        out.push_back('(');
        debug_write(out, value.first);
        out.append(", ");
        debug_write(out, value.second);
        out.push_back(')');
    }
};

template <typename K, typename V, typename C, typename A>
struct DebugForm<std::map<K, V, C, A>> {
    static void write(std::string& out, const std::map<K, V, C, A>& m) {
        debug_detail::write_map(out, m);
    }
};

template <typename K, typename V, typename H, typename E, typename A>
struct DebugForm<std::unordered_map<K, V, H, E, A>> {
    static void write(std::string& out, const std::unordered_map<K, V, H, E, A>& m) {
        debug_detail::write_map(out, m);
    }
};

template <Record T>
struct DebugForm<T> {
    static void write(std::string& out, const T& value) {
        DebugStruct s(out, RecordFields<T>::name);
        for_each_field<T>([&](const auto& f) { s.field(f.name, value.*(f.member)); });
        s.finish();
    }
};

}  // namespace common_skf
