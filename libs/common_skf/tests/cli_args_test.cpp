/*
 * Checks the JSON text and the debug text of CliArgs against fixed strings, and the JSON reader
 * against a table of good and bad inputs. The sample window exists twice, as a record and as the
 * JSON expected for it, and the larger samples are assembled from these two. A change to one of
 * the pair therefore has to be made in the other as well.
 */
#include "common_skf/cli_args.hpp"

#include <string>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"

namespace common_skf {
namespace {

// Absent optionals are written as null and the empty list as [], so a default record still names
// all five fields.
const std::string kDefault =
    R"({"monitor":null,"ar_device":null,"fixed_row_column":null,"initial_rendering_monitors":[],"skyloom_display_setup":null})";

// The member order is part of the expectation, because the writer's output is compared as a whole
// string.
const std::string kWindow =
    R"({"id":7,"name":"DP-1","friendly_name":"Air","x":1920,"y":0,"width":1920,"height":1080,)"
    R"("rotation":0.0,"scale_factor":1.0,"frequency":59.94,"is_primary":false,)"
    R"("properties":{"enabled":false,"capture_resolution":"Captured","capture_fps":"F90"}})";

// y, rotation and is_primary are not set here, so the 0, 0.0 and false in kWindow rely on the
// defaults of RenderingWindow.
RenderingWindow window() {
    RenderingWindow w;
    w.id = 7;
    w.name = "DP-1";
    w.friendly_name = "Air";
    w.x = 1920;
    w.width = 1920;
    w.height = 1080;
    w.scale_factor = 1.0;
    // Stored as a float but expected in the text as 59.94, so the writer has to print the short
    // float form rather than the digits of the widened double.
    w.frequency = 59.94F;
    w.properties = {false, Resolution::Captured, Fps::F90};
    return w;
}

// Gives all five fields a value. The same window appears three times, so the expected text can
// repeat kWindow.
CliArgs full() {
    return CliArgs{
        .monitor = window(),
        .ar_device = "XREAL Air",
        .fixed_row_column = std::pair{2, 3},
        .initial_rendering_monitors = {window(), window()},
        .skyloom_display_setup = "desk",
    };
}

TEST(CliArgs, DefaultWritesTheFixedTextAndReadsBack) {
    EXPECT_EQ(cli_args_stringify(cli_args_default()), kDefault);
    EXPECT_EQ(cli_args_from_json(kDefault), cli_args_default());
}

TEST(CliArgs, FullRecordRoundTrips) {
    const std::string text = *cli_args_stringify(full());
    EXPECT_EQ(text, R"({"monitor":)" + kWindow +
                        R"(,"ar_device":"XREAL Air","fixed_row_column":[2,3],)"
                        R"("initial_rendering_monitors":[)" +
                        kWindow + "," + kWindow + R"(],"skyloom_display_setup":"desk"})");
    // Reading back is compared with a newly built record, so a field lost in both directions would
    // still show up.
    EXPECT_EQ(cli_args_from_json(text), full());
}

// Runs one input per row and compares either the whole record or the exact error message. The rows
// pin which fields may be left out: optionals may, while the monitor list and a window's
// properties may not.
TEST(CliArgs, ReaderTable) {
    struct Case {
        std::string text;
        std::string error;  // empty: reads as `expected`
        // The initializer lets a row that reads as the default record, or that fails, leave this
        // member out.
        CliArgs expected = cli_args_default();
    };
    CliArgs grid;
    grid.fixed_row_column = std::pair{2, 3};
    CliArgs negative_grid;
    negative_grid.fixed_row_column = std::pair{0, -4};
    CliArgs with_monitor;
    with_monitor.monitor = window();
    // Cuts the window's text at the comma before "properties" and closes the object again, which
    // leaves valid JSON with just that member missing.
    const std::string no_properties = kWindow.substr(0, kWindow.find(",\"properties\"")) + "}";
    // Some rows sit on an edge. 2147483648 is one above the largest i32, so it is an invalid value
    // and not an invalid type, while 2.0 is refused as a type although it is whole. A pair of
    // three numbers is reported as trailing characters, but a pair of one as a wrong length. The
    // record may also be an array of its five fields in order.
    const Case cases[] = {
        {R"({"initial_rendering_monitors":[]})", ""},
        {R"({"monitor":null,"initial_rendering_monitors":[],"skyloom_display_setup":null})", ""},
        {"{}", "missing field `initial_rendering_monitors`"},
        {R"({"monitor":null})", "missing field `initial_rendering_monitors`"},
        {R"({"initial_rendering_monitors":null})", "invalid type: null, expected a sequence"},
        {R"({"fixed_row_column":[2,3],"initial_rendering_monitors":[]})", "", grid},
        {R"({"fixed_row_column":[0,-4],"initial_rendering_monitors":[]})", "", negative_grid},
        {R"({"fixed_row_column":[2],"initial_rendering_monitors":[]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"fixed_row_column":[2,3,4],"initial_rendering_monitors":[]})", "trailing characters"},
        {R"({"fixed_row_column":5,"initial_rendering_monitors":[]})",
         "invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"initial_rendering_monitors":{}})", "invalid type: map, expected a sequence"},
        {R"({"fixed_row_column":[2.0,3],"initial_rendering_monitors":[]})",
         "invalid type: floating point `2.0`, expected i32"},
        {R"({"fixed_row_column":[2147483648,3],"initial_rendering_monitors":[]})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"monitor":)" + kWindow + R"(,"initial_rendering_monitors":[]})", "", with_monitor},
        {R"({"monitor":)" + no_properties + R"(,"initial_rendering_monitors":[]})",
         "missing field `properties`"},
        {R"({"initial_rendering_monitors":[)" + no_properties + "]}", "missing field `properties`"},
        {R"({"initial_rendering_monitors":[],"initial_rendering_monitors":[]})",
         "duplicate field `initial_rendering_monitors`"},
        {R"({"ar_device":null,"ar_device":null,"initial_rendering_monitors":[]})",
         "duplicate field `ar_device`"},
        {"[null,null,null,[],null]", ""},
        {"[null,null,[2,3],[],null]", "", grid},
        {"[null,null,null,[]]", "invalid length 4, expected struct CliArgs with 5 elements"},
        {R"({"initial_rendering_monitors":[]} {})", "trailing characters"},
        {"\"x\"", "invalid type: string \"x\", expected struct CliArgs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = cli_args_from_json(c.text);
        if (c.error.empty()) {
            // Stops the test on a failed read, so that *r below is not touched without a value.
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(*r, c.expected);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// Optionals print as None or Some(...), and the pair keeps its own parentheses inside Some, hence
// the doubled ones in the expected text.
TEST(CliArgs, DebugFormShowsOptionalsAndPairs) {
    CliArgs args;
    args.ar_device = "XREAL Air";
    args.fixed_row_column = std::pair{2, 3};
    EXPECT_EQ(
        debug_form(args),
        R"(CliArgs { monitor: None, ar_device: Some("XREAL Air"), fixed_row_column: Some((2, 3)), )"
        R"(initial_rendering_monitors: [], skyloom_display_setup: None })");
}

}  // namespace
}  // namespace common_skf
