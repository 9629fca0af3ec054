#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace driver_ipc {

/// A message that grew past the splitter's bound. It is never handed out:
/// its bytes are dropped up to its terminator and the messages after it are
/// split as usual.
struct FrameOverflow {
    bool operator==(const FrameOverflow&) const = default;
};

/// A complete frame (terminator excluded) or an overflow, in stream order.
using SplitPiece = std::variant<std::string_view, FrameOverflow>;

/// Cuts the byte stream from the driver into frames at each terminator.
///
///     splitter.append(bytes_of_one_read);
///     while (auto piece = splitter.next()) { ... }
///
/// Each byte is scanned once, and consumed frames are dropped from the front
/// when `next` runs out, so a message over many reads costs no more than one
/// given whole. Of an unterminated message at most `max_frame_bytes` are
/// held: past that one `FrameOverflow` is reported and the rest of that
/// message is dropped as it arrives. The splitter thus holds at most the
/// bound plus one read. A frame longer than the bound is an overflow even
/// when its terminator came in the same read, so the result never depends on
/// how the stream was cut into reads.
class FrameSplitter {
  public:
    /// Large enough for a State reply of about ten thousand monitors.
    static constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 20;

    explicit FrameSplitter(std::size_t max_frame_bytes = kMaxFrameBytes)
        : max_frame_bytes_(max_frame_bytes) {}

    void append(std::string_view bytes);

    /// The next complete piece, or nullopt once the bytes held end within an
    /// unterminated frame. A frame's view stays valid until the next call on
    /// the splitter.
    [[nodiscard]] std::optional<SplitPiece> next();

    /// Bytes held: the unterminated rest, plus pieces not taken yet.
    [[nodiscard]] std::size_t held_bytes() const { return buffer_.size() - start_; }

  private:
    // The held bytes of an unterminated frame go back to the front of the buffer.
    void drop_consumed();

    std::size_t max_frame_bytes_;
    std::string buffer_;
    // Where the current frame begins, and where the terminator search goes on.
    std::size_t start_ = 0;
    std::size_t scan_ = 0;
    // True while the rest of an overflowed message is dropped.
    bool skipping_ = false;
};

}  // namespace driver_ipc
