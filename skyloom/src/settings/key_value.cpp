/*
 * Converts keys and mouse buttons to and from JSON and to debug text. Reading starts with a
 * variant tag, which is either a bare string or the name in a one-entry object; the flag
 * has_payload tells the two apart and decides whether a value and a closing brace still have to be
 * read. Results are built in locals and assigned to the output at the end, so a failed read leaves
 * the caller's value alone. The name tables serve both the conversion and the error for an unknown
 * name.
 */
#include "settings/key_value.hpp"

#include <array>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace skyloom {
namespace {

using common_skf::JsonReader;
using common_skf::JsonResult;
using common_skf::JsonWriter;
using NativeKind = NativeKeyCode::Kind;

// Indexed by the value of NativeKeyCode::Kind, so the order must match the enum: Xkb is the fifth
// enumerator, value 4, and finds kNativeNames[4].
constexpr std::array<std::string_view, 5> kNativeNames{"Unidentified", "Android", "MacOS",
                                                       "Windows", "Xkb"};
// Listed in the error for an unknown button. The conversion itself takes its names from
// button_name, so a new kind has to be added in both places.
constexpr std::array<std::string_view, 6> kButtonNames{"Left", "Right",   "Middle",
                                                       "Back", "Forward", "Other"};

// No range check: a Kind added to the enum without a name in the table would index past its end.
std::string_view native_name(NativeKind kind) {
    return kNativeNames[static_cast<std::size_t>(kind)];
}

std::string_view button_name(engine::MouseButton::Kind kind) {
    using K = engine::MouseButton::Kind;
    switch (kind) {
        case K::Left:
            return "Left";
        case K::Right:
            return "Right";
        case K::Middle:
            return "Middle";
        case K::Back:
            return "Back";
        case K::Forward:
            return "Forward";
        case K::Other:
            break;
    }
    return "Other";
}

// The names for the unknown-key error, built on the first call and then reused. The cast from
// index to KeyCode needs the enum values to run from 0 to kKeyCodeCount - 1 without gaps.
const std::array<std::string_view, engine::kKeyCodeCount>& key_names() {
    static const auto names = [] {
        std::array<std::string_view, engine::kKeyCodeCount> all{};
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = engine::key_code_name(static_cast<engine::KeyCode>(i));
        }
        return all;
    }();
    return names;
}

// {"Name": null} stands for the payload-less variant "Name".
JsonResult<void> read_unit_payload(JsonReader& reader, bool has_payload) {
    // A bare string has nothing left to read, so it succeeds at once; the object form still has
    // its null and its closing brace ahead.
    return has_payload ? common_skf::read_unit_payload(reader) : JsonResult<void>{};
}

// For a variant that needs a value but came as a bare string, such as "Xkb" instead of {"Xkb":
// 300}.
common_skf::JsonError payload_expected(const JsonReader& reader) {
    return reader.error("invalid type: unit variant, expected newtype variant");
}

// Code sets the width that is read, while the result is always widened to 32 bits: 70000 fits the
// uint32_t of an Xkb code but not the uint16_t of a Windows code. The output is written before the
// closing brace is checked, so callers pass a local.
template <typename Code>
JsonResult<void> read_code(JsonReader& reader, bool has_payload, std::uint32_t& out) {
    if (!has_payload) {
        return tl::make_unexpected(payload_expected(reader));
    }
    auto code = reader.read_integer<Code>();
    if (!code) {
        return tl::make_unexpected(std::move(code.error()));
    }
    out = *code;
    return reader.end_object();
}

// For {"Xkb": 300} the tag is "Xkb" with a payload, so the kind becomes Xkb and read_code fetches
// 300 and closes the object. The bare string "Unidentified" keeps the defaults, kind Unidentified
// and code 0.
JsonResult<void> read_native(JsonReader& reader, NativeKeyCode& out) {
    auto tag = common_skf::read_variant_tag(reader, "enum NativeKeyCode");
    if (!tag) {
        return tl::make_unexpected(std::move(tag.error()));
    }
    NativeKeyCode native;
    JsonResult<void> read;
    if (tag->name == "Unidentified") {
        read = read_unit_payload(reader, tag->has_payload);
    } else if (tag->name == "Android" || tag->name == "Xkb") {
        native.kind = tag->name == "Xkb" ? NativeKind::Xkb : NativeKind::Android;
        read = read_code<std::uint32_t>(reader, tag->has_payload, native.code);
    } else if (tag->name == "MacOS" || tag->name == "Windows") {
        native.kind = tag->name == "MacOS" ? NativeKind::MacOS : NativeKind::Windows;
        read = read_code<std::uint16_t>(reader, tag->has_payload, native.code);
    } else {
        return tl::make_unexpected(common_skf::unknown_variant(reader, tag->name, kNativeNames));
    }
    // One check for all the branches above; the branch for an unknown name has already returned
    // its own error.
    if (!read) {
        return read;
    }
    out = native;
    return {};
}

}  // namespace
}  // namespace skyloom

