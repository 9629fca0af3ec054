#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace driver_ipc::fake {

/// One thing the fake driver does on a connection.
struct DriverStep {
    enum class Kind { Send, AwaitFrame, Sleep, Hold, ShutdownSend, Close };
    Kind kind = Kind::AwaitFrame;
    std::string bytes;
    std::chrono::milliseconds pause{};
    std::size_t times = 1;

    /// Writes these literal bytes.
    static DriverStep send(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
    /// Writes these bytes `times` times over, holding them only once.
    static DriverStep send_repeated(std::string bytes, std::size_t times) {
        return {Kind::Send, std::move(bytes), {}, times};
    }
    /// Waits until a whole frame from the client has arrived.
    static DriverStep await_frame() { return {Kind::AwaitFrame, {}, {}}; }
    static DriverStep sleep(std::chrono::milliseconds pause) { return {Kind::Sleep, {}, pause}; }
    /// Waits until the test calls FakeDriver::release (at once if it has).
    static DriverStep hold() { return {Kind::Hold, {}, {}}; }
    /// Shuts down the driver's sending side only; the connection still reads.
    static DriverStep shutdown_send() { return {Kind::ShutdownSend, {}, {}}; }
    /// Closes the connection.
    static DriverStep close() { return {Kind::Close, {}, {}}; }
};
using DriverScript = std::vector<DriverStep>;

/// A virtual display driver for tests: listens at a socket path on a thread
/// of its own. The n-th connection follows the n-th script (later ones the
/// last script); once its script is done it goes on reading until the client
/// closes. Every frame received (terminator excluded) is recorded.
class FakeDriver {
  public:
    FakeDriver(const std::filesystem::path& socket_path, std::vector<DriverScript> scripts);
    /// Stops the thread and removes the socket file.
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    std::size_t connections() const;
    /// The frames the n-th connection received so far.
    std::vector<std::string> frames(std::size_t connection) const;
    /// True once the client's end of the n-th connection is closed (the
    /// driver read end of data).
    bool client_closed(std::size_t connection) const;
    /// True once the n-th connection has taken every step of its script.
    bool script_done(std::size_t connection) const;
    /// Lets every connection held by a hold step go on, and later ones pass.
    void release();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace driver_ipc::fake
