// Implements: the socket service's server loop and its client readers.
//
// The loop keeps three waits armed, each at most once: the stop, the next
// queued event and the next connection. A wait that completes marks its
// source ready and wakes the loop; the loop takes one ready source, looking
// first at a pseudo-random one so that none has priority, handles it
// wholly (a whole broadcast, which only the stop cuts short) and re-arms
// only that wait. Every wait and the loop run on one strand, so the marks
// need no lock. Each wait holds the loop's state; the last one to end lets
// go of it, and only then the end signal fires, with the listener long
// closed.
#include "api/services/socket_server_loop.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include "channels/awaitable.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "common_skf/log.hpp"
#include "ipc_messages/client_message.hpp"
#include "platform/async_message_socket.hpp"

namespace luskoxr_native {

namespace {

using ipc_messages::ClientMessage;
using ipc_messages::ServerMessage;
using platform::AsyncMessageListener;
using platform::AsyncMessageSocket;
using platform::PlatformError;
using platform::ReceiveStatus;
namespace message = ipc_messages::client_message;

constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kTarget = kSocketServiceTarget;
// How long a new loop waits for the previous one to let go of the socket.
constexpr std::chrono::milliseconds kPreviousLoopWait{5000};
// After an accept error that leaves the listener usable: one that repeats
// at once would spin.
constexpr std::chrono::milliseconds kAcceptPause{100};

/// A lost item does not stop a task: the user interface stopped listening.
void post(const ClientMessageSink& sink, const ClientMessage& item) {
    (void)sink.post(item);
}
void post_error(const ClientMessageSink& sink, const std::string& text) {
    (void)sink.post_error(text);
}

/// Turns what one workspace writes into stream items, until it closes or a
/// read fails. Its socket's own buffer takes every read. At its end only the
/// socket stays, in the loop's list until the next broadcast.
asio::awaitable<void> client_reader(std::shared_ptr<AsyncMessageSocket> client,
                                    ClientMessageSink sink) {
    while (true) {
        auto received = co_await client->receive();
        if (!received) {
            client->stop_receiving();
            common_skf::log_error(kTarget, "Failed to read from client: {}",
                                  received.error().message);
            break;
        }
        if (received->status == ReceiveStatus::Closed) {
            client->stop_receiving();
            post(sink, message::Disconnected{});
            common_skf::log_info(kTarget, "Connection closed by client.");
            break;
        }
        if (received->status == ReceiveStatus::Truncated) {
            common_skf::log_warn(kTarget,
                                 "Invalid message from client: message longer than {} bytes",
                                 platform::kMaxMessageBytes);
            continue;
        }
        auto read = common_skf::from_json<ClientMessage>(received->message);
        if (!read) {
            common_skf::log_warn(kTarget, "Invalid message from client: {}",
                                 read.error().to_string());
            continue;
        }
        post(sink, *read);
    }
    common_skf::log_info(kTarget, "Client disconnected");
}

enum Source : std::size_t { kStop, kQueue, kAccept, kSources };

class ServerLoop : public std::enable_shared_from_this<ServerLoop> {
  public:
    ServerLoop(CallHandler& calls, asio::any_io_executor strand, ServerLoopStart start)
        : calls_(calls),
          strand_(std::move(strand)),
          sink_(std::move(start.sink)),
          stop_(std::move(start.stop)),
          queue_(std::move(start.queue)),
          previous_ended_(std::move(start.previous_ended)),
          ended_(std::move(start.ended)),
          wake_(strand_),
          pick_(std::random_device{}()) {}

    static asio::awaitable<void> run(std::shared_ptr<ServerLoop> self) {
        co_await self->await_previous_loop();
        if (self->set_up()) {
            self->arm(kStop);
            self->arm(kQueue);
            self->arm(kAccept);
            co_await self->serve();
        }
        self->finish();
    }

  private:
    asio::awaitable<void> await_previous_loop() {
        if (!previous_ended_) {
            co_return;
        }
        auto timer = std::make_shared<asio::steady_timer>(strand_, kPreviousLoopWait);
        channels::async_wait(*previous_ended_,
                             asio::bind_executor(strand_, [timer] { timer->cancel(); }));
        co_await timer->async_wait(kNoThrow);
        previous_ended_.reset();
    }

