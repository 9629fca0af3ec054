/*
 * Ties the server messages to the codec in tagged_message.hpp, which turns them into JSON and
 * debug text and reads them back. Each entry gives a tag and pointers to the members that travel
 * with it; the functions at the end pass reader, writer or string straight to ServerCodec. A new
 * alternative needs an entry here as well as its place in the variant.
 */
#include "ipc_messages/server_message.hpp"

#include "tagged_message.hpp"

namespace ipc_messages::detail {

namespace sm = server_message;

template <>
struct Alternative<sm::Ping> {
    // The client messages use this tag too; the types differ by namespace, so the two entries do
    // not collide.
    static constexpr std::string_view name = "Ping";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<sm::Pong> {
    static constexpr std::string_view name = "Pong";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<sm::Exit> {
    static constexpr std::string_view name = "Exit";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<sm::MoveMouseToSkyloom> {
    static constexpr std::string_view name = "MoveMouseToSkyloom";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<sm::Activate> {
    static constexpr std::string_view name = "Activate";
    // The window object itself follows the tag, as {"Activate":{...}}.
    static constexpr auto payload = std::tuple{&sm::Activate::window};
};
template <>
struct Alternative<sm::Deactivate> {
    static constexpr std::string_view name = "Deactivate";
    static constexpr auto payload = std::tuple{&sm::Deactivate::window};
};
template <>
struct Alternative<sm::ActivateFixedDisplaySetup> {
    static constexpr std::string_view name = "ActivateFixedDisplaySetup";
    // Two members make an outer array, and the pair is an array of its own: (2, 3) with no
    // monitors gives [[2,3],[]].
    static constexpr auto payload = std::tuple{&sm::ActivateFixedDisplaySetup::row_column,
                                               &sm::ActivateFixedDisplaySetup::monitors};
};
template <>
struct Alternative<sm::ShowPopup> {
    static constexpr std::string_view name = "ShowPopup";
    static constexpr auto payload = std::tuple{&sm::ShowPopup::text};
};
template <>
struct Alternative<sm::StartCalibration> {
    static constexpr std::string_view name = "StartCalibration";
    static constexpr std::tuple<> payload{};
};

using ServerCodec = TaggedMessage<ServerMessage>;

}  // namespace ipc_messages::detail

namespace common_skf {

void JsonCodec<ipc_messages::ServerMessage>::write(JsonWriter& writer,
                                                   const ipc_messages::ServerMessage& message) {
    ipc_messages::detail::ServerCodec::write(writer, message);
}

JsonResult<void> JsonCodec<ipc_messages::ServerMessage>::read(JsonReader& reader,
                                                              ipc_messages::ServerMessage& out) {
    // The name prefixes the variant in length errors, as in
    // "ServerMessage::ActivateFixedDisplaySetup with 2 elements".
    return ipc_messages::detail::ServerCodec::read(reader, out, "ServerMessage");
}

void DebugForm<ipc_messages::ServerMessage>::write(std::string& out,
                                                   const ipc_messages::ServerMessage& message) {
    ipc_messages::detail::ServerCodec::debug(out, message);
}

}  // namespace common_skf
