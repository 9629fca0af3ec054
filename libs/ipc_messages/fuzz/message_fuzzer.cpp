// Feeds arbitrary bytes to both message readers, as a socket peer could.
// Whatever a read accepts must write back to a text that reads to an equal
// message, and must have a debug form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

template <typename Message>
void round_trip(std::string_view text) {
    auto message = common_skf::from_json<Message>(text);
    if (!message) {
        check(!message.error().message.empty());
        return;
    }
    (void)common_skf::debug_form(*message);
    // A read never yields a non-finite float, so equality must hold.
    auto back = common_skf::from_json<Message>(common_skf::to_json(*message));
    check(back.has_value() && *back == *message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<ipc_messages::ClientMessage>(text);
    round_trip<ipc_messages::ServerMessage>(text);
    return 0;
}
