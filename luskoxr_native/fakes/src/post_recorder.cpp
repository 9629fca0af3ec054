/*
 * Keeps copies of posted messages in one queue per port, from which next takes them in order of
 * arrival. A single mutex guards the queues, call counts and refused ports, while port numbers
 * come from an atomic counter.
 */
#include "luskoxr_native/fake/post_recorder.hpp"

#include <cstdlib>

namespace luskoxr_native::fake {

PostRecorder& PostRecorder::instance() {
    static auto* recorder = new PostRecorder;
    return *recorder;
}

bool PostRecorder::post(std::int64_t port, DartCObject* message) {
    return instance().record(port, *message);
}

bool PostRecorder::record(std::int64_t port, const DartCObject& message) {
    // The library only ever posts byte lists; anything else is its fault.
    const auto& data = message.value.as_typed_data;
    if (message.type != kDartCObjectTypedData || data.type != kDartTypedDataUint8 ||
        data.length < 0) {
        std::abort();
    }
    std::vector<std::uint8_t> bytes(data.values, data.values + data.length);
    {
        std::lock_guard lock(mutex_);
        ++calls_[port];
        if (refused_.contains(port)) {
            return false;
        }
        queues_[port].push_back(std::move(bytes));
    }
    // Waiters for all ports share this condition variable, so waking just one could wake the wrong
    // port's waiter.
    arrived_.notify_all();
    return true;
}

std::int64_t PostRecorder::new_port() {
    return next_port_.fetch_add(1);
}

// Messages queued before the refusal stay and can still be taken.
void PostRecorder::refuse(std::int64_t port) {
    std::lock_guard lock(mutex_);
    refused_.insert(port);
}

std::optional<std::vector<std::uint8_t>> PostRecorder::next(std::int64_t port,
                                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The reference stays valid while the wait releases the lock, since adding other ports does
    // not move a map's elements.
    auto& queue = queues_[port];
    if (!arrived_.wait_for(lock, timeout, [&] { return !queue.empty(); })) {
        return std::nullopt;
    }
    auto message = std::move(queue.front());
    queue.pop_front();
    return message;
}

std::size_t PostRecorder::pending(std::int64_t port) {
    std::lock_guard lock(mutex_);
    return queues_[port].size();
}

std::size_t PostRecorder::calls(std::int64_t port) {
    std::lock_guard lock(mutex_);
    return calls_[port];
}

}  // namespace luskoxr_native::fake
