#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace luskoxr_native::test_support {

/// A barrier for threads that must be inside something at the same time:
/// each waits until `parties` arrived, or gives up after 5 s.
class Meeting {
  public:
    explicit Meeting(int parties) : left_(parties) {}

    /// False when the others did not come in time.
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--left_ == 0) {
            all_.notify_all();
            return true;
        }
        return all_.wait_for(lock, std::chrono::seconds(5), [&] { return left_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable all_;
    int left_;
};

}  // namespace luskoxr_native::test_support
