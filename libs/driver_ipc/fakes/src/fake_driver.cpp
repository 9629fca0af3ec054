/*
 * Plays scripted driver behaviour over a local stream socket, with all connections run as
 * coroutines on one io_context thread. The accept loop gives each connection an index and a copy
 * of its script, then starts a coroutine that takes the steps in turn. What the connections
 * receive goes into a shared state under a mutex, which the test's thread queries by index.
 * Releasing held connections is posted to the driver's thread instead, so the gate needs no lock.
 */
#include "driver_ipc/fake/fake_driver.hpp"

#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace driver_ipc::fake {

using Socket = asio::local::stream_protocol::socket;

struct FakeDriver::State {
    struct Connection {
        std::vector<std::string> frames;
        bool client_closed = false;
        bool script_done = false;
    };

    explicit State(const std::filesystem::path& path, std::vector<DriverScript> s)
        : acceptor(io, asio::local::stream_protocol::endpoint(path.string())),
          scripts(std::move(s)) {}

    // Declared first because the acceptor and the gate are built on it and must be destroyed
    // before it.
    asio::io_context io;
    asio::local::stream_protocol::acceptor acceptor;
    std::vector<DriverScript> scripts;
    std::thread thread;
    // Hold steps wait on it until released; only the driver's thread uses it.
    asio::steady_timer gate{io, asio::steady_timer::time_point::max()};
    // Cancelling the gate wakes only waits already pending; this flag lets hold steps reached
    // later pass.
    bool released = false;

    mutable std::mutex mutex;
    // Guarded by the mutex. It may reallocate as connections arrive, so coroutines keep an index,
    // not a reference.
    std::vector<Connection> connections;
};

namespace {

using State = FakeDriver::State;

// Reads until a whole frame is held and records it; false at end of data.
asio::awaitable<bool> read_frame(State& state, std::size_t index, Socket& socket,
                                 std::string& pending) {
    while (true) {
        // Checked before reading, as one read may bring several frames: from "a\x04b\x04" this
        // call records "a" and leaves "b\x04" for the next, which then needs no socket read.
        if (auto end = pending.find('\x04'); end != std::string::npos) {
            std::lock_guard lock(state.mutex);
            state.connections[index].frames.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            co_return true;
        }
        char buffer[4096];
        asio::error_code ec;
        const std::size_t n = co_await socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        // Any read error counts as the client's end, and bytes without a terminator are not
        // recorded.
        if (ec) {
            std::lock_guard lock(state.mutex);
            state.connections[index].client_closed = true;
            co_return false;
        }
        pending.append(buffer, n);
    }
}

void mark_script_done(State& state, std::size_t index) {
    std::lock_guard lock(state.mutex);
    state.connections[index].script_done = true;
}

// Socket and script are taken by value so the detached coroutine owns them across its suspensions.
asio::awaitable<void> serve(State& state, std::size_t index, Socket socket, DriverScript script) {
    std::string pending;
    asio::error_code ec;
    for (const DriverStep& step : script) {
        switch (step.kind) {
            case DriverStep::Kind::Send:
                for (std::size_t i = 0; i < step.times; ++i) {
                    // A write error does not end the script; the client's closing is noticed only
                    // by a read.
                    co_await asio::async_write(socket, asio::buffer(step.bytes),
                                               asio::redirect_error(asio::use_awaitable, ec));
                }
                break;
            case DriverStep::Kind::AwaitFrame:
                // If the client closes while a frame is awaited, script_done stays false.
                if (!co_await read_frame(state, index, socket, pending)) {
                    co_return;
                }
                break;
            case DriverStep::Kind::Sleep: {
                // Suspends this connection only; the others keep running on the same thread.
                asio::steady_timer timer(socket.get_executor(), step.pause);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                break;
            }
            case DriverStep::Kind::Hold:
                if (!state.released) {
                    co_await state.gate.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                break;
            case DriverStep::Kind::ShutdownSend:
                (void)socket.shutdown(Socket::shutdown_send, ec);
                break;
            case DriverStep::Kind::Close:
                socket.close(ec);
                mark_script_done(state, index);
                // Skips the final read loop, so client_closed stays false after this step.
                co_return;
        }
    }
    // Marked before the remaining input is read, so a test can see the script done while the
    // client is still connected.
    mark_script_done(state, index);
    while (co_await read_frame(state, index, socket, pending)) {
    }
}

asio::awaitable<void> accept_loop(State& state) {
    while (true) {
        asio::error_code ec;
        Socket socket =
            co_await state.acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        std::size_t index = 0;
        {
            // The entry must exist before serve starts, since serve indexes it.
            std::lock_guard lock(state.mutex);
            index = state.connections.size();
            state.connections.emplace_back();
        }
        DriverScript script;
        if (!state.scripts.empty()) {
            // With two scripts, the third connection has index 2 and takes min(2, 1) = 1, the last
            // one. With no scripts it only reads.
            script = state.scripts[std::min(index, state.scripts.size() - 1)];
        }
        asio::co_spawn(state.io, serve(state, index, std::move(socket), std::move(script)),
                       asio::detached);
    }
}

}  // namespace

FakeDriver::FakeDriver(const std::filesystem::path& socket_path, std::vector<DriverScript> scripts)
    : state_(std::make_shared<State>(socket_path, std::move(scripts))) {
    // The acceptor already listens once State is built, so clients can connect as soon as the
    // constructor returns. Spawning before the thread starts gives run() work; otherwise it could
    // return at once.
    asio::co_spawn(state_->io, accept_loop(*state_), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeDriver::~FakeDriver() {
    state_->io.stop();
    // The thread uses a raw pointer to the state, so it must end before the state is released.
    state_->thread.join();
    std::error_code ignored;
    std::filesystem::remove(state_->acceptor.local_endpoint().path(), ignored);
}

std::size_t FakeDriver::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

std::vector<std::string> FakeDriver::frames(std::size_t connection) const {
    std::lock_guard lock(state_->mutex);
    // A connection not yet accepted gives an empty list, so a test may poll early.
    if (connection >= state_->connections.size()) {
        return {};
    }
    return state_->connections[connection].frames;
}

bool FakeDriver::client_closed(std::size_t connection) const {
    std::lock_guard lock(state_->mutex);
    return connection < state_->connections.size() && state_->connections[connection].client_closed;
}

bool FakeDriver::script_done(std::size_t connection) const {
    std::lock_guard lock(state_->mutex);
    return connection < state_->connections.size() && state_->connections[connection].script_done;
}

void FakeDriver::release() {
    // Flag and cancel run in one handler on the driver's thread, so no hold step can slip between
    // them.
    asio::post(state_->io, [state = state_.get()] {
        state->released = true;
        state->gate.cancel();
    });
}

}  // namespace driver_ipc::fake
