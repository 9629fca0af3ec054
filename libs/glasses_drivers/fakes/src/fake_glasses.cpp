/*
 * Plays a queue of scripted events and errors to a consumer that may run on another thread. The
 * push functions append under the mutex and then wake the waiters, and take() removes one step per
 * call in the order pushed. The script is shared, so its release flag, set when the FakeGlasses is
 * destroyed, can still be read afterwards.
 */
#include "glasses_drivers/fake/fake_glasses.hpp"

namespace glasses_drivers::fake {

void FakeGlassesScript::push_event(GlassesEvent event) {
    {
        const std::lock_guard lock(mutex_);
        steps_.emplace_back(std::move(event));
    }
    changed_.notify_all();
}

void FakeGlassesScript::push_error(GlassesError error) {
    {
        const std::lock_guard lock(mutex_);
        steps_.emplace_back(tl::make_unexpected(std::move(error)));
    }
    changed_.notify_all();
}

void FakeGlassesScript::set_wait_when_empty(bool wait) {
    {
        const std::lock_guard lock(mutex_);
        wait_when_empty_ = wait;
    }
    changed_.notify_all();
}

void FakeGlassesScript::finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::size_t FakeGlassesScript::next_event_calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

bool FakeGlassesScript::released() const {
    const std::lock_guard lock(mutex_);
    return released_;
}

GlassesResult<GlassesEvent> FakeGlassesScript::take() {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so next_event_calls() already includes a call that is still
    // blocked.
    ++calls_;
    // Blocks only while the queue is empty, waiting is enabled and finish() has not been called.
    // Steps queued before finish() are still delivered first.
    changed_.wait(lock, [&] { return !steps_.empty() || !wait_when_empty_ || finished_; });
    if (steps_.empty()) {
        return tl::make_unexpected(PacketTimeout{});
    }
    auto step = std::move(steps_.front());
    steps_.pop_front();
    return step;
}

void FakeGlassesScript::mark_released() {
    const std::lock_guard lock(mutex_);
    released_ = true;
}

FakeGlasses::FakeGlasses(std::string_view model_name, std::shared_ptr<FakeGlassesScript> script)
    : model_name_(model_name), script_(std::move(script)) {}

FakeGlasses::~FakeGlasses() {
    script_->mark_released();
}

}  // namespace glasses_drivers::fake
