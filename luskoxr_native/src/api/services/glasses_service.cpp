#include "api/services/glasses_service.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/awaitable.hpp>

#include "api/runtime/call_handler.hpp"
#include "channels/awaitable.hpp"
#include "common_skf/log.hpp"
#include "platform/linux/libusb_devices.hpp"
#include "platform/usb_devices.hpp"

namespace luskoxr_native {
namespace {

constexpr std::string_view kTarget = "luskoxr_native::api::services::glasses_service";
constexpr std::string_view kWatcherEnded = "USB hotplug watcher stream ended.";

std::string device_id_text(std::uint32_t instance) {
    return fmt::format("DeviceId(DevInst({}))", instance);
}

/// The watch's events, applied to one list; each change is posted while the
/// list is locked, so a listener gets the lists in the order of the changes.
class ListUpdate {
  public:
    ListUpdate(ConnectedDevices& devices, const ArDeviceListSink& sink)
        : devices_(devices), sink_(sink) {}

    void operator()(const platform::usb_event::Arrived& arrived) const {
        const auto& device = arrived.device;
        const std::lock_guard lock(devices_.mutex);
        const std::string id = device_id_text(device.instance);
        // Another watcher of this service may have listed it already.
        if (std::ranges::any_of(devices_.devices,
                                [&id](const ArDevice& listed) { return listed.id == id; })) {
            return;
        }
        const auto type =
            glasses_drivers::glasses_kind_from_ids(device.product_id, device.vendor_id);
        if (!type) {
            return;
        }
        common_skf::log_info(kTarget, "Device Connected (ID: {})", id);
        devices_.devices.push_back(ar_device_from_usb(device, *type));
        post_list();
    }

    void operator()(const platform::usb_event::Removed& removed) const {
        const std::lock_guard lock(devices_.mutex);
        const std::string id = device_id_text(removed.instance);
        if (std::erase_if(devices_.devices,
                          [&id](const ArDevice& listed) { return listed.id == id; }) == 0) {
            return;
        }
        common_skf::log_info(kTarget, "ArDevice Disconnected: {}", id);
        post_list();
    }

  private:
    void post_list() const {
        (void)sink_.post(devices_.devices);  // a listener that is gone changes nothing
    }

    ConnectedDevices& devices_;
    const ArDeviceListSink& sink_;
};

/// Keeps the list as the watch reports, one event at a time; holds no
/// runtime thread while it waits.
asio::awaitable<void> hotplug_watcher(std::shared_ptr<ConnectedDevices> devices,
                                      ArDeviceListSink sink,
                                      std::unique_ptr<platform::UsbWatch> watch) {
    while (true) {
        auto event = co_await channels::async_recv(watch->events());
        if (!event) {
            break;
        }
        std::visit(ListUpdate(*devices, sink), *event);
    }
    common_skf::log_info(kTarget, "{}", kWatcherEnded);
    (void)sink.post_error(kWatcherEnded);
    watch.reset();
    devices.reset();
    // The sink goes last: its stream's end comes after everything else.
    [[maybe_unused]] const ArDeviceListSink last = std::move(sink);
}

}  // namespace

ArDevice ar_device_from_usb(const platform::UsbDevice& device, glasses_drivers::ArDeviceType type) {
    std::string type_name = glasses_drivers::ar_device_type_name(type);
    return ArDevice{
        .id = device_id_text(device.instance),
        .name = fmt::format("{} (#{})", type_name, device.product_id),
        .device_type_name = std::move(type_name),
        .vendor_id = device.vendor_id,
        .product_id = device.product_id,
        .device_type = type,
    };
}

GlassesService::GlassesService()
    : GlassesService(platform::linux_os::libusb_devices(), CallHandler::instance()) {}

GlassesService::GlassesService(platform::UsbDevices& usb, CallHandler& calls)
    : usb_(&usb), calls_(&calls) {}

std::vector<ArDevice> GlassesService::get_connected_devices() {
    auto present = usb_->enumerate();
    const std::lock_guard lock(devices_->mutex);
    if (!present) {
        common_skf::log_warn(kTarget, "Failed to list USB devices, keeping the last list: {}",
                             present.error().message);
        return devices_->devices;
    }
    std::vector<ArDevice> found;
    for (const auto& device : *present) {
        if (const auto type =
                glasses_drivers::glasses_kind_from_ids(device.product_id, device.vendor_id)) {
            found.push_back(ar_device_from_usb(device, *type));
        }
    }
    // Also when empty: glasses unplugged while no watcher ran are gone.
    devices_->devices = found;
    return found;
}

void GlassesService::set_listener(ArDeviceListSink sink) {
    auto watch = usb_->watch();
    if (!watch) {
        common_skf::log_error(kTarget, "Failed to start USB device watcher: {}",
                              watch.error().message);
        return;  // the sink goes with this call, ending its stream
    }
    calls_->spawn("hotplug_watcher", hotplug_watcher(devices_, std::move(sink), std::move(*watch)));
}

}  // namespace luskoxr_native