    /// The name first: forming it is part of the stale removal, whose
    /// failure would otherwise read as a reset failure.
    bool set_up() {
        auto name = common_skf::local_socket_name();
        if (!name) {
            last_item_ = "Failed to get socket name: " + name.error();
            return false;
        }
        if (auto reset = common_skf::remove_stale_socket(); !reset) {
            last_item_ = "Failed to reset socket: " + reset.error();
            return false;
        }
        auto listener = AsyncMessageListener::listen(strand_, *name);
        if (!listener) {
            last_item_ = "Failed to create listener: " + listener.error().message;
            return false;
        }
        listener_ = std::make_shared<AsyncMessageListener>(std::move(*listener));
        return true;
    }

    asio::awaitable<void> serve() {
        while (!finished_) {
            while (!any_ready()) {
                wake_.expires_at(asio::steady_timer::time_point::max());
                co_await wake_.async_wait(kNoThrow);
            }
            const std::size_t first = pick_() % kSources;
            for (std::size_t i = 0; i < kSources; ++i) {
                const auto source = static_cast<Source>((first + i) % kSources);
                if (ready_[source]) {
                    ready_[source] = false;
                    co_await handle(source);
                    break;
                }
            }
        }
    }

    asio::awaitable<void> handle(Source source) {
        switch (source) {
            case kStop:
                last_item_ = "Server shutdown";
                finished_ = true;
                break;
            case kQueue: {
                ServerMessage event = std::move(*event_);
                event_.reset();
                co_await broadcast(event);
                arm(kQueue);
                break;
            }
            case kAccept: {
                auto accepted = std::move(*accepted_);
                accepted_.reset();
                take_connection(std::move(accepted));
                break;
            }
            case kSources:
                break;
        }
    }

    void take_connection(tl::expected<AsyncMessageSocket, PlatformError> accepted) {
        if (!accepted) {
            post_error(*sink_, "There was an error with an incoming connection: " +
                                   accepted.error().message);
            if (platform::is_broken_listener(accepted.error())) {
                common_skf::log_error(kTarget, "Fatal socket error. Shutting down server loop.");
                finished_ = true;
                return;
            }
            arm(kAccept, kAcceptPause);
            return;
        }
        post(*sink_, message::Connected{});
        auto client = std::make_shared<AsyncMessageSocket>(std::move(*accepted));
        clients_.push_back(client);
        calls_.spawn("client_reader", asio::make_strand(calls_.async_call_runtime()),
                     client_reader(std::move(client), *sink_));
        arm(kAccept);
    }

    /// The same text to every client in list order, one write after the
    /// other, until the stop; clients whose end is gone or that do not read
    /// are dropped afterwards, the latter shut down, so their link breaks.
    asio::awaitable<void> broadcast(const ServerMessage& event) {
        const std::string text = common_skf::to_json(event);
        if (text.size() > platform::kMaxMessageBytes) {
            common_skf::log_error(kTarget,
                                  "Failed to serialize server message: message longer than {} bytes",
                                  platform::kMaxMessageBytes);
            co_return;
        }
        if (clients_.empty()) {
            common_skf::log_info(kTarget, "Failed to send to client: No clients connected");
            co_return;
        }
        std::vector<std::size_t> broken;
        for (std::size_t i = 0; i < clients_.size() && !ready_[kStop]; ++i) {
            auto sent = co_await clients_[i]->send(text, broadcast_cancellation_.slot());
            if (!sent && !platform::is_cancelled_write(sent.error())) {
                common_skf::log_error(kTarget, "Failed to send to client: {}", sent.error().message);
                if (platform::is_broken_pipe_write(sent.error()) ||
                    platform::is_timed_out_write(sent.error())) {
                    clients_[i]->shutdown();
                    broken.push_back(i);
                }
            }
        }
        for (auto at = broken.rbegin(); at != broken.rend(); ++at) {
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(*at));
        }
        for (const std::size_t position : broken) {
            common_skf::log_info(kTarget, "Removing sender: {}", position);
        }
    }

