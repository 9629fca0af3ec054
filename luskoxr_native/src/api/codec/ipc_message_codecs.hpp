#pragma once

#include <cstddef>

#include "api/codec/wire_codec.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"

// The local-socket messages as the interface carries them: the i32 variant
// number (the variant's index), then the payload members in order.

namespace luskoxr_native {

/// Read only: what the user interface sends to the workspace. A number above
/// 8 or a negative one fails as not implemented.
template <>
struct WireCodec<ipc_messages::ServerMessage> {
    static constexpr std::size_t min_size = 4;
    static WireStatus read(WireReader& reader, ipc_messages::ServerMessage& out);
};

/// Write only: the items of the stream of what the workspace sends.
template <>
struct WireCodec<ipc_messages::ClientMessage> {
    static void write(WireWriter& writer, const ipc_messages::ClientMessage& message);
};

}  // namespace luskoxr_native
