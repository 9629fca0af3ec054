// Implements: UDP sockets recorded in memory.
#include "platform/fake/fake_udp_network.hpp"

#include <utility>

namespace platform::fake {

// Held by the network, its openers and its sockets through shared_ptr, so a socket may be
// destroyed after the network and still update the count.
struct FakeUdpNetwork::State {
    mutable std::mutex mutex;
    std::optional<PlatformError> open_failure;
    std::optional<PlatformError> timeout_failure;
    std::optional<PlatformError> send_failure;
    std::vector<Datagram> sent;
    int opens_tried = 0;
    int open_sockets = 0;
    // No real port is bound. Successful opens get 50000, 50001 and so on, and a failed open uses
    // up no number.
    std::uint16_t next_port = 50000;
};

namespace {

// The failure is copied, so it stays in force for later calls. Callers hold the mutex, since the
// argument lives in the shared state.
tl::expected<void, PlatformError> outcome(const std::optional<PlatformError>& failure) {
    if (failure) {
        return tl::make_unexpected(*failure);
    }
    return {};
}

class FakeUdpSocket final : public UdpSocket {
  public:
    FakeUdpSocket(std::shared_ptr<FakeUdpNetwork::State> state, std::uint16_t port)
        : state_(std::move(state)), port_(port) {}
    ~FakeUdpSocket() override {
        const std::lock_guard lock(state_->mutex);
        // Pairs with the increment in opener(), so the count is the number of sockets alive.
        --state_->open_sockets;
    }
    FakeUdpSocket(const FakeUdpSocket&) = delete;
    FakeUdpSocket& operator=(const FakeUdpSocket&) = delete;

    tl::expected<void, PlatformError> set_send_timeout(std::chrono::milliseconds) override {
        const std::lock_guard lock(state_->mutex);
        // The timeout value itself is dropped; just the scripted outcome matters.
        return outcome(state_->timeout_failure);
    }

    tl::expected<void, PlatformError> send_to(std::span<const std::byte> datagram,
                                              const UdpEndpoint& target) override {
        const std::lock_guard lock(state_->mutex);
        // A failed send returns before the datagram is recorded, so sent() lists successful sends
        // only.
        if (state_->send_failure) {
            return tl::make_unexpected(*state_->send_failure);
        }
        // The span merely borrows the caller's memory, so its bytes are copied into the record
        // along with the sending port.
        state_->sent.push_back({port_, target, {datagram.begin(), datagram.end()}});
        return {};
    }

    // Needs no lock, as port_ is not changed after construction.
    tl::expected<std::uint16_t, PlatformError> local_port() override { return port_; }

  private:
    std::shared_ptr<FakeUdpNetwork::State> state_;
    std::uint16_t port_;
};

}  // namespace

FakeUdpNetwork::FakeUdpNetwork() : state_(std::make_shared<State>()) {}

void FakeUdpNetwork::fail_open(std::optional<PlatformError> error) {
    const std::lock_guard lock(state_->mutex);
    state_->open_failure = std::move(error);
}

void FakeUdpNetwork::fail_timeout(std::optional<PlatformError> error) {
    const std::lock_guard lock(state_->mutex);
    state_->timeout_failure = std::move(error);
}

void FakeUdpNetwork::fail_send(std::optional<PlatformError> error) {
    const std::lock_guard lock(state_->mutex);
    state_->send_failure = std::move(error);
}

// The closure captures the state and not this, so it can be called after the network object is
// gone. The address family is ignored.
UdpSocketOpener FakeUdpNetwork::opener() {
    return [state = state_](IpFamily) -> tl::expected<std::unique_ptr<UdpSocket>, PlatformError> {
        const std::lock_guard lock(state->mutex);
        // Counted before the failure check, so opens_tried() includes failed attempts while
        // open_sockets() does not.
        ++state->opens_tried;
        if (state->open_failure) {
            return tl::make_unexpected(*state->open_failure);
        }
        ++state->open_sockets;
        // The mutex is still held here, so opens on different threads get different ports.
        return std::make_unique<FakeUdpSocket>(state, state->next_port++);
    };
}

std::vector<FakeUdpNetwork::Datagram> FakeUdpNetwork::sent() const {
    const std::lock_guard lock(state_->mutex);
    return state_->sent;
}

int FakeUdpNetwork::opens_tried() const {
    const std::lock_guard lock(state_->mutex);
    return state_->opens_tried;
}

int FakeUdpNetwork::open_sockets() const {
    const std::lock_guard lock(state_->mutex);
    return state_->open_sockets;
}

}  // namespace platform::fake
