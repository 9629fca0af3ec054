#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "controller_ui/fonts/ui_fonts.hpp"
#include "controller_ui/widgets/drawn_items.hpp"

namespace skyloom {

/// The controller window's widgets over Dear ImGui 1.86, whose asserts are
/// live: every Begin, Push and Tree call here is paired on every path, and
/// texts from data are drawn unformatted. Interactive items go into the
/// frame's DrawnItems. Labels and texts go to the GUI through a
/// NUL-terminated buffer of the object's own, with their wide symbols
/// replaced by their stand-ins (wide_symbols.hpp); DrawnItems keeps them as
/// they are.
class Gui {
  public:
    Gui(const UiFonts& fonts, DrawnItems& drawn) : fonts_(fonts), drawn_(drawn) {}

    /// True in the frame of the click.
    bool button(std::string_view label);
    /// True when the box was ticked or cleared.
    bool checkbox(std::string_view label, bool& value);
    /// A horizontal slider that holds `value` within [min, max]: a value
    /// outside is brought to the nearest bound as it is shown, which counts
    /// as a change. `format` "" shows no number.
    bool slider(std::string_view label, float& value, float min, float max,
                const char* format = "%.3f");

    /// A single-line text field on `text` showing `hint` while empty; true
    /// in a frame the text changed. `max_code_points` cuts what is typed
    /// or pasted beyond it (0: no limit); `width` 0 takes the GUI's width.
    bool input_text(std::string_view label, std::string_view hint, std::string& text,
                    std::size_t max_code_points = 0, float width = 0.0F, bool centred = false);

    void text(std::string_view text);
    void text(std::string_view text, const ImVec4& color);
    void strong(std::string_view text);
    void mono(std::string_view text);
    /// Size 12, in the descriptions' grey.
    void small_grey(std::string_view text);
    void separator() { ImGui::Separator(); }
    void same_line(float spacing = -1.0F) { ImGui::SameLine(0.0F, spacing); }

    /// A collapsing header, closed at first; `body` runs while it is open,
    /// in an identity scope of its own, so equal labels in two sections
    /// stay apart.
    template <typename F>
    void section(std::string_view label, F&& body) {
        const bool open = ImGui::CollapsingHeader(c_str(label));
        record(label);
        if (open) {
            ImGui::PushID(label.data(), label.data() + label.size());
            std::forward<F>(body)();
            ImGui::PopID();
        }
    }

    /// `body` inside the GUI's border colour with an inner margin of 6
    /// points on every side, in identity scope `id`.
    template <typename F>
    void framed_group(int id, F&& body) {
        ImGui::PushID(id);
        const ImVec2 start = begin_frame();
        std::forward<F>(body)();
        end_frame(start);
        ImGui::PopID();
    }

    /// The last interactive item's identity, label and rectangle into the
    /// frame's list (texts go there as they are drawn).
    void record(std::string_view label);

    const UiFonts& fonts() const { return fonts_; }

  private:
    const char* c_str(std::string_view text);
    ImVec2 begin_frame();
    void end_frame(ImVec2 start);

    const UiFonts& fonts_;
    DrawnItems& drawn_;
    std::string label_;
};

}  // namespace skyloom
