// Implements: screen capture of RandR 1.5 monitors over XCB: MIT-SHM
// get-image, XFixes cursor, Damage for still monitors, scaling to a height
// limit. See platform/x11/screen_capture.hpp.
#include "platform/x11/screen_capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <fmt/format.h>

#include "capture/cursor_blend.hpp"
#include "capture/frame_scaling.hpp"
#include "linux/os_error.hpp"
#include "x11/randr_monitors.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

// One for the capture thread to fill, one waiting in the hand-over slot, one
// being copied by the frame loop.
constexpr std::size_t kPoolSize = 3;
// A monitor's geometry can change without a failed read (a smaller monitor
// still inside the screen); looking it up this often keeps the round trip rare.
constexpr auto kGeometryCheckPeriod = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

CaptureError read_failed(std::string message) {
    return {CaptureError::Kind::ReadFailed, std::move(message)};
}

CaptureError unreadable(std::string message) {
    return {CaptureError::Kind::Unreadable, std::move(message)};
}

/// A SysV shared-memory segment mapped here. It is marked for removal as soon
/// as the server has attached it, so it goes away with the last user even if
/// the process dies; the mapping outlives the connection while a frame holds
/// it.
class ShmSegment final : public BufferMemory {
  public:
    static tl::expected<std::unique_ptr<ShmSegment>, CaptureError> attach(xcb_connection_t* c,
                                                                          std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            return tl::make_unexpected(read_failed(
                fmt::format("shared memory cannot be made: {}", linux_os::os_error_text(errno))));
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            const int code = errno;
            shmctl(id, IPC_RMID, nullptr);
            return tl::make_unexpected(read_failed(
                fmt::format("shared memory cannot be mapped: {}", linux_os::os_error_text(code))));
        }
        auto segment = std::unique_ptr<ShmSegment>(
            new ShmSegment(static_cast<std::uint8_t*>(address), size, xcb_generate_id(c)));
        // Checked: the segment may be removed only once the server holds it.
        const XcbPtr<xcb_generic_error_t> error{
            xcb_request_check(c, xcb_shm_attach_checked(c, segment->seg_,
                                                        static_cast<std::uint32_t>(id), 0))};
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            return tl::make_unexpected(read_failed("the X server cannot attach shared memory"));
        }
        return segment;
    }

    ~ShmSegment() override { shmdt(address_); }

    std::span<std::uint8_t> bytes() override { return {address_, size_}; }
    xcb_shm_seg_t seg() const { return seg_; }

  private:
    ShmSegment(std::uint8_t* address, std::size_t size, xcb_shm_seg_t seg)
        : address_(address), size_(size), seg_(seg) {}

    std::uint8_t* address_;
    std::size_t size_;
    xcb_shm_seg_t seg_;
};

struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool intersects(const Rect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    bool operator==(const Rect&) const = default;
};

struct CursorState {
    Rect rect;
    std::uint32_t serial = 0;
    bool operator==(const CursorState&) const = default;
};

std::optional<CaptureTarget> find_target(const XcbConnection& connection, std::uint32_t id,
                                         CaptureError& error) {
    const auto monitors = query_monitors(connection, {});
    if (!monitors) {
        error = connection.broken()
                    ? CaptureError{CaptureError::Kind::DisplayGone, "the X server connection is broken"}
                    : read_failed(monitors.error().message);
        return std::nullopt;
    }
    for (const auto& m : *monitors) {
        if (m.id() == id) {
            return CaptureTarget{m.id(), m.name, m.x, m.y, m.width, m.height};
        }
    }
    error = {CaptureError::Kind::TargetGone, fmt::format("monitor {} is gone", id)};
    return std::nullopt;
}

class X11Capturer final : public Capturer {
  public:
    X11Capturer(const XcbConnection& connection, const xcb_query_extension_reply_t& damage,
                CaptureOptions options)
        : connection_(connection), damage_event_(damage.first_event + XCB_DAMAGE_NOTIFY),
          options_(options) {
        auto* c = connection_.get();
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, connection_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        monitor_region_ = xcb_generate_id(c);
        xcb_xfixes_create_region(c, monitor_region_, 0, nullptr);
        parts_region_ = xcb_generate_id(c);
        xcb_xfixes_create_region(c, parts_region_, 0, nullptr);
    }

