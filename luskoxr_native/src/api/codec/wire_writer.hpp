#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "api/codec/handle_kind.hpp"
#include "api/codec/malloc_bytes.hpp"
#include "api/codec/wire_reader.hpp"

namespace luskoxr_native {

/// The first byte of every reply and stream item.
enum class ReplyKind : std::uint8_t { Success = 0, Error = 1, StreamEnd = 2, Failure = 3 };

/// A growing reply message or stream item: the kind byte, then the values
/// appended in order, on the C heap, so the synchronous entry hands the
/// message out as it is. Writing cannot fail but for memory.
class WireWriter {
  public:
    /// `capacity` bytes are taken at once, the kind byte among them.
    explicit WireWriter(ReplyKind kind = ReplyKind::Success, std::size_t capacity = 1)
        : bytes_(capacity) {
        bytes_.push_back(static_cast<std::uint8_t>(kind));
    }

    /// A bool is written as exactly 0 or 1.
    template <WirePrimitive T>
    void write(T value) {
        if constexpr (std::same_as<T, bool>) {
            bytes_.push_back(value ? 1 : 0);
        } else {
            auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
            if constexpr (std::endian::native == std::endian::big) {
                std::ranges::reverse(raw);
            }
            // A copy of a known size: a store, not a call.
            const std::size_t at = bytes_.size();
            bytes_.resize(at + raw.size());
            std::memcpy(bytes_.data() + at, raw.data(), raw.size());
        }
    }

    /// The i32 byte length, then the bytes. Texts over 2 GiB cannot arise.
    void write_text(std::string_view text);
    /// The i32 element count of a list or map.
    void write_count(std::size_t count);
    void write_presence(bool present) { write(present); }
    void write_variant_number(std::int32_t number) { write(number); }
    /// A new object: the id its handle table gave, then the kind's size hint.
    void write_new_handle(HandleKind kind, std::uint64_t id);

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_.bytes(); }
    MallocBytes take() && noexcept { return std::move(bytes_); }

  private:
    void append(const std::uint8_t* data, std::size_t size) {
        if (size == 0) {
            return;  // an empty text's data may be null
        }
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }

    MallocBytes bytes_;
};

}  // namespace luskoxr_native
