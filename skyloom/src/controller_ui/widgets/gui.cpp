#include "controller_ui/widgets/gui.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "controller_ui/fonts/wide_symbols.hpp"

namespace skyloom {
namespace {

constexpr float kFrameMargin = 6.0F;
const ImVec4 kDescriptionGrey{160.0F / 255.0F, 160.0F / 255.0F, 160.0F / 255.0F, 1.0F};

// A font that failed to load leaves the current one.
void push_font(ImFont* font) {
    ImGui::PushFont(font != nullptr ? font : ImGui::GetFont());
}

bool starts_code_point(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

// Keeps the field within the code point limit in user_data: what was just
// typed or pasted ends at the cursor, so the excess is cut there; a typed
// character beyond the limit is thus dropped and a paste cut to what fits.
int cut_to_limit(ImGuiInputTextCallbackData* data) {
    const auto limit = *static_cast<const std::size_t*>(data->UserData);
    std::size_t code_points = 0;
    for (int i = 0; i < data->BufTextLen; ++i) {
        code_points += starts_code_point(data->Buf[i]) ? 1U : 0U;
    }
    std::size_t excess = code_points > limit ? code_points - limit : 0;
    int from = data->CursorPos;
    while (excess > 0 && from > 0) {
        --from;
        if (starts_code_point(data->Buf[from])) {
            --excess;
        }
    }
    if (from < data->CursorPos) {
        data->DeleteChars(from, data->CursorPos - from);
    }
    // Text longer than the limit before the edit: its end goes.
    int end = 0;
    for (std::size_t kept = 0; end < data->BufTextLen; ++end) {
        if (starts_code_point(data->Buf[end]) && ++kept > limit) {
            data->DeleteChars(end, data->BufTextLen - end);
            break;
        }
    }
    return 0;
}

}  // namespace

const char* Gui::c_str(std::string_view text) {
    put_stand_ins(text, label_);
    return label_.c_str();
}

void Gui::record(std::string_view label) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    drawn_.add(ImGui::GetItemID(), label, {min.x, min.y}, {max.x, max.y});
}

bool Gui::button(std::string_view label) {
    const bool clicked = ImGui::Button(c_str(label));
    record(label);
    return clicked;
}

bool Gui::checkbox(std::string_view label, bool& value) {
    const bool changed = ImGui::Checkbox(c_str(label), &value);
    record(label);
    return changed;
}

bool Gui::slider(std::string_view label, float& value, float min, float max, const char* format) {
    // The GUI clamps only while the user drags; a value from a file edited
    // by hand is held within the range here.
    const float shown = std::isnan(value) ? min : std::clamp(value, min, max);
    bool changed = shown != value || std::isnan(value);
    value = shown;
    // Without NoRoundToFormat the value would snap to the shown digits.
    changed |= ImGui::SliderFloat(c_str(label), &value, min, max, format,
                                  ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    record(label);
    return changed;
}

bool Gui::input_text(std::string_view label, std::string_view hint, std::string& text,
                     std::size_t max_code_points, float width, bool centred) {
    if (width > 0.0F) {
        ImGui::SetNextItemWidth(width);
    }
    // 1.86 cannot align a field's text: centred by the frame's padding.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    std::string hint_text;
    put_stand_ins(hint, hint_text);
    const std::string_view shown =
        text.empty() ? std::string_view(hint_text) : std::string_view(text);
    const float text_width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
    ImGui::PushStyleVar(
        ImGuiStyleVar_FramePadding,
        ImVec2(centred ? std::max(padding.x, (width - text_width) / 2.0F) : padding.x, padding.y));
    std::size_t limit = max_code_points;
    const bool changed = ImGui::InputTextWithHint(
        c_str(label), hint_text.c_str(), &text,
        max_code_points > 0 ? ImGuiInputTextFlags_CallbackEdit : ImGuiInputTextFlags_None,
        max_code_points > 0 ? cut_to_limit : nullptr, &limit);
    ImGui::PopStyleVar();
    record(label);
    return changed;
}

void Gui::text(std::string_view text) {
    ImGui::TextUnformatted(c_str(text));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    drawn_.add(0, text, {min.x, min.y}, {max.x, max.y}, {c.x, c.y, c.z, c.w});
}

void Gui::text(std::string_view text, const ImVec4& color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    this->text(text);
    ImGui::PopStyleColor();
}

void Gui::strong(std::string_view text) {
    push_font(fonts_.strong);
    this->text(text);
    ImGui::PopFont();
}

void Gui::mono(std::string_view text) {
    push_font(fonts_.mono);
    this->text(text);
    ImGui::PopFont();
}

void Gui::small_grey(std::string_view text) {
    push_font(fonts_.small);
    this->text(text, kDescriptionGrey);
    ImGui::PopFont();
}

ImVec2 Gui::begin_frame() {
    ImGui::BeginGroup();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kFrameMargin, start.y + kFrameMargin));
    ImGui::BeginGroup();
    return start;
}

void Gui::end_frame(ImVec2 start) {
    ImGui::EndGroup();
    // The right and bottom margins, as an item the outer group takes in.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(inner_max);
    ImGui::Dummy(ImVec2(kFrameMargin, kFrameMargin));
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(start, ImGui::GetItemRectMax(),
                                        ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
}

}  // namespace skyloom
