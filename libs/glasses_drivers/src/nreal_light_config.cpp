/*
 * Gathers the glasses' configuration text from acknowledgement chunks, picks the JSON document out
 * of it and reads the two IMU bias vectors from that document. NrealConfigText::add is fed one
 * acknowledgement at a time until it returns false; the collected bytes() then go to
 * find_nreal_config, and its JSON value goes to read_nreal_biases. The text is held in the
 * collector, while the two later steps keep no state.
 */
#include "nreal_light_config.hpp"

#include <optional>
#include <string_view>

#include "common_skf/utf8.hpp"
#include "f32_from_f64.hpp"

namespace glasses_drivers {
namespace {

// The search starts at this offset, so a matching byte sequence earlier in the text is passed
// over.
constexpr std::size_t kFirstStartToken = 40;

GlassesError bad_chunk() {
    return Other("Invalid glasses config chunk");
}

// Reads three bytes from `at` without a bounds check; the loop in find_nreal_config keeps `at` far
// enough from the end.
bool is_start_token(std::span<const std::uint8_t> text, std::size_t at) {
    return text[at] == 0x0A && text[at + 1] == 0x0A && text[at + 2] == '{';
}

// The result is an offset within `tail`, not within the whole text. Writing the bound as i + 1 <
// size keeps a tail of zero or one byte from being read past its end.
std::optional<std::size_t> find_end_token(std::span<const std::uint8_t> tail) {
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if (tail[i] == 0x0A && tail[i + 1] == 0x0A) {
            return i;
        }
    }
    return std::nullopt;
}

// Accepts null so that a failed lookup can be passed straight in. Elements after the third are
// ignored; a missing or non-numeric one among the first three rejects the whole vector.
std::optional<Vec3> read_vec3(const common_skf::JsonValue* array) {
    if (array == nullptr) {
        return std::nullopt;
    }
    float v[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const common_skf::JsonValue* element = array->at(i);
        const std::optional<double> number = element ? element->as_number() : std::nullopt;
        if (!number) {
            return std::nullopt;
        }
        v[i] = f32_from_f64(*number);
    }
    return Vec3{v[0], v[1], v[2]};
}

}  // namespace

GlassesResult<bool> NrealConfigText::add(std::span<const std::uint8_t> ack) {
    // An acknowledgement too short to hold a length byte also ends the text instead of failing.
    if (ack.size() < 3 || ack[1] != 1) {
        return false;
    }
    const std::size_t length = ack[2];
    // The largest chunk fills a 128-byte report exactly: 3 + 125 = 128. Everything is checked
    // before anything is stored, so a rejected chunk leaves the text and the count unchanged.
    if (length > kMaxChunkLength || 3 + length > ack.size() || chunks_ >= kMaxChunks ||
        text_.size() + length > kMaxBytes) {
        return tl::make_unexpected(bad_chunk());
    }
    // Empty chunks count too, so a device that keeps sending them still reaches kMaxChunks.
    ++chunks_;
    text_.insert(text_.end(), ack.begin() + 3,
                 ack.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    return true;
}

GlassesResult<common_skf::JsonValue> find_nreal_config(std::span<const std::uint8_t> text) {
    std::optional<common_skf::JsonValue> config;
    // Once one tail is known to be UTF-8, every later tail is too: each
    // begins with '{', which is always a character boundary.
    bool tail_checked = false;
    // The scan goes on after a document has been found, which is how a later one replaces it. The
    // two line feeds that end one document may also start the next, so p is not moved past them.
    for (std::size_t p = kFirstStartToken; p + 4 < text.size(); ++p) {
        if (!is_start_token(text, p)) {
            continue;
        }
        const std::span<const std::uint8_t> tail = text.subspan(p + 2);
        if (!tail_checked) {
            if (!common_skf::is_valid_utf8(tail)) {
                return tl::make_unexpected(Other("Invalid glasses config format (no start token)"));
            }
            tail_checked = true;
        }
        // A start token without an end token fails the search even if an earlier document was
        // parsed.
        const std::optional<std::size_t> end = find_end_token(tail);
        if (!end) {
            return tl::make_unexpected(Other("Invalid glasses config format (no end token)"));
        }
        // The view starts at '{' and stops before the line feeds. A blank line inside the JSON
        // would therefore cut it short.
        const std::string_view json(reinterpret_cast<const char*>(tail.data()), *end);
        auto document = common_skf::parse_json_value(json);
        if (!document) {
            return tl::make_unexpected(Other("Invalid glasses config format (JSON parse error)"));
        }
        config = std::move(*document);
    }
    if (!config) {
        return tl::make_unexpected(Other("Invalid glasses config format (no start token)"));
    }
    return std::move(*config);
}

// A missing level yields null, which is handed down through the lookups to read_vec3, so one check
// at the end covers absent objects, absent arrays and bad elements.
GlassesResult<NrealBiases> read_nreal_biases(const common_skf::JsonValue& config) {
    const common_skf::JsonValue* imu = config.find("IMU");
    const common_skf::JsonValue* device = imu ? imu->find("device_1") : nullptr;
    const auto accel = read_vec3(device ? device->find("accel_bias") : nullptr);
    const auto gyro = read_vec3(device ? device->find("gyro_bias") : nullptr);
    if (!accel || !gyro) {
        return tl::make_unexpected(Other("Invalid glasses config format (missing biases)"));
    }
    return NrealBiases{*accel, *gyro};
}

}  // namespace glasses_drivers
