#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace luskoxr_native {

/// Why an argument buffer could not be decoded; the message is the text of
/// the call's failure reply.
struct WireError {
    std::string message;

    bool operator==(const WireError&) const = default;
};

template <typename T>
using WireResult = tl::expected<T, WireError>;
using WireStatus = tl::expected<void, WireError>;

/// The fixed-size values of the wire form, little-endian, floats as raw bits.
template <typename T>
concept WirePrimitive =
    std::same_as<T, bool> || std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t> || std::same_as<T, float> ||
    std::same_as<T, double>;

/// A cursor over the argument buffer of one call. Every read checks that its
/// bytes lie inside the buffer and advances past them; decoded values own
/// their bytes, so the buffer may be freed as soon as decoding ends. After a
/// failed read the position is unspecified and the reader is spent.
class WireReader {
  public:
    explicit WireReader(std::span<const std::uint8_t> buffer) noexcept : buffer_(buffer) {}

    /// Bytes consumed so far; the dispatcher compares it with the data length.
    std::size_t position() const noexcept { return position_; }
    std::size_t remaining() const noexcept { return buffer_.size() - position_; }

    /// A bool reads every non-zero byte as true.
    template <WirePrimitive T>
    [[nodiscard]] WireResult<T> read() {
        auto bytes = take(sizeof(T));
        if (!bytes) {
            return tl::make_unexpected(std::move(bytes.error()));
        }
        if constexpr (std::same_as<T, bool>) {
            return (*bytes)[0] != 0;
        } else {
            return from_little_endian<T>(*bytes);
        }
    }

    /// i32 count, then that many bytes of well-formed UTF-8; a count of 0 or
    /// less is the empty text and takes only its four bytes.
    [[nodiscard]] WireResult<std::string> read_text();
    /// The same text as a view of the buffer read, valid while it is.
    [[nodiscard]] WireResult<std::string_view> read_text_view();

    /// The i32 element count of a list or map; 0 or less is 0. Nothing is
    /// known to follow: callers read element by element.
    [[nodiscard]] WireResult<std::size_t> read_count();

    /// An optional value's flag byte: every non-zero byte is present.
    [[nodiscard]] WireResult<bool> read_presence() { return read<bool>(); }

    /// The i32 number of an enumeration or union variant, unchecked.
    [[nodiscard]] WireResult<std::int32_t> read_variant_number() { return read<std::int32_t>(); }

    /// A handle argument: the u64 id, looked up by the caller.
    [[nodiscard]] WireResult<std::uint64_t> read_handle_id() { return read<std::uint64_t>(); }

    /// A stream sink: a text holding the stream's port as a decimal i64
    /// (an optional sign, then digits only, in range).
    [[nodiscard]] WireResult<std::int64_t> read_stream_sink();

  private:
    [[nodiscard]] WireResult<std::span<const std::uint8_t>> take(std::size_t count);

    template <typename T>
    static T from_little_endian(std::span<const std::uint8_t> bytes) {
        std::array<std::uint8_t, sizeof(T)> raw{};
        std::copy_n(bytes.begin(), sizeof(T), raw.begin());
        if constexpr (std::endian::native == std::endian::big) {
            std::ranges::reverse(raw);
        }
        return std::bit_cast<T>(raw);
    }

    std::span<const std::uint8_t> buffer_;
    std::size_t position_ = 0;
};

}  // namespace luskoxr_native
