/*
 * Passes an open capture from a thread that was told to stop to the thread of a new screen,
 * through one list of entries guarded by a mutex. A capture thread enters itself with running()
 * and later calls either keep() or ended() with its ticket. take() moves a kept capture out and
 * erases the entry, and that missing entry is how the waiting keep() learns it was taken. Both
 * sides sleep on the same condition variable, so each change to a kept or ended entry wakes all of
 * them.
 */
#include "capture/kept_captures.hpp"

#include <algorithm>
#include <utility>

namespace skyloom {

KeptCaptures::KeptCaptures(std::chrono::milliseconds keep_for,
                           std::chrono::milliseconds wait_for_stopping)
    : keep_for_(keep_for), wait_for_stopping_(wait_for_stopping) {}

bool KeptCaptures::Entry::serves(const common_skf::RenderingWindow& monitor,
                                 std::optional<std::uint32_t> limit) const {
    return monitor_id == monitor.id && monitor_name == monitor.name && height_limit == limit;
}

KeptCaptures::Ticket KeptCaptures::running(const common_skf::RenderingWindow& monitor,
                                           std::optional<std::uint32_t> height_limit,
                                           std::shared_ptr<const std::atomic<bool>> stop) {
    const std::lock_guard lock(mutex_);
    const Ticket ticket = next_ticket_++;
    entries_.push_back({ticket, monitor.id, monitor.name, height_limit, std::move(stop), {}});
    return ticket;
}

std::optional<OpenCapture> KeptCaptures::take(const common_skf::RenderingWindow& monitor,
                                              std::optional<std::uint32_t> height_limit) {
    // Fixed once, so wake-ups for other monitors' entries do not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + wait_for_stopping_;
    std::unique_lock lock(mutex_);
    for (bool waited_out = false;;) {
        const auto kept = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.kept && e.serves(monitor, height_limit);
        });
        if (kept != entries_.end()) {
            auto capture = std::move(*kept->kept);
            entries_.erase(kept);
            // Wakes the keep() that sleeps on this ticket, so its thread need not sit out the rest
            // of keep_for_.
            changed_.notify_all();
            return capture;
        }
        // Only a thread already told to stop is worth waiting for; one still capturing may run for
        // hours.
        const bool stopping = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.serves(monitor, height_limit) && e.stop->load(std::memory_order_relaxed);
        });
        if (!stopping || waited_out) {
            return std::nullopt;
        }
        // Kept just as the wait ran out, it is still taken.
        waited_out = changed_.wait_until(lock, until) == std::cv_status::timeout;
    }
}

std::optional<OpenCapture> KeptCaptures::keep(Ticket ticket, OpenCapture capture) {
    std::unique_lock lock(mutex_);
    auto entry = find(ticket);
    if (entry == entries_.end()) {
        return capture;
    }
    entry->kept = std::move(capture);
    changed_.notify_all();
    const bool taken =
        changed_.wait_for(lock, keep_for_, [&] { return find(ticket) == entries_.end(); });
    if (taken) {
        return std::nullopt;
    }
    // Other threads may have added or erased entries during the wait, which invalidates iterators
    // into the vector, so the entry is looked up again.
    entry = find(ticket);
    auto back = std::move(*entry->kept);
    entries_.erase(entry);
    return back;
}

void KeptCaptures::ended(Ticket ticket) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto entry = find(ticket); entry != entries_.end()) {
            entries_.erase(entry);
        }
    }
    // A take() waiting for this thread looks again and gives up at once if no other is stopping.
    changed_.notify_all();
}

std::vector<KeptCaptures::Entry>::iterator KeptCaptures::find(Ticket ticket) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [ticket](const Entry& e) { return e.ticket == ticket; });
}

}  // namespace skyloom