    // The waits: each runs on the strand and holds the loop's state.
    void arm(Source source, std::chrono::milliseconds after = {}) {
        auto self = shared_from_this();
        switch (source) {
            case kStop:
                calls_.spawn("server_loop stop", strand_, wait_for_stop(std::move(self)));
                break;
            case kQueue:
                calls_.spawn("server_loop queue", strand_, wait_for_event(std::move(self)));
                break;
            case kAccept:
                calls_.spawn("server_loop accept", strand_,
                             wait_for_connection(std::move(self), after));
                break;
            case kSources:
                break;
        }
    }

    static asio::awaitable<void> wait_for_stop(std::shared_ptr<ServerLoop> self) {
        co_await channels::async_wait(self->stop_);
        self->mark(kStop);
        // A write waiting for a client's room ends the broadcast.
        self->broadcast_cancellation_.emit(asio::cancellation_type::terminal);
    }

    static asio::awaitable<void> wait_for_event(std::shared_ptr<ServerLoop> self) {
        auto event = co_await channels::async_recv(self->queue_);
        // A queue whose sender is gone is not re-armed: the loop waits for
        // the other two.
        if (event && !self->finished_) {
            self->event_ = std::move(*event);
            self->mark(kQueue);
        }
    }

    static asio::awaitable<void> wait_for_connection(std::shared_ptr<ServerLoop> self,
                                                     std::chrono::milliseconds after) {
        if (after.count() > 0) {
            asio::steady_timer pause(self->strand_, after);
            co_await pause.async_wait(kNoThrow);
        }
        // The listener stays while this waits, even past the loop's end.
        const std::shared_ptr<AsyncMessageListener> listener = self->listener_;
        if (!listener || self->finished_) {
            co_return;
        }
        auto accepted = co_await listener->accept();
        if (!self->finished_) {
            self->accepted_ = std::move(accepted);
            self->mark(kAccept);
        }
    }

    void mark(Source source) {
        if (finished_) {
            return;
        }
        ready_[source] = true;
        wake_.cancel();
    }

    [[nodiscard]] bool any_ready() const {
        return ready_[kStop] || ready_[kQueue] || ready_[kAccept];
    }

    /// Lets go of the connections, the listener, the queue and the stream;
    /// readers already running go on. Waits still pending end soon after:
    /// the closed listener and queue end theirs. The item that says why the
    /// loop ends comes after the queue and the listener are closed: a send
    /// after it fails, and a workspace that connects after it meets the next
    /// server, never this one.
    void finish() {
        finished_ = true;
        clients_.clear();
        if (listener_) {
            listener_->close();
            listener_.reset();
        }
        (void)queue_.close_and_drain();
        if (last_item_) {
            post_error(*sink_, *last_item_);
        }
        sink_.reset();
    }

    CallHandler& calls_;
    asio::any_io_executor strand_;
    std::optional<ClientMessageSink> sink_;
    channels::StopReceiver stop_;
    channels::Receiver<ServerMessage> queue_;
    std::optional<channels::StopReceiver> previous_ended_;
    // Goes with the state, so its end fires once nothing is held any more.
    channels::StopSender ended_;
    std::shared_ptr<AsyncMessageListener> listener_;
    std::vector<std::shared_ptr<AsyncMessageSocket>> clients_;
    std::array<bool, kSources> ready_{};
    std::optional<ServerMessage> event_;
    std::optional<tl::expected<AsyncMessageSocket, PlatformError>> accepted_;
    asio::steady_timer wake_;
    // Cancels the broadcast's write that waits, on the stop.
    asio::cancellation_signal broadcast_cancellation_;
    std::minstd_rand pick_;
    bool finished_ = false;
    std::optional<std::string> last_item_;
};

}  // namespace

void spawn_server_loop(CallHandler& calls, ServerLoopStart start) {
    auto strand = asio::make_strand(calls.async_call_runtime());
    auto loop = std::make_shared<ServerLoop>(calls, strand, std::move(start));
    calls.spawn("server_loop", strand, ServerLoop::run(std::move(loop)));
}

}  // namespace luskoxr_native
