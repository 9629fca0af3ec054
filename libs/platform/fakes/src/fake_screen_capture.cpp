// Implements: screen capture over a script of frames, unchanged reads and
// errors, shared with the test that wrote it.
#include "platform/fake/fake_screen_capture.hpp"

#include <algorithm>
#include <utility>

namespace platform::fake {

namespace {

// Buffers in each pool. A fourth frame of one size, read while three are still held, is answered
// with a ReadFailed error.
constexpr std::size_t kPoolSize = 3;

}  // namespace

// Shared by the fake, its facilities and its capturers through shared_ptr, so a capturer still
// works after the fake itself is gone. One mutex guards all of it, and all capturers draw from the
// same script, so a step read by one is gone for the others.
struct FakeScreenCapture::State {
    mutable std::mutex mutex;
    mutable std::condition_variable progressed;
    std::vector<CaptureTarget> targets;
    std::optional<PlatformError> targets_failure;
    std::optional<CaptureError> open_failure;
    std::deque<FakeCaptureStep> steps;
    std::vector<CaptureOptions> opened;
    std::size_t facilities = 0;
    std::size_t closed = 0;
    std::size_t reads = 0;
    bool starts_over = false;
    std::size_t started_over = 0;
    // Raised by every read, open and close, for wait_until.
    std::uint64_t progress = 0;
    // Pools of every size served so far: a frame may outlive a size change.
    std::vector<std::shared_ptr<FrameBufferPool>> pools;

    // Must be called with the mutex held. Looks for a pool with exactly this buffer size and adds
    // one when there is none: frames of 16, 64 and 16 bytes leave two pools, and the third frame
    // borrows from the first.
    std::shared_ptr<FrameBufferPool> pool_for(std::size_t size) {
        for (const auto& pool : pools) {
            if (pool->buffer_size() == size) {
                return pool;
            }
        }
        std::vector<std::unique_ptr<BufferMemory>> buffers;
        for (std::size_t i = 0; i < kPoolSize; ++i) {
            buffers.push_back(std::make_unique<HeapBufferMemory>(size));
        }
        return pools.emplace_back(FrameBufferPool::create(std::move(buffers)));
    }
};

namespace {

class FakeCapturer final : public Capturer {
  public:
    explicit FakeCapturer(std::shared_ptr<FakeScreenCapture::State> state)
        : state_(std::move(state)) {}

    // Closing counts as progress too, so a wait_until on closed() wakes up. The notification comes
    // after the lock is released, so a woken thread need not wait for this one to let go of the
    // mutex.
    ~FakeCapturer() override {
        {
            const std::lock_guard lock(state_->mutex);
            ++state_->closed;
            ++state_->progress;
        }
        state_->progressed.notify_all();
    }

    FakeCapturer(const FakeCapturer&) = delete;
    FakeCapturer& operator=(const FakeCapturer&) = delete;

    // The time limit is ignored: with an empty script the call answers "no frame" at once instead
    // of waiting for a step.
    tl::expected<std::optional<CapturedFrame>, CaptureError> next_frame(
        std::chrono::steady_clock::time_point /*until*/) override {
        tl::expected<std::optional<CapturedFrame>, CaptureError> result = std::nullopt;
        {
            const std::lock_guard lock(state_->mutex);
            // Counted whether or not a step is left, so reads() can exceed the number of steps
            // pushed.
            ++state_->reads;
            ++state_->progress;
            if (!state_->steps.empty()) {
                // The step is used up whatever the answer is, even when a frame could not be
                // delivered because its pool had no free buffer.
                result = answer(std::move(state_->steps.front()));
                state_->steps.pop_front();
            }
        }
        state_->progressed.notify_all();
        return result;
    }

    bool start_over() override {
        {
            const std::lock_guard lock(state_->mutex);
            // A refusal changes no counter and wakes nobody.
            if (!state_->starts_over) {
                return false;
            }
            ++state_->started_over;
            ++state_->progress;
        }
        state_->progressed.notify_all();
        return true;
    }

  private:
    // Called with the state's mutex held.
    tl::expected<std::optional<CapturedFrame>, CaptureError> answer(FakeCaptureStep step) {
        if (auto* error = std::get_if<CaptureError>(&step)) {
            return tl::make_unexpected(std::move(*error));
        }
        auto* frame = std::get_if<FakeFrame>(&step);
        // Neither an error nor a frame is left as the unchanged read, which is reported as success
        // without a frame.
        if (!frame) {
            return std::nullopt;
        }
        // A frame without bytes still needs a lease, so the pool size is raised to 1; the true
        // size, 0, goes into the CapturedFrame below.
        auto lease = state_->pool_for(std::max<std::size_t>(frame->bytes.size(), 1))->try_lend();
        if (!lease) {
            return tl::make_unexpected(
                CaptureError{CaptureError::Kind::ReadFailed, "every frame buffer is still in use"});
        }
        // The pool was picked by this frame's size, so the bytes fit the buffer exactly, apart
        // from the one spare byte of an empty frame.
        std::copy(frame->bytes.begin(), frame->bytes.end(), lease->bytes().begin());
        return CapturedFrame(frame->kind, frame->width, frame->height, std::move(*lease),
                             frame->bytes.size());
    }