    ~X11Capturer() override {
        auto* c = connection_.get();
        detach_segments();
        xcb_damage_destroy(c, damage_);
        xcb_xfixes_destroy_region(c, monitor_region_);
        xcb_xfixes_destroy_region(c, parts_region_);
        xcb_flush(c);
    }

    X11Capturer(const X11Capturer&) = delete;
    X11Capturer& operator=(const X11Capturer&) = delete;

    tl::expected<std::optional<CapturedFrame>, CaptureError> next_frame() override {
        auto* c = connection_.get();
        if (connection_.broken()) {
            return tl::make_unexpected(
                CaptureError{CaptureError::Kind::DisplayGone, "the X server connection is broken"});
        }
        if (!geometry_known_ || Clock::now() >= next_geometry_check_) {
            if (auto looked_up = look_up_geometry(); !looked_up) {
                return tl::make_unexpected(looked_up.error());
            }
        }

        std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursor_cookie;
        if (options_.draw_cursor) {
            cursor_cookie = xcb_xfixes_get_cursor_image(c);
        }
        std::optional<xcb_xfixes_fetch_region_cookie_t> damage_cookie;
        if (drain_damage_events()) {
            // Takes all damage so far; what arrives from here on raises a new
            // notify, so a change during the get-image below is not lost.
            xcb_damage_subtract(c, damage_, XCB_NONE, parts_region_);
            xcb_xfixes_intersect_region(c, parts_region_, monitor_region_, parts_region_);
            damage_cookie = xcb_xfixes_fetch_region(c, parts_region_);
        }

        XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor;
        if (cursor_cookie) {
            cursor.reset(xcb_xfixes_get_cursor_image_reply(c, *cursor_cookie, nullptr));
        }
        bool changed = force_frame_;
        if (damage_cookie) {
            const XcbPtr<xcb_xfixes_fetch_region_reply_t> parts{
                xcb_xfixes_fetch_region_reply(c, *damage_cookie, nullptr)};
            changed = changed || !parts || (parts->extents.width > 0 && parts->extents.height > 0);
        }
        std::optional<CursorState> cursor_state;
        if (cursor) {
            cursor_state = CursorState{{std::int64_t{cursor->x} - cursor->xhot,
                                        std::int64_t{cursor->y} - cursor->yhot, cursor->width,
                                        cursor->height},
                                       cursor->cursor_serial};
        }
        if (cursor_state != last_cursor_) {
            const bool was_inside = last_cursor_ && last_cursor_->rect.intersects(monitor_);
            const bool is_inside = cursor_state && cursor_state->rect.intersects(monitor_);
            changed = changed || was_inside || is_inside;
            last_cursor_ = cursor_state;
        }
        if (!changed) {
            return std::nullopt;
        }
        auto frame = read_frame(cursor.get());
        if (!frame) {
            // The failure may come from a monitor that moved or shrank.
            geometry_known_ = false;
            return tl::make_unexpected(frame.error());
        }
        force_frame_ = false;
        return std::optional<CapturedFrame>(std::move(*frame));
    }

  private:
    tl::expected<void, CaptureError> look_up_geometry() {
        CaptureError error;
        const auto target = find_target(connection_, options_.target_id, error);
        if (!target) {
            return tl::make_unexpected(error);
        }
        next_geometry_check_ = Clock::now() + kGeometryCheckPeriod;
        geometry_known_ = true;
        const Rect rect{target->x, target->y, target->width, target->height};
        if (rect == monitor_ && pool_) {
            return {};
        }
        if (target->width == 0 || target->height == 0) {
            return tl::make_unexpected(unreadable(fmt::format("monitor {} has no pixels", target->id)));
        }
        monitor_ = rect;
        auto* c = connection_.get();
        // The values came from 16-bit RandR fields.
        const xcb_rectangle_t region{static_cast<std::int16_t>(target->x),
                                     static_cast<std::int16_t>(target->y),
                                     static_cast<std::uint16_t>(target->width),
                                     static_cast<std::uint16_t>(target->height)};
        xcb_xfixes_set_region(c, monitor_region_, 1, &region);
        return make_pool(target->width, target->height);
    }

