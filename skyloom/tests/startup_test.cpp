/*
 * Checks how the program reads its command line and when the gui counts as wanting no input. Both
 * tests call one plain function directly with values built on the spot, so they need no window,
 * app or socket. The argument test feeds whole command lines through a table and compares the
 * result together with the exact lines printed; the gui test starts from a state with no flag set
 * and raises one flag at a time.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "data/cli.hpp"
#include "plugins/gui_wants_no_input.hpp"

namespace skyloom {
namespace {

// A command line without the exact switch, or with nothing after it, gives no arguments and prints
// nothing. Once a value follows, one line tells how its reading went.
TEST(ReadCliArgs, ReadsTheValueAfterTheFirstJsonSwitch) {
    // Enough to be accepted: the monitor may be null, while leaving out initial_rendering_monitors
    // is an error, as the case with two switches shows.
    const std::string record = R"({"initial_rendering_monitors":[],"monitor":null})";
    const struct {
        std::vector<std::string> args;
        bool read;
        std::vector<std::string> printed;
    } cases[] = {
        {{"skyloom"}, false, {}},
        {{"skyloom", "--json"}, false, {}},
        {{"skyloom", "--JSON", record}, false, {}},
        {{"skyloom", "-json", record, "json"}, false, {}},
        {{"skyloom", "other", "--json", record},
         true,
         {"Parsed CLI Args: CliArgs { monitor: None, ar_device: None, fixed_row_column: None, "
          "initial_rendering_monitors: [], skyloom_display_setup: None }"}},
        // Only the value after the first switch is read.
        {{"skyloom", "--json", R"({"monitor":null})", "--json", record},
         false,
         {"Failed to parse CLI Args: missing field `initial_rendering_monitors` at line 1 column "
          "16"}},
        {{"skyloom", "--json", "--json", record},
         false,
         {"Failed to parse CLI Args: invalid number at line 1 column 2"}},
        {{"skyloom", "--json",
          R"({"initial_rendering_monitors":[],"extra":{"deep":[1,{"x":null}]},)"
          R"("fixed_row_column":[2,3],"ar_device":"Xreal"})"},
         true,
         {"Parsed CLI Args: CliArgs { monitor: None, ar_device: Some(\"Xreal\"), "
          "fixed_row_column: Some((2, 3)), initial_rendering_monitors: [], "
          "skyloom_display_setup: None }"}},
        {{"skyloom", "--json", R"({"initial_rendering_monitors":[]} x)"},
         false,
         {"Failed to parse CLI Args: trailing characters at line 1 column 35"}},
        {{"skyloom", "--json", R"({"initial_rendering_monitors":[],"ar_device":1,)"},
         false,
         {"Failed to parse CLI Args: invalid type: integer `1`, expected a string at line 1 "
          "column 46"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // A fresh capture for each case keeps the lines of earlier cases out of the comparison.
        common_skf::CapturedLines lines;
        const auto args = read_cli_args(c.args);
        EXPECT_EQ(args.has_value(), c.read);
        EXPECT_EQ(lines.out(), c.printed);
        EXPECT_TRUE(lines.err().empty());
    }
}

TEST(GuiWantsNoInput, HoldsWithoutTheGuiLayerOrWhileItWantsNothing) {
    EXPECT_TRUE(gui_wants_no_input(nullptr));
    engine::GuiWantsInput wants;
    EXPECT_TRUE(gui_wants_no_input(&wants));
    for (bool engine::GuiWantsInput::*flag :
         {&engine::GuiWantsInput::pointer_over_area, &engine::GuiWantsInput::wants_pointer,
          &engine::GuiWantsInput::is_using_pointer, &engine::GuiWantsInput::wants_keyboard,
          &engine::GuiWantsInput::context_menu_open}) {
        // A new object each round leaves a single flag set, so each of the five must be enough by
        // itself.
        engine::GuiWantsInput one;
        one.*flag = true;
        EXPECT_FALSE(gui_wants_no_input(&one));
    }
}

}  // namespace
}  // namespace skyloom
