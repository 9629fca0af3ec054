// Implements: the local message socket as AF_UNIX SOCK_SEQPACKET, which keeps
// message boundaries, so one send is one receive.
#include "platform/message_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "message_rules.hpp"
#include "os_error.hpp"
#include "platform/message_listener.hpp"
#include "unix_socket.hpp"

namespace platform {

using linux_os::failure;
using linux_os::os_error_text;
using linux_os::os_failure;
using linux_os::send_timed_out;

namespace {

// Clamps the wait to what poll takes as an int: a wait over 2147483647 ms, about 24.8 days, is cut
// to that value instead of overflowing in the cast.
int wait_ms(std::chrono::milliseconds wait) {
    constexpr auto kLongest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    return static_cast<int>(std::min(wait, kLongest).count());
}

/// A read of no bytes is an empty record or the end: only the end comes
/// with a hang-up.
bool hung_up(int fd) {
    pollfd entry{fd, POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // The timeout of 0 makes poll a look, not a wait. No event means the peer is still there, so
    // the record was empty; a poll that failed counts as the end, so a reader does not keep trying
    // a broken descriptor.
    return ready != 0 && (ready < 0 || (entry.revents & (POLLRDHUP | POLLHUP)) != 0);
}

/// A peer that closed with messages of ours unread resets the connection;
/// that is its end all the same.
bool is_peer_gone(int code) {
    return code == ECONNRESET || code == EPIPE;
}

}  // namespace

// The views that receive hands out point into this buffer, so they last only until the next
// receive or the end of the State.
struct MessageSocket::State {
    linux_os::Fd fd;
    // One message's worth, allocated by the first receive.
    std::vector<char> buffer;
};

MessageSocket::MessageSocket(std::unique_ptr<State> state) : state_(std::move(state)) {}
MessageSocket::MessageSocket(MessageSocket&&) noexcept = default;
MessageSocket& MessageSocket::operator=(MessageSocket&&) noexcept = default;
// Defaulted here, where State is complete, because unique_ptr needs the whole type to delete it.
MessageSocket::~MessageSocket() = default;

tl::expected<MessageSocket, PlatformError> MessageSocket::connect(const std::string& path) {
    auto fd = linux_os::connect_unix(path, SOCK_SEQPACKET);
    if (!fd) {
        return tl::make_unexpected(std::move(fd.error()));
    }
    return MessageSocket(std::make_unique<State>(State{std::move(*fd), {}}));
}

// Makes one attempt that does not wait; send adds the waiting. A SOCK_SEQPACKET record is queued
// whole or not at all, so any result of 0 or more is the whole message and there is no rest to
// resume. MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that could
// end the process.
tl::expected<MessageSocket::Attempt, PlatformError> MessageSocket::try_send(
    std::string_view message) {
    if (message.size() > kMaxMessageBytes) {
        return failure(fmt::format("Message of {} bytes is over the {}-byte limit", message.size(),
                                   kMaxMessageBytes));
    }
    // An empty message carries nothing; the peer would drop it as invalid.
    if (message.empty()) {
        return failure("Empty message");
    }
    while (true) {
        const ssize_t sent = ::send(state_->fd.get(), message.data(), message.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return Attempt::Sent;
        }
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            return Attempt::WouldBlock;
        }
        // EINTR falls through to another turn of the loop, as nothing was queued.
        if (code != EINTR) {
            return os_failure(code);
        }
    }
}

// Repeats try_send until it succeeds, fails or runs past one deadline. The deadline is fixed
// before the loop, so many short waits together still cannot exceed kSendWait. A writable
// descriptor is only a hint, which is why the loop tries again after the wait instead of taking it
// as sent.
tl::expected<void, PlatformError> MessageSocket::send(std::string_view message) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kSendWait;
    while (true) {
        auto attempt = try_send(message);
        if (!attempt) {
            return tl::make_unexpected(std::move(attempt.error()));
        }
        if (*attempt == Attempt::Sent) {
            return {};
        }
        // The cast rounds down, so 0.4 ms left counts as 0 and ends in the timeout without another
        // poll.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto ready = left.count() > 0 ? linux_os::wait_for(state_->fd.get(), POLLOUT, wait_ms(left))
                                      : tl::expected<bool, PlatformError>(false);
        if (!ready) {
            return tl::make_unexpected(std::move(ready.error()));
        }
        if (!*ready) {
            return send_timed_out();
        }
    }
}

// The State still owns the descriptor; a caller may poll it but must not close it.
int MessageSocket::descriptor() const {
    return state_->fd.get();
}

