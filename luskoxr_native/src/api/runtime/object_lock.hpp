#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace luskoxr_native {

/// The reader-writer lock of one native object, taken for the whole body of
/// a call: blocking by jobs of the worker pool, by co_await from tasks of the
/// asynchronous runtime (which then hold no thread while they wait); one
/// object sees both. Fair: waiters are served in arrival order, neighbouring
/// shared waiters together, so a waiting writer is never overtaken. A guard
/// may be released on another thread than the one that took it, which is
/// why this is not a std::shared_mutex. Thread-safe.
class ObjectLock {
  public:
    enum class Mode { Shared, Exclusive };

    /// Holds the lock in its mode until destroyed or moved from.
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept
            : lock_(std::exchange(other.lock_, nullptr)), mode_(other.mode_) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::exchange(other.lock_, nullptr);
                mode_ = other.mode_;
            }
            return *this;
        }
        ~Guard() { release(); }

        void release() {
            if (lock_ != nullptr) {
                std::exchange(lock_, nullptr)->unlock(mode_);
            }
        }

      private:
        friend class ObjectLock;
        Guard(ObjectLock* lock, Mode mode) : lock_(lock), mode_(mode) {}

        ObjectLock* lock_ = nullptr;
        Mode mode_ = Mode::Shared;
    };

    ObjectLock() = default;
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    /// Blocks the calling thread until the lock is held.
    [[nodiscard]] Guard lock(Mode mode);

    /// Completes on the token's executor once the lock is held.
    [[nodiscard]] asio::awaitable<Guard> async_lock(Mode mode) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this, mode](auto handler) {
                enqueue(mode, [handler = std::move(handler)]() mutable {
                    auto executor = asio::get_associated_executor(handler);
                    asio::post(executor, std::move(handler));
                });
            },
            asio::use_awaitable);
        co_return Guard(this, mode);
    }

  private:
    struct Waiter {
        Mode mode;
        std::move_only_function<void()> wake;
    };

    /// Grants at once when nobody waits and the mode fits, otherwise queues;
    /// `wake` runs (outside the state's mutex) once the lock is held.
    void enqueue(Mode mode, std::move_only_function<void()> wake);
    void unlock(Mode mode);
    bool fits(Mode mode) const;
    void take(Mode mode);

    std::mutex mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace luskoxr_native
