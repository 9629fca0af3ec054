#pragma once

namespace platform {

struct PlatformError;
struct MonitorDescription;
class MonitorEnumeration;
struct DisplayDevice;
struct DisplayMode;
class DisplayConfiguration;

}  // namespace platform
