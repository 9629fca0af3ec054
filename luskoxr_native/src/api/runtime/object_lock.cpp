/*
 * A reader-writer lock built from a small state under a mutex and a queue of waiters. Releasing
 * updates the state on behalf of the waiters it grants, then wakes them, so a woken waiter already
 * holds the lock.
 */
#include "api/runtime/object_lock.hpp"

#include <cassert>
#include <vector>

namespace luskoxr_native {

bool ObjectLock::fits(Mode mode) const {
    return mode == Mode::Shared ? !writer_ : !writer_ && readers_ == 0;
}

void ObjectLock::take(Mode mode) {
    if (mode == Mode::Shared) {
        ++readers_;
    } else {
        writer_ = true;
    }
}

void ObjectLock::enqueue(Mode mode, std::move_only_function<void()> wake) {
    {
        std::lock_guard state(mutex_);
        // A shared request also queues behind a waiting writer, even if readers hold the lock now.
        if (!waiters_.empty() || !fits(mode)) {
            waiters_.push_back({mode, std::move(wake)});
            return;
        }
        take(mode);
    }
    wake();
}

void ObjectLock::unlock(Mode mode) {
    std::vector<std::move_only_function<void()>> granted;
    {
        std::lock_guard state(mutex_);
        if (mode == Mode::Shared) {
            assert(readers_ > 0 && "a shared guard releases a lock it holds");
            --readers_;
        } else {
            assert(writer_ && "an exclusive guard releases a lock it holds");
            writer_ = false;
        }
        // With shared, shared, exclusive, shared waiting on a free lock, the first two are granted
        // and the writer stops the loop.
        while (!waiters_.empty() && fits(waiters_.front().mode)) {
            take(waiters_.front().mode);
            granted.push_back(std::move(waiters_.front().wake));
            waiters_.pop_front();
        }
    }
    for (auto& wake : granted) {
        wake();
    }
}

ObjectLock::Guard ObjectLock::lock(Mode mode) {
    struct Grant {
        std::mutex mutex;
        std::condition_variable cv;
        bool held = false;
    } grant;
    enqueue(mode, [&grant] {
        // Notified under the mutex: once it is unlocked the waiter may
        // return and `grant` be gone.
        std::lock_guard lock(grant.mutex);
        grant.held = true;
        grant.cv.notify_one();
    });
    std::unique_lock lock(grant.mutex);
    // The wake may already have run inside enqueue; the flag then ends the wait at once.
    grant.cv.wait(lock, [&] { return grant.held; });
    return Guard(this, mode);
}

}  // namespace luskoxr_native
