/*
 * Compares the request frames sent to the driver with their exact bytes, terminator included, and
 * checks that text inside a name cannot break the framing. For the second part, a State reply with
 * the same monitor goes through `FrameSplitter` and `read_frame` and has to come back equal.
 */
#include "driver_ipc/driver_request.hpp"

#include <string>

#include <gtest/gtest.h>

#include "driver_ipc/frame_reader.hpp"
#include "driver_ipc/frame_splitter.hpp"
#include "driver_ipc/pipe_protocol.hpp"
#include "state_reply.hpp"

namespace driver_ipc {
namespace {

using namespace std::string_literals;

TEST(RequestFrame, WritesEachRequestByteForByte) {
    const Monitor display{2, "Display", true, {{1920, 1080, {60}}}};
    // An empty name is written as `""` and a missing one as `null`, so the two stay distinct on
    // the wire. Empty lists are written out as `[]`, and 4294967295 checks that the height is not
    // written as a signed number.
    const struct {
        std::string frame;
        std::string bytes;
    } cases[] = {
        {state_request_frame(), "\"State\"\x04"s},
        {request_frame(driver_request::Notify{{display}}),
         "{\"Notify\":[{\"id\":2,\"name\":\"Display\",\"enabled\":true,\"modes\":[{\"width\":1920,"
         "\"height\":1080,\"refresh_rates\":[60]}]}]}\x04"s},
        {request_frame(driver_request::Notify{}), "{\"Notify\":[]}\x04"s},
        {request_frame(driver_request::RemoveAll{}), "\"RemoveAll\"\x04"s},
        {request_frame(driver_request::Remove{{3, 4}}), "{\"Remove\":[3,4]}\x04"s},
        {request_frame(driver_request::Notify{
             {{0, "", false, {{0, 4294967295U, {}}}}, {1, std::nullopt, true, {}}}}),
         "{\"Notify\":[{\"id\":0,\"name\":\"\",\"enabled\":false,\"modes\":[{\"width\":0,"
         "\"height\":4294967295,\"refresh_rates\":[]}]},"
         "{\"id\":1,\"name\":null,\"enabled\":true,\"modes\":[]}]}\x04"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.frame, c.bytes);
    }
    // Seven characters for the quoted word plus one terminator byte.
    EXPECT_EQ(state_request_frame().size(), 8U);
}

TEST(RequestFrame, EscapesANameSoItCannotEndTheFrame) {
    // The name holds the terminator byte, a quote, a backslash, a newline and non-ASCII text. The
    // first four must be escaped, while the last passes through as UTF-8.
    const Monitor monitor{9, "a\x04\"\\\n日本", true, {}};
    const std::string frame = request_frame(driver_request::Notify{{monitor}});
    EXPECT_NE(frame.find(R"("name":"a\u0004\"\\\n日本")"), std::string::npos) << frame;

    // The driver's side of the same bytes: one frame, which reads back whole.
    FrameSplitter splitter;
    // `state_reply` leaves the terminator off, and without it `next()` would have no finished
    // frame to give.
    splitter.append(test_support::state_reply({monitor}) + kMessageTerminator);
    auto piece = splitter.next();
    ASSERT_TRUE(piece.has_value());
    ASSERT_TRUE(std::holds_alternative<std::string_view>(*piece));
    auto read = read_frame(std::get<std::string_view>(*piece));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::get<reply_command::State>(std::get<ReplyCommand>(*read)).monitors,
              std::vector{monitor});
    EXPECT_EQ(splitter.next(), std::nullopt);
    // The first terminator byte found is also the last byte, so none occurs inside the frame.
    EXPECT_EQ(frame.find('\x04'), frame.size() - 1);
}

}  // namespace
}  // namespace driver_ipc
