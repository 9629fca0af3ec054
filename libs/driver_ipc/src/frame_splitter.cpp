/*
 * Cuts a byte stream into messages ended by kMessageTerminator. After each append, next is called
 * until it gives nullopt, which is also the moment consumed bytes are dropped. start_ marks the
 * first byte not yet handed out, and scan_ how far the terminator search has gone.
 */
#include "driver_ipc/frame_splitter.hpp"

#include <cstring>

#include "driver_ipc/pipe_protocol.hpp"

namespace driver_ipc {

void FrameSplitter::append(std::string_view bytes) {
    if (skipping_) {
        // Only the terminator of the overflowed message matters; keep nothing before it.
        const auto* end =
            static_cast<const char*>(std::memchr(bytes.data(), kMessageTerminator, bytes.size()));
        if (end == nullptr) {
            return;
        }
        skipping_ = false;
        bytes.remove_prefix(static_cast<std::size_t>(end - bytes.data()) + 1);
    }
    buffer_.append(bytes);
}

std::optional<SplitPiece> FrameSplitter::next() {
    const char* data = buffer_.data();
    const auto* end = static_cast<const char*>(
        std::memchr(data + scan_, kMessageTerminator, buffer_.size() - scan_));
    if (end != nullptr) {
        const auto stop = static_cast<std::size_t>(end - data);
        // A view into buffer_, so it is good only until the following call of next or append.
        const std::string_view frame(data + start_, stop - start_);
        start_ = scan_ = stop + 1;
        if (frame.size() > max_frame_bytes_) {
            return FrameOverflow{};
        }
        return frame;
    }
    if (buffer_.size() - start_ > max_frame_bytes_) {
        buffer_.clear();
        start_ = scan_ = 0;
        skipping_ = true;
        return FrameOverflow{};
    }
    drop_consumed();
    return std::nullopt;
}

void FrameSplitter::drop_consumed() {
    // Only the bytes after the last terminator move, at most one read's worth.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    // All bytes held have been searched, so the next search covers only what append adds.
    scan_ = buffer_.size();
}

}  // namespace driver_ipc
