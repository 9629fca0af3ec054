/*
 * Decodes call arguments by moving one cursor forward through a borrowed byte span. Texts, counts
 * and stream ports start with an i32 fetched by the header's read(), which relies on take(), the
 * one place that checks bounds and moves the position. Decoding failures come back as WireError
 * values, so test each result before reading on.
 */
#include "api/codec/wire_reader.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/utf8.hpp"

namespace luskoxr_native {

namespace {

tl::unexpected<WireError> failure(std::string message) {
    return tl::make_unexpected(WireError{std::move(message)});
}

// std::from_chars takes a leading '-' but refuses a '+', so the plus is
// stripped here and must be followed by a digit ("+-3" is no number).
std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" yields 12 with end short of
    // the text and is refused here; empty or out-of-range text sets error.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

WireResult<std::span<const std::uint8_t>> WireReader::take(std::size_t count) {
    // Comparing with remaining() avoids position_ + count, which could wrap for a huge count.
    if (count > remaining()) {
        return failure(fmt::format(
            "argument buffer ended early: {} bytes needed at offset {}, buffer length {}", count,
            position_, buffer_.size()));
    }
    const auto bytes = buffer_.subspan(position_, count);
    position_ += count;
    return bytes;
}

WireResult<std::string> WireReader::read_text() {
    return read_text_view().map([](std::string_view text) { return std::string(text); });
}

WireResult<std::string_view> WireReader::read_text_view() {
    auto count = read<std::int32_t>();
    if (!count) {
        return tl::make_unexpected(std::move(count.error()));
    }
    // Must precede the cast below: -1 as a size_t would be enormous.
    if (*count <= 0) {
        return std::string_view{};
    }
    // Kept because take() moves position_; a bad byte at index 2 of a text starting at offset 4 is
    // reported as offset 6.
    const std::size_t start = position_;
    auto bytes = take(static_cast<std::size_t>(*count));
    if (!bytes) {
        return tl::make_unexpected(std::move(bytes.error()));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (const auto bad = common_skf::first_invalid_utf8(text)) {
        return failure(fmt::format("invalid UTF-8 in text at offset {}", start + *bad));
    }
    return text;
}

WireResult<std::size_t> WireReader::read_count() {
    return read<std::int32_t>().map(
        [](std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; });
}

WireResult<std::int64_t> WireReader::read_stream_sink() {
    auto text = read_text();
    if (!text) {
        return tl::make_unexpected(std::move(text.error()));
    }
    if (const auto port = parse_decimal_i64(*text)) {
        return *port;
    }
    std::string message = "invalid stream port number: ";
    common_skf::append_debug_string(message, *text);
    return failure(std::move(message));
}

}  // namespace luskoxr_native
