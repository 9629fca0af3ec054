#include "driver_ipc/pipe_client.hpp"

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common_skf/line_printer.hpp"
#include "driver_ipc/frame_reader.hpp"
#include "driver_ipc/frame_splitter.hpp"
#include "pipe_connection.hpp"

namespace driver_ipc {
namespace {

using Socket = asio::local::stream_protocol::socket;

constexpr std::size_t kReadBytes = 4096;

PipeIoError io_error(const asio::error_code& ec) {
    // The driver closing its end reads as a broken pipe; a read of no bytes
    // leaves no error code of its own.
    if (ec == asio::error::eof) {
        return PipeIoError::os(EPIPE);
    }
    return PipeIoError::os(ec.value());
}

BroadcastItem as_item(ClientCommand command) {
    if (auto* reply = std::get_if<ReplyCommand>(&command)) {
        return std::move(*reply);
    }
    return std::get<EventCommand>(std::move(command));
}

// Hands on each complete frame that reads as a message; false once nobody
// receives them any more.
bool broadcast_frames(FrameSplitter& splitter, MessageBroadcast::Sender& sender) {
    while (auto piece = splitter.next()) {
        const auto* frame = std::get_if<std::string_view>(&*piece);
        if (frame == nullptr) {
            // The splitter drops the rest up to its terminator: one bad
            // message never ends the connection, nor virtual monitors.
            common_skf::println("Driver message exceeds {} bytes, skipped",
                                FrameSplitter::kMaxFrameBytes);
            continue;
        }
        if (auto command = read_frame(*frame)) {
            if (!sender.send(as_item(std::move(*command)))) {
                return false;
            }
        }
    }
    return true;
}

// A read failure is stored before its item goes out, so a request that
// finds the broadcast closed still learns why.
asio::awaitable<void> end_with_error(PipeConnection& connection, MessageBroadcast::Sender& sender,
                                     PipeIoError failure) {
    auto error = std::make_shared<const PipeIoError>(std::move(failure));
    *co_await connection.error_slot.lock() = error;
    (void)sender.send(std::move(error));
}

asio::awaitable<void> read_loop(std::shared_ptr<PipeConnection> connection,
                                MessageBroadcast::Sender sender) {
    std::array<char, kReadBytes> buffer{};
    FrameSplitter splitter;
    while (!connection->closing) {
        asio::error_code ec;
        const std::size_t n = co_await connection->socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (connection->closing) {
            break;
        }
        if (ec) {
            co_await end_with_error(*connection, sender, io_error(ec));
            break;
        }
        splitter.append(std::string_view(buffer.data(), n));
        if (!broadcast_frames(splitter, sender)) {
            break;
        }
    }
    // Dropping the sender closes the broadcast; dropping the connection
    // closes the socket once the client has let go of it too.
}

}  // namespace

asio::awaitable<tl::expected<PipeClient, PipeOpenError>> PipeClient::connect(
    std::string path, platform::PeerPolicy peer_policy) {
    auto executor = co_await asio::this_coro::executor;
    auto fd = platform::connect_local_stream(path, peer_policy);
    if (!fd) {
        co_return tl::make_unexpected(PipeOpenError{PipeIoError::os(fd.error())});
    }
    asio::error_code ec;
    Socket socket(executor);
    (void)socket.assign(asio::local::stream_protocol(), fd->get(), ec);
    if (ec) {
        co_return tl::make_unexpected(PipeOpenError{PipeIoError::os(ec.value())});
    }
    (void)fd->release();  // the socket owns it now
    auto connection = std::make_shared<PipeConnection>(std::move(socket));
    auto [sender, receiver] = MessageBroadcast::create();
    asio::co_spawn(executor, read_loop(connection, std::move(sender)), asio::detached);
    co_return PipeClient(std::move(connection), std::move(receiver));
}

PipeClient::PipeClient(std::shared_ptr<PipeConnection> connection,
                       MessageBroadcast::Receiver receiver)
    : connection_(std::move(connection)), receiver_(std::move(receiver)) {}

PipeClient::~PipeClient() {
    // Two holders: this client and a reader still running.
    if (connection_ && connection_.use_count() == 2) {
        connection_->signal_close();
    }
}

asio::awaitable<tl::expected<void, PipeIoError>> PipeClient::write(std::string frame) {
    // Not asio::async_write: asio 1.22 takes a failed send for a full buffer
    // and may wait for a writable edge that a dead pipe never gives. Each
    // attempt is one send of our own; only a full buffer waits, every other
    // error is this write's failure at once.
    std::string_view rest = frame;
    while (!rest.empty()) {
        auto sent = platform::send_stream_bytes(connection_->socket.native_handle(), rest);
        if (!sent) {
            co_return tl::make_unexpected(PipeIoError::os(sent.error()));
        }
        if (*sent > 0) {
            rest.remove_prefix(*sent);
            continue;
        }
        asio::error_code ec;
        co_await connection_->socket.async_wait(Socket::wait_write,
                                                asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return tl::make_unexpected(io_error(ec));
        }
    }
    co_return tl::expected<void, PipeIoError>{};
}

asio::awaitable<tl::expected<void, PipeSendError>> PipeClient::send(const DriverRequest& request) {
    std::string frame = request_frame(request);
    auto written = co_await write(std::move(frame));
    if (!written) {
        co_return tl::make_unexpected(PipeSendError{std::move(written.error())});
    }
    co_return tl::expected<void, PipeSendError>{};
}

asio::awaitable<tl::expected<std::vector<Monitor>, IpcError>> PipeClient::request_state(
    std::chrono::milliseconds deadline) {
    // Subscribed before the write, so a quick reply is not missed.
    MessageBroadcast::Receiver replies = subscribe();
    std::string frame = state_request_frame();
    auto written = co_await write(std::move(frame));
    if (!written) {
        co_return tl::make_unexpected(ipc_error::SendFailed{std::move(written.error())});
    }
    const auto until = AsyncSignal::Clock::now() + deadline;
    while (true) {
        auto reception = co_await replies.receive_until(until);
        if (!reception) {
            co_return tl::make_unexpected(ipc_error::Timeout{deadline});
        }
        if (std::holds_alternative<BroadcastClosed>(*reception)) {
            SharedPipeIoError stored = (co_await connection_->error_slot.lock())->value_or(nullptr);
            if (!stored) {
                stored = std::make_shared<const PipeIoError>(PipeIoError{"Pipe closed"});
            }
            co_return tl::make_unexpected(ipc_error::ReceiveFailed{std::move(stored)});
        }
        const auto* item = std::get_if<BroadcastItem>(&*reception);
        if (item == nullptr) {
            continue;  // items lost: the State reply may still come
        }
        if (const auto* error = std::get_if<SharedPipeIoError>(item)) {
            co_return tl::make_unexpected(ipc_error::ReceiveFailed{*error});
        }
        if (const auto* reply = std::get_if<ReplyCommand>(item)) {
            co_return std::get<reply_command::State>(*reply).monitors;
        }
    }
}

}  // namespace driver_ipc