namespace common_skf {

// An identified key is a plain string and its native part is not written; KeyValue::key leaves
// that part at its default, so such a key reads back equal. An unidentified key nests two
// variants: Xkb code 38 gives {"Unidentified": {"Xkb": 38}}.
void JsonCodec<skyloom::KeyValue>::write(JsonWriter& writer, const skyloom::KeyValue& key) {
    if (key.code != engine::KeyCode::Unidentified) {
        writer.write_string(engine::key_code_name(key.code));
        return;
    }
    writer.begin_object();
    writer.key("Unidentified");
    if (key.native.kind == skyloom::NativeKind::Unidentified) {
        writer.write_string("Unidentified");
    } else {
        write_variant(writer, skyloom::native_name(key.native.kind), key.native.code);
    }
    writer.end_object();
}

JsonResult<void> JsonCodec<skyloom::KeyValue>::read(JsonReader& reader, skyloom::KeyValue& out) {
    auto tag = read_variant_tag(reader, "enum KeyCode");
    if (!tag) {
        return tl::make_unexpected(std::move(tag.error()));
    }
    if (tag->name == "Unidentified") {
        // The bare string is refused here, because without the native part unidentified keys could
        // not be told apart.
        if (!tag->has_payload) {
            return tl::make_unexpected(skyloom::payload_expected(reader));
        }
        skyloom::NativeKeyCode native;
        if (auto r = skyloom::read_native(reader, native); !r) {
            return r;
        }
        // Closes the outer object. The inner one of {"Unidentified": {"Xkb": 300}} was closed
        // inside read_native, so the order of the two calls follows the nesting.
        if (auto r = reader.end_object(); !r) {
            return r;
        }
        out = skyloom::KeyValue::unidentified(native);
        return {};
    }
    const auto code = engine::key_code_from_name(tag->name);
    if (!code) {
        return tl::make_unexpected(unknown_variant(reader, tag->name, skyloom::key_names()));
    }
    // Accepts {"KeyA": null} as well as "KeyA".
    if (auto r = skyloom::read_unit_payload(reader, tag->has_payload); !r) {
        return r;
    }
    out = skyloom::KeyValue::key(*code);
    return {};
}

void JsonCodec<engine::MouseButton>::write(JsonWriter& writer, const engine::MouseButton& button) {
    if (button.kind == engine::MouseButton::Kind::Other) {
        write_variant(writer, "Other", button.other);
    } else {
        writer.write_string(skyloom::button_name(button.kind));
    }
}

JsonResult<void> JsonCodec<engine::MouseButton>::read(JsonReader& reader,
                                                      engine::MouseButton& out) {
    using K = engine::MouseButton::Kind;
    auto tag = read_variant_tag(reader, "enum MouseButton");
    if (!tag) {
        return tl::make_unexpected(std::move(tag.error()));
    }
    // Handled before the loop, as it is the one button that carries a number.
    if (tag->name == "Other") {
        std::uint32_t number = 0;
        if (auto r = skyloom::read_code<std::uint16_t>(reader, tag->has_payload, number); !r) {
            return r;
        }
        // The cast loses nothing: read_code has read the number as a uint16_t and merely stored it
        // in a wider variable.
        out = {K::Other, static_cast<std::uint16_t>(number)};
        return {};
    }
    // Compares with the names that write uses, so the two directions cannot drift apart.
    for (K kind : {K::Left, K::Right, K::Middle, K::Back, K::Forward}) {
        if (tag->name == skyloom::button_name(kind)) {
            if (auto r = skyloom::read_unit_payload(reader, tag->has_payload); !r) {
                return r;
            }
            out = {kind, 0};
            return {};
        }
    }
    return tl::make_unexpected(unknown_variant(reader, tag->name, skyloom::kButtonNames));
}

// Unlike the JSON form, a key without a native code is nested as well: it gives
// "Unidentified(Unidentified)", with no number.
void DebugForm<skyloom::KeyValue>::write(std::string& out, const skyloom::KeyValue& key) {
    if (key.code != engine::KeyCode::Unidentified) {
        out.append(engine::key_code_name(key.code));
        return;
    }
    out.append("Unidentified(");
    out.append(skyloom::native_name(key.native.kind));
    if (key.native.kind != skyloom::NativeKind::Unidentified) {
        out.append(fmt::format("({})", key.native.code));
    }
    out.push_back(')');
}

void DebugForm<engine::MouseButton>::write(std::string& out, const engine::MouseButton& button) {
    out.append(skyloom::button_name(button.kind));
    if (button.kind == engine::MouseButton::Kind::Other) {
        out.append(fmt::format("({})", button.other));
    }
}

}  // namespace common_skf
