#pragma once

#include <utility>

#include <asio/awaitable.hpp>

#include "driver_ipc/async_signal.hpp"

namespace driver_ipc {

/// A mutex around a T for the coroutines of one single-threaded io_context:
/// a holder may wait (for the pipe, a reply) while it holds the lock, and
/// whoever wants it meanwhile waits without blocking the thread.
template <typename T>
class AsyncMutex {
  public:
    /// Access to the value while the lock is held; released when dropped.
    class Guard {
      public:
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (mutex_ != nullptr) {
                mutex_->locked_ = false;
                mutex_->released_.notify_all();
            }
        }
        T& operator*() const { return mutex_->value_; }
        T* operator->() const { return &mutex_->value_; }

      private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex& mutex) : mutex_(&mutex) {}
        AsyncMutex* mutex_;
    };

    AsyncMutex() = default;
    explicit AsyncMutex(T value) : value_(std::move(value)) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    asio::awaitable<Guard> lock() {
        while (locked_) {
            co_await released_.wait_until();
        }
        locked_ = true;
        co_return Guard(*this);
    }

  private:
    T value_{};
    bool locked_ = false;
    AsyncSignal released_;
};

}  // namespace driver_ipc
