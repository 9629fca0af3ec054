#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "api/records/ar_device.hpp"

namespace luskoxr_native {

/// The supported glasses known to be plugged in, shared by the service and
/// every watcher started from it.
struct ConnectedDevices {
    std::mutex mutex;
    std::vector<ArDevice> devices;
};

/// The glasses service as the user interface holds it; a new one knows no
/// devices.
struct GlassesService {
    std::shared_ptr<ConnectedDevices> devices = std::make_shared<ConnectedDevices>();
};

}  // namespace luskoxr_native
