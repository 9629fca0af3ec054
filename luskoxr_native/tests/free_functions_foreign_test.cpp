// The free functions as the user interface sees them, through the loaded
// library. Cases that need their own environment (folders, a first
// init_app) run in a rerun of this program.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness/ui_caller.hpp"
#include "harness/ui_wire.hpp"
#include "platform/spawned_process.hpp"
#include "test_support/temp_folder.hpp"

namespace luskoxr_native::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Taking left by value lets a chain of + keep appending to one growing temporary, since returning
// the parameter moves it out instead of copying it.
Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

/// The bytes of a text, without its length.
Bytes ascii(std::string_view text) {
    // No length is added here, so the caller must write the four-byte little-endian count in
    // front, as in 0x09, 0, 0, 0 before the nine characters of 127.0.0.1.
    return Bytes(text.begin(), text.end());
}

const std::string kDefaultCliArgsJson =
    R"({"monitor":null,"ar_device":null,"fixed_row_column":null,"initial_rendering_monitors":[],"skyloom_display_setup":null})";
const std::string kDefaultUdpJson =
    R"({"host":"127.0.0.1","port":4242,"enable_yaw":true,"enable_pitch":true,"enable_roll":true,"invert_yaw":false,"invert_pitch":false,"invert_roll":false})";
// After the host come the port and six flag bytes. 0x92, 0x10 is 0x1092 read little-endian, which
// is 4242; the three ones are the enable flags and the three zeros the invert flags, in the order
// of kDefaultUdpJson.
const Bytes kDefaultUdpConfig = Bytes{0x09, 0, 0, 0} + ascii("127.0.0.1") +
                                Bytes{0x92, 0x10, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};

// One call and its whole expected reply, kind byte included. The id is the number the function is
// called by, and what only labels a failure.
struct CallCase {
    const char* what;
    std::int32_t id;
    Bytes arguments;
    Bytes reply;
};

void expect_replies(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so one wrong reply does not hide the cases after it.
        EXPECT_EQ(call(c.id, c.arguments), c.reply);
    }
}

TEST(FreeFunctions, ConstantsAnswerTheirFixedBytes) {
    const Bytes nothing_asked = {0x00, 0x01};
    // The zero replies are counted out: 21 bytes are the kind byte, three empty texts of 4, two
    // ids of 2 and a type of 4. The 9 bytes of cli_args_default are the kind byte, four absent
    // flags and a list count of 4. The permission calls appear twice to show that an earlier call
    // does not change the answer.
    expect_replies({
        {"ar_device_default", 31, {}, Bytes(21, 0x00)},
        {"ar_device_virtual_device",
         32,
         {},
         Bytes{0x00, 0x0A, 0, 0, 0} + ascii("virtual_id") + Bytes{0x0E, 0, 0, 0} +
             ascii("Virtual Device") + Bytes{0x07, 0, 0, 0} + ascii("Virtual") +
             Bytes{0, 0, 0, 0, 0, 0, 0, 0}},
        {"cli_args_default", 34, {}, Bytes(9, 0x00)},
        {"fps_default", 39, {}, {0x00, 0x01, 0, 0, 0}},
        {"resolution_default", 55, {}, {0x00, 0x02, 0, 0, 0}},
        {"get_record_target", 44, {}, {0x00, 0, 0, 0, 0}},
        {"has_accessibility_permission", 45, {}, nothing_asked},
        {"has_accessibility_permission again", 45, {}, nothing_asked},
        {"request_accessibility_permission", 54, {}, nothing_asked},
        {"request_accessibility_permission again", 54, {}, nothing_asked},
        {"rendering_window_properties_default", 52, {}, {0x00, 0x01, 0x02, 0, 0, 0, 0x01, 0, 0, 0}},
        {"udp_config_default", 61, {}, Bytes{0x00} + kDefaultUdpConfig},
    });
}

