// Implements: display positioning on an in-memory desktop, with scripted
// failures per device and for apply. Lacks: screen-size changes.
#include "platform/fake/fake_display_configuration.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace platform::fake {

FakeDisplayConfiguration::FakeDisplayConfiguration(std::vector<FakeDisplay> displays)
    : displays_(std::move(displays)) {}

namespace {

// Deduces a const or mutable pointer from the vector passed in, so both find overloads share one
// search. The first of several displays with the same name wins.
template <typename Displays>
auto* find_display(Displays& displays, std::string_view device_name) {
    auto it = std::find_if(displays.begin(), displays.end(),
                           [&](const FakeDisplay& d) { return d.device.name == device_name; });
    return it == displays.end() ? nullptr : &*it;
}

}  // namespace

FakeDisplay* FakeDisplayConfiguration::find(std::string_view device_name) {
    return find_display(displays_, device_name);
}

const FakeDisplay* FakeDisplayConfiguration::find(std::string_view device_name) const {
    return find_display(displays_, device_name);
}

std::optional<DisplayMode> FakeDisplayConfiguration::mode(std::string_view device_name) const {
    // Unlike current_mode, this lookup adds no line to the recorded calls.
    const auto* display = find(device_name);
    return display ? display->mode : std::nullopt;
}

std::vector<DisplayDevice> FakeDisplayConfiguration::devices() {
    calls_.emplace_back("devices");
    std::vector<DisplayDevice> result;
    result.reserve(displays_.size());
    for (const auto& display : displays_) {
        result.push_back(display.device);
    }
    return result;
}

tl::expected<DisplayMode, PlatformError> FakeDisplayConfiguration::current_mode(
    std::string_view device_name) {
    calls_.push_back(fmt::format("current_mode {}", device_name));
    const auto* display = find(device_name);
    if (!display || !display->mode) {
        return tl::make_unexpected(PlatformError{fmt::format("no mode for {}", device_name)});
    }
    return *display->mode;
}

DisplayChangeResult FakeDisplayConfiguration::stage_position(std::string_view device_name,
                                                             std::int32_t x, std::int32_t y) {
    // Recorded before the checks, so refused requests show up in calls() too.
    calls_.push_back(fmt::format("stage {} ({}, {})", device_name, x, y));
    auto* display = find(device_name);
    // An unknown device or unreadable mode gives BadParam even when the display has another
    // stage_result scripted.
    if (!display || !display->mode) {
        return DisplayChangeResult::BadParam;
    }
    if (!succeeded(display->stage_result)) {
        return display->stage_result;
    }
    // Starts from the current mode, not from an earlier staged one, and changes only the position.
    // Staging (10, 0) and then (20, 5) for one device leaves just (20, 5) to apply.
    auto moved = *display->mode;
    moved.x = x;
    moved.y = y;
    staged_.insert_or_assign(std::string(device_name), moved);
    return display->stage_result;
}

DisplayChangeResult FakeDisplayConfiguration::apply() {
    calls_.emplace_back("apply");
    if (succeeded(apply_result_)) {
        for (const auto& [name, moved] : staged_) {
            // The result of find needs no null check: stage_position stages only names it has
            // found, and displays_ keeps its entries after construction.
            find(name)->mode = moved;
        }
    }
    // Staged positions are dropped after a failed apply as well, so a retry has to stage them
    // again; otherwise it would report its result without moving anything.
    staged_.clear();
    return apply_result_;
}

void FakeDisplayConfiguration::discard_staged() {
    calls_.emplace_back("discard");
    staged_.clear();
}

}  // namespace platform::fake
