/*
 * Lets code refer to these types without including their definitions.
 */
#pragma once

namespace driver_ipc {

struct Mode;
struct Monitor;
class FrameSplitter;
class MessageBroadcast;
class PipeClient;
struct DriverClient;
struct DriverEndpoint;
struct PipeIoError;

}  // namespace driver_ipc
