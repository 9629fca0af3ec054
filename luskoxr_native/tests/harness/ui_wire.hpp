#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common_skf/rendering_window.hpp"

// The wire form as the user interface writes and reads it, written apart
// from the library's codec so the two check each other. Little-endian
// only, as every machine the harness runs on.

namespace luskoxr_native::test_support {

using Bytes = std::vector<std::uint8_t>;

/// An argument buffer, value by value in buffer order.
class ArgumentWriter {
  public:
    template <typename T>
    requires std::is_arithmetic_v<T> ArgumentWriter& put(T value) {
        if constexpr (std::is_same_v<T, bool>) {
            bytes_.push_back(value ? 1 : 0);
        } else {
            const auto at = bytes_.size();
            bytes_.resize(at + sizeof(T));
            std::memcpy(bytes_.data() + at, &value, sizeof(T));
        }
        return *this;
    }
    ArgumentWriter& text(std::string_view value);
    ArgumentWriter& handle(std::uint64_t id) { return put(id); }
    /// A stream sink: its port as a decimal text.
    ArgumentWriter& sink(std::int64_t port) { return text(std::to_string(port)); }
    ArgumentWriter& rendering_window(const common_skf::RenderingWindow& window);
    template <typename T>
    ArgumentWriter& optional(const std::optional<T>& value) {
        put(value.has_value());
        if (value) {
            write_present(*value);
        }
        return *this;
    }
    ArgumentWriter& raw(std::span<const std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    const Bytes& bytes() const noexcept { return bytes_; }
    operator const Bytes&() const noexcept { return bytes_; }  // NOLINT: used as arguments

  private:
    void write_present(const std::string& value) { text(value); }
    void write_present(const common_skf::RenderingWindow& value) { rendering_window(value); }
    template <typename T>
    requires std::is_arithmetic_v<T> void write_present(T value) { put(value); }

    Bytes bytes_;
};

/// A connected pair of glasses as a list item reads.
struct ArDeviceItem {
    std::string id;
    std::string name;
    std::string device_type_name;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::int32_t device_type = 0;
    bool operator==(const ArDeviceItem&) const = default;
};

/// A ClientMessage item: its variant number and whatever payload it has.
struct ClientMessageItem {
    std::int32_t variant = 0;
    float width = 0;
    float height = 0;
    std::optional<common_skf::RenderingWindow> window;
    bool operator==(const ClientMessageItem&) const = default;
};

/// A FusionEvent item: its variant number and whatever payload it has.
struct FusionEventItem {
    std::int32_t variant = 0;
    float progress = 0;
    bool flag = false;
    std::string text;
    std::uint64_t quat_handle = 0;
    bool operator==(const FusionEventItem&) const = default;
};

/// Reads a reply or a stream item from its kind byte on. Reading past the
/// end throws std::out_of_range, which fails the test that reads.
class ReplyReader {
  public:
    explicit ReplyReader(std::span<const std::uint8_t> message) : message_(message) {}

    std::uint8_t kind() { return get<std::uint8_t>(); }
    template <typename T>
    requires std::is_arithmetic_v<T> T get() {
        const auto bytes = take(sizeof(T));
        if constexpr (std::is_same_v<T, bool>) {
            return bytes[0] != 0;
        } else {
            T value;
            std::memcpy(&value, bytes.data(), sizeof(T));
            return value;
        }
    }
    std::string text();
    bool present() { return get<std::uint8_t>() != 0; }
    std::int32_t count() { return get<std::int32_t>(); }
    /// A new handle: the id; the size hint is checked to be there.
    std::uint64_t new_handle();

    common_skf::RenderingWindow rendering_window();
    ArDeviceItem ar_device();
    ClientMessageItem client_message();
    FusionEventItem fusion_event();

    bool at_end() const noexcept { return position_ == message_.size(); }

  private:
    std::span<const std::uint8_t> take(std::size_t count);

    std::span<const std::uint8_t> message_;
    std::size_t position_ = 0;
};

/// The success reply's kind byte, then the writer's values.
Bytes success_with(const ArgumentWriter& values);
/// A reply of kind 1 or 3 with its text.
Bytes reply_with_text(std::uint8_t kind, std::string_view text);

}  // namespace luskoxr_native::test_support
