#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "api/records/ar_device.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "glasses_drivers/ar_device_type.hpp"
#include "platform/fwd.hpp"

namespace luskoxr_native {

class CallHandler;

/// The supported glasses known to be plugged in, shared by the service and
/// every watcher started from it. The mutex guards the list, not the
/// service's object lock.
struct ConnectedDevices {
    std::mutex mutex;
    std::vector<ArDevice> devices;
};

/// The record of a USB device of a supported kind: id "DeviceId(DevInst(N))"
/// with N the device's instance (the same at arrival and removal), name
/// "<kind> (#<product id in decimal>)".
ArDevice ar_device_from_usb(const platform::UsbDevice& device, glasses_drivers::ArDeviceType type);

/// The glasses service as the user interface holds it: which supported
/// glasses are plugged in over USB, on request and as they come and go. A
/// new one knows no devices. Its log records go under
/// `luskoxr_native::api::services::glasses_service`.
class GlassesService {
  public:
    /// On the process's libusb back end, its watchers on the library's
    /// async_call_runtime.
    GlassesService();
    /// Both must outlive every watcher started from the service.
    GlassesService(platform::UsbDevices& usb, CallHandler& calls);

    /// The supported glasses present, in enumeration order; they replace the
    /// stored list, also when there are none. When enumeration fails, the
    /// stored list unchanged.
    std::vector<ArDevice> get_connected_devices();

    /// Starts one more watcher that keeps the list and posts the whole list
    /// to `sink` after every change, until its watch ends; earlier watchers
    /// keep theirs. When the watch cannot start, the failure is logged and
    /// the sink let go of, which ends its stream with no item.
    void set_listener(ArDeviceListSink sink);

  private:
    std::shared_ptr<ConnectedDevices> devices_ = std::make_shared<ConnectedDevices>();
    platform::UsbDevices* usb_;
    CallHandler* calls_;
};

}  // namespace luskoxr_native