TEST(FreeFunctions, ConversionsUseTheExactTextForms) {
    // Text that does not parse is a successful reply, kind 0x00, holding an absent value. It is
    // not a failure reply.
    const Bytes absent = {0x00, 0x00};
    auto text = [](std::string_view value) { return ArgumentWriter().text(value).bytes(); };
    // An optional answer puts a presence byte before its value, so "60" gives 0x01 and then the
    // four-byte variant number 1. The to_int and to_string_value rows have no such byte: F120 goes
    // in as variant 4 and comes back as 0x78, which is 120.
    expect_replies({
        {"fps_from_string 60", 40, text("60"), {0x00, 0x01, 0x01, 0, 0, 0}},
        {"fps_from_string 060", 40, text("060"), absent},
        {"fps_from_string blank first", 40, text(" 60"), absent},
        {"fps_from_string variant name", 40, text("F60"), absent},
        {"fps_from_string empty", 40, text(""), absent},
        {"fps_to_int F120", 41, {0x04, 0, 0, 0}, {0x00, 0x78, 0, 0, 0}},
        {"fps_to_string_value F75", 42, {0x02, 0, 0, 0}, Bytes{0x00, 0x02, 0, 0, 0} + ascii("75")},
        {"resolution_from_string Captured", 56, text("Captured"), {0x00, 0x01, 0x06, 0, 0, 0}},
        {"resolution_from_string lower case", 56, text("captured"), absent},
        {"resolution_from_string variant name", 56, text("R1080p"), absent},
        {"resolution_to_string_value R480p",
         57,
         {0x00, 0, 0, 0},
         Bytes{0x00, 0x04, 0, 0, 0} + ascii("480p")},
    });
}

TEST(FreeFunctions, JsonFormsAreCompactAndReadStrictly) {
    const Bytes absent = {0x00, 0x00};
    auto text = [](std::string_view value) { return ArgumentWriter().text(value).bytes(); };
    // The lengths pin the compact form, as one added blank would change them: 0x76 is 118
    // characters, 0x95 is 149 and 0x13 is 19. The sensitivity is a little-endian float, so 2.0 is
    // 0x40000000 and travels as 00 00 00 40. A JSON 2 is accepted for it, but it is written back
    // as 2.0.
    expect_replies({
        {"cli_args_stringify of the default", 35, Bytes(8, 0x00),
         Bytes{0x00, 0x01, 0x76, 0, 0, 0} + ascii(kDefaultCliArgsJson)},
        {"udp_config_to_json of the default", 63, kDefaultUdpConfig,
         Bytes{0x00, 0x01, 0x95, 0, 0, 0} + ascii(kDefaultUdpJson)},
        {"udp_config_from_json of the default", 62, text(kDefaultUdpJson),
         Bytes{0x00, 0x01} + kDefaultUdpConfig},
        {"udp_config_from_json with a second value", 62, text(kDefaultUdpJson + "{}"), absent},
        {"mouse_event_handler_config_from_json",
         47,
         text(R"({"sensitivity":2})"),
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x40}},
        {"mouse_event_handler_config_from_json with a text", 47, text(R"({"sensitivity":"2"})"),
         absent},
        {"mouse_event_handler_config_to_json",
         48,
         {0x00, 0x00, 0x00, 0x40},
         Bytes{0x00, 0x01, 0x13, 0, 0, 0} + ascii(R"({"sensitivity":2.0})")},
    });
}

TEST(FreeFunctions, AnArgumentThatIsNotUtf8IsAFailureReply) {
    for (const std::int32_t id : {40, 47, 56, 62}) {
        SCOPED_TRACE(id);
        // The length of 2 is right, so the reply can only be about the content: 0x36 is the digit
        // 6, and 0xFF occurs nowhere in UTF-8.
        const Bytes reply = call(id, Bytes{0x02, 0, 0, 0, 0x36, 0xFF});
        // Must stop the test here, because indexing an empty reply below would be undefined.
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], 0x03);
    }
}

TEST(FreeFunctions, RunAsAdminRefusesANulBeforeStartingAnything) {
    // The view is given its length of 9, since a view made from the literal alone would end at the
    // NUL and pass just /bin/t.
    const Bytes arguments = Bytes{0x09, 0, 0, 0} + ascii(std::string_view("/bin/t\0ue", 9)) +
                            Bytes{0x00} + Bytes{0, 0, 0, 0};
    EXPECT_EQ(call(58, arguments),
              reply_with_text(0x01, "Failed to launch process with admin privileges"));
}

