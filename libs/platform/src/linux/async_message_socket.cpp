// Implements: the awaitable message socket, as readiness waits on
// descriptors duplicated from the blocking form's, around its attempts.
#include "platform/async_message_socket.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "message_rules.hpp"
#include "os_error.hpp"

namespace platform {

namespace {

// The category is checked first because the same number in another category means a different
// error.
bool has_errno(const PlatformError& error, std::initializer_list<int> codes) {
    if (error.code.category() != std::system_category()) {
        return false;
    }
    for (const int code : codes) {
        if (error.code.value() == code) {
            return true;
        }
    }
    return false;
}

/// A descriptor of its own on the same open socket, so its waits and their
/// cancellation touch no other wait.
tl::expected<asio::posix::stream_descriptor, PlatformError> duplicate(
    const asio::any_io_executor& executor, int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        const int code = errno;
        return linux_os::os_failure(code);
    }
    // From here the stream descriptor owns the copy and closes it when destroyed.
    return asio::posix::stream_descriptor(executor, copy);
}

/// A failed wait; asio's codes on Linux are errno values.
tl::unexpected<PlatformError> wait_failed(const std::error_code& error) {
    return linux_os::os_failure(error.value());
}

// The same code as a wait cancelled by close(), so a caller of accept() sees one error whether it
// was waiting at the time or came later.
tl::unexpected<PlatformError> closed_listener() {
    return linux_os::os_failure(ECANCELED);
}

// Delivers the error as a value in a tuple instead of throwing it, so the coroutines below can
// return it as a PlatformError.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

bool is_broken_pipe_write(const PlatformError& error) {
    return has_errno(error, {EPIPE, ECONNRESET, ENOTCONN});
}

// Compared as a portable condition, so a code from another category that maps to timed_out matches
// too, unlike in has_errno().
bool is_timed_out_write(const PlatformError& error) {
    return error.code == std::errc::timed_out;
}

bool is_cancelled_write(const PlatformError& error) {
    return has_errno(error, {ECANCELED});
}

// These codes say that the descriptor itself is no usable listening socket, not that a single
// connection failed.
bool is_broken_listener(const PlatformError& error) {
    return has_errno(error, {EBADF, EINVAL, ENOTSOCK});
}

AsyncMessageSocket::AsyncMessageSocket(asio::any_io_executor executor, MessageSocket socket,
                                       asio::posix::stream_descriptor reading)
    : executor_(std::move(executor)), socket_(std::move(socket)), reading_(std::move(reading)) {}

tl::expected<AsyncMessageSocket, PlatformError> AsyncMessageSocket::wrap(
    const asio::any_io_executor& executor, MessageSocket socket) {
    // Duplicated while socket still holds its descriptor, before the move into the result.
    auto reading = duplicate(executor, socket.descriptor());
    if (!reading) {
        return tl::make_unexpected(std::move(reading.error()));
    }
    return AsyncMessageSocket(executor, std::move(socket), std::move(*reading));
}

// Closes the duplicate that receive() waits on, which ends a pending wait with ECANCELED. socket_
// stays open, so send() can go on using it.
void AsyncMessageSocket::stop_receiving() {
    std::error_code ignored;
    reading_.close(ignored);
}

void AsyncMessageSocket::shutdown() {
    socket_.shutdown();
}

asio::awaitable<tl::expected<Received, PlatformError>> AsyncMessageSocket::receive() {
    while (true) {
        // The attempt comes before the wait, so a message already there is returned at once.
        // Readiness is just a hint: if the next attempt finds the socket empty again, the loop
        // waits again.
        auto received = socket_.receive();
        if (!received || received->status != ReceiveStatus::Empty) {
            co_return received;
        }
        auto [error] = co_await reading_.async_wait(asio::posix::stream_descriptor::wait_read,
                                                    kNoThrow);
        if (error) {
            co_return wait_failed(error);
        }
    }
}

// The message is a view, so the caller must keep its bytes alive until the send completes: a send
// that waits tries them again. The cancellation slot takes effect during that wait, not in the
// first attempt.
asio::awaitable<tl::expected<void, PlatformError>> AsyncMessageSocket::send(
    std::string_view message, asio::cancellation_slot cancellation) {
    auto attempt = socket_.try_send(message);
    if (!attempt) {
        co_return tl::make_unexpected(std::move(attempt.error()));
    }
    if (*attempt == MessageSocket::Attempt::Sent) {
        co_return tl::expected<void, PlatformError>{};
    }
    // Only a send that waits holds a descriptor for it.
    auto writing = duplicate(executor_, socket_.descriptor());
    if (!writing) {
        co_return tl::make_unexpected(std::move(writing.error()));
    }
    // The descriptor is passed by reference and lives in this coroutine's frame, so the result has
    // to be awaited here, not handed on to the caller.
    co_return co_await send_when_room(*writing, message, cancellation);
}

asio::awaitable<tl::expected<void, PlatformError>> AsyncMessageSocket::send_when_room(
    asio::posix::stream_descriptor& writing, std::string_view message,
    asio::cancellation_slot cancellation) {
    // Set once before the loop, so the deadline covers the whole send: rounds that find no room
    // again do not extend it.
    asio::steady_timer deadline(executor_, kSendWait);
    while (true) {
        // Room, or the deadline; whichever comes first cancels the other,
        // and the cancellation cancels both.
        auto [order, room, timer] =
            co_await asio::experimental::make_parallel_group(
                writing.async_wait(asio::posix::stream_descriptor::wait_write,
                                   asio::experimental::deferred),
                deadline.async_wait(asio::experimental::deferred))
                .async_wait(asio::experimental::wait_for_one(),
                            asio::bind_cancellation_slot(cancellation, kNoThrow));
        // Tested before the order, which is filled in for cancelled waits too; otherwise a
        // cancelled send could pass for one that timed out.
        if (room && timer) {  // both cancelled: the send was cancelled
            co_return wait_failed(room);
        }
        // The order lists the waits as they finished, 0 for room and 1 for the timer, so a leading
        // 1 means the deadline came first.
        if (order[0] == 1) {
            co_return linux_os::send_timed_out();
        }
        // The wait for room finished first, but with an error of its own.
        if (room) {
            co_return wait_failed(room);
        }
        // Another sender may have used up the room since the wait ended; the loop then waits for
        // what is left of the deadline.
        auto attempt = socket_.try_send(message);
        if (!attempt) {
            co_return tl::make_unexpected(std::move(attempt.error()));
        }
        if (*attempt == MessageSocket::Attempt::Sent) {
            co_return tl::expected<void, PlatformError>{};
        }
    }
}

AsyncMessageListener::AsyncMessageListener(MessageListener listener,
                                           asio::posix::stream_descriptor ready)
    : listener_(std::move(listener)), ready_(std::move(ready)) {}

tl::expected<AsyncMessageListener, PlatformError> AsyncMessageListener::listen(
    const asio::any_io_executor& executor, const std::string& path) {
    auto listener = MessageListener::listen(path);
    if (!listener) {
        return tl::make_unexpected(std::move(listener.error()));
    }
    auto ready = duplicate(executor, listener->descriptor());
    if (!ready) {
        return tl::make_unexpected(std::move(ready.error()));
    }
    return AsyncMessageListener(std::move(*listener), std::move(*ready));
}

// Closing the duplicate ends a wait in accept() with ECANCELED, and the reset makes later calls
// fail with the same code. No lock guards listener_, so this must not run at the same time as
// accept() on another thread.
void AsyncMessageListener::close() {
    std::error_code ignored;
    ready_.close(ignored);
    listener_.reset();
}

asio::awaitable<tl::expected<AsyncMessageSocket, PlatformError>> AsyncMessageListener::accept() {
    while (true) {
        // Checked in every round, because close() may have run while this coroutine was suspended.
        if (!listener_) {
            co_return closed_listener();
        }
        // A zero wait keeps the executor's thread from blocking here; the waiting is done by
        // async_wait below.
        auto accepted = listener_->accept(std::chrono::milliseconds::zero());
        if (!accepted) {
            co_return tl::make_unexpected(std::move(accepted.error()));
        }
        if (*accepted) {
            // The new socket runs on the listener's executor. If wrapping it fails, that error is
            // the result of the accept.
            co_return AsyncMessageSocket::wrap(ready_.get_executor(), std::move(**accepted));
        }
        auto [error] =
            co_await ready_.async_wait(asio::posix::stream_descriptor::wait_read, kNoThrow);
        if (error) {
            co_return wait_failed(error);
        }
    }
}

}  // namespace platform
