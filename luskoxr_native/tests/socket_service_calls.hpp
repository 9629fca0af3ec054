#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui_wire.hpp"

// The socket service's function ids and what its stream carries, as the
// user interface knows them.

namespace luskoxr_native::test_support {

constexpr std::int32_t kClientMessages = 18;
constexpr std::int32_t kIsRunning = 19;
constexpr std::int32_t kNew = 20;
constexpr std::int32_t kSendEvent = 21;
constexpr std::int32_t kStart = 22;
constexpr std::int32_t kStop = 23;

// ServerMessage variants.
constexpr std::int32_t kPing = 0;
constexpr std::int32_t kExit = 2;
constexpr std::int32_t kActivate = 4;
constexpr std::int32_t kShowPopup = 7;

/// The text of an error item, or "" for another item.
inline std::string error_text(const std::optional<Bytes>& item) {
    if (!item || item->empty() || item->front() != 1) {
        return "";
    }
    ReplyReader reader(*item);
    (void)reader.kind();
    return reader.text();
}

}  // namespace luskoxr_native::test_support