// Folders, each case in a child with its own environment.

std::string text_of(const Bytes& reply) {
    // The reader moves forward through the reply, so the kind byte has to be taken before the
    // text.
    ReplyReader reader(reply);
    EXPECT_EQ(reader.kind(), 0x00);
    return reader.text();
}

std::optional<std::string> optional_text_of(const Bytes& reply) {
    ReplyReader reader(reply);
    EXPECT_EQ(reader.kind(), 0x00);
    // The presence byte sits between the kind and the text, and no text follows when it says
    // absent.
    if (!reader.present()) {
        return std::nullopt;
    }
    return reader.text();
}

Bytes stored_app_settings() {
    return call(60, ArgumentWriter().text("app_settings"));
}

TEST(FreeFunctionsChild, FoldersComeFromTheXdgVariables) {
    // Has to come before the getenv calls: outside the child the variables may be unset, and
    // building a std::string from a null pointer is undefined.
    SKIP_OUTSIDE_A_CHILD();
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string state = std::getenv("XDG_STATE_HOME");
    EXPECT_EQ(text_of(call(33)), config + "/lusko_xr/storage");
    EXPECT_EQ(text_of(stored_app_settings()), config + "/lusko_xr/storage/app_settings.json");
    EXPECT_EQ(optional_text_of(call(43)), state + "/lusko_xr/logs");
    // Asking for the paths must not create the folders.
    EXPECT_FALSE(fs::exists(fs::path(config) / "lusko_xr"));
    EXPECT_FALSE(fs::exists(fs::path(state) / "lusko_xr"));
}

TEST(FreeFunctionsChild, NoFolderWithARelativeHome) {
    SKIP_OUTSIDE_A_CHILD();
    // With both XDG variables removed the home folder is what is left, and a relative one is
    // refused. The storage rows answer with a failure, while the log folder row answers absent.
    EXPECT_EQ(call(33).at(0), 0x03);
    EXPECT_EQ(stored_app_settings().at(0), 0x03);
    EXPECT_EQ(call(43), (Bytes{0x00, 0x00}));
}

TEST(FreeFunctionsChild, AConfigFolderThatIsNotUtf8Fails) {
    SKIP_OUTSIDE_A_CHILD();
    EXPECT_EQ(call(33).at(0), 0x03);
    EXPECT_EQ(stored_app_settings().at(0), 0x03);
}

TEST(FreeFunctionsChild, AStateFolderThatIsNotUtf8Fails) {
    SKIP_OUTSIDE_A_CHILD();
    // Unlike a relative home, which makes this row answer absent, a path that is not UTF-8 is a
    // failure reply.
    EXPECT_EQ(call(43).at(0), 0x03);
}

using Changes = std::vector<platform::EnvironmentChange>;

TEST(FreeFunctions, FoldersFollowTheEnvironment) {
    ::test_support::TempFolder folder;
    const std::string config = (folder.path() / "config").string();
    const std::string state = (folder.path() / "state").string();
    const std::string not_utf8 = folder.path().string() + "/bad\xFF";
    // The names are joined to the suite name to pick the test in the child, so renaming a
    // FreeFunctionsChild test means changing its entry here too. A nullopt removes the variable.
    const std::pair<const char*, Changes> cases[] = {
        {"FoldersComeFromTheXdgVariables",
         {{"XDG_CONFIG_HOME", config}, {"XDG_STATE_HOME", state}}},
        {"NoFolderWithARelativeHome",
         {{"HOME", "relative/home"},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"XDG_STATE_HOME", std::nullopt}}},
        {"AConfigFolderThatIsNotUtf8Fails", {{"XDG_CONFIG_HOME", not_utf8}}},
        {"AStateFolderThatIsNotUtf8Fails", {{"XDG_STATE_HOME", not_utf8}}},
    };
    for (const auto& [name, changes] : cases) {
        SCOPED_TRACE(name);
        const ChildRun run = run_child(std::string("FreeFunctionsChild.") + name, changes);
        EXPECT_TRUE(run.passed_one_test()) << run.output;
    }
}