    tl::expected<void, CaptureError> make_pool(std::uint32_t width, std::uint32_t height) {
        auto* c = connection_.get();
        detach_segments();
        pool_.reset();
        staging_.reset();
        scaler_.reset();
        output_ = capture_output_size(width, height, options_.max_height);
        const std::size_t native_size = std::size_t{width} * height * 4;
        const std::size_t output_size = std::size_t{output_.width} * output_.height * 4;
        const bool scaled = output_.width != width || output_.height != height;

        std::vector<std::unique_ptr<BufferMemory>> buffers;
        for (std::size_t i = 0; i < kPoolSize; ++i) {
            if (scaled) {
                buffers.push_back(std::make_unique<HeapBufferMemory>(output_size));
                continue;
            }
            auto segment = ShmSegment::attach(c, native_size);
            if (!segment) {
                return tl::make_unexpected(segment.error());
            }
            segments_.push_back((*segment)->seg());
            buffers.push_back(std::move(*segment));
        }
        if (scaled) {
            auto segment = ShmSegment::attach(c, native_size);
            if (!segment) {
                return tl::make_unexpected(segment.error());
            }
            segments_.push_back((*segment)->seg());
            staging_ = std::move(*segment);
            scaler_.emplace(width, height, output_.width, output_.height);
        }
        pool_ = FrameBufferPool::create(std::move(buffers));
        force_frame_ = true;
        return {};
    }

    void detach_segments() {
        for (const auto seg : segments_) {
            xcb_shm_detach(connection_.get(), seg);
        }
        segments_.clear();
    }

    /// True when damage was reported since the last call.
    bool drain_damage_events() {
        bool damaged = false;
        while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
            if ((event->response_type & 0x7F) == damage_event_) {
                damaged = true;
            }
        }
        return damaged;
    }

    tl::expected<CapturedFrame, CaptureError> read_frame(
        const xcb_xfixes_get_cursor_image_reply_t* cursor) {
        auto lease = pool_->try_lend();
        if (!lease) {
            return tl::make_unexpected(read_failed("every frame buffer is still in use"));
        }
        const bool scaled = staging_ != nullptr;
        const xcb_shm_seg_t seg = scaled ? staging_->seg() : segments_[lease->index()];

        auto* c = connection_.get();
        xcb_generic_error_t* raw_error = nullptr;
        const XcbPtr<xcb_shm_get_image_reply_t> image{xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, connection_.root(), static_cast<std::int16_t>(monitor_.x),
                              static_cast<std::int16_t>(monitor_.y),
                              static_cast<std::uint16_t>(monitor_.width),
                              static_cast<std::uint16_t>(monitor_.height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            &raw_error)};
        const XcbPtr<xcb_generic_error_t> error{raw_error};
        if (!image) {
            if (connection_.broken()) {
                return tl::make_unexpected(CaptureError{CaptureError::Kind::DisplayGone,
                                                        "the X server connection is broken"});
            }
            return tl::make_unexpected(read_failed(
                fmt::format("get-image failed with X error {}", error ? error->error_code : 0)));
        }
        const auto width = static_cast<std::uint32_t>(monitor_.width);
        const auto height = static_cast<std::uint32_t>(monitor_.height);
        const std::size_t native_size = std::size_t{width} * height * 4;
        if (image->size != native_size) {
            return tl::make_unexpected(unreadable(fmt::format(
                "get-image gave {} bytes for {}x{} pixels: only 32-bit pixels are read",
                image->size, width, height)));
        }
        std::span<std::uint8_t> native = scaled ? staging_->bytes() : lease->bytes();
        if (cursor) {
            const CursorImage picture{
                std::span(xcb_xfixes_get_cursor_image_cursor_image(cursor),
                          static_cast<std::size_t>(
                              xcb_xfixes_get_cursor_image_cursor_image_length(cursor))),
                cursor->width, cursor->height};
            blend_cursor(native, width, height, picture,
                         std::int64_t{cursor->x} - cursor->xhot - monitor_.x,
                         std::int64_t{cursor->y} - cursor->yhot - monitor_.y);
        }
        if (scaled) {
            scaler_->scale(native, lease->bytes());
        }
        const std::size_t size = std::size_t{output_.width} * output_.height * 4;
        return CapturedFrame(PixelKind::Bgrx, output_.width, output_.height, std::move(*lease),
                             size);
    }

    const XcbConnection& connection_;
    std::uint8_t damage_event_;
    CaptureOptions options_;
    xcb_damage_damage_t damage_ = XCB_NONE;
    xcb_xfixes_region_t monitor_region_ = XCB_NONE;
    xcb_xfixes_region_t parts_region_ = XCB_NONE;

    Rect monitor_;
    FrameSize output_;
    bool geometry_known_ = false;
    Clock::time_point next_geometry_check_{};
    bool force_frame_ = true;
    std::optional<CursorState> last_cursor_;

    std::shared_ptr<FrameBufferPool> pool_;
    // Every segment the server holds; unscaled, the pool's buffers are the
    // first ones, in pool order.
    std::vector<xcb_shm_seg_t> segments_;
    std::unique_ptr<ShmSegment> staging_;
    std::optional<BilinearScaler> scaler_;
};

