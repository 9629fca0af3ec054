#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <fmt/format.h>
#include <tl/expected.hpp>

#include "api/codec/handle_kind.hpp"
#include "api/codec/wire_reader.hpp"
#include "api/codec/wire_writer.hpp"
#include "api/runtime/call_error.hpp"
#include "api/runtime/handle_table.hpp"
#include "api/runtime/object_lock.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "common_skf/line_printer.hpp"

namespace luskoxr_native {

/// How a call runs once decoded: as a job of the worker pool, as a task of
/// the asynchronous runtime, or at once on the caller's thread.
enum class CallMode : std::uint8_t { Normal, Asynchronous, Synchronous };

/// How a call takes its receiver's object lock.
enum class LockKind : std::uint8_t { None, Shared, Exclusive };

/// A native object lent out by handle, with the lock calls take on it.
template <typename T>
struct LockedObject {
    template <typename... Args>
    explicit LockedObject(Args&&... args) : object(std::forward<Args>(args)...) {}

    ObjectLock lock;
    T object;
};

/// An encoded reply. A reply that carries a new handle knows how to give
/// that handle back when nobody can learn its id.
struct Reply {
    WireWriter message;
    std::move_only_function<void()> on_refused;
};

/// A body's outcome, encoded only after the lock and the receiver are let go.
using Outcome = std::move_only_function<Reply()>;

/// The success reply with nothing: `00`.
inline Outcome nothing() {
    return [] { return Reply{WireWriter(), {}}; };
}

/// The error message of a fallible function: `01` and the error's text.
inline WireWriter error_message(const CallError& error) {
    WireWriter message(ReplyKind::Error);
    message.write_text(error.text());
    return message;
}

/// The error reply of a fallible function.
inline Outcome error_reply(CallError error) {
    return [error = std::move(error)] { return Reply{error_message(error), {}}; };
}

/// The error reply of an error made here, without causes.
inline Outcome error_reply(std::string message) {
    return error_reply(CallError(std::move(message)));
}

/// The reply of a function that made an object: its table gets it with the
/// user interface's one reference; a refused reply releases it again.
template <typename T>
Outcome new_handle_reply(HandleTable<T>& table, HandleKind kind, std::shared_ptr<T> object) {
    return [&table, kind, object = std::move(object)]() mutable {
        const std::uint64_t id = table.insert(std::move(object));
        WireWriter message;
        message.write_new_handle(kind, id);
        return Reply{std::move(message), [&table, id] { (void)table.release(id); }};
    };
}

/// One call between decoding and its reply. Decoding fills it on the
/// caller's thread: the receiver first, then the body with the other
/// arguments bound. The dispatcher runs it and gives back what it took.
class PreparedCall {
  public:
    using Body = std::move_only_function<Outcome()>;
    using AsyncBody = std::move_only_function<asio::awaitable<Outcome>()>;

    explicit PreparedCall(LockKind lock) : lock_kind_(lock) {}
    // A moved-from call has nothing left to give back.
    PreparedCall(PreparedCall&& other) noexcept
        : lock_kind_(other.lock_kind_),
          lock_(std::exchange(other.lock_, nullptr)),
          receiver_(std::move(other.receiver_)),
          give_back_(std::exchange(other.give_back_, nullptr)),
          body_(std::exchange(other.body_, nullptr)),
          async_body_(std::exchange(other.async_body_, nullptr)) {}
    PreparedCall& operator=(PreparedCall&&) = delete;
    ~PreparedCall() { give_back(); }

    /// Reads the receiver's id and looks it up; the call keeps a share and
    /// the reference the argument brought, given back when the call ends
    /// (or when decoding fails later).
    template <typename T>
    [[nodiscard]] WireResult<std::reference_wrapper<LockedObject<T>>> take_receiver(
        WireReader& reader, HandleTable<LockedObject<T>>& table) {
        const auto id = reader.read_handle_id();
        if (!id) {
            return tl::make_unexpected(id.error());
        }
        auto share = table.lookup(*id);
        if (!share) {
            return tl::make_unexpected(WireError{std::move(share.error())});
        }
        LockedObject<T>& receiver = **share;
        lock_ = lock_kind_ == LockKind::None ? nullptr : &receiver.lock;
        receiver_ = std::move(*share);
        give_back_ = [&table, id = *id] {
            if (!table.release(id)) {
                common_skf::print_error_line(
                    fmt::format("a call gave back an unknown {} handle {}", table.type_name(), id));
            }
        };
        return std::ref(receiver);
    }

    /// A stream sink argument.
    [[nodiscard]] static WireResult<UiStreamSink> take_sink(WireReader& reader) {
        return reader.read_stream_sink().map([](std::int64_t port) { return UiStreamSink(port); });
    }

    void set_body(Body body) { body_ = std::move(body); }
    void set_body(AsyncBody body) { async_body_ = std::move(body); }

    // For the dispatcher.
    ObjectLock* lock() const noexcept { return lock_; }
    ObjectLock::Mode lock_mode() const noexcept {
        return lock_kind_ == LockKind::Shared ? ObjectLock::Mode::Shared
                                              : ObjectLock::Mode::Exclusive;
    }
    Body& body() noexcept { return body_; }
    AsyncBody& async_body() noexcept { return async_body_; }

    /// Lets go of the bodies (and the sinks they hold), gives the receiver's
    /// reference back, then drops the call's share: the object may die here.
    void give_back() noexcept {
        body_ = nullptr;
        async_body_ = nullptr;
        lock_ = nullptr;
        if (give_back_) {
            std::exchange(give_back_, nullptr)();
        }
        receiver_.reset();
    }

  private:
    LockKind lock_kind_;
    ObjectLock* lock_ = nullptr;
    std::shared_ptr<void> receiver_;
    std::move_only_function<void()> give_back_;
    Body body_;
    AsyncBody async_body_;
};

/// The arguments must take exactly the data length; otherwise the failure
/// reply's text.
[[nodiscard]] tl::expected<void, std::string> check_arguments_taken(const WireReader& reader,
                                                                    std::int32_t data_length);

/// A synchronous function's whole call on the caller's thread: it reads the
/// arguments, checks them with check_arguments_taken, runs the body and
/// writes the reply. Nothing of the call outlives the entry (no lock, no
/// receiver, no job), so the arguments stay on the stack and nothing is
/// bound per call. A failure to read is the failure reply's text; what the
/// body or the encoding throws reaches the dispatcher.
using SyncCall =
    std::function<tl::expected<WireWriter, std::string>(WireReader&, std::int32_t data_length)>;

/// One function of the exported interface. `decode` reads the arguments on
/// the caller's thread and binds them into the call's body; a synchronous
/// function has `call_sync` instead.
struct CallFunction {
    std::int32_t id = 0;
    std::string_view name;
    CallMode mode = CallMode::Normal;
    LockKind lock = LockKind::None;
    std::function<WireStatus(WireReader&, PreparedCall&)> decode;
    SyncCall call_sync = {};
};

}  // namespace luskoxr_native
