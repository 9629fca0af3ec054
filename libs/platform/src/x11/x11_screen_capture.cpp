// Implements: screen capture of RandR 1.5 monitors over XCB: MIT-SHM
// get-image, XFixes cursor, Damage for still monitors and changed rows,
// scaling to a height limit, one wake-up a frame. See platform/x11/screen_capture.hpp.
#include "platform/x11/screen_capture.hpp"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/damage.h>
#include <xcb/xinput.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <fmt/format.h>

#include "capture/cursor_blend.hpp"
#include "capture/frame_scaling.hpp"
#include "capture/row_set.hpp"
#include "capture/stale_rows.hpp"
#include "linux/os_error.hpp"
#include "x11/randr_monitors.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

// One the server is filling, one just read, one waiting in the hand-over
// slot, one lent to the screen's texture until its upload.
constexpr std::size_t kPoolSize = 4;
// A monitor's geometry can change without a failed read (a smaller monitor
// still inside the screen); looking it up this often keeps the round trip rare.
constexpr auto kGeometryCheckPeriod = std::chrono::seconds(1);
// A read takes the changed rows in at most this many full-width bands, one
// request each; rows closer than kCloseRows join a band, as a request costs
// more than a few rows.
constexpr std::size_t kMostBands = 4;
constexpr std::uint32_t kCloseRows = 8;
// A read the pointer alone asks for waits this long at most (and no more than
// half of what is left of its period) for a paint to join it: a paint that
// lands just after a read would otherwise wait a period, and the next paint
// could overtake it.
constexpr auto kPointerReadDelay = std::chrono::milliseconds(8);
// Paints come while one came this recently; on a still monitor the pointer's
// read waits for none.
constexpr auto kPaintsComeWithin = std::chrono::milliseconds(100);
constexpr std::string_view kPlainReadFallback =
    "plain get-image into buffers of its own, without shared memory";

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
        // Mapped in here and now, on the capture's thread: left to fault in
        // page by page, every first touch would fall on the frame loop as it
        // uploads a buffer's first picture, some 13 ms a monitor on a VM.
        // A kernel without it leaves them to fault.
        (void)madvise(address, size, MADV_POPULATE_WRITE);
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

/// What a capturer needs of the server: the event codes it reads (Damage
/// and XFixes cursor notifies, and XInput 2's generic events when the server
/// has it), and whether it makes pixmaps of shared memory.
struct ServerFeatures {
    std::uint8_t damage = 0;
    std::uint8_t cursor = 0;
    std::optional<std::uint8_t> input_opcode;
    bool shared_pixmaps = false;
};