// Waits up to `wait` for a record, then reads once without blocking; a wait of 0 or less skips the
// poll. A default Received means nothing had come, which can also happen after a successful poll.
tl::expected<Received, PlatformError> MessageSocket::receive(std::chrono::milliseconds wait) {
    const int fd = state_->fd.get();
    if (wait.count() > 0) {
        auto ready = linux_os::wait_for(fd, POLLIN, wait_ms(wait));
        if (!ready) {
            return tl::make_unexpected(std::move(ready.error()));
        }
        if (!*ready) {
            return Received{};
        }
    }
    auto& buffer = state_->buffer;
    // Only the first call allocates; later the size already matches and this does nothing.
    buffer.resize(kMaxMessageBytes);
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t size = 0;
    do {
        // MSG_TRUNC makes the result the message's whole length.
        size = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size < 0) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            return Received{};
        }
        if (is_peer_gone(code)) {
            return Received{ReceiveStatus::Closed, {}, 0};
        }
        return os_failure(code);
    }
    const auto length = static_cast<std::size_t>(size);
    if (length == 0) {
        if (hung_up(fd)) {
            return Received{ReceiveStatus::Closed, {}, 0};
        }
        return Received{ReceiveStatus::Message, std::string_view(buffer.data(), 0), 0};
    }
    // The kernel drops the part of a record that did not fit. A record one byte over
    // kMaxMessageBytes therefore gives its full length but no text, so a cut message is not
    // mistaken for a whole one.
    if ((header.msg_flags & MSG_TRUNC) != 0 || length > buffer.size()) {
        return Received{ReceiveStatus::Truncated, {}, length};
    }
    return Received{ReceiveStatus::Message, std::string_view(buffer.data(), length), length};
}

// Ends both directions but leaves the descriptor open and owned, so the number cannot be reused
// while another thread still polls it.
void MessageSocket::shutdown() {
    ::shutdown(state_->fd.get(), SHUT_RDWR);
}

struct MessageListener::State {
    linux_os::Fd fd;
    std::string path;
    // The socket file as bound, so a file that replaced it is left alone.
    dev_t device = 0;
    ino_t inode = 0;

    // Runs before the fd member closes. An empty fd skips the removal, so a State takes its file
    // away only once it has been given the socket.
    ~State() {
        struct stat info {};
        if (fd && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            info.st_dev == device && info.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }
};

MessageListener::MessageListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
MessageListener::MessageListener(MessageListener&&) noexcept = default;
MessageListener& MessageListener::operator=(MessageListener&&) noexcept = default;
MessageListener::~MessageListener() = default;

// The order matters: bind creates the file, lstat then notes which file it is, and only then does
// listen admit clients. bind fails if the path exists, so a file left by an earlier server must go
// first, as remove_socket_if_stale does.
tl::expected<MessageListener, PlatformError> MessageListener::listen(const std::string& path) {
    auto address = linux_os::unix_address(path);
    if (!address) {
        return tl::make_unexpected(std::move(address.error()));
    }
    auto fd = linux_os::unix_socket(SOCK_SEQPACKET | SOCK_NONBLOCK);
    if (!fd) {
        return tl::make_unexpected(std::move(fd.error()));
    }
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        const int code = errno;
        return failure(fmt::format("Cannot bind {}: {}", path, os_error_text(code)));
    }
    // Made only after bind succeeded, so a failed bind cannot lead to the removal of a file that
    // belongs to another server.
    auto state = std::make_unique<State>();
    state->path = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        state->device = info.st_dev;
        state->inode = info.st_ino;
    }
    if (::listen(fd->get(), SOMAXCONN) != 0) {
        const int code = errno;
        // Handing over the descriptor before the return lets the State's destructor remove the
        // file that bind created.
        state->fd = std::move(*fd);
        return failure(fmt::format("Cannot listen on {}: {}", path, os_error_text(code)));
    }
    state->fd = std::move(*fd);
    return MessageListener(std::move(state));
}

// An empty optional means no client this time: the wait ran out, another accept took the client,
// or it gave up before it was accepted (ECONNABORTED). The listener stays usable in these cases.
tl::expected<std::optional<MessageSocket>, PlatformError> MessageListener::accept(
    std::chrono::milliseconds wait) {
    const int fd = state_->fd.get();
    if (wait.count() > 0) {
        auto ready = linux_os::wait_for(fd, POLLIN, wait_ms(wait));
        if (!ready) {
            return tl::make_unexpected(std::move(ready.error()));
        }
        if (!*ready) {
            return std::nullopt;
        }
    }
    int accepted = -1;
    do {
        // The accepted socket does not inherit the listener's non-blocking mode, which is why
        // try_send and receive pass MSG_DONTWAIT on each call.
        accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK || code == ECONNABORTED) {
            return std::nullopt;
        }
        return os_failure(code);
    }
    // Owned before the peer check, so a refused client is closed on the early return.
    linux_os::Fd client(accepted);
    if (auto checked = linux_os::check_peer_user(client.get()); !checked) {
        return tl::make_unexpected(std::move(checked.error()));
    }
    return MessageSocket(
        std::make_unique<MessageSocket::State>(MessageSocket::State{std::move(client), {}}));
}

const std::string& MessageListener::path() const {
    return state_->path;
}

int MessageListener::descriptor() const {
    return state_->fd.get();
}

}  // namespace platform
