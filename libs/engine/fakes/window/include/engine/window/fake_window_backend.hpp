#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/window/window_backend.hpp"

namespace engine {

/// Window back end for headless tests: keeps the applied request per window,
/// records every call and hands out scripted events on the next poll.
class FakeWindowBackend final : public WindowBackend {
  public:
    struct FakeWindow {
        WindowRequest request;
        int updates = 0;
        int focus_requests = 0;
        std::optional<glm::dvec2> warped_to;
    };

    [[nodiscard]] tl::expected<void, std::string> create(Entity window,
                                                         const WindowRequest& request) override;
    void update(Entity window, const WindowRequest& before, const WindowRequest& after) override;
    void focus(Entity window) override;
    void set_cursor_position(Entity window, glm::dvec2 position) override;
    void destroy(Entity window) override;
    std::vector<WindowEvent> poll() override;
    /// Where a window manager without decorations would put it.
    std::optional<DesktopRect> geometry(Entity window) override;
    /// The desktop's clipboard is `clipboard`, which other clients may set.
    std::optional<std::string> clipboard_text() override { return clipboard; }
    void set_clipboard_text(const std::string& text) override { clipboard = text; }

    std::optional<std::string> clipboard;

    /// Queued for the next poll.
    void push(WindowEvent event) { pending_.push_back(std::move(event)); }
    /// The next create fails with this text.
    void fail_next_create(std::string error) { create_error_ = std::move(error); }

    const std::map<Entity, FakeWindow>& windows() const { return windows_; }
    const FakeWindow* window(Entity e) const;
    /// "create 1v1", "update 1v1", "destroy 1v1", ... in call order.
    const std::vector<std::string>& calls() const { return calls_; }

  private:
    std::map<Entity, FakeWindow> windows_;
    std::vector<WindowEvent> pending_;
    std::vector<std::string> calls_;
    std::optional<std::string> create_error_;
};

}  // namespace engine
