/*
 * Turns C++ values into JSON and back by choosing a JsonCodec specialisation from the static type.
 * Composite codecs call json_write and json_read for their parts, so one JsonWriter or JsonReader
 * passes through the whole value and holds the current position. Each codec must therefore consume
 * exactly its own value before it returns successfully. A failure travels up unchanged as the
 * first JsonError. Container and record codecs fill a local value and move it into `out` at the
 * end, so a failed read leaves the caller's object as it was.
 */
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common_skf/enum_variants.hpp"
#include "common_skf/json_reader.hpp"
#include "common_skf/json_writer.hpp"
#include "common_skf/record_fields.hpp"

namespace common_skf {

/// How one type is written to and read from JSON. Records (RecordFields),
/// named enumerations (EnumVariants), bool, integers, f32, f64, std::string,
/// std::optional (null when absent), std::vector and std::array (arrays),
/// std::pair (two-element array) and maps keyed by text or by a named
/// enumeration (objects; a repeated member keeps the later value) are mapped
/// here. Other types, such as tagged variants, specialise JsonCodec with
///
///     static void write(JsonWriter&, const T&);
///     static JsonResult<void> read(JsonReader&, T& out);
///
/// A read leaves `out` untouched on failure only where noted; from_json never
/// hands out a partly read value.
template <typename T>
struct JsonCodec;

// Deduces T, so codecs can recurse without naming the types of their parts. The primary JsonCodec
// is only declared, which makes an unmapped type a compile error rather than a runtime one.
template <typename T>
void json_write(JsonWriter& writer, const T& value) {
    JsonCodec<T>::write(writer, value);
}

template <typename T>
[[nodiscard]] JsonResult<void> json_read(JsonReader& reader, T& out) {
    return JsonCodec<T>::read(reader, out);
}

/// A written text and whether it holds a non-finite float written as null.
struct JsonText {
    std::string text;
    bool non_finite = false;
};

template <typename T>
JsonText to_json_text(const T& value, JsonStyle style = JsonStyle::Compact) {
    JsonWriter writer(style);
    json_write(writer, value);
    // Copied out before take() hands over the text, so the flag does not depend on the state
    // take() leaves the writer in.
    const bool non_finite = writer.wrote_non_finite();
    return {writer.take(), non_finite};
}

/// The compact form.
template <typename T>
std::string to_json(const T& value) {
    // Drops the non_finite flag. A caller that must know whether a float became null has to use
    // to_json_text.
    return to_json_text(value).text;
}

template <typename T>
std::string to_json_pretty(const T& value) {
    return to_json_text(value, JsonStyle::Pretty).text;
}

/// Reads one whole text as a T: one value, only blanks after it.
template <typename T>
[[nodiscard]] JsonResult<T> from_json(std::string_view text) {
    JsonReader reader(text);
    // T must be default-constructible. This local is what keeps a half-read value from reaching
    // the caller when a later step fails.
    T value{};
    if (auto r = json_read(reader, value); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    // json_read stops at the end of the first value, so for the text `1 2` it is this call that
    // meets the 2.
    if (auto r = reader.finish(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    return value;
}

// Building blocks for hand-written mappings ----------------------------------

/// "unknown variant `found`, expected one of `a`, `b`, ..." at the reader's position.
JsonError unknown_variant(const JsonReader& reader, std::string_view found,
                          std::span<const std::string_view> expected);
/// "missing field `name`" / "duplicate field `name`" at the reader's position.
JsonError missing_field(const JsonReader& reader, std::string_view name);
JsonError duplicate_field(const JsonReader& reader, std::string_view name);
/// "invalid length n, expected <what>" at the reader's position.
JsonError invalid_length(const JsonReader& reader, std::size_t n, std::string_view what);

/// The tag of an externally tagged variant: the string "Name" (no payload) or
/// the one-key object {"Name": payload}. With a payload the reader stands
/// before it; read it, then call reader.end_object(). `name` stays valid until
/// the next call on the reader. `expected` names the type in type errors
/// ("enum ClientMessage").
struct VariantTag {
    std::string_view name;
    bool has_payload = false;
};
[[nodiscard]] JsonResult<VariantTag> read_variant_tag(JsonReader& reader,
                                                      std::string_view expected);

/// The rest of {"Name": null}, the object form of a payload-less variant,
/// after read_variant_tag: the null and the closing brace.
[[nodiscard]] JsonResult<void> read_unit_payload(JsonReader& reader);

/// Writes {"name": payload}.
template <typename T>
void write_variant(JsonWriter& writer, std::string_view name, const T& payload) {
    // Gives the form that read_variant_tag reports with has_payload set. Variants without a
    // payload are written as a plain string instead, as the named enumeration codec does.
    writer.begin_object();
    writer.key(name);
    json_write(writer, payload);
    writer.end_object();
}

// Mappings ---------------------------------------------------------------------

namespace json_detail {

// Matches std::optional itself. The record codec uses it to decide which fields an object may
// leave out.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// JSON object keys are strings, so a map keyed by an integer, for example, matches neither map
// codec below.
template <typename T>
concept MapKey = std::same_as<T, std::string> || NamedEnum<T>;

// The result is a view: for text it points into `key`, which must outlive its use; for an
// enumeration it points to the static name table.
template <typename T>
std::string_view key_text(const T& key) {
    if constexpr (NamedEnum<T>) {
        return variant_name(key);
    } else {
        return key;
    }
}

// Returns an owned key. An unknown enumeration name is an error that fails the whole map read, not
// an entry to skip: with Fps keys, "F61" is rejected while "F60" gives Fps::F60.
template <typename T>
JsonResult<T> key_from_text(const JsonReader& reader, std::string_view text) {
    if constexpr (NamedEnum<T>) {
        if (auto v = variant_from_name<T>(text)) {
            return *v;
        }
        return tl::make_unexpected(unknown_variant(reader, text, EnumVariants<T>::names));
    } else {
        return std::string(text);
    }
}

template <typename Map>
struct MapCodec {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;

    // Members follow the map's own iteration order: sorted by key for std::map, unspecified for
    // std::unordered_map, so two equal unordered maps may give different texts.
    static void write(JsonWriter& writer, const Map& map) {
        writer.begin_object();
        for (const auto& [key, value] : map) {
            writer.key(key_text(key));
            json_write(writer, value);
        }
        writer.end_object();
    }

    static JsonResult<void> read(JsonReader& reader, Map& out) {
        if (auto r = reader.begin_object(); !r) {
            return r;
        }
        Map map;
        while (true) {
            auto name = reader.next_key();
            if (!name) {
                return tl::make_unexpected(std::move(name.error()));
            }
            // An empty key means the object has ended, which is why no end_object() call follows
            // the loop.
            if (!*name) {
                break;
            }
            // The key is converted to its owned form before the value is read, because reading the
            // value moves the reader on and the name may be a view into its storage.
            auto key = key_from_text<Key>(reader, **name);
            if (!key) {
                return tl::make_unexpected(std::move(key.error()));
            }
            Value value{};
            if (auto r = json_read(reader, value); !r) {
                return r;
            }
            // Replaces an earlier entry, so {"a": 1, "a": 2} gives a = 2. A plain insert would
            // keep 1.
            map.insert_or_assign(std::move(*key), std::move(value));
        }
        out = std::move(map);
        return {};
    }
};

}  // namespace json_detail

template <>
struct JsonCodec<bool> {
    static void write(JsonWriter& writer, bool value) { writer.write_bool(value); }
    // map() runs the lambda only on success, so a failed read leaves `out` untouched. The number
    // and string codecs below rely on the same behaviour.
    static JsonResult<void> read(JsonReader& reader, bool& out) {
        return reader.read_bool().map([&](bool v) { out = v; });
    }
};

// Signedness picks the 64-bit writer call: an std::int32_t of -1 goes through write_i64, an
// std::uint8_t of 200 through write_u64. Reading asks for T itself, so the reader knows the
// target's range instead of the result being narrowed here.
template <std::integral T>
requires(!std::same_as<T, bool>) struct JsonCodec<T> {
    static void write(JsonWriter& writer, T value) {
        if constexpr (std::is_signed_v<T>) {
            writer.write_i64(value);
        } else {
            writer.write_u64(value);
        }
    }
    static JsonResult<void> read(JsonReader& reader, T& out) {
        return reader.read_integer<T>().map([&](T v) { out = v; });
    }
};

template <>
struct JsonCodec<float> {
    // Kept apart from double so the value is not widened first: 0.1F held as a double is
    // 0.10000000149011612.
    static void write(JsonWriter& writer, float value) { writer.write_f32(value); }
    static JsonResult<void> read(JsonReader& reader, float& out) {
        return reader.read_f32().map([&](float v) { out = v; });
    }
};

template <>
struct JsonCodec<double> {
    static void write(JsonWriter& writer, double value) { writer.write_f64(value); }
    static JsonResult<void> read(JsonReader& reader, double& out) {
        return reader.read_f64().map([&](double v) { out = v; });
    }
};

template <>
struct JsonCodec<std::string> {
    static void write(JsonWriter& writer, const std::string& value) { writer.write_string(value); }
    static JsonResult<void> read(JsonReader& reader, std::string& out) {
        // The reader yields a view, so the characters are copied into `out` while that view is
        // still valid.
        return reader.read_string_view().map([&](std::string_view v) { out.assign(v); });
    }
};

template <NamedEnum T>
struct JsonCodec<T> {
    static void write(JsonWriter& writer, T value) { writer.write_string(variant_name(value)); }

    /// The variant name as a string, or the one-key object {"Name": null}.
    static JsonResult<void> read(JsonReader& reader, T& out) {
        auto tag = read_variant_tag(reader, expected());
        if (!tag) {
            return tl::make_unexpected(std::move(tag.error()));
        }
        // Looked up before any payload is read, since tag->name is valid only until the next call
        // on the reader.
        auto value = variant_from_name<T>(tag->name);
        if (!value) {
            return tl::make_unexpected(unknown_variant(reader, tag->name, EnumVariants<T>::names));
        }
        // In the object form the reader still stands before the null. Leaving the null and the
        // brace unread would put the next codec at the wrong position.
        if (tag->has_payload) {
            if (auto r = read_unit_payload(reader); !r) {
                return r;
            }
        }
        out = *value;
        return {};
    }

  private:
    static std::string expected() { return "enum " + std::string(EnumVariants<T>::name); }
};

template <typename T>
struct JsonCodec<std::optional<T>> {
    static void write(JsonWriter& writer, const std::optional<T>& value) {
        if (value) {
            json_write(writer, *value);
        } else {
            writer.write_null();
        }
    }
    static JsonResult<void> read(JsonReader& reader, std::optional<T>& out) {
        // Peeking leaves the value unread, so the codec of T still sees it from its start.
        auto kind = reader.peek();
        if (!kind) {
            return tl::make_unexpected(std::move(kind.error()));
        }
        if (*kind == JsonKind::Null) {
            // Cleared before the null is consumed, so a failing read_null() leaves `out` empty
            // rather than unchanged. A nested optional loses one level in a round trip: an engaged
            // outer holding an empty inner is written as null and reads back as an empty outer.
            out.reset();
            return reader.read_null();
        }
        T value{};
        if (auto r = json_read(reader, value); !r) {
            return r;
        }
        out = std::move(value);
        return {};
    }
};

template <typename T>
struct JsonCodec<std::vector<T>> {
    static void write(JsonWriter& writer, const std::vector<T>& values) {
        writer.begin_array();
        for (const auto& v : values) {
            json_write(writer, v);
        }
        writer.end_array();
    }
    static JsonResult<void> read(JsonReader& reader, std::vector<T>& out) {
        if (auto r = reader.begin_array(); !r) {
            return r;
        }
        std::vector<T> values;
        while (true) {
            auto more = reader.next_element();
            if (!more) {
                return tl::make_unexpected(std::move(more.error()));
            }
            // A false result means the array has ended, so end_array() is not called here. The
            // fixed-length codecs stop by count instead and must call it themselves.
            if (!*more) {
                break;
            }
            // The new element is filled in place. If that fails, the partly filled list is local
            // and is dropped.
            if (auto r = json_read(reader, values.emplace_back()); !r) {
                return r;
            }
        }
        out = std::move(values);
        return {};
    }
};

template <typename T, std::size_t N>
struct JsonCodec<std::array<T, N>> {
    static void write(JsonWriter& writer, const std::array<T, N>& values) {
        writer.begin_array();
        for (const auto& v : values) {
            json_write(writer, v);
        }
        writer.end_array();
    }
    static JsonResult<void> read(JsonReader& reader, std::array<T, N>& out) {
        // The text names the expected shape for the case where the value is not an array at all.
        if (auto r = reader.begin_array("an array of length " + std::to_string(N)); !r) {
            return r;
        }
        std::array<T, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            auto more = reader.next_element();
            if (!more) {
                return tl::make_unexpected(std::move(more.error()));
            }
            // Too few elements: [1, 2] read into three floats stops at i = 2 and reports length 2,
            // the number actually read.
            if (!*more) {
                return tl::make_unexpected(
                    invalid_length(reader, i, "an array of length " + std::to_string(N)));
            }
            if (auto r = json_read(reader, values[i]); !r) {
                return r;
            }
        }
        // The loop stops after N elements, so in [1, 2, 3, 4] read into three it is this call that
        // meets the 4. With N = 0 the loop is skipped and this directly follows begin_array().
        if (auto r = reader.end_array(); !r) {
            return r;
        }
        out = values;
        return {};
    }
};

template <typename A, typename B>
struct JsonCodec<std::pair<A, B>> {
    static void write(JsonWriter& writer, const std::pair<A, B>& value) {
        writer.begin_array();
        json_write(writer, value.first);
        json_write(writer, value.second);
        writer.end_array();
    }
    static JsonResult<void> read(JsonReader& reader, std::pair<A, B>& out) {
        if (auto r = reader.begin_array("a tuple of size 2"); !r) {
            return r;
        }
        std::pair<A, B> value{};
        if (auto r = element(reader, 0, value.first); !r) {
            return r;
        }
        if (auto r = element(reader, 1, value.second); !r) {
            return r;
        }
        if (auto r = reader.end_array(); !r) {
            return r;
        }
        out = std::move(value);
        return {};
    }

  private:
    // `index` is also the number of elements already read, so it serves as the reported length:
    // [5] fails on the second call with "invalid length 1, expected a tuple of size 2".
    template <typename T>
    static JsonResult<void> element(JsonReader& reader, std::size_t index, T& out) {
        auto more = reader.next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            return tl::make_unexpected(invalid_length(reader, index, "a tuple of size 2"));
        }
        return json_read(reader, out);
    }
};

template <json_detail::MapKey K, typename V, typename C, typename A>
struct JsonCodec<std::map<K, V, C, A>> : json_detail::MapCodec<std::map<K, V, C, A>> {};

template <json_detail::MapKey K, typename V, typename H, typename E, typename A>
struct JsonCodec<std::unordered_map<K, V, H, E, A>>
    : json_detail::MapCodec<std::unordered_map<K, V, H, E, A>> {};

/// Records: an object of every field in declaration order. Read from an
/// object (keys in any order, unknown keys skipped, repeated and missing
/// fields rejected) or from an array of the field values in declaration order.
template <Record T>
struct JsonCodec<T> {
    static constexpr std::size_t kCount = record_field_count<T>;

    static void write(JsonWriter& writer, const T& value) {
        writer.begin_object();
        // Every field is written, an empty optional as null, so the output always has the full set
        // of keys.
        for_each_field<T>([&](const auto& f) {
            writer.key(f.name);
            json_write(writer, value.*(f.member));
        });
        writer.end_object();
    }

    static JsonResult<void> read(JsonReader& reader, T& out) {
        auto kind = reader.peek();
        if (!kind) {
            return tl::make_unexpected(std::move(kind.error()));
        }
        // Optional fields missing from an object keep the value that T's default initialisation
        // gives them.
        T value{};
        JsonResult<void> r;
        if (*kind == JsonKind::Object) {
            r = read_object(reader, value, std::make_index_sequence<kCount>{});
        } else if (*kind == JsonKind::Array) {
            r = read_array(reader, value, std::make_index_sequence<kCount>{});
        } else {
            return tl::make_unexpected(reader.invalid_type(struct_name()));
        }
        if (!r) {
            return r;
        }
        out = std::move(value);
        return {};
    }

  private:
    static std::string struct_name() { return "struct " + std::string(RecordFields<T>::name); }

    template <std::size_t I>
    static constexpr const auto& field_at() {
        return std::get<I>(RecordFields<T>::fields);
    }

    template <std::size_t I>
    static JsonResult<void> read_field(JsonReader& reader, T& value,
                                       std::array<bool, kCount>& seen) {
        // Checked before the value is read, so a repeated field fails at its second key. Maps
        // differ here: they accept the repeat and keep the later value.
        if (seen[I]) {
            return tl::make_unexpected(duplicate_field(reader, field_at<I>().name));
        }
        seen[I] = true;
        return json_read(reader, value.*(field_at<I>().member));
    }

    template <std::size_t... I>
    static JsonResult<void> read_object(JsonReader& reader, T& value, std::index_sequence<I...>) {
        if (auto r = reader.begin_object(); !r) {
            return r;
        }
        std::array<bool, kCount> seen{};
        while (true) {
            auto key = reader.next_key();
            if (!key) {
                return tl::make_unexpected(std::move(key.error()));
            }
            if (!*key) {
                break;
            }
            const std::string_view name = **key;
            JsonResult<void> r;
            // Compares the key with each field name in declaration order. The `true` after the
            // comma ends the fold at the match even when read_field failed; the failure is kept in
            // r. Stopping there also means `name`, a view, is not compared again after the reader
            // has moved on.
            const bool matched =
                ((field_at<I>().name == name ? (r = read_field<I>(reader, value, seen), true)
                                             : false) ||
                 ...);
            // The value of an unknown key must still be consumed, or next_key() would start at
            // that value instead of the following key.
            if (!matched) {
                r = reader.skip_value();
            }
            if (!r) {
                return r;
            }
        }
        // Starts as success. The fold stops at the first field, in declaration order, that was
        // neither seen nor optional, so one missing field is reported. For CliArgs, {} passes over
        // monitor, ar_device and fixed_row_column and fails with "missing field
        // `initial_rendering_monitors`".
        JsonResult<void> missing;
        (void)((seen[I] || is_optional<I>() ||
                (missing = tl::make_unexpected(missing_field(reader, field_at<I>().name)),
                 false)) &&
               ...);
        return missing;
    }

    // Decided from the member's declared type, so a vector or string field stays required in an
    // object even though it has a natural empty value.
    template <std::size_t I>
    static constexpr bool is_optional() {
        using Member = typename std::remove_cvref_t<decltype(field_at<I>())>::member_type;
        return json_detail::IsOptional<Member>::value;
    }

    // Position alone identifies a field here, so optional ones cannot be left out: CliArgs needs
    // all five elements, as in [null, null, null, [], null]. The && fold reads them left to right
    // and stops at the first failure, which stays in r.
    template <std::size_t... I>
    static JsonResult<void> read_array(JsonReader& reader, T& value, std::index_sequence<I...>) {
        if (auto r = reader.begin_array(); !r) {
            return r;
        }
        JsonResult<void> r;
        (void)((r = read_element<I>(reader, value)) && ...);
        if (!r) {
            return r;
        }
        return reader.end_array();
    }

    template <std::size_t I>
    static JsonResult<void> read_element(JsonReader& reader, T& value) {
        auto more = reader.next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            return tl::make_unexpected(invalid_length(reader, I, elements_text()));
        }
        return json_read(reader, value.*(field_at<I>().member));
    }

    static std::string elements_text() {
        return struct_name() + " with " + std::to_string(kCount) +
               (kCount == 1 ? " element" : " elements");
    }
};

}  // namespace common_skf
