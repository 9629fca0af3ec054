#pragma once

namespace driver_ipc {

struct Mode;
struct Monitor;
class FrameSplitter;

}  // namespace driver_ipc
