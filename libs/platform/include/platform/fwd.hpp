#pragma once

namespace platform {

struct PlatformError;
struct MonitorDescription;
class MonitorEnumeration;
struct DisplayDevice;
struct DisplayMode;
class DisplayConfiguration;
class FrameBufferPool;
class BufferLease;
class CapturedFrame;
struct CaptureTarget;
struct CaptureOptions;
struct CaptureError;
class Capturer;
class ScreenCapture;
struct DesktopPoint;
class PointerControl;
class Clock;
struct ElevatedLaunch;
class ElevatedLauncher;
struct UsbDevice;
class UsbWatch;
class UsbDevices;

}  // namespace platform