/// Reads one monitor. Each call takes in the events so far, asks for what
/// they call for in one flush and waits, up to the caller's deadline, for the
/// picture it asked for; one that comes later is handed out by the next call,
/// which asks for nothing new until then. Damage is reported as raw
/// rectangles, so every paint sends a notify whether or not the damage before
/// it was cleared, and clearing it needs no reply. The pointer is asked for
/// after XInput reports motion (its reply decides whether the cursor moved on
/// the monitor), the cursor's image after XFixes reports a new one.
class X11Capturer final : public Capturer {
  public:
    X11Capturer(const XcbConnection& connection, const ServerFeatures& server,
                CaptureOptions options)
        : connection_(connection), server_(server), options_(options) {
        auto* c = connection_.get();
        if (server_.shared_pixmaps) {
            // Copies from the root take the windows over it too, and say
            // nothing of the parts they could not copy.
            copy_gc_ = xcb_generate_id(c);
            const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
            xcb_create_gc(c, copy_gc_, connection_.root(),
                          XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, connection_.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if (options_.draw_cursor) {
            xcb_xfixes_select_cursor_input(c, connection_.root(),
                                           XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        }
        if (options_.draw_cursor && server_.input_opcode) {
            // Raw motion tells when the pointer moved, so a still pointer is
            // not asked for every frame.
            const struct {
                xcb_input_event_mask_t head;
                std::uint32_t mask;
            } motion{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
            xcb_input_xi_select_events(c, connection_.root(), 1, &motion.head);
        }
    }

    ~X11Capturer() override {
        auto* c = connection_.get();
        discard_pending();
        release_buffers();
        if (copy_gc_ != XCB_NONE) {
            xcb_free_gc(c, copy_gc_);
        }
        xcb_damage_destroy(c, damage_);
        xcb_flush(c);
    }

    X11Capturer(const X11Capturer&) = delete;
    X11Capturer& operator=(const X11Capturer&) = delete;

    tl::expected<std::optional<CapturedFrame>, CaptureError> next_frame(
        Clock::time_point until) override {
        if (connection_.broken()) {
            return tl::make_unexpected(display_gone());
        }
        if (check_error_) {
            const CaptureError error = std::move(*check_error_);
            check_error_.reset();
            return tl::make_unexpected(error);
        }
        take_events();
        if (!geometry_known_) {
            discard_pending();
            if (auto looked_up = look_up_geometry(); !looked_up) {
                return tl::make_unexpected(looked_up.error());
            }
        }
        if (auto checked = finish_geometry_check(); !checked) {
            return tl::make_unexpected(checked.error());
        }
        if (!pending_image_) {
            take_queued_events();
            if (moved_pointer_only()) {
                wait_for_damage(read_delay_end(until));
            }
            send_requests(seen_);
            seen_.clear();
        }
        if (!pending_image_ || (pending_image_->read_count > 0 &&
                                !await_reply(pending_image_->last_reply(), until))) {
            return std::nullopt;
        }
        auto frame = finish_image();
        if (!frame) {
            return tl::make_unexpected(frame.error());
        }
        return std::move(*frame);
    }

    /// Keeps the connection, the damage and the pool: the segments the
    /// server has written before cost it no page faults again, which would
    /// hold up every other client as a screen is shown.
    bool start_over() override {
        discard_pending();
        unshown_ = ChangedPixels{};
        read_all_again();
        geometry_known_ = false;
        return !connection_.broken();
    }

    /// Whether only the pointer or its image changed since the last read.
    bool moved_pointer_only() const {
        return (seen_.pointer_moved || seen_.cursor_changed) && !seen_.damage_seen &&
               !force_frame_ && unshown_.rows.empty() &&
               Clock::now() - last_paint_ < kPaintsComeWithin;
    }

    static Clock::time_point read_delay_end(Clock::time_point until) {
        const auto now = Clock::now();
        if (until <= now) {
            return now;
        }
        return now + std::min<Clock::duration>((until - now) / 2, kPointerReadDelay);
    }

    /// Reads events until damage comes or `until` passes.
    void wait_for_damage(Clock::time_point until) {
        while (!seen_.damage_seen && !connection_.broken() && wait_on_socket(until)) {
            take_events();
        }
    }

    bool wait_for_change(std::chrono::milliseconds limit) override {
        auto* c = connection_.get();
        const bool in_flight = pending_image_ || pending_pointer_ || pending_cursor_ ||
                               !unshown_.rows.empty() || force_frame_;
        if (in_flight || !geometry_known_ || connection_.broken()) {
            return false;
        }
        // The monitor check's reply comes right behind the last picture's:
        // taken now, it leaves a change that comes meanwhile to be waited
        // for as any other, not to wait for the end of a period.
        if (pending_monitors_) {
            if (auto checked = finish_geometry_check(); !checked) {
                check_error_ = checked.error();
                return true;
            }
            if (force_frame_) {
                return true;
            }
        }
        // A change already in is read at once: left to the next period, a
        // paint that came with it and the next one would share a picture.
        if (held_event_ || seen_.any()) {
            return true;
        }
        // An event read in with a reply is already queued: poll() on the
        // socket would not see it.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
            held_event_.reset(queued);
            return true;
        }
        (void)wait_on_socket(std::min(Clock::now() + limit, next_geometry_check_));
        return true;
    }

  private:
    struct Events {
        /// The monitor's damage.
        ChangedPixels damage;
        /// Damage anywhere on the screen.
        bool damage_seen = false;
        bool cursor_changed = false;
        bool pointer_moved = false;

        bool any() const { return damage_seen || cursor_changed || pointer_moved; }
        /// Noted none, keeping the damage's room.
        void clear() {
            damage.clear();
            damage_seen = cursor_changed = pointer_moved = false;
        }
    };
    /// One band's read: a copy into the buffer's pixmap, a shared-memory
    /// get-image, or a plain one when the server has no segment of ours.
    struct BandRead {
        unsigned int sequence = 0;
        FrameRows rows;
    };
    struct PendingImage {
        std::array<BandRead, kMostBands> reads{};
        std::size_t read_count = 0;
        BufferLease lease;
        /// Native pixels that differ from the last picture handed out, within
        /// the area; none: all of them.
        std::optional<FrameArea> changed;
        /// Scaled, the native rows to scale again into the lease's buffer.
        RowSet rescaled;
        /// The columns the reads write, over the monitor's height.
        FrameArea columns;
        /// Copies into a pixmap, which have no reply: the request after
        /// them whose reply says they are done.
        std::optional<unsigned int> copies_done;
        /// The pointer (and the cursor's image) asked for with the picture:
        /// the reads erased the cursor where it was drawn, and it is drawn
        /// where the replies say.
        bool cursor_asked = false;

        std::span<const BandRead> band_reads() const { return {reads.data(), read_count}; }
        unsigned int last_reply() const {
            return copies_done.value_or(reads[read_count - 1].sequence);
        }
    };

    static CaptureError display_gone() {
        return {CaptureError::Kind::DisplayGone, "the X server connection is broken"};
    }

    tl::expected<void, CaptureError> look_up_geometry() {
        CaptureError error;
        const auto target = find_target(connection_, options_.target_id, error);
        if (!target) {
            return tl::make_unexpected(error);
        }
        next_geometry_check_ = Clock::now() + kGeometryCheckPeriod;
        geometry_known_ = true;
        return apply_geometry({target->x, target->y, target->width, target->height});
    }

    tl::expected<void, CaptureError> apply_geometry(const Rect& rect) {
        if (rect == monitor_ && pool_) {
            return {};
        }
        if (rect.width <= 0 || rect.height <= 0) {
            return tl::make_unexpected(
                unreadable(fmt::format("monitor {} has no pixels", options_.target_id)));
        }
        discard_pending();
        monitor_ = rect;
        return make_pool(static_cast<std::uint32_t>(rect.width),
                         static_cast<std::uint32_t>(rect.height));
    }

    /// The reply to the last once-a-second get-monitors: a monitor that moved
    /// or changed size is followed, one that is gone ends the capture.
    tl::expected<void, CaptureError> finish_geometry_check() {
        if (!pending_monitors_) {
            return {};
        }
        auto* c = connection_.get();
        const XcbPtr<xcb_randr_get_monitors_reply_t> reply{
            xcb_randr_get_monitors_reply(c, *pending_monitors_, nullptr)};
        pending_monitors_.reset();
        if (!reply) {
            if (connection_.broken()) {
                return tl::make_unexpected(display_gone());
            }
            return tl::make_unexpected(read_failed("RandR get-monitors failed"));
        }
        next_geometry_check_ = Clock::now() + kGeometryCheckPeriod;
        const auto geometry = find_monitor_geometry(*reply, options_.target_id);
        if (!geometry) {
            return tl::make_unexpected(CaptureError{
                CaptureError::Kind::TargetGone, fmt::format("monitor {} is gone", options_.target_id)});
        }
        return apply_geometry({geometry->x, geometry->y, geometry->width, geometry->height});
    }

    tl::expected<void, CaptureError> make_pool(std::uint32_t width, std::uint32_t height) {
        release_buffers();
        output_ = capture_output_size(width, height, options_.max_height);
        const bool scaled = output_.width != width || output_.height != height;
        std::optional<CaptureError> refused;
        if (use_shm_) {
            if (auto made = make_buffers(width, height, scaled, true); !made) {
                // What was attached before the refusal goes, and from here on
                // the server copies into replies instead.
                release_buffers();
                use_shm_ = false;
                refused = made.error();
                refused->fallback = kPlainReadFallback;
            }
        }
        if (!use_shm_) {
            if (auto made = make_buffers(width, height, scaled, false); !made) {
                return tl::make_unexpected(made.error());
            }
        }
        unshown_ = ChangedPixels{};
        read_all_again(width, height);
        if (refused) {
            return tl::make_unexpected(*refused);
        }
        return {};
    }

    /// The pool, and the native picture to scale from when scaled: shared-
    /// memory segments where the server writes, or heap blocks that replies
    /// are copied into.
    tl::expected<void, CaptureError> make_buffers(std::uint32_t width, std::uint32_t height,
                                                  bool scaled, bool shared) {
        const std::size_t native_size = std::size_t{width} * height * 4;
        const std::size_t output_size = std::size_t{output_.width} * output_.height * 4;
        std::vector<std::unique_ptr<BufferMemory>> buffers;
        for (std::size_t i = 0; i < kPoolSize; ++i) {
            auto buffer = make_buffer(scaled ? output_size : native_size, shared && !scaled);
            if (!buffer) {
                return tl::make_unexpected(buffer.error());
            }
            buffers.push_back(std::move(*buffer));
        }
        if (scaled) {
            auto buffer = make_buffer(native_size, shared);
            if (!buffer) {
                return tl::make_unexpected(buffer.error());
            }
            staging_ = std::move(*buffer);
            if (shared) {
                staging_seg_ = segments_.back();
            }
            scaler_.emplace(width, height, output_.width, output_.height);
        }
        // Not touched here: a new pool starts all stale, so each buffer's
        // first read writes all of it, and the pages come in then rather than
        // in one burst of the pool's size as a screen is shown.
        pool_ = FrameBufferPool::create(std::move(buffers));
        if (shared) {
            unwritten_ = segments_;
            make_pixmaps(width, height);
        }
        return {};
    }

    /// A pixmap over each segment, so that a read copies only the changed
    /// columns into it; none when the server makes none (reads are then
    /// get-images of whole rows).
    void make_pixmaps(std::uint32_t width, std::uint32_t height) {
        if (!server_.shared_pixmaps) {
            return;
        }
        auto* c = connection_.get();
        const auto depth = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth;
        std::vector<xcb_void_cookie_t> made;
        for (const auto seg : segments_) {
            pixmaps_.push_back(xcb_generate_id(c));
            made.push_back(xcb_shm_create_pixmap_checked(
                c, pixmaps_.back(), connection_.root(), static_cast<std::uint16_t>(width),
                static_cast<std::uint16_t>(height), depth, seg, 0));
        }
        bool refused = false;
        for (const auto cookie : made) {
            refused = XcbPtr<xcb_generic_error_t>{xcb_request_check(c, cookie)} != nullptr ||
                      refused;
        }
        if (refused) {
            for (const auto pixmap : pixmaps_) {
                xcb_free_pixmap(c, pixmap);
            }
            pixmaps_.clear();
        }
    }

    tl::expected<std::unique_ptr<BufferMemory>, CaptureError> make_buffer(std::size_t size,
                                                                         bool shared) {
        if (!shared) {
            return std::make_unique<HeapBufferMemory>(size);
        }
        auto segment = ShmSegment::attach(connection_.get(), size);
        if (!segment) {
            return tl::make_unexpected(segment.error());
        }
        segments_.push_back((*segment)->seg());
        return std::unique_ptr<BufferMemory>(std::move(*segment));
    }

    /// Lets go of every buffer, and of the server's hold on the segments.
    void release_buffers() {
        for (const auto pixmap : pixmaps_) {
            xcb_free_pixmap(connection_.get(), pixmap);
        }
        pixmaps_.clear();
        for (const auto seg : segments_) {
            xcb_shm_detach(connection_.get(), seg);
        }
        segments_.clear();
        unwritten_.clear();
        pool_.reset();
        staging_.reset();
        staging_seg_.reset();
        scaler_.reset();
        stale_.reset();
        scaled_stale_.reset();
        finished_read_.reset();
    }

    /// Every buffer lacks all of the `width` x `height` picture, and the
    /// next one counts as changed all over: a new pool, or one whose read did
    /// not finish (what that read took from the records of what the buffers
    /// lack is lost with it).
    void read_all_again(std::uint32_t width, std::uint32_t height) {
        const bool scaled = staging_ != nullptr;
        stale_.emplace(scaled ? 1 : kPoolSize, width, height);
        if (scaled) {
            scaled_stale_.emplace(kPoolSize, width, height);
        }
        force_frame_ = true;
        finished_read_.reset();
    }

    /// The same, after a read of this pool that did not finish.
    void read_all_again() {
        if (pool_) {
            read_all_again(static_cast<std::uint32_t>(monitor_.width),
                           static_cast<std::uint32_t>(monitor_.height));
        }
    }

    /// Drops the replies still due, so none is matched to a later request.
    void discard_pending() {
        auto* c = connection_.get();
        if (pending_image_) {
            discard_replies_from(*pending_image_, 0);
            pending_image_.reset();
            read_all_again();
        }
        taken_.reset();
        if (pending_pointer_) {
            xcb_discard_reply(c, pending_pointer_->sequence);
            pending_pointer_.reset();
        }
        if (pending_cursor_) {
            xcb_discard_reply(c, pending_cursor_->sequence);
            pending_cursor_.reset();
        }
        if (pending_monitors_) {
            xcb_discard_reply(c, pending_monitors_->sequence);
            pending_monitors_.reset();
        }
    }

    /// Notes the events that came, with one read of the connection and
    /// without waiting for more. Kept until requests are sent for them, so
    /// a read that fails in between loses none.
    void take_events() {
        auto* c = connection_.get();
        if (held_event_) {
            note_event(*held_event_, seen_);
            held_event_.reset();
        }
        if (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            note_event(*event, seen_);
            take_queued_events();
        }
    }

    /// Notes the events already read in, reading nothing more.
    void take_queued_events() {
        while (const XcbPtr<xcb_generic_event_t> event{
                   xcb_poll_for_queued_event(connection_.get())}) {
            note_event(*event, seen_);
        }
    }

    void note_event(const xcb_generic_event_t& event, Events& events) {
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == server_.damage) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(&event);
            if (notify->damage != damage_) {
                return;
            }
            const Rect area{notify->area.x, notify->area.y, notify->area.width,
                            notify->area.height};
            if (!area.intersects(monitor_)) {
                events.damage_seen = true;
                return;
            }
            const FrameArea on_monitor = area_of(area);
            if (shown_by_finished_read(event, on_monitor)) {
                // Read in with the picture that shows it: only the other
                // buffers lack it, and nothing is left to hand out.
                ChangedPixels shown;
                shown.add(on_monitor);
                stale_->changed_except(shown, finished_read_->buffer);
                return;
            }
            events.damage_seen = true;
            events.damage.add(on_monitor);
            last_paint_ = Clock::now();
        } else if (type == server_.cursor) {
            events.cursor_changed = true;
        } else if (type == XCB_GE_GENERIC) {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(&event);
            events.pointer_moved = events.pointer_moved ||
                                   (server_.input_opcode && ge->extension == *server_.input_opcode &&
                                    ge->event_type == XCB_INPUT_RAW_MOTION);
        }
    }

    /// Whether damage was drawn before the server took the last finished
    /// read's first request, in pixels that read wrote: its picture shows it.
    /// An event carries the number of our last request the server had taken
    /// when it was sent.
    bool shown_by_finished_read(const xcb_generic_event_t& event, const FrameArea& area) const {
        if (!finished_read_ || !stale_ || area.empty()) {
            return false;
        }
        const auto ahead = static_cast<std::int32_t>(event.full_sequence -
                                                     finished_read_->first_sequence);
        if (ahead >= 0) {
            return false;
        }
        const FrameArea columns = finished_read_->columns;
        if (area.x < columns.x || area.x + area.width > columns.x + columns.width) {
            return false;
        }
        // Bands lie apart: rows inside the read are inside one band.
        const auto bands = std::span(finished_read_->bands).first(finished_read_->band_count);
        return std::any_of(bands.begin(), bands.end(), [&](FrameRows band) {
            return band.first <= area.y && area.y + area.height <= band.first + band.count;
        });
    }

    /// The monitor's pixels a rectangle in root coordinates covers.
    FrameArea area_of(const Rect& r) const {
        const auto clamped = [](std::int64_t v, std::int64_t size) {
            return static_cast<std::uint32_t>(std::clamp(v, std::int64_t{0}, size));
        };
        const std::uint32_t left = clamped(r.x - monitor_.x, monitor_.width);
        const std::uint32_t top = clamped(r.y - monitor_.y, monitor_.height);
        return {left, top, clamped(r.x + r.width - monitor_.x, monitor_.width) - left,
                clamped(r.y + r.height - monitor_.y, monitor_.height) - top};
    }

    /// Where the cursor stands, from the last pointer and cursor replies.
    std::optional<Rect> cursor_rect() const {
        if (!pointer_ || !cursor_image_) {
            return std::nullopt;
        }
        return Rect{pointer_->x - cursor_image_->xhot, pointer_->y - cursor_image_->yhot,
                    cursor_image_->width, cursor_image_->height};
    }

    /// The rows the cursor left and those it covers now, when it moved on
    /// the monitor or took a new image since the last read: each buffer
    /// holds it where it was at that buffer's read. A paint under a still
    /// cursor needs none: reads draw it again into the pixels they write.
    void add_cursor_rows_to_redraw(ChangedPixels& rows) {
        const auto now = cursor_rect();
        const bool on_monitor = (now && now->intersects(monitor_)) ||
                                (drawn_cursor_ && drawn_cursor_->intersects(monitor_));
        if ((now != drawn_cursor_ || new_cursor_image_) && on_monitor) {
            for (const auto& r : {drawn_cursor_, now}) {
                if (r) {
                    rows.add(area_of(*r));
                }
            }
        }
        drawn_cursor_ = now;
        new_cursor_image_ = false;
    }

    /// This frame's requests: the damage taken, the pointer asked for, the
    /// cursor's image when it is new, the picture when something changed,
    /// the monitor check when due; then one flush. The cursor's rows join
    /// the events' damage.
    void send_requests(Events& events) {
        auto* c = connection_.get();
        const bool with_picture = asks_cursor_with_picture(events);
        if (options_.draw_cursor) {
            ask_pointer_and_cursor(events, !with_picture);
        }
        ChangedPixels& changed = events.damage;
        if (with_picture) {
            // Erased wherever it was drawn; drawn again once the replies say
            // where it is.
            if (drawn_cursor_ && drawn_cursor_->intersects(monitor_)) {
                changed.add(area_of(*drawn_cursor_));
            }
        } else if (options_.draw_cursor) {
            add_cursor_rows_to_redraw(changed);
        }
        stale_->changed(changed);
        if (scaled_stale_) {
            scaled_stale_->changed(changed);
        }
        unshown_.add(changed);
        bool sent = false;
        if (events.damage_seen) {
            // Keeps the server's record of the damage small; with raw
            // rectangles every paint sends its notify whatever it holds.
            xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
            sent = true;
        }
        if (force_frame_ || !unshown_.rows.empty()) {
            sent = request_image(with_picture) || sent;
        }
        if (with_picture && !pending_image_) {
            // No buffer was free: the cursor's rows wait with the change.
            read_pointer_and_cursor();
            ChangedPixels cursor;
            add_cursor_rows_to_redraw(cursor);
            stale_->changed(cursor);
            unshown_.add(cursor);
        }
        if (!pending_monitors_ && Clock::now() >= next_geometry_check_) {
            pending_monitors_ = xcb_randr_get_monitors(c, connection_.root(), 1);
            sent = true;
        }
        if (sent) {
            xcb_flush(c);
        }
    }

    /// Whether the pointer and the cursor's image, when they may have
    /// changed, are asked for with the picture, in the same flush, instead
    /// of a round trip before it: unscaled, with the cursor known, when the
    /// monitor changed anyway or the cursor stands on it (wherever it goes,
    /// the rows it leaves are read).
    bool asks_cursor_with_picture(const Events& events) const {
        const bool drawn_here = drawn_cursor_ && drawn_cursor_->intersects(monitor_);
        return options_.draw_cursor && (events.pointer_moved || events.cursor_changed) &&
               pointer_ && cursor_image_ && !staging_ && !force_frame_ &&
               (!events.damage.empty() || drawn_here);
    }

    /// Where the pointer is when it may have moved, and the cursor's image
    /// when it is new; waited for when `wait` (one round trip, only then, as
    /// the picture to ask for depends on them).
    void ask_pointer_and_cursor(const Events& events, bool wait) {
        auto* c = connection_.get();
        bool asked = false;
        if (!server_.input_opcode || events.pointer_moved || !pointer_) {
            pending_pointer_ = xcb_query_pointer(c, connection_.root());
            asked = true;
        }
        if (events.cursor_changed || !cursor_image_) {
            pending_cursor_ = xcb_xfixes_get_cursor_image(c);
            asked = true;
        }
        if (asked && wait) {
            xcb_flush(c);
            read_pointer_and_cursor();
        }
    }

    /// Waits until `until` for the reply to a request; false when it has not
    /// come by then (or the connection broke, which the next call reports).
    bool await_reply(unsigned int sequence, Clock::time_point until) {
        auto* c = connection_.get();
        while (!connection_.broken()) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
                // Taken off the connection: the read that follows takes it
                // from here.
                taken_ = TakenReply{sequence, XcbPtr<void>{reply}, XcbPtr<xcb_generic_error_t>{error}};
                return true;
            }
            if (!wait_on_socket(until)) {
                return false;
            }
        }
        return false;
    }

    /// Waits until the connection's socket can be read or `until` passes;
    /// false, at once, when `until` has passed. Woken early by a signal, the
    /// caller just looks again.
    bool wait_on_socket(Clock::time_point until) {
        const auto now = Clock::now();
        if (now >= until) {
            return false;
        }
        pollfd socket{xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
        (void)poll(&socket, 1, poll_timeout(until - now));
        return true;
    }

    static int poll_timeout(Clock::duration left) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
    }

    /// Asks for the rows the lent buffer lacks, band by band, each written
    /// in place. False when no buffer was free, so nothing was sent: the
    /// change waits for the next call.
    bool request_image(bool cursor_asked) {
        auto lease = pool_ ? pool_->try_lend() : std::nullopt;
        if (!lease) {
            return false;
        }
        auto* c = connection_.get();
        const std::size_t stride = static_cast<std::size_t>(monitor_.width) * 4;
        const auto seg = native_segment(lease->index());
        PendingImage pending{{}, 0, std::move(*lease), std::nullopt, {}, {}, std::nullopt, false};
        stale_->take(staging_ ? 0 : pending.lease.index(), taken_stale_);
        const ChangedPixels& stale = taken_stale_;
        // A copy into the pixmap writes the changed columns alone; whole rows
        // cost the server a little less as a get-image.
        const auto monitor_width = static_cast<std::uint32_t>(monitor_.width);
        const auto monitor_height = static_cast<std::uint32_t>(monitor_.height);
        const auto pixmap = stale.area.width < monitor_width
                                ? native_pixmap(pending.lease.index())
                                : std::nullopt;
        pending.columns = pixmap ? FrameArea{stale.area.x, 0, stale.area.width, monitor_height}
                                 : FrameArea{0, 0, monitor_width, monitor_height};
        stale.rows.bands(kMostBands, kCloseRows, bands_);
        if (seg && std::erase(unwritten_, *seg) > 0) {
            // Every page of a segment the server writes first faults in its
            // process, and it takes its other clients' requests (the
            // workspace's frames among them) only between requests: a whole
            // monitor at once would hold them some 13 ms on a VM.
            split_tall_bands(bands_, (monitor_height + 3) / 4, kMostBands);
        }
        for (const FrameRows band : bands_) {
            const auto x = static_cast<std::int16_t>(monitor_.x + pending.columns.x);
            const auto y = static_cast<std::int16_t>(monitor_.y + band.first);
            const auto width = static_cast<std::uint16_t>(pending.columns.width);
            const auto height = static_cast<std::uint16_t>(band.count);
            unsigned int sequence = 0;
            if (pixmap) {
                sequence = xcb_copy_area_checked(c, connection_.root(), *pixmap, copy_gc_, x, y,
                                                 static_cast<std::int16_t>(pending.columns.x),
                                                 static_cast<std::int16_t>(band.first), width,
                                                 height)
                               .sequence;
            } else if (seg) {
                sequence = xcb_shm_get_image(c, connection_.root(), x, y, width, height, ~0u,
                                             XCB_IMAGE_FORMAT_Z_PIXMAP, *seg,
                                             static_cast<std::uint32_t>(band.first * stride))
                               .sequence;
            } else {
                sequence = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), x, y,
                                         width, height, ~0u)
                               .sequence;
            }
            pending.reads[pending.read_count++] = {sequence, band};
        }
        if (pixmap && pending.read_count > 0) {
            pending.copies_done = xcb_get_input_focus(c).sequence;
        }
        pending.cursor_asked = cursor_asked;
        if (scaled_stale_) {
            scaled_stale_->take(pending.lease.index(), taken_stale_);
            pending.rescaled = taken_stale_.rows;
        }
        if (!force_frame_) {
            pending.changed = unshown_.area;
        }
        unshown_.clear();
        pending_image_.emplace(std::move(pending));
        force_frame_ = false;
        return true;
    }

    /// The segment the server writes the native picture of a read into
    /// that lent this pool buffer; none when replies carry it.
    std::optional<xcb_shm_seg_t> native_segment(std::size_t index) const {
        if (staging_) {
            return staging_seg_;
        }
        return index < segments_.size() ? std::optional(segments_[index]) : std::nullopt;
    }

    /// The pixmap over that segment, when the server made one.
    std::optional<xcb_pixmap_t> native_pixmap(std::size_t index) const {
        if (pixmaps_.empty()) {
            return std::nullopt;
        }
        if (staging_) {
            return pixmaps_.back();
        }
        return index < pixmaps_.size() ? std::optional(pixmaps_[index]) : std::nullopt;
    }

    void read_pointer_and_cursor() {
        auto* c = connection_.get();
        if (pending_pointer_) {
            const XcbPtr<xcb_query_pointer_reply_t> pointer{
                xcb_query_pointer_reply(c, *pending_pointer_, nullptr)};
            pending_pointer_.reset();
            pointer_.reset();
            if (pointer && pointer->same_screen) {
                pointer_ = Point{pointer->root_x, pointer->root_y};
            }
        }
        if (pending_cursor_) {
            XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor{
                xcb_xfixes_get_cursor_image_reply(c, *pending_cursor_, nullptr)};
            pending_cursor_.reset();
            if (cursor) {
                cursor_image_ = std::move(cursor);
                new_cursor_image_ = true;
            }
        }
    }

    tl::expected<CapturedFrame, CaptureError> finish_image() {
        PendingImage pending = std::move(*pending_image_);
        pending_image_.reset();
        const bool scaled = staging_ != nullptr;
        std::span<std::uint8_t> native = scaled ? staging_->bytes() : pending.lease.bytes();
        const auto width = static_cast<std::uint32_t>(monitor_.width);
        const std::size_t stride = std::size_t{width} * 4;
        if (pending.cursor_asked) {
            // Their replies came before the picture's.
            read_pointer_and_cursor();
        }
        const auto reads = pending.band_reads();
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const BandRead& read = reads[i];
            const auto band = native.subspan(read.rows.first * stride, read.rows.count * stride);
            auto done = pending.copies_done ? check_copy(read) : read_image_reply(read, band);
            if (!done) {
                discard_replies_from(pending, i + 1);
                read_all_again();
                return tl::make_unexpected(done.error());
            }
            if (const auto cursor = cursor_rect();
                cursor && options_.draw_cursor && !pending.cursor_asked) {
                blend_cursor(band, width, read.rows.count, cursor_picture(),
                             cursor->x - monitor_.x, cursor->y - monitor_.y - read.rows.first,
                             FrameArea{pending.columns.x, 0, pending.columns.width,
                                       read.rows.count});
            }
        }
        if (pending.copies_done) {
            XcbPtr<xcb_generic_error_t> error;
            (void)reply_to(*pending.copies_done, error);
        }
        std::optional<FrameArea> changed = pending.changed;
        if (pending.cursor_asked) {
            changed = joined(changed, draw_asked_cursor(native, pending.lease.index()));
        }
        finished_read_.reset();
        if (!scaled && !reads.empty()) {
            finished_read_ = FinishedRead{reads.front().sequence, pending.lease.index(), {}, 0,
                                          pending.columns};
            for (const BandRead& read : reads) {
                finished_read_->bands[finished_read_->band_count++] = read.rows;
            }
        }
        if (scaled) {
            for (const FrameRows run : pending.rescaled.runs()) {
                scaler_->scale(native, pending.lease.bytes(), scaler_->rows_from(run));
            }
            if (changed) {
                changed = scaler_->area_from(*changed);
            }
        }
        const std::size_t size = std::size_t{output_.width} * output_.height * 4;
        CapturedFrame frame(PixelKind::Bgrx, output_.width, output_.height,
                            std::move(pending.lease), size);
        frame.set_changed_area(changed);
        return frame;
    }

    /// Draws the cursor where the replies asked for with the picture say,
    /// over the whole buffer, which the reads left without a cursor; the
    /// pool's other buffers lack it there. The monitor's pixels it covers.
    FrameArea draw_asked_cursor(std::span<std::uint8_t> native, std::size_t buffer) {
        const auto now = cursor_rect();
        drawn_cursor_ = now;
        new_cursor_image_ = false;
        if (!now || !now->intersects(monitor_)) {
            return {};
        }
        const auto width = static_cast<std::uint32_t>(monitor_.width);
        const auto height = static_cast<std::uint32_t>(monitor_.height);
        blend_cursor(native, width, height, cursor_picture(), now->x - monitor_.x,
                     now->y - monitor_.y);
        ChangedPixels covered;
        covered.add(area_of(*now));
        stale_->changed_except(covered, buffer);
        return covered.area;
    }

    /// Drops the replies (and errors) still due to an image's requests from
    /// its read `first` on, so none is matched to a later request.
    void discard_replies_from(const PendingImage& pending, std::size_t first) {
        const auto discard = [&](unsigned int sequence) {
            if (!taken_ || taken_->sequence != sequence) {
                xcb_discard_reply(connection_.get(), sequence);
            }
        };
        for (const BandRead& read : pending.band_reads().subspan(first)) {
            discard(read.sequence);
        }
        if (pending.copies_done) {
            discard(*pending.copies_done);
        }
        taken_.reset();
    }

    /// The reply to a request, from `await_reply` or waited for.
    XcbPtr<void> reply_to(unsigned int sequence, XcbPtr<xcb_generic_error_t>& error) {
        if (taken_ && taken_->sequence == sequence) {
            TakenReply taken = std::move(*taken_);
            taken_.reset();
            error = std::move(taken.error);
            return std::move(taken.reply);
        }
        xcb_generic_error_t* raw_error = nullptr;
        XcbPtr<void> reply{xcb_wait_for_reply(connection_.get(), sequence, &raw_error)};
        error.reset(raw_error);
        return reply;
    }

    /// Waits for a band's reply; a plain one's pixels are copied into
    /// `native`, which the server wrote itself otherwise.
    tl::expected<void, CaptureError> read_image_reply(const BandRead& read,
                                                      std::span<std::uint8_t> native) {
        XcbPtr<xcb_generic_error_t> error;
        const XcbPtr<void> reply = reply_to(read.sequence, error);
        std::size_t size = 0;
        if (reply && (staging_seg_ || !segments_.empty())) {
            size = static_cast<const xcb_shm_get_image_reply_t*>(reply.get())->size;
        } else if (reply) {
            const auto* image = static_cast<const xcb_get_image_reply_t*>(reply.get());
            size = static_cast<std::size_t>(xcb_get_image_data_length(image));
            if (size == native.size()) {
                std::memcpy(native.data(), xcb_get_image_data(image), size);
            }
        }
        if (error || (size == 0 && connection_.broken())) {
            return tl::make_unexpected(failed_read("get-image", error.get()));
        }
        if (size != native.size()) {
            geometry_known_ = false;
            return tl::make_unexpected(unreadable(fmt::format(
                "get-image gave {} bytes for {}x{} pixels: only 32-bit pixels are read", size,
                monitor_.width, monitor_.height)));
        }
        return {};
    }

    /// Whether a band's copy into the pixmap failed; its error is known
    /// without a round trip once a later request's reply came.
    tl::expected<void, CaptureError> check_copy(const BandRead& read) {
        const XcbPtr<xcb_generic_error_t> error{
            xcb_request_check(connection_.get(), xcb_void_cookie_t{read.sequence})};
        if (error || connection_.broken()) {
            return tl::make_unexpected(failed_read("copy", error.get()));
        }
        return {};
    }

    /// A read that failed, maybe as the monitor moved or shrank: its
    /// geometry is looked up again.
    CaptureError failed_read(std::string_view request, const xcb_generic_error_t* error) {
        geometry_known_ = false;
        if (connection_.broken()) {
            return display_gone();
        }
        return read_failed(fmt::format("{} failed with X error {}", request,
                                       error != nullptr ? error->error_code : 0));
    }

    CursorImage cursor_picture() const {
        const auto* cursor = cursor_image_.get();
        return CursorImage{std::span(xcb_xfixes_get_cursor_image_cursor_image(cursor),
                                     static_cast<std::size_t>(
                                         xcb_xfixes_get_cursor_image_cursor_image_length(cursor))),
                           cursor->width, cursor->height};
    }

    struct Point {
        std::int64_t x = 0;
        std::int64_t y = 0;
    };

    const XcbConnection& connection_;
    ServerFeatures server_;
    CaptureOptions options_;
    xcb_damage_damage_t damage_ = XCB_NONE;

    Rect monitor_;
    FrameSize output_;
    bool geometry_known_ = false;
    Clock::time_point next_geometry_check_{};
    /// When the monitor was last painted: a read the pointer asks for waits
    /// for a paint only while paints come.
    Clock::time_point last_paint_{};
    /// The next picture is whole: the first, or the first after a new pool.
    bool force_frame_ = true;
    /// What changed since the last picture handed out, not yet asked for.
    ChangedPixels unshown_;
    /// What each buffer the server writes into lacks (the pool's, or the
    /// native picture a scaled frame is made from), and scaled, what each
    /// pool buffer lacks in native rows.
    std::optional<StaleRows> stale_;
    std::optional<StaleRows> scaled_stale_;

    std::optional<PendingImage> pending_image_;
    /// The last picture read into a pool buffer of its own (the native
    /// path): damage the server drew before its first request is in it.
    struct FinishedRead {
        unsigned int first_sequence = 0;
        std::size_t buffer = 0;
        std::array<FrameRows, kMostBands> bands{};
        std::size_t band_count = 0;
        /// The columns it wrote of those rows (its rows' height aside).
        FrameArea columns;
    };
    std::optional<FinishedRead> finished_read_;
    /// Room kept from read to read: a frame's bookkeeping allocates nothing.
    ChangedPixels taken_stale_;
    std::vector<FrameRows> bands_;
    /// The segments the server has not written yet.
    std::vector<xcb_shm_seg_t> unwritten_;
    std::optional<xcb_query_pointer_cookie_t> pending_pointer_;
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> pending_cursor_;
    std::optional<xcb_randr_get_monitors_cookie_t> pending_monitors_;
    /// A monitor check that failed while waiting for a change, for the next
    /// read to report.
    std::optional<CaptureError> check_error_;
    struct TakenReply {
        unsigned int sequence = 0;
        XcbPtr<void> reply;
        XcbPtr<xcb_generic_error_t> error;
    };
    std::optional<TakenReply> taken_;
    /// An event taken off the queue while waiting, noted with the next ones.
    XcbPtr<xcb_generic_event_t> held_event_;
    /// What the events so far asked for, not yet acted on.
    Events seen_;
    std::optional<Point> pointer_;
    XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor_image_;
    /// The cursor as the last read drew it, and whether its image changed.
    std::optional<Rect> drawn_cursor_;
    bool new_cursor_image_ = false;

    std::shared_ptr<FrameBufferPool> pool_;
    // Every segment the server holds; unscaled and shared, the pool's buffers
    // are the first ones, in pool order.
    std::vector<xcb_shm_seg_t> segments_;
    /// A pixmap over each segment, in the same order; none when the server
    /// makes none.
    std::vector<xcb_pixmap_t> pixmaps_;
    xcb_gcontext_t copy_gc_ = XCB_NONE;
    /// The native picture a scaled frame is made from, and its segment.
    std::unique_ptr<BufferMemory> staging_;
    std::optional<xcb_shm_seg_t> staging_seg_;
    /// False once the server refused a segment: then frames come in replies.
    bool use_shm_ = true;
    std::optional<BilinearScaler> scaler_;
};

