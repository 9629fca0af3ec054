/*
 * Ties the client messages to the JSON and debug codec shared with the server messages. The
 * Alternative entries form a compile-time table of tags and payload members, and TaggedMessage
 * walks that table for the three functions at the end. The entries have to stand before those
 * functions, which instantiate the codec; a variant alternative without an entry does not compile.
 */
#include "ipc_messages/client_message.hpp"

#include "tagged_message.hpp"

namespace ipc_messages::detail {

namespace cm = client_message;

template <>
struct Alternative<cm::Ping> {
    // The reader compares this tag exactly, case included, and the debug form prints it too.
    static constexpr std::string_view name = "Ping";
    // An empty tuple makes the JSON form the bare string "Ping".
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::Pong> {
    static constexpr std::string_view name = "Pong";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::Connected> {
    static constexpr std::string_view name = "Connected";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::Disconnected> {
    static constexpr std::string_view name = "Disconnected";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::AddDisplay> {
    static constexpr std::string_view name = "AddDisplay";
    // Tuple order is array order: width 1920 and height 1080 give [1920.0,1080.0]. Both are
    // floats, so swapped pointers would still compile but change the format.
    static constexpr auto payload = std::tuple{&cm::AddDisplay::width, &cm::AddDisplay::height};
};
template <>
struct Alternative<cm::RemoveAllDisplays> {
    static constexpr std::string_view name = "RemoveAllDisplays";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::RemoveDisplay> {
    static constexpr std::string_view name = "RemoveDisplay";
    // A lone member is written directly as the tag's value, not inside a one-element array.
    static constexpr auto payload = std::tuple{&cm::RemoveDisplay::window};
};
template <>
struct Alternative<cm::CopyDisplay> {
    static constexpr std::string_view name = "CopyDisplay";
    static constexpr auto payload = std::tuple{&cm::CopyDisplay::window};
};
template <>
struct Alternative<cm::BringAppToCurrentDisplay> {
    static constexpr std::string_view name = "BringAppToCurrentDisplay";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::CalibrationStarted> {
    static constexpr std::string_view name = "CalibrationStarted";
    static constexpr std::tuple<> payload{};
};
template <>
struct Alternative<cm::CalibrationComplete> {
    static constexpr std::string_view name = "CalibrationComplete";
    static constexpr std::tuple<> payload{};
};

using ClientCodec = TaggedMessage<ClientMessage>;

}  // namespace ipc_messages::detail

namespace common_skf {

void JsonCodec<ipc_messages::ClientMessage>::write(JsonWriter& writer,
                                                   const ipc_messages::ClientMessage& message) {
    ipc_messages::detail::ClientCodec::write(writer, message);
}

JsonResult<void> JsonCodec<ipc_messages::ClientMessage>::read(JsonReader& reader,
                                                              ipc_messages::ClientMessage& out) {
    // The name goes into error texts such as "expected enum ClientMessage". If this read fails,
    // out keeps its old value.
    return ipc_messages::detail::ClientCodec::read(reader, out, "ClientMessage");
}

void DebugForm<ipc_messages::ClientMessage>::write(std::string& out,
                                                   const ipc_messages::ClientMessage& message) {
    ipc_messages::detail::ClientCodec::debug(out, message);
}

}  // namespace common_skf
