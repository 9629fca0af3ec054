// A second program editing the display setups file as the workspace does,
// for the tests of edits from two processes:
//   display_setup_editor <config home> add <count> <go file>
//     waits for the go file, then saves the setups "new-0" to "new-<count-1>"
//     one by one;
//   display_setup_editor <config home> stop-inside-an-edit
//     starts an edit, prints "editing" and stops itself (SIGSTOP) before the
//     edit is saved; once continued, saves the setup "stopped".

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common_skf/display_setups.hpp"
#include "platform/app_data_folders.hpp"

namespace {

using common_skf::SkyloomDisplaySetup;

int add(common_skf::DisplaySetupStore& store, int count, const std::filesystem::path& go) {
    while (!std::filesystem::exists(go)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "new-" + std::to_string(i);
        auto saved = store.reload_and_update(
            [&](SkyloomDisplaySetup& record) { record.setups[name] = {}; });
        failed += saved ? 0 : 1;
        // A person's saves are never back to back.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return failed == 0 ? 0 : 1;
}

int stop_inside_an_edit(common_skf::DisplaySetupStore& store) {
    auto saved = store.reload_and_update([](SkyloomDisplaySetup& record) {
        std::puts("editing");
        std::fflush(stdout);
        ::raise(SIGSTOP);
        record.setups["stopped"] = {};
    });
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string home = argv[1];
    const std::string_view mode = argv[2];
    platform::AppDataFolders folders([&](const std::string& name) {
        return name == "XDG_CONFIG_HOME" ? std::optional(home) : std::nullopt;
    });
    auto store = common_skf::load_display_setups(folders);
    if (mode == "add" && argc == 5) {
        return add(store, std::stoi(argv[3]), argv[4]);
    }
    if (mode == "stop-inside-an-edit") {
        return stop_inside_an_edit(store);
    }
    return 2;
}