    std::shared_ptr<FakeScreenCapture::State> state_;
};

class FakeFacility final : public ScreenCapture {
  public:
    explicit FakeFacility(std::shared_ptr<FakeScreenCapture::State> state)
        : state_(std::move(state)) {}

    // Listing targets is not counted as progress, so it does not wake wait_until.
    tl::expected<std::vector<CaptureTarget>, PlatformError> targets() override {
        const std::lock_guard lock(state_->mutex);
        if (state_->targets_failure) {
            return tl::make_unexpected(*state_->targets_failure);
        }
        return state_->targets;
    }

    tl::expected<std::unique_ptr<Capturer>, CaptureError> open_capturer(
        const CaptureOptions& options) override {
        {
            const std::lock_guard lock(state_->mutex);
            // The options are stored before the failure check, so opened() also holds attempts
            // that failed.
            state_->opened.push_back(options);
            ++state_->progress;
            if (state_->open_failure) {
                // This path notifies with the lock still held; waiters go on once the return
                // releases it.
                state_->progressed.notify_all();
                return tl::make_unexpected(*state_->open_failure);
            }
        }
        state_->progressed.notify_all();
        return std::make_unique<FakeCapturer>(state_);
    }

  private:
    std::shared_ptr<FakeScreenCapture::State> state_;
};

}  // namespace

FakeScreenCapture::FakeScreenCapture() : state_(std::make_shared<State>()) {}

void FakeScreenCapture::set_targets(std::vector<CaptureTarget> targets) {
    const std::lock_guard lock(state_->mutex);
    state_->targets = std::move(targets);
}

void FakeScreenCapture::set_targets_failure(std::optional<PlatformError> error) {
    const std::lock_guard lock(state_->mutex);
    state_->targets_failure = std::move(error);
}

void FakeScreenCapture::set_open_failure(std::optional<CaptureError> error) {
    const std::lock_guard lock(state_->mutex);
    state_->open_failure = std::move(error);
}

// Steps are answered in the order they were pushed, one per read.
void FakeScreenCapture::push(FakeCaptureStep step) {
    const std::lock_guard lock(state_->mutex);
    state_->steps.push_back(std::move(step));
}

void FakeScreenCapture::set_starts_over(bool starts_over) {
    const std::lock_guard lock(state_->mutex);
    state_->starts_over = starts_over;
}

std::vector<CaptureOptions> FakeScreenCapture::opened() const {
    const std::lock_guard lock(state_->mutex);
    return state_->opened;
}

std::size_t FakeScreenCapture::closed() const {
    const std::lock_guard lock(state_->mutex);
    return state_->closed;
}

std::size_t FakeScreenCapture::started_over() const {
    const std::lock_guard lock(state_->mutex);
    return state_->started_over;
}

std::size_t FakeScreenCapture::reads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->reads;
}

// Adds up the pools of all sizes, so a frame still held from before a size change is counted.
std::size_t FakeScreenCapture::buffers_lent() const {
    const std::lock_guard lock(state_->mutex);
    std::size_t lent = 0;
    for (const auto& pool : state_->pools) {
        lent += pool->lent();
    }
    return lent;
}

// Evaluates the condition, then sleeps until progress moves or the deadline passes. The condition
// runs without the lock because the getters it calls take the same mutex, which is not recursive.
// Releasing a frame does not raise progress, so a condition on buffers_lent() may be noticed late.
bool FakeScreenCapture::wait_until(const std::function<bool(const FakeScreenCapture&)>& done,
                                   std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(state_->mutex);
    while (true) {
        // Taken before the condition runs, so a change in between is not lost. If 4 is seen here
        // and a read makes it 5 while done() runs, the wait below finds 5 != 4 and returns at once
        // for another try.
        const auto seen = state_->progress;
        lock.unlock();
        if (done(*this)) {
            return true;
        }
        lock.lock();
        if (!state_->progressed.wait_until(lock, deadline,
                                           [&] { return state_->progress != seen; })) {
            lock.unlock();
            // One last look after the timeout, so a condition that became true without progress
            // still counts.
            return done(*this);
        }
    }
}

// Each facility shares this state, so several opened in turn see the same targets, script and
// counters.
std::unique_ptr<ScreenCapture> FakeScreenCapture::open() const {
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->facilities;
    }
    return std::make_unique<FakeFacility>(state_);
}

std::size_t FakeScreenCapture::facilities_opened() const {
    const std::lock_guard lock(state_->mutex);
    return state_->facilities;
}

}  // namespace platform::fake
