#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "common_skf/display_finder.hpp"
#include "common_skf/rendering_window.hpp"
#include "platform/fwd.hpp"

namespace common_skf {

/// A display's requested top-left corner (x, y) in desktop pixels.
using DisplayPosition = std::pair<std::int32_t, std::int32_t>;

/// Requested display positions. Displays are matched by the key's name alone;
/// the id only shows in the printed request.
using DisplayPositions = std::unordered_map<DisplayFinder, DisplayPosition>;

DisplayFinder rendering_window_to_display_finder(const RenderingWindow& window);

/// Moves every requested display that is attached to the desktop, then
/// applies the change, printing one line per step on standard output. True
/// when every such display was moved and the change applied. Requests for
/// displays that are not attached are ignored. When a request fails nothing
/// is applied and the staged positions are dropped. Two calls at the same
/// time would interleave their changes.
bool set_display_positions(const DisplayPositions& requests);
bool set_display_positions(platform::DisplayConfiguration& displays,
                           const DisplayPositions& requests);

}  // namespace common_skf
