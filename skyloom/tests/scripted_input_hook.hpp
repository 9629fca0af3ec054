#pragma once

#include <memory>
#include <vector>

#include "platform/fake/fake_input_hook.hpp"
#include "plugins/hotkey_plugin.hpp"

namespace skyloom {

/// A hook opener for tests: a fake that replays the events and ends, so the
/// hook thread ends too and no test types into a real hook.
inline OpenInputHook scripted_input_hook(std::vector<platform::HookEvent> script = {}) {
    return
        [script]() -> tl::expected<std::unique_ptr<platform::InputHook>, platform::PlatformError> {
            return std::make_unique<platform::fake::FakeInputHook>(script, true);
        };
}

}  // namespace skyloom
