/*
 * Pins down which JSON frames `read_frame` turns into a `ClientCommand` and which it refuses.
 * Small builders wrap a monitor, an id or a deep nest into a complete frame, and one table pairs
 * such frames with the expected command, `std::nullopt` standing for a refusal. A second test
 * sends a parsed monitor back through the `state_reply` helper to see how a missing name is
 * written. Failed comparisons print through `PrintTo`, which GoogleTest finds by
 * argument-dependent lookup, so it has to stay in the namespace of the command types.
 */
#include "driver_ipc/frame_reader.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "state_reply.hpp"

namespace driver_ipc {

// Failures show the records rather than their bytes.
void PrintTo(const ClientCommand& command, std::ostream* os) {
    // The inner `std::get` calls assume that a reply holds `State` and an event holds `Changed`. A
    // command holding another alternative would throw `std::bad_variant_access` while a failure is
    // being printed, so a new alternative needs its own branch here.
    if (const auto* reply = std::get_if<ReplyCommand>(&command)) {
        *os << "State" << common_skf::debug_form(std::get<reply_command::State>(*reply).monitors);
    } else {
        *os << "Changed"
            << common_skf::debug_form(
                   std::get<event_command::Changed>(std::get<EventCommand>(command)).monitors);
    }
}

namespace {

const Mode k1080p{1920, 1080, {60}};

ClientCommand state(std::vector<Monitor> monitors) {
    return ReplyCommand{reply_command::State{std::move(monitors)}};
}

ClientCommand changed(std::vector<Monitor> monitors) {
    return EventCommand{event_command::Changed{std::move(monitors)}};
}

// A State reply of one monitor written as `monitor`.
std::string one(const std::string& monitor) {
    // The monitor text goes in unescaped and unchecked, which lets a case pass a malformed
    // monitor, a positional array or a bare number.
    return R"({"State":[)" + monitor + "]}";
}

// The id is pasted in as raw JSON text, so a case can try forms that a `std::uint32_t` parameter
// could not express, such as `-1`, `1.5` or a quoted `"1"`.
std::string with_id(const std::string& id) {
    return one(R"({"id":)" + id + R"(,"enabled":true,"modes":[]})");
}

// `levels` arrays and objects deep in all, the innermost inside an unknown key.
std::string nested(std::size_t levels) {
    // `levels` must be at least 3, because the unsigned subtraction would wrap below that. For 127
    // it leaves 124 bracket pairs, which together with the three outer levels make 127.
    const std::size_t inner = levels - 3;  // the reply, its list and the monitor
    return one(R"({"id":1,"enabled":true,"modes":[],"x":)" + std::string(inner, '[') +
               std::string(inner, ']') + "}");
}

struct ReadCase {
    std::string frame;
    std::optional<ClientCommand> result;
};

TEST(ReadFrame, AcceptsOnlyWhatTheRulesAllow) {
    // Expected by four frames below: one without a name, one with a null name, one with unknown
    // keys mixed in, and one written as positional arrays. They show that these spellings yield
    // equal records.
    const Monitor unnamed{7, std::nullopt, true, {k1080p}};
    // Objects may list their keys in any order and carry unknown ones, but a repeated key is
    // refused even when it is unknown. The array form is positional and needs its exact length:
    // four elements for a monitor, three for a mode. Ids run from 0 to 4294967295 and must be
    // written as plain integers, so `60.0` and `6e1` fail although their values are whole, while
    // `-0` reads as 0. Space, tab, CR and LF may surround the frame; a form feed or a byte order
    // mark may not. Nesting is accepted at 127 levels and refused at 128.
    const ReadCase cases[] = {
        {R"({"State":[]})", state({})},
        {R"({"Changed":[]})", changed({})},
        {one(R"({"id":2,"name":"Display","enabled":true,"modes":[)"
             R"({"width":1920,"height":1080,"refresh_rates":[60]}]})"),
         state({{2, "Display", true, {k1080p}}})},
        {R"({"Changed":[{"modes":[[1920,1080,[60]]],"enabled":true,"id":7}]})", changed({unnamed})},
        {one(R"({"id":7,"name":null,"enabled":true,"modes":[[1920,1080,[60]]]})"),
         state({unnamed})},
        {one(R"({"id":7,"x":{"a":[1,{"b":null}]},"enabled":true,"modes":[)"
             R"({"refresh_rates":[60],"y":"z","height":1080,"width":1920}]})"),
         state({unnamed})},
        {one(R"({"id":1,"id":2,"enabled":true,"modes":[]})"), std::nullopt},
        {one(R"({"id":1,"x":1,"x":2,"enabled":true,"modes":[]})"), std::nullopt},
        {one(R"({"id":1,"enabled":true,"modes":[{"width":1,"width":1,"height":1,)"
             R"("refresh_rates":[]}]})"),
         std::nullopt},
        {one(R"({"id":1,"enabled":true,"modes":[{"x":1,"width":1,"height":1,)"
             R"("refresh_rates":[],"x":0}]})"),
         std::nullopt},
        {one("[5,null,true,[]]"), state({{5, std::nullopt, true, {}}})},
        {one("[5,null,true]"), std::nullopt},
        {one("[5,null,true,[],1]"), std::nullopt},
        {one("[7,null,true,[[1920,1080,[60]]]]"), state({unnamed})},
        {one("[7,null,true,[[1920,1080]]]"), std::nullopt},
        {one("[7,null,true,[[1920,1080,[60],0]]]"), std::nullopt},
        {one(R"({"id":1,"enabled":true,"modes":[{"width":1,"height":1}]})"), std::nullopt},
        {with_id("-1"), std::nullopt},
        {with_id("4294967296"), std::nullopt},
        {with_id("1.5"), std::nullopt},
        {with_id("6e1"), std::nullopt},
        {with_id("60.0"), std::nullopt},
        {with_id(R"("1")"), std::nullopt},
        {with_id("null"), std::nullopt},
        {with_id("4294967295"), state({{4294967295U, std::nullopt, true, {}}})},
        {with_id("-0"), state({{0, std::nullopt, true, {}}})},
        {one(R"({"id":1,"enabled":1,"modes":[]})"), std::nullopt},
        {one(R"({"id":1,"enabled":"true","modes":[]})"), std::nullopt},
        {one(R"({"id":1,"name":5,"enabled":true,"modes":[]})"), std::nullopt},
        {one(R"({"id":1,"enabled":true,"modes":{}})"), std::nullopt},
        {one("[1,null,true,[[1,1,{}]]]"), std::nullopt},
        {one(R"({"id":1,"enabled":true})"), std::nullopt},
        {one(R"({"id":1,"modes":[]})"), std::nullopt},
        {one("5"), std::nullopt},
        {R"({"State":[],"Changed":[]})", std::nullopt},
        {R"({"state":[]})", std::nullopt},
        {R"({"Foo":[]})", std::nullopt},
        {R"({"State":{}})", std::nullopt},
        {R"({"State":null})", std::nullopt},
        {R"("State")", std::nullopt},
        {"[]", std::nullopt},
        {"5", std::nullopt},
        {"{}", std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {" \t\r\n{\"State\":[]} \t\r\n", state({})},
        {R"({"State":[]}x)", std::nullopt},
        {R"({"State":[]}{})", std::nullopt},
        {R"({"State":[]})"
         "\f",
         std::nullopt},
        {"\xEF\xBB\xBF{\"State\":[]}", std::nullopt},
        {R"({"State":[{"id":1,"name":"\u00)", std::nullopt},
        {"{\"State\":[[1,\"\xC3\x28\",true,[]]]}", std::nullopt},
        {nested(127), state({{1, std::nullopt, true, {}}})},
        {nested(128), std::nullopt},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters because the nested frames are more than twice that long. An empty
        // frame is fine here, since `substr` accepts a start equal to the size.
        SCOPED_TRACE(c.frame.substr(0, 120));
        EXPECT_EQ(read_frame(c.frame), c.result);
    }
}

TEST(ReadFrame, WritesAnAbsentNameBackAsNull) {
    auto read = read_frame(one(R"({"id":3,"enabled":false,"modes":[]})"));
    ASSERT_TRUE(read.has_value());
    // Refers into `read`, which therefore has to outlive the comparison below.
    const auto& monitors = std::get<reply_command::State>(std::get<ReplyCommand>(*read)).monitors;
    EXPECT_EQ(test_support::state_reply(monitors),
              R"({"State":[{"id":3,"name":null,"enabled":false,"modes":[]}]})");
}

}  // namespace
}  // namespace driver_ipc
