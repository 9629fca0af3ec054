#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/codec/malloc_bytes.hpp"
#include "api/codec/wire_writer.hpp"
#include "api/runtime/call_function.hpp"
#include "api/runtime/call_handler.hpp"
#include "api/runtime/task_descriptor.hpp"

namespace luskoxr_native {

/// The call path of the exported interface over one function table. An
/// entry decodes on the caller's thread, frees the argument buffer (taken
/// over from the caller, allocated with std::malloc) before it returns, and
/// then queues a job, spawns a task or runs the body at once. Whatever the
/// caller passes, the call ends with exactly one reply and never with an
/// exception. Thread-safe.
class Dispatcher {
  public:
    Dispatcher(CallHandler& handler, std::span<const CallFunction> functions);

    /// The asynchronous entry: normal and asynchronous functions; the reply
    /// goes to `reply_port`.
    void dispatch(std::int32_t function_id, std::int64_t reply_port, std::uint8_t* buffer,
                  std::int32_t buffer_length, std::int32_t data_length) noexcept;

    /// The synchronous entry: synchronous functions only; the reply is
    /// returned in the block it was written into, which the entry hands on.
    [[nodiscard]] MallocBytes dispatch_sync(std::int32_t function_id, std::uint8_t* buffer,
                                            std::int32_t buffer_length,
                                            std::int32_t data_length) noexcept;

  private:
    /// The call decoded from the buffer, or the failure reply's text.
    tl::expected<PreparedCall, std::string> prepare(const CallFunction& function,
                                                     std::uint8_t* buffer,
                                                     std::int32_t buffer_length,
                                                     std::int32_t data_length) const;
    /// A synchronous function's reply, or the failure reply's text.
    tl::expected<WireWriter, std::string> call_sync(const CallFunction& function,
                                                    std::uint8_t* buffer,
                                                    std::int32_t buffer_length,
                                                    std::int32_t data_length) const;
    const CallFunction* find(std::int32_t function_id, bool synchronous) const;

    /// Ids are small, dense and below this bound: a lookup is an index, not
    /// a hash.
    static constexpr std::int32_t kFunctionIdBound = 4096;

    CallHandler& handler_;
    std::vector<CallFunction> functions_;
    std::vector<const CallFunction*> by_id_;
};

}  // namespace luskoxr_native
