/*
 * Pins the JSON and debug text of both message variants, down to the wording and column of read
 * errors. Sample builders supply one value per alternative, and the round-trip test walks them
 * against the variant order. The other tests compare tables of literal texts, so a change to a
 * tag, a field name, the variant order or an error message shows up here as a failed comparison.
 */
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"

namespace ipc_messages {
namespace {

using common_skf::debug_form;
using common_skf::from_json;
using common_skf::to_json;

// A window with values that are easy to get wrong: a negative x, quotes that need escaping and
// fractional floats. Fields not set here, such as y, rotation and properties, keep their defaults,
// and the expected texts below spell those out too.
common_skf::RenderingWindow monitor() {
    common_skf::RenderingWindow w;
    w.id = 7;
    w.name = "HDMI-1";
    w.friendly_name = "Desk \"left\"";
    w.x = -1920;
    w.width = 1920;
    w.height = 1080;
    w.scale_factor = 1.25;
    // 59.94 has no exact binary form; the expected texts require the short "59.94", not the digits
    // of the float widened to double.
    w.frequency = 59.94F;
    w.is_primary = true;
    return w;
}

// One sample per alternative, in the order of the ClientMessage variant. The round-trip test
// compares list position with variant index, so a new alternative must be added at the matching
// place.
std::vector<ClientMessage> every_client_message() {
    namespace cm = client_message;
    return {cm::Ping{},
            cm::Pong{},
            cm::Connected{},
            cm::Disconnected{},
            cm::AddDisplay{2560.5F, 1440.0F},
            cm::RemoveAllDisplays{},
            cm::RemoveDisplay{monitor()},
            cm::CopyDisplay{monitor()},
            cm::BringAppToCurrentDisplay{},
            cm::CalibrationStarted{},
            cm::CalibrationComplete{}};
}

// The server counterpart, under the same order rule. The grid pair takes a negative number and
// 2147483647, the largest std::int32_t, and the popup text holds quotes and a line break, so both
// number limits and string escapes go through the round trip.
std::vector<ServerMessage> every_server_message() {
    namespace sm = server_message;
    return {sm::Ping{},
            sm::Pong{},
            sm::Exit{},
            sm::MoveMouseToSkyloom{},
            sm::Activate{monitor()},
            sm::Deactivate{monitor()},
            sm::ActivateFixedDisplaySetup{{-2, 2147483647}, {monitor(), monitor()}},
            sm::ShowPopup{"Glasses \"X\"\n connected"},
            sm::StartCalibration{}};
}

TEST(Messages, EveryVariantRoundTripsInOrder) {
    const auto clients = every_client_message();
    // Fails when an alternative is added without a sample. It is an ASSERT because the loop's
    // result would mean little with a wrong count.
    ASSERT_EQ(clients.size(), std::variant_size_v<ClientMessage>);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(to_json(clients[i]));
        // Guards the numbering that the exported interface takes from the variant order;
        // reordering alternatives breaks it even if the JSON stays the same.
        EXPECT_EQ(clients[i].index(), i);
        // A failed read holds an error rather than a message, so it compares unequal and fails
        // here too.
        EXPECT_EQ(from_json<ClientMessage>(to_json(clients[i])), clients[i]);
    }
    const auto servers = every_server_message();
    ASSERT_EQ(servers.size(), std::variant_size_v<ServerMessage>);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE(to_json(servers[i]));
        EXPECT_EQ(servers[i].index(), i);
        EXPECT_EQ(from_json<ServerMessage>(to_json(servers[i])), servers[i]);
    }
}

