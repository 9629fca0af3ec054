#pragma once

#include <string>
#include <vector>

#include "common_skf/json_codec.hpp"
#include "common_skf/json_writer.hpp"
#include "driver_ipc/monitor.hpp"

namespace driver_ipc::test_support {

/// The frame of a State reply listing `monitors`, as a driver would send it
/// (terminator excluded).
inline std::string state_reply(const std::vector<Monitor>& monitors) {
    common_skf::JsonWriter writer;
    common_skf::write_variant(writer, "State", monitors);
    return writer.take();
}

}  // namespace driver_ipc::test_support
