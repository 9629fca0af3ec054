/*
 * Connects ImGui's clipboard callbacks to a GuiClipboard, passed as their user data. With a window
 * back end, reads and writes go to the desktop; without one, both use the stored text.
 */
#include "gui/gui_clipboard.hpp"

#include <optional>
#include <utility>

#include <imgui.h>

#include "common_skf/utf8.hpp"
#include "engine/window/window_backend.hpp"

namespace engine {
namespace {

const char* read_clipboard(void* user_data) {
    auto& clipboard = *static_cast<GuiClipboard*>(user_data);
    if (!clipboard.windows) {
        return clipboard.text.c_str();
    }
    std::optional<std::string> text = clipboard.windows->clipboard_text();
    // The GUI would paste each bad byte as U+FFFD.
    if (!text || !common_skf::is_valid_utf8(*text)) {
        return nullptr;
    }
    // ImGui gets a bare pointer, so the string behind it must live on after the return. The next
    // successful read replaces it.
    clipboard.text = std::move(*text);
    return clipboard.text.c_str();
}

void write_clipboard(void* user_data, const char* text) {
    auto& clipboard = *static_cast<GuiClipboard*>(user_data);
    if (clipboard.windows) {
        clipboard.windows->set_clipboard_text(text);
    } else {
        clipboard.text = text;
    }
}

}  // namespace

void connect_clipboard(ImGuiIO& io, GuiClipboard& clipboard) {
    io.ClipboardUserData = &clipboard;
    io.GetClipboardTextFn = read_clipboard;
    io.SetClipboardTextFn = write_clipboard;
}

}  // namespace engine
