/*
 * Simulates TCP connections from two levels of script: the connector's queue of outcomes and, for
 * each accepted connection, a queue of read steps. connect() consumes one outcome and wraps its
 * state in a stream; the test holds the same state, so it can extend the script while the stream
 * is in use and see the closed flag after its destruction.
 */
#include "glasses_drivers/fake/fake_tcp.hpp"

#include <algorithm>
#include <cstring>

namespace glasses_drivers::fake {
namespace {

class FakeByteStream final : public ByteStream {
  public:
    explicit FakeByteStream(std::shared_ptr<FakeStreamState> state) : state_(std::move(state)) {}
    ~FakeByteStream() override { state_->closed = true; }

    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer,
                                            std::chrono::milliseconds timeout) override {
        auto& s = *state_;
        s.read_calls.push_back({buffer.size(), timeout});
        // End of stream is a successful read of zero bytes, not an error, and repeats on every
        // further read.
        if (s.reads.empty()) {
            return std::size_t{0};
        }
        StreamStep& step = s.reads.front();
        switch (step.kind) {
            case StreamStep::Kind::Chunk: {
                const std::size_t n = std::min(step.chunk.size(), buffer.size());
                if (n > 0) {
                    std::memcpy(buffer.data(), step.chunk.data(), n);
                }
                // Only the bytes handed out are removed, so a 10-byte chunk read with a 4-byte
                // buffer gives 4, 4 and 2 before the step is dropped. An empty chunk returns 0,
                // which looks like end of stream.
                step.chunk.erase(step.chunk.begin(),
                                 step.chunk.begin() + static_cast<std::ptrdiff_t>(n));
                if (step.chunk.empty()) {
                    s.reads.pop_front();
                }
                return n;
            }
            case StreamStep::Kind::Timeout:
                s.reads.pop_front();
                return tl::make_unexpected(IoError{IoErrorKind::TimedOut, "read timed out"});
            case StreamStep::Kind::Eof:
                s.reads.pop_front();
                return std::size_t{0};
            case StreamStep::Kind::Error:
                break;
        }
        // The step is a reference into the queue, so the error has to be moved out before
        // pop_front() destroys it.
        IoError error = std::move(step.error);
        s.reads.pop_front();
        return tl::make_unexpected(std::move(error));
    }

  private:
    std::shared_ptr<FakeStreamState> state_;
};

}  // namespace

std::shared_ptr<FakeStreamState> FakeTcpConnector::accept_next() {
    auto state = std::make_shared<FakeStreamState>();
    outcomes_.push_back(Outcome{state, {}});
    return state;
}

void FakeTcpConnector::refuse_next(IoError error) {
    outcomes_.push_back(Outcome{nullptr, std::move(error)});
}

tl::expected<ByteStreamPtr, IoError> FakeTcpConnector::connect(const TcpEndpoint& endpoint,
                                                               std::chrono::milliseconds timeout) {
    // Recorded before the outcome is chosen, so refused attempts are listed too.
    connects.push_back({endpoint, timeout});
    if (outcomes_.empty()) {
        return tl::make_unexpected(IoError{IoErrorKind::ConnectionRefused, "Connection refused"});
    }
    Outcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    if (!outcome.state) {
        return tl::make_unexpected(std::move(outcome.error));
    }
    return std::make_unique<FakeByteStream>(std::move(outcome.state));
}

}  // namespace glasses_drivers::fake