class X11ScreenCapture final : public ScreenCapture {
  public:
    X11ScreenCapture(XcbConnection connection, ServerFeatures events)
        : connection_(std::move(connection)), server_(events) {}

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
        return std::make_unique<X11Capturer>(connection_, server_, options);
    }

  private:
    XcbConnection connection_;
    ServerFeatures server_;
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

/// XInput's opcode when the server speaks version 2 (raw motion), else none:
/// then the pointer is asked for every frame.
std::optional<std::uint8_t> xinput2_opcode(xcb_connection_t* c) {
    const auto* input = xcb_get_extension_data(c, &xcb_input_id);
    if (input == nullptr || !input->present) {
        return std::nullopt;
    }
    const XcbPtr<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr)};
    if (!version || version->major_version < 2) {
        return std::nullopt;
    }
    return input->major_opcode;
}

/// Whether MIT-SHM makes pixmaps of shared memory in the Z layout that
/// reads hand out.
bool makes_shared_pixmaps(xcb_connection_t* c) {
    const XcbPtr<xcb_shm_query_version_reply_t> shm{
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
    return shm && shm->shared_pixmaps && shm->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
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
    const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        return linux_os::failure("the X server lacks XFixes");
    }
    ServerFeatures server;
    server.damage = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    server.cursor = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
    server.input_opcode = xinput2_opcode(c);
    server.shared_pixmaps = makes_shared_pixmaps(c);
    return std::make_unique<X11ScreenCapture>(std::move(*connection), server);
}

}  // namespace platform::x11
