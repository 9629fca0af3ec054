/*
 * Captures the X root window on a 60 Hz grid, and only when X events have come in since the last
 * request. Damage events announce paints, the server writes each picture into shared memory, and
 * the stamp read from it goes to the caller's tally. Each turn first collects the picture
 * requested earlier, then may request the next into the other segment, so one request at most is
 * in flight.
 */
#include "least_capture_loop.hpp"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "x_client.hpp"

namespace bench {

namespace {

/// Two segments: the server fills one while the other's picture is read.
struct Segments {
    // Index i names the same memory in both arrays: the server's id and this process's mapping.
    std::array<xcb_shm_seg_t, 2> ids{};
    std::array<void*, 2> addresses{};

    bool attach(xcb_connection_t* c, std::size_t size) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (id < 0) {
                return false;
            }
            addresses[i] = shmat(id, nullptr, 0);
            if (addresses[i] == reinterpret_cast<void*>(-1)) {
                shmctl(id, IPC_RMID, nullptr);
                return false;
            }
            std::memset(addresses[i], 0, size);
            ids[i] = xcb_generate_id(c);
            // Waits until the server has handled the attach, so the removal below cannot come
            // before it.
            std::free(xcb_request_check(
                c, xcb_shm_attach_checked(c, ids[i], static_cast<std::uint32_t>(id), 0)));
            // Only marks the segment: the memory lasts until both sides detach, even if the
            // process dies early.
            shmctl(id, IPC_RMID, nullptr);
        }
        return true;
    }
    void detach(xcb_connection_t* c) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            xcb_shm_detach(c, ids[i]);
            shmdt(addresses[i]);
        }
    }
};

/// Takes the events read in so far; true when one of them came.
bool take_queued_events(xcb_connection_t* c) {
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
        std::free(event);
        any = true;
    }
    return any;
}

/// Takes the events that come until `until`; true when one came. A wake
/// just before a paint would otherwise leave that paint to the next wake,
/// with the one after it: a paint lost whenever the paints fall on the
/// grid.
bool wait_for_events(xcb_connection_t* c, std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    while (!xcb_connection_has_error(c)) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
            take_queued_events(c);
            return true;
        }
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) {
            return false;
        }
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        // Rounded up, as 0.3 ms cut to 0 would make poll return at once and the loop spin.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        (void)poll(&socket, 1, static_cast<int>(std::max<std::int64_t>(ms, 1)));
    }
    return false;
}

}  // namespace

bool run_least_capture_loop(
    std::uint16_t width, std::uint16_t height, const std::atomic<bool>& stop,
    PictureTally& pictures,
    const std::function<void(std::chrono::steady_clock::time_point)>& on_start) {
    const auto x = XClient::open();
    if (!x) {
        return false;
    }
    xcb_connection_t* c = x->connection();
    const xcb_window_t root = x->root();
    std::free(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    Segments segments;
    if (!segments.attach(c, std::size_t{width} * height * 4)) {
        return false;
    }
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    // At this level a paint inside the area already reported sends no new event until the damage
    // is subtracted.
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto deadline = Clock::now();
    on_start(deadline);
    bool pending = false;
    xcb_shm_get_image_cookie_t cookie{};
    std::size_t next_segment = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        bool changed = false;
        if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
            changed = true;
        }
        changed = take_queued_events(c) || changed;
        if (pending) {
            // The reply comes once the picture is written; the segment must not be read before it.
            std::free(xcb_shm_get_image_reply(c, cookie, nullptr));
            pending = false;
            // `next_segment` was flipped after the request: a picture requested into 0 leaves it
            // at 1, and 1 ^ 1 = 0.
            const auto* picture =
                static_cast<const std::uint8_t*>(segments.addresses[next_segment ^ 1]);
            pictures.note(read_stamp(stamp_in_monitor(picture, width), std::size_t{width} * 4));
        }
        // Waiting for the reply may have read more events into the queue, which poll() on the
        // socket would not show.
        changed = take_queued_events(c) || changed;
        // Counted from the last deadline, not from now, so late wakes do not add up.
        deadline += period;
        changed = changed || wait_for_events(c, deadline);
        if (changed) {
            // Subtract before the capture: a paint landing between the two is reported again,
            // where the reverse order would clear it unseen.
            xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            cookie = xcb_shm_get_image(c, root, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                       segments.ids[next_segment], 0);
            next_segment ^= 1;
            pending = true;
            xcb_flush(c);
        }
        // Holds an early wake to the grid, so there is at most one request a period.
        std::this_thread::sleep_until(deadline);
    }
    xcb_damage_destroy(c, damage);
    segments.detach(c);
    return true;
}

}  // namespace bench