class X11ScreenCapture final : public ScreenCapture {
  public:
    X11ScreenCapture(XcbConnection connection, const xcb_query_extension_reply_t& damage)
        : connection_(std::move(connection)), damage_(damage) {}

    tl::expected<std::vector<CaptureTarget>, PlatformError> targets() override {
        const auto monitors = query_monitors(connection_, {});
        if (!monitors) {
            return tl::make_unexpected(monitors.error());
        }
        std::vector<CaptureTarget> result;
        result.reserve(monitors->size());
        for (const auto& m : *monitors) {
            result.push_back({m.id(), m.name, m.x, m.y, m.width, m.height});
        }
        return result;
    }

    tl::expected<std::unique_ptr<Capturer>, CaptureError> open_capturer(
        const CaptureOptions& options) override {
        CaptureError error;
        if (!find_target(connection_, options.target_id, error)) {
            return tl::make_unexpected(error);
        }
        return std::make_unique<X11Capturer>(connection_, damage_, options);
    }

  private:
    XcbConnection connection_;
    xcb_query_extension_reply_t damage_;
};

tl::expected<void, PlatformError> check_extensions(xcb_connection_t* c) {
    const XcbPtr<xcb_shm_query_version_reply_t> shm{
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
    if (!shm) {
        return linux_os::failure("the X server lacks MIT-SHM");
    }
    // Cursor images and regions came with XFixes 2; 4 is what servers have.
    const XcbPtr<xcb_xfixes_query_version_reply_t> xfixes{
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)};
    if (!xfixes || xfixes->major_version < 2) {
        return linux_os::failure("the X server lacks XFixes");
    }
    const XcbPtr<xcb_damage_query_version_reply_t> damage{
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)};
    if (!damage) {
        return linux_os::failure("the X server lacks Damage");
    }
    return {};
}

bool has_32_bit_pixels(xcb_connection_t* c) {
    const auto* setup = xcb_get_setup(c);
    const auto depth = xcb_setup_roots_iterator(setup).data->root_depth;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            return formats.data->bits_per_pixel == 32;
        }
    }
    return false;
}

}  // namespace

tl::expected<std::unique_ptr<ScreenCapture>, PlatformError> open_screen_capture() {
    auto connection = XcbConnection::open();
    if (!connection) {
        return tl::make_unexpected(connection.error());
    }
    auto* c = connection->get();
    if (auto checked = check_extensions(c); !checked) {
        return tl::make_unexpected(checked.error());
    }
    if (!has_32_bit_pixels(c)) {
        return linux_os::failure("the X screen has no 32-bit pixels");
    }
    const auto* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present) {
        return linux_os::failure("the X server lacks Damage");
    }
    return std::make_unique<X11ScreenCapture>(std::move(*connection), *damage);
}

}  // namespace platform::x11
