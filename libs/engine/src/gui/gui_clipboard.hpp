#pragma once

#include <memory>
#include <string>

struct ImGuiIO;

namespace engine {

class WindowBackend;

/// The GUI's clipboard, which is the desktop's through the window back end
/// (a resource of the GUI layer). Without a back end it is the GUI's own.
struct GuiClipboard {
    std::shared_ptr<WindowBackend> windows;
    /// The text last handed to the GUI, which reads it before asking again.
    std::string text;
};

/// Points the GUI's clipboard calls at `clipboard`, which outlives them.
/// A paste of something that is not UTF-8 text pastes nothing.
void connect_clipboard(ImGuiIO& io, GuiClipboard& clipboard);

}  // namespace engine
