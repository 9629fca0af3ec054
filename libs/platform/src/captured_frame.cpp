/*
 * Computes rectangles around frame areas, names pixel kinds, and gives one view of a frame's bytes
 * whether they sit in a leased buffer or in a vector of the frame's own. The storage variant
 * decides which. A lease may be larger than the frame, so its view is cut to the frame's size.
 */
#include "platform/captured_frame.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace platform {

std::string_view pixel_kind_name(PixelKind kind) {
    switch (kind) {
        case PixelKind::Bgrx:
            return "BGRx";
        case PixelKind::Bgra:
            return "BGRA";
        case PixelKind::Rgba:
            return "RGBA";
        case PixelKind::Bgr:
            return "BGR";
        case PixelKind::Rgb:
            return "RGB";
        case PixelKind::Rgbx:
            return "RGBx";
        case PixelKind::Xbgr:
            return "XBGR";
        case PixelKind::Yuv:
            return "YUV";
    }
    return "unknown";
}

FrameArea FrameArea::joined(FrameArea other) const {
    // An empty area must not take part below: its corner, often 0,0, would stretch the result.
    if (empty()) {
        return other;
    }
    if (other.empty()) {
        return *this;
    }
    const auto spanning = [](std::uint32_t a, std::uint32_t a_size, std::uint32_t b,
                             std::uint32_t b_size) {
        // Ends are summed in 64 bits, since start plus size can pass 32. Start 10 size 20 and
        // start 25 size 30 end at 30 and 55, which gives start 10 and size 45.
        const std::uint64_t end = std::max(std::uint64_t{a} + a_size, std::uint64_t{b} + b_size);
        const std::uint32_t start = std::min(a, b);
        return std::pair{start, static_cast<std::uint32_t>(end - start)};
    };
    const auto [left, w] = spanning(x, width, other.x, other.width);
    const auto [top, h] = spanning(y, height, other.y, other.height);
    return {left, top, w, h};
}

std::optional<FrameArea> joined(std::optional<FrameArea> a, std::optional<FrameArea> b) {
    // A missing area makes the result missing, whereas an empty one leaves the other unchanged.
    if (!a || !b) {
        return std::nullopt;
    }
    return a->joined(*b);
}

CapturedFrame::CapturedFrame(PixelKind kind, std::uint32_t width, std::uint32_t height,
                             BufferLease lease, std::size_t size)
    : kind_(kind), width_(width), height_(height), size_(size), storage_(std::move(lease)) {
    // Asks storage_, because the lease parameter has been moved from by now.
    assert(size <= std::get<BufferLease>(storage_).bytes().size() && "frame larger than buffer");
}

CapturedFrame::CapturedFrame(PixelKind kind, std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t> bytes)
    : kind_(kind), width_(width), height_(height), size_(bytes.size()), storage_(std::move(bytes)) {}

std::span<std::uint8_t> CapturedFrame::mutable_bytes() {
    if (auto* lease = std::get_if<BufferLease>(&storage_)) {
        return lease->bytes().first(size_);
    }
    return std::get<std::vector<std::uint8_t>>(storage_);
}

std::span<const std::uint8_t> CapturedFrame::bytes() const {
    if (const auto* lease = std::get_if<BufferLease>(&storage_)) {
        return lease->bytes().first(size_);
    }
    return std::get<std::vector<std::uint8_t>>(storage_);
}

}  // namespace platform
