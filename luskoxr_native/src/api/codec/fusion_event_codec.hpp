#pragma once

#include <cstdint>
#include <functional>

#include "api/codec/wire_writer.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "ar_bridge/quat.hpp"

namespace luskoxr_native {

/// Puts a new Quat into its handle table and gives the id it got.
using QuatRegistrar = std::function<std::uint64_t(const ar_bridge::Quat&)>;

/// Writes one item of the fusion-event stream: the variant number (the
/// variant's index), then its payload. An UpdateImu item is a new Quat
/// handle: `register_quat` is called for it once, and only for it.
void write_fusion_event(WireWriter& writer, const ar_bridge::FusionEvent& event,
                        const QuatRegistrar& register_quat);

}  // namespace luskoxr_native
