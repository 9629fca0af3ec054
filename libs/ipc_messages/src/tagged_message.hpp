/*
 * Writes, reads and prints a std::variant of messages from one compile-time table, the Alternative
 * entries. Writing and printing visit the held alternative and follow its payload tuple; reading
 * takes the tag first, finds the alternative of that name and then reads its members in the same
 * tuple order. The number of members picks the JSON shape, so reader and writer must branch on it
 * alike. Errors travel back as JsonResult values, and the target message is assigned only once its
 * alternative has been read completely.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"

namespace ipc_messages::detail {

/// Names one alternative of a message and lists its payload members:
///
///     template <> struct Alternative<client_message::AddDisplay> {
///         static constexpr std::string_view name = "AddDisplay";
///         static constexpr auto payload = std::tuple{&AddDisplay::width, &AddDisplay::height};
///     };
///
/// No member: the JSON name alone. One: {"Name": value}. More: {"Name": [a, b]}.
template <typename T>
struct Alternative;

// Selects the JSON shape at compile time: 0 for Ping, 1 for ShowPopup, 2 for AddDisplay.
template <typename T>
constexpr std::size_t payload_size = std::tuple_size_v<decltype(Alternative<T>::payload)>;

/// The JSON and debug forms of a std::variant whose alternatives all have an
/// Alternative entry. `type_name` names the message in reader errors.
template <typename Message>
class TaggedMessage {
    static constexpr std::size_t kCount = std::variant_size_v<Message>;

  public:
    static void write(common_skf::JsonWriter& writer, const Message& message) {
        std::visit([&](const auto& alternative) { write_alternative(writer, alternative); },
                   message);
    }

    static common_skf::JsonResult<void> read(common_skf::JsonReader& reader, Message& out,
                                             std::string_view type_name) {
        // Reported when the text cannot be a variant at all: {} gives "invalid type: empty map,
        // expected enum ServerMessage".
        const std::string expected = fmt::format("enum {}", type_name);
        auto tag = common_skf::read_variant_tag(reader, expected);
        if (!tag) {
            return tl::make_unexpected(std::move(tag.error()));
        }
        // The index sequence lets read_named turn the runtime tag into a compile-time alternative
        // type.
        return read_named(reader, *tag, out, type_name, std::make_index_sequence<kCount>{});
    }

    static void debug(std::string& out, const Message& message) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                // With no fields added, the result is the plain name, as in Pong, without
                // parentheses.
                common_skf::DebugTuple tuple(out, Alternative<A>::name);
                // The comma fold runs left to right, so fields print in payload order.
                std::apply([&](auto... member) { (tuple.field(alternative.*member), ...); },
                           Alternative<A>::payload);
                tuple.finish();
            },
            message);
    }

  private:
    // Collects the tags in variant order, for the "expected one of" list of an unknown tag.
    static constexpr std::array<std::string_view, kCount> names() {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<std::string_view, kCount>{
                Alternative<std::variant_alternative_t<I, Message>>::name...};
        }
        (std::make_index_sequence<kCount>{});
    }

    template <typename A>
    static void write_alternative(common_skf::JsonWriter& writer, const A& alternative) {
        constexpr auto& payload = Alternative<A>::payload;
        // The branches must be if constexpr: std::get<0> on an empty payload tuple would not
        // compile.
        if constexpr (payload_size<A> == 0) {
            writer.write_string(Alternative<A>::name);
        } else if constexpr (payload_size<A> == 1) {
            common_skf::write_variant(writer, Alternative<A>::name,
                                      alternative.*std::get<0>(payload));
        } else {
            writer.begin_object();
            writer.key(Alternative<A>::name);
            writer.begin_array();
            std::apply(
                [&](auto... member) { (common_skf::json_write(writer, alternative.*member), ...); },
                payload);
            writer.end_array();
            writer.end_object();
        }
    }

    // Compares the tag with each alternative in variant order. The || fold stops at the first
    // match, so the reader is consumed by at most one alternative: for the server tag "Pong",
    // index 0 fails, index 1 reads and the rest are skipped.
    template <std::size_t... I>
    static common_skf::JsonResult<void> read_named(common_skf::JsonReader& reader,
                                                   const common_skf::VariantTag& tag, Message& out,
                                                   std::string_view type_name,
                                                   std::index_sequence<I...>) {
        common_skf::JsonResult<void> result;
        // Tells whether the tag matched, not whether the read succeeded. The comma expression
        // yields true even after a failed read, so that error is returned instead of being
        // replaced by "unknown variant".
        const bool known =
            ((Alternative<std::variant_alternative_t<I, Message>>::name == tag.name
                  ? (result = read_alternative<std::variant_alternative_t<I, Message>>(
                         reader, tag.has_payload, out, type_name),
                     true)
                  : false) ||
             ...);
        if (!known) {
            static constexpr auto kNames = names();
            return tl::make_unexpected(common_skf::unknown_variant(reader, tag.name, kNames));
        }
        return result;
    }

    template <typename A>
    static common_skf::JsonResult<void> read_alternative(common_skf::JsonReader& reader,
                                                         bool has_payload, Message& out,
                                                         std::string_view type_name) {
        // Filled locally, so a payload that fails halfway leaves out unchanged.
        A alternative{};
        if constexpr (payload_size<A> == 0) {
            if (has_payload) {
                // Accepts null and takes the closing brace as well, which is why this branch has
                // no end_object call.
                if (auto r = common_skf::read_unit_payload(reader); !r) {
                    return r;
                }
            }
        } else {
            // A bare "Activate" lacks its value; the error says newtype for one member and tuple
            // for several.
            if (!has_payload) {
                return tl::make_unexpected(
                    reader.error(fmt::format("invalid type: unit variant, expected {} variant",
                                             payload_size<A> == 1 ? "newtype" : "tuple")));
            }
            if (auto r = read_payload(reader, alternative, type_name); !r) {
                return r;
            }
            // The tag's object is still open here; closing it also rejects a second key.
            if (auto r = reader.end_object(); !r) {
                return r;
            }
        }
        out = std::move(alternative);
        return {};
    }

    template <typename A>
    static common_skf::JsonResult<void> read_payload(common_skf::JsonReader& reader, A& alternative,
                                                     std::string_view type_name) {
        constexpr auto& payload = Alternative<A>::payload;
        if constexpr (payload_size<A> == 1) {
            return common_skf::json_read(reader, alternative.*std::get<0>(payload));
        } else {
            // Used both when the payload is no array and when the array is too short.
            const std::string expected =
                fmt::format("tuple variant {}::{} with {} elements", type_name,
                            Alternative<A>::name, payload_size<A>);
            if (auto r = reader.begin_array(expected); !r) {
                return r;
            }
            common_skf::JsonResult<void> result;
            std::size_t index = 0;
            // The && fold reads in tuple order and stops at the first error, which stays in
            // result. It also sequences index++, so each element gets its own position.
            std::apply(
                [&](auto... member) {
                    (void)((result =
                                read_element(reader, alternative.*member, index++, expected)) &&
                           ...);
                },
                payload);
            if (!result) {
                return result;
            }
            // Rejects surplus elements, such as the third in [1920,1080,1].
            return reader.end_array();
        }
    }

    template <typename V>
    static common_skf::JsonResult<void> read_element(common_skf::JsonReader& reader, V& value,
                                                     std::size_t index, std::string_view expected) {
        auto more = reader.next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        // The array ended early. The index equals the number of elements already read: [1920]
        // fails at index 1 and reports "invalid length 1".
        if (!*more) {
            return tl::make_unexpected(common_skf::invalid_length(reader, index, expected));
        }
        return common_skf::json_read(reader, value);
    }
};

}  // namespace ipc_messages::detail
