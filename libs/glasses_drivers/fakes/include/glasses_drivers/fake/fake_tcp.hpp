#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glasses_drivers/tcp.hpp"

namespace glasses_drivers::fake {

/// One scripted answer to a stream read.
struct StreamStep {
    enum class Kind : std::uint8_t { Chunk, Timeout, Eof, Error };
    Kind kind = Kind::Eof;
    std::vector<std::uint8_t> chunk;  ///< Kind::Chunk
    IoError error;                    ///< Kind::Error

    static StreamStep bytes(std::vector<std::uint8_t> chunk) {
        return {Kind::Chunk, std::move(chunk), {}};
    }
    static StreamStep timeout() { return {Kind::Timeout, {}, {}}; }
    static StreamStep eof() { return {Kind::Eof, {}, {}}; }
    static StreamStep failure(IoError error) { return {Kind::Error, {}, std::move(error)}; }
};

/// The script and record of one fake connection, shared with the test.
struct FakeStreamState {
    struct ReadCall {
        std::size_t buffer_size = 0;
        std::chrono::milliseconds timeout{};
        bool operator==(const ReadCall&) const = default;
    };
    /// Answers to the coming reads. A chunk larger than the buffer is handed
    /// out over several reads, like a real socket. An exhausted script
    /// answers end of stream.
    std::deque<StreamStep> reads;
    std::vector<ReadCall> read_calls;
    bool closed = false;

    void push_bytes(std::vector<std::uint8_t> chunk) {
        reads.push_back(StreamStep::bytes(std::move(chunk)));
    }
};

/// A fake connector: each connect takes the next scripted outcome. Not
/// thread-safe: inspect it after the thread that used it has finished.
class FakeTcpConnector final : public TcpConnector {
  public:
    struct ConnectCall {
        TcpEndpoint endpoint;
        std::chrono::milliseconds timeout{};
        bool operator==(const ConnectCall&) const = default;
    };

    /// The next connect succeeds with a stream driven by the returned state.
    std::shared_ptr<FakeStreamState> accept_next();
    /// The next connect fails with `error`.
    void refuse_next(IoError error);

    /// Without a scripted outcome a connect is refused.
    tl::expected<ByteStreamPtr, IoError> connect(const TcpEndpoint& endpoint,
                                                 std::chrono::milliseconds timeout) override;

    std::vector<ConnectCall> connects;

  private:
    struct Outcome {
        std::shared_ptr<FakeStreamState> state;  ///< null: refused with error
        IoError error;
    };
    std::deque<Outcome> outcomes_;
};

}  // namespace glasses_drivers::fake
