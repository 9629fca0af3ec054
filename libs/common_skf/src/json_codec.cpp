/*
 * Builds the error texts for reading records and enums, and reads an enum variant in either JSON
 * shape: a plain string, or an object keyed by the variant's name. For an object, read_variant_tag
 * stops after the key, so its caller must read the payload and close the object; read_unit_payload
 * does both for a variant without data.
 */
#include "common_skf/json_codec.hpp"

#include <fmt/format.h>

namespace common_skf {

JsonError unknown_variant(const JsonReader& reader, std::string_view found,
                          std::span<const std::string_view> expected) {
    std::string list;
    if (expected.empty()) {
        list = "no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        // For A, B and C the message ends in "expected one of" and the three names, each in
        // backticks and separated by commas.
        list = "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            list += fmt::format("{}`{}`", i == 0 ? "" : ", ", expected[i]);
        }
    }
    return reader.error(fmt::format("unknown variant `{}`, expected {}", found, list));
}

JsonError missing_field(const JsonReader& reader, std::string_view name) {
    return reader.error(fmt::format("missing field `{}`", name));
}

JsonError duplicate_field(const JsonReader& reader, std::string_view name) {
    return reader.error(fmt::format("duplicate field `{}`", name));
}

JsonError invalid_length(const JsonReader& reader, std::size_t n, std::string_view what) {
    return reader.error(fmt::format("invalid length {}, expected {}", n, what));
}

JsonResult<VariantTag> read_variant_tag(JsonReader& reader, std::string_view expected) {
    auto kind = reader.peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind == JsonKind::String) {
        return reader.read_string_view().map([](std::string_view name) {
            // False means no object was opened, so there is no payload to read. The name is a view
            // and lasts only as long as the text behind it.
            return VariantTag{name, false};
        });
    }
    if (*kind != JsonKind::Object) {
        return tl::make_unexpected(reader.invalid_type(expected));
    }
    if (auto r = reader.begin_object(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    auto key = reader.next_key();
    if (!key) {
        return tl::make_unexpected(std::move(key.error()));
    }
    // An empty object names no variant, so it is reported as a wrong type rather than an unknown
    // variant.
    if (!*key) {
        return tl::make_unexpected(
            reader.error(fmt::format("invalid type: empty map, expected {}", expected)));
    }
    return VariantTag{**key, true};
}

JsonResult<void> read_unit_payload(JsonReader& reader) {
    auto kind = reader.peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    // For a unit variant A, {"A": null} is accepted, while {"A": 1} is an invalid type.
    if (*kind != JsonKind::Null) {
        return tl::make_unexpected(reader.invalid_type("unit variant"));
    }
    if (auto r = reader.read_null(); !r) {
        return r;
    }
    // Closes the object that read_variant_tag opened, so this function fits only tags whose flag
    // is true.
    return reader.end_object();
}

}  // namespace common_skf
