#pragma once

#include <cstdint>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "engine/window/input.hpp"

namespace skyloom {

/// The platform's own code of a key the engine does not identify.
struct NativeKeyCode {
    /// Android and Xkb codes are 32-bit, MacOS and Windows codes 16-bit;
    /// Unidentified has no code.
    enum class Kind : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb };
    Kind kind = Kind::Unidentified;
    std::uint32_t code = 0;

    bool operator==(const NativeKeyCode&) const = default;
};

/// One key of a binding: an engine key, or for KeyCode::Unidentified the
/// native code that tells such keys apart. JSON: the key's name ("KeyA"), or
/// {"Unidentified": "Unidentified" | {"Xkb": 300} | ...}.
struct KeyValue {
    engine::KeyCode code = engine::KeyCode::Unidentified;
    NativeKeyCode native;

    static KeyValue key(engine::KeyCode code) { return {code, {}}; }
    static KeyValue unidentified(NativeKeyCode native) {
        return {engine::KeyCode::Unidentified, native};
    }
    bool operator==(const KeyValue&) const = default;
};

}  // namespace skyloom

namespace common_skf {

template <>
struct JsonCodec<skyloom::KeyValue> {
    static void write(JsonWriter& writer, const skyloom::KeyValue& key);
    [[nodiscard]] static JsonResult<void> read(JsonReader& reader, skyloom::KeyValue& out);
};

/// "Left", "Right", "Middle", "Back", "Forward" or {"Other": n} (n a u16).
template <>
struct JsonCodec<engine::MouseButton> {
    static void write(JsonWriter& writer, const engine::MouseButton& button);
    [[nodiscard]] static JsonResult<void> read(JsonReader& reader, engine::MouseButton& out);
};

/// `KeyA`, `Unidentified(Xkb(300))`.
template <>
struct DebugForm<skyloom::KeyValue> {
    static void write(std::string& out, const skyloom::KeyValue& key);
};

/// `Left`, `Other(8)`.
template <>
struct DebugForm<engine::MouseButton> {
    static void write(std::string& out, const engine::MouseButton& button);
};

}  // namespace common_skf
