/*
 * Remembers for each window what its last picture was made of and compares it with the new
 * frame's. A frame starts with begin_frame; then changed is called once per window.
 * ui_draw_content flattens ImGui's draw data to bytes that can be compared.
 */
#include "render/window_change_detector.hpp"

#include <cstring>
#include <type_traits>

#include <imgui.h>

namespace engine {

namespace {

template <typename T>
void append(std::vector<std::byte>& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Writes no length; the caller puts the size first so that neighbouring buffers cannot run
// together.
template <typename T>
void append_all(std::vector<std::byte>& out, const ImVector<T>& values) {
    const auto* bytes = reinterpret_cast<const std::byte*>(values.Data);
    out.insert(out.end(), bytes, bytes + values.size_in_bytes());
}

}  // namespace

void WindowChangeDetector::begin_frame() {
    // Must precede the increment: an entry stamped 5 is kept while frame_ is 5, then goes at the
    // following call if nothing stamped it 6.
    std::erase_if(shown_, [this](const auto& s) { return s.second.frame != frame_; });
    ++frame_;
}

bool WindowChangeDetector::changed(const WindowDraw& draw, Inputs& inputs) {
    auto [it, fresh] = shown_.try_emplace(draw.window);
    Shown& shown = it->second;
    shown.frame = frame_;
    // A fresh entry counts as changed even if it equals the defaults. After true, inputs holds old
    // content and must be refilled.
    if (!fresh && shown.draw == draw && shown.inputs == inputs) {
        return false;
    }
    shown.draw = draw;
    // Swapped, so the caller's buffers are reused next frame.
    std::swap(shown.inputs, inputs);
    return true;
}

void ui_draw_content(const ImDrawData* data, std::vector<std::byte>& out) {
    out.clear();
    if (data == nullptr || !data->Valid) {
        return;
    }
    append(out, data->DisplayPos);
    append(out, data->DisplaySize);
    append(out, data->FramebufferScale);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList& list = *data->CmdLists[i];
        append(out, list.VtxBuffer.Size);
        append_all(out, list.VtxBuffer);
        append(out, list.IdxBuffer.Size);
        append_all(out, list.IdxBuffer);
        // Field by field: a command has padding bytes.
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(out, cmd.ClipRect);
            append(out, cmd.TextureId);
            append(out, cmd.VtxOffset);
            append(out, cmd.IdxOffset);
            append(out, cmd.ElemCount);
            append(out, cmd.UserCallback);
            append(out, cmd.UserCallbackData);
        }
    }
}

}  // namespace engine