// init_app, in a child whose first init_app this is.

fs::path log_file_in(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Takes the first match, and directory order is unspecified, so the folder should hold one
        // current log.
        if (entry.path().filename().string().ends_with("_rCURRENT.log")) {
            return entry.path();
        }
    }
    // An empty path means no log was found; the caller has to check for it before reading.
    return {};
}

constexpr std::uint64_t kNeverIssued = 987654321;
// The number at the end is kNeverIssued in decimal, so the two must change together.
constexpr std::string_view kUnknownReleaseLine =
    "ERROR: native_handle_release_SocketService: no SocketService with handle id 987654321";

TEST(InitAppChild, StartsLoggingAndReportsFailures) {
    SKIP_OUTSIDE_A_CHILD();
    const fs::path logs = fs::path(std::getenv("XDG_STATE_HOME")) / "lusko_xr" / "logs";
    // Released before logging starts. The parent test checks that this leaves nothing in the
    // output ahead of the marker.
    release(UiHandle::SocketService, kNeverIssued);
    std::printf("-- init_app --\n");
    // Flushed so that the marker is not left in the stdio buffer while init_app writes its own
    // output.
    std::fflush(stdout);
    ASSERT_EQ(call(46), Bytes{0x00});
    const fs::path log = log_file_in(logs);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.filename(), "luskoxr_native_free_functions_tests_rCURRENT.log");

    release(UiHandle::SocketService, kNeverIssued);
    EXPECT_THAT(::test_support::read_file(log), HasSubstr(kUnknownReleaseLine));
    // A repeated init_app still answers success; the log is where the refused second logger shows.
    EXPECT_EQ(call(46), Bytes{0x00});
    EXPECT_THAT(::test_support::read_file(log),
                HasSubstr("ERROR: Failed to start logger: a logger is already installed"));

    // A failure reply: arguments too short for fps_to_int.
    const Bytes failure = call(41, Bytes{0x01});
    ASSERT_EQ(failure.at(0), 0x03);
    ReplyReader reader(failure);
    (void)reader.kind();
    const std::string text = reader.text();
    // Being set at all is what counts, whatever the value: the parent also runs this with "0", and
    // the failure text must then be a single line.
    if (std::getenv("LUSKOXR_BACKTRACE") == nullptr) {
        EXPECT_THAT(text, HasSubstr("\nBacktrace:\n"));
    } else {
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST(InitApp, StartsLoggingOnTheFirstRunAndRepeatsOnTheSecond) {
    // Two children, one without LUSKOXR_BACKTRACE and one with it set to "0", each with a fresh
    // state folder so that no earlier log is found.
    for (const std::optional<std::string>& backtrace :
         {std::optional<std::string>(), std::optional<std::string>("0")}) {
        SCOPED_TRACE(backtrace.value_or("unset"));
        ::test_support::TempFolder state;
        const ChildRun run = run_child(
            "InitAppChild.StartsLoggingAndReportsFailures",
            {{"XDG_STATE_HOME", state.path().string()}, {"LUSKOXR_BACKTRACE", backtrace}});
        EXPECT_TRUE(run.passed_one_test()) << run.output;
        const auto marker = run.output.find("-- init_app --");
        // Must stop here when the marker is missing, as substr would throw on npos below.
        ASSERT_NE(marker, std::string::npos) << run.output;
        EXPECT_THAT(run.output.substr(0, marker), Not(HasSubstr("ERROR: ")));
        EXPECT_THAT(run.output.substr(0, marker), Not(HasSubstr("handle id")));
        const std::string after = run.output.substr(marker);
        EXPECT_THAT(after, HasSubstr("Logs will be saved to: " + state.path().string() +
                                     "/lusko_xr/logs\n"));
        // The child reads this line from the log file, so finding it here as well shows that the
        // logger also writes to the program's output.
        EXPECT_THAT(after, HasSubstr(kUnknownReleaseLine));
    }
}

}  // namespace
}  // namespace luskoxr_native::test_support