// Fixes the exact output: no spaces, whole floats with ".0" and object fields in a set order. NaN
// is written as null, which the reader refuses for a float, so that value appears here and not
// among the round-trip samples.
TEST(Messages, WrittenCompactly) {
    const struct {
        std::string written;
        std::string_view expected;
    } cases[] = {
        {to_json(ClientMessage{client_message::Pong{}}), R"("Pong")"},
        {to_json(ClientMessage{client_message::AddDisplay{1920, 1080}}),
         R"({"AddDisplay":[1920.0,1080.0]})"},
        {to_json(ClientMessage{client_message::AddDisplay{std::nanf(""), 1}}),
         R"({"AddDisplay":[null,1.0]})"},
        {to_json(ServerMessage{server_message::ActivateFixedDisplaySetup{{2, 3}, {}}}),
         R"({"ActivateFixedDisplaySetup":[[2,3],[]]})"},
        {to_json(ServerMessage{server_message::ShowPopup{"a\"b"}}), R"({"ShowPopup":"a\"b"})"},
        {to_json(ServerMessage{server_message::Activate{monitor()}}),
         R"({"Activate":{"id":7,"name":"HDMI-1","friendly_name":"Desk \"left\"","x":-1920,"y":0,)"
         R"("width":1920,"height":1080,"rotation":0.0,"scale_factor":1.25,"frequency":59.94,)"
         R"("is_primary":true,"properties":{"enabled":true,"capture_resolution":"R1080p",)"
         R"("capture_fps":"F60"}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

// A payload-less message has two accepted spellings, and whitespace may surround the tokens. Ping
// exists in both variants, so the same texts go through both readers.
TEST(Messages, UnitVariantsReadAsNameOrNullObject) {
    for (std::string_view text :
         {R"("Ping")", R"({"Ping":null})", " \"Ping\" \n", R"( { "Ping" : null } )"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(from_json<ServerMessage>(text), ServerMessage{server_message::Ping{}});
        EXPECT_EQ(from_json<ClientMessage>(text), ClientMessage{client_message::Ping{}});
    }
}

// Compares whole error texts, position included. The column is that of the character where reading
// stopped: "Activate" with its quotes is 10 characters long, hence column 10.
TEST(Messages, InvalidMessagesAreRejectedWithTheReason) {
    // The cases cover tags in the wrong case, text after the message, wrong payload types, a
    // missing field and a short array. 2147483648 is one above the std::int32_t range, and 2.0 is
    // refused for an integer although its value is whole. The list of known tags follows variant
    // order, so adding an alternative changes that text.
    const struct {
        std::string_view text;
        std::string_view error;
    } server_cases[] = {
        {R"("Activate")",
         "invalid type: unit variant, expected newtype variant at line 1 column 10"},
        {R"("ping")",
         "unknown variant `ping`, expected one of `Ping`, `Pong`, `Exit`, `MoveMouseToSkyloom`, "
         "`Activate`, `Deactivate`, `ActivateFixedDisplaySetup`, `ShowPopup`, `StartCalibration` "
         "at line 1 column 6"},
        {R"("Ping"x)", "trailing characters at line 1 column 7"},
        {R"("Ping""Ping")", "trailing characters at line 1 column 7"},
        {R"({"Ping":1})", "invalid type: integer `1`, expected unit variant at line 1 column 9"},
        {R"({"Ping":null,"Pong":null})", "expected `}` at line 1 column 14"},
        {R"({})", "invalid type: empty map, expected enum ServerMessage at line 1 column 2"},
        {R"(7)", "invalid type: integer `7`, expected enum ServerMessage at line 1 column 1"},
        {R"({"ShowPopup":null})", "invalid type: null, expected a string at line 1 column 17"},
        {R"({"ActivateFixedDisplaySetup":[[2147483648,1],[]]})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 41"},
        {R"({"ActivateFixedDisplaySetup":[[2.0,1],[]]})",
         "invalid type: floating point `2.0`, expected i32 at line 1 column 34"},
        {R"({"ActivateFixedDisplaySetup":[[2,3]]})",
         "invalid length 1, expected tuple variant ServerMessage::ActivateFixedDisplaySetup with 2 "
         "elements at line 1 column 36"},
        {R"({"Activate":{"id":1}})", "missing field `name` at line 1 column 20"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : server_cases) {
        SCOPED_TRACE(c.text);
        auto read = from_json<ServerMessage>(c.text);
        // Must stop the test, because error() may not be called on a result that holds a message.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.error);
    }
    // Two-member payloads from the client side. In [1920] the closing bracket at column 20 comes
    // where the height should be; in [1920,1080,1] reading stops at the comma in column 25. "Exit"
    // is a server tag, so the client reader does not know it.
    const struct {
        std::string_view text;
        std::string_view error;
    } client_cases[] = {
        {R"({"AddDisplay":[null,1080]})", "invalid type: null, expected f32 at line 1 column 19"},
        {R"({"AddDisplay":[1920]})",
         "invalid length 1, expected tuple variant ClientMessage::AddDisplay with 2 elements at "
         "line 1 column 20"},
        {R"({"AddDisplay":[1920,1080,1]})", "trailing characters at line 1 column 25"},
        {R"({"AddDisplay":1920})",
         "invalid type: integer `1920`, expected tuple variant ClientMessage::AddDisplay with 2 "
         "elements at line 1 column 18"},
        {R"("AddDisplay")",
         "invalid type: unit variant, expected tuple variant at line 1 column 12"},
        {R"("Exit")",
         "unknown variant `Exit`, expected one of `Ping`, `Pong`, `Connected`, `Disconnected`, "
         "`AddDisplay`, `RemoveAllDisplays`, `RemoveDisplay`, `CopyDisplay`, "
         "`BringAppToCurrentDisplay`, `CalibrationStarted`, `CalibrationComplete` at line 1 "
         "column 6"},
    };
    for (const auto& c : client_cases) {
        SCOPED_TRACE(c.text);
        auto read = from_json<ClientMessage>(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.error);
    }
}

// Float members take integers and exponents alike: 1920 and 1.08e3 read as 1920.0 and 1080.0.
// Integer members are stricter, as the 2.0 case above shows.
TEST(Messages, AnyJsonNumberIsASize) {
    const ClientMessage expected = client_message::AddDisplay{1920, 1080};
    EXPECT_EQ(from_json<ClientMessage>(R"({"AddDisplay":[1920,1.08e3]})"), expected);
}

// The debug form differs from the JSON: payloads stand in parentheses, field names are unquoted
// and enum values such as R1080p are bare words, while strings keep their quotes and escapes.
TEST(Messages, DebugForms) {
    const struct {
        std::string written;
        std::string_view expected;
    } cases[] = {
        {debug_form(ClientMessage{client_message::Pong{}}), "Pong"},
        {debug_form(ClientMessage{client_message::AddDisplay{1920, 1080}}),
         "AddDisplay(1920.0, 1080.0)"},
        {debug_form(ServerMessage{server_message::ActivateFixedDisplaySetup{{2, 3}, {}}}),
         "ActivateFixedDisplaySetup((2, 3), [])"},
        {debug_form(ServerMessage{server_message::ShowPopup{"a\"b"}}), R"(ShowPopup("a\"b"))"},
        {debug_form(ServerMessage{server_message::Deactivate{monitor()}}),
         R"(Deactivate(RenderingWindow { id: 7, name: "HDMI-1", friendly_name: "Desk \"left\"", )"
         R"(x: -1920, y: 0, width: 1920, height: 1080, rotation: 0.0, scale_factor: 1.25, )"
         R"(frequency: 59.94, is_primary: true, properties: RenderingWindowProperties { )"
         R"(enabled: true, capture_resolution: R1080p, capture_fps: F60 } }))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

}  // namespace
}  // namespace ipc_messages
