#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace skyloom {

/// One item the controller window drew: an interactive one, or a text.
struct DrawnItem {
    /// The GUI's identity of an interactive item; 0 for a text.
    std::uint32_t id = 0;
    std::string label;
    /// The item's rectangle in logical pixels of the window it is drawn on.
    glm::vec2 min{0.0F};
    glm::vec2 max{0.0F};
    /// A text's colour, red, green, blue and alpha from 0 to 1.
    glm::vec4 color{1.0F};

    bool interactive() const { return id != 0; }
    glm::vec2 center() const { return (min + max) * 0.5F; }
};

/// The items of the controller window's last frame, in drawing order (a
/// resource): where a test aims, what it reads, and how it sees an
/// identity used twice.
class DrawnItems {
  public:
    void clear() { count_ = 0; }
    /// Keeps the strings' capacity from frame to frame.
    void add(std::uint32_t id, std::string_view label, glm::vec2 min, glm::vec2 max,
             glm::vec4 color = glm::vec4(1.0F)) {
        if (count_ == items_.size()) {
            items_.emplace_back();
        }
        DrawnItem& item = items_[count_++];
        item.id = id;
        item.label.assign(label);
        item.min = min;
        item.max = max;
        item.color = color;
    }

    const DrawnItem* begin() const { return items_.data(); }
    const DrawnItem* end() const { return items_.data() + count_; }
    std::size_t size() const { return count_; }
    /// The n-th item (from 0) with exactly this label; null when there is none.
    const DrawnItem* find(std::string_view label, std::size_t n = 0) const {
        for (const DrawnItem& item : *this) {
            if (item.label == label && n-- == 0) {
                return &item;
            }
        }
        return nullptr;
    }

  private:
    std::vector<DrawnItem> items_;
    std::size_t count_ = 0;
};

}  // namespace skyloom
