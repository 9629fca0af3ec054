/*
 * Stands in for a desktop by keeping a map of windows and a log of calls. Calls that act on a
 * window are logged before anything else, so a failed create or a call for an unknown window still
 * shows in `calls()`. Updates, focus and cursor moves then change the stored record if there is
 * one, and `geometry` works out a position from the stored request.
 */
#include "engine/window/fake_window_backend.hpp"

namespace engine {

tl::expected<void, std::string> FakeWindowBackend::create(Entity window,
                                                          const WindowRequest& request) {
    calls_.push_back("create " + to_string(window));
    if (create_error_) {
        // The exchange clears the error, so one create fails and the next succeeds. No window is
        // stored on this path.
        std::string error = *std::exchange(create_error_, std::nullopt);
        return tl::make_unexpected(std::move(error));
    }
    // Creating a window that is already present replaces its request but keeps its counters.
    windows_[window].request = request;
    return {};
}

void FakeWindowBackend::update(Entity window, const WindowRequest&, const WindowRequest& after) {
    calls_.push_back("update " + to_string(window));
    if (auto it = windows_.find(window); it != windows_.end()) {
        it->second.request = after;
        ++it->second.updates;
    }
}

void FakeWindowBackend::focus(Entity window) {
    calls_.push_back("focus " + to_string(window));
    if (auto it = windows_.find(window); it != windows_.end()) {
        ++it->second.focus_requests;
    }
}

void FakeWindowBackend::set_cursor_position(Entity window, glm::dvec2 position) {
    calls_.push_back("warp " + to_string(window));
    if (auto it = windows_.find(window); it != windows_.end()) {
        it->second.warped_to = position;
    }
}

void FakeWindowBackend::destroy(Entity window) {
    calls_.push_back("destroy " + to_string(window));
    windows_.erase(window);
}

std::vector<WindowEvent> FakeWindowBackend::poll() {
    // Leaves the queue empty, so an event is delivered by a single poll.
    return std::exchange(pending_, {});
}

std::optional<DesktopRect> FakeWindowBackend::geometry(Entity window) {
    // `this->` is needed because the parameter hides the method of the same name.
    const FakeWindow* w = this->window(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    // A borderless rectangle wins over both the size and the centering.
    if (w->request.borderless) {
        return w->request.borderless;
    }
    DesktopRect r{{0, 0}, w->request.size};
    if (w->request.center_on) {
        // An 800x600 window on a 1920x1080 area at the origin lands at (560, 240). The signed
        // casts let a window larger than the area get a negative offset instead of wrapping.
        r.position = w->request.center_on->position +
                     (glm::ivec2(w->request.center_on->size) - glm::ivec2(r.size)) / 2;
    }
    return r;
}

const FakeWindowBackend::FakeWindow* FakeWindowBackend::window(Entity e) const {
    const auto it = windows_.find(e);
    return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace engine
