/*
 * Reads server messages and writes client messages, both as a variant number followed by the
 * payload. One table, payload, gives the members of either direction as a tuple of references, so
 * the reader fills them in place and the writer walks them in the same order.
 */
#include "api/codec/ipc_message_codecs.hpp"

#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace luskoxr_native {

namespace {

namespace cm = ipc_messages::client_message;
namespace sm = ipc_messages::server_message;

template <typename T, typename... Candidates>
constexpr bool kIsOneOf = (std::is_same_v<T, Candidates> || ...);

/// The payload members of a message variant, in wire order. A variant
/// without members has none; one with members must be listed here.
template <typename M>
auto payload(M& message) {
    using T = std::remove_const_t<M>;
    if constexpr (std::is_empty_v<T>) {
        // An empty tuple makes the std::apply calls below read or write nothing after the variant
        // number.
        return std::tie();
    } else if constexpr (kIsOneOf<T, sm::Activate, sm::Deactivate, cm::RemoveDisplay,
                                         cm::CopyDisplay>) {
        return std::tie(message.window);
    } else if constexpr (std::is_same_v<T, sm::ActivateFixedDisplaySetup>) {
        return std::tie(message.row_column, message.monitors);
    } else if constexpr (std::is_same_v<T, sm::ShowPopup>) {
        return std::tie(message.text);
    } else {
        static_assert(std::is_same_v<T, cm::AddDisplay>, "a message payload is not listed");
        return std::tie(message.width, message.height);
    }
}

template <std::size_t... I>
WireStatus read_server_message(WireReader& reader, ipc_messages::ServerMessage& out,
                               std::size_t number, std::index_sequence<I...>) {
    WireStatus status;
    const auto read_payload = [&](auto& alternative) {
        return std::apply([&](auto&... members) { return detail::read_all(reader, members...); },
                          payload(alternative));
    };
    ((number == I ? (void)(status = read_payload(out.template emplace<I>())) : void()), ...);
    return status;
}

}  // namespace

WireStatus WireCodec<ipc_messages::ServerMessage>::read(WireReader& reader,
                                                        ipc_messages::ServerMessage& out) {
    constexpr std::size_t kVariants = std::variant_size_v<ipc_messages::ServerMessage>;
    auto number = reader.read_variant_number();
    if (!number) {
        return tl::make_unexpected(std::move(number.error()));
    }
    // Rejects -1 as well as 9 when there are nine variants; the sign is tested before the cast to
    // an unsigned type.
    if (*number < 0 || static_cast<std::size_t>(*number) >= kVariants) {
        return tl::make_unexpected(
            WireError{fmt::format("ServerMessage variant {} is not implemented", *number)});
    }
    return read_server_message(reader, out, static_cast<std::size_t>(*number),
                               std::make_index_sequence<kVariants>{});
}

void WireCodec<ipc_messages::ClientMessage>::write(WireWriter& writer,
                                                   const ipc_messages::ClientMessage& message) {
    // The number is the alternative's position in ClientMessage, so reordering the variant changes
    // the wire form.
    writer.write_variant_number(static_cast<std::int32_t>(message.index()));
    std::visit(
        [&](const auto& alternative) {
            std::apply(
                [&](const auto&... members) {
                    (WireCodec<std::remove_cvref_t<decltype(members)>>::write(writer, members),
                     ...);
                },
                payload(alternative));
        },
        message);
}

}  // namespace luskoxr_native
