#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_socket.hpp"

namespace luskoxr_native::test_support {

/// A workspace that reads every message the service writes to it, on a
/// thread of its own, until it is dropped.
class ReadingWorkspace {
  public:
    explicit ReadingWorkspace(platform::MessageSocket socket)
        : socket_(std::move(socket)), thread_([this] { read(); }) {}
    ~ReadingWorkspace() {
        done_ = true;
        thread_.join();
    }
    ReadingWorkspace(const ReadingWorkspace&) = delete;
    ReadingWorkspace& operator=(const ReadingWorkspace&) = delete;

    /// Waits up to `wait` until `count` messages have come; those come by
    /// then, in order.
    std::vector<std::string> messages(std::size_t count, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        came_.wait_for(lock, wait, [&] { return messages_.size() >= count; });
        return messages_;
    }

  private:
    void read() {
        while (!done_) {
            // A short wait, so that the drop is seen soon.
            auto got = socket_.receive(std::chrono::milliseconds(10));
            if (got && got->status == platform::ReceiveStatus::Message) {
                const std::lock_guard lock(mutex_);
                messages_.emplace_back(got->message);
                came_.notify_all();
            }
        }
    }

    platform::MessageSocket socket_;
    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<std::string> messages_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace luskoxr_native::test_support
