#pragma once

#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "ar_bridge/calibration_data.hpp"
#include "platform/app_data_folders.hpp"

namespace ar_bridge {

/// A CalibrationData bound to its record in the settings store.
class CalibrationStore {
  public:
    virtual ~CalibrationStore() = default;
    CalibrationStore() = default;
    CalibrationStore(const CalibrationStore&) = delete;
    CalibrationStore& operator=(const CalibrationStore&) = delete;

    [[nodiscard]] virtual CalibrationData& data() = 0;
    /// Writes the record as it stands; the error is the store error's debug
    /// form.
    [[nodiscard]] virtual tl::expected<void, std::string> save() = 0;
};

/// Loads the record of this name, or recreates it from the default; throws
/// common_skf::FatalError when it can be neither loaded nor recreated.
using CalibrationStoreOpener =
    std::function<std::unique_ptr<CalibrationStore>(const std::string& record_name)>;

/// Opens records in the shared settings store under `folders`' roaming
/// folder.
[[nodiscard]] CalibrationStoreOpener settings_calibration_store(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

}  // namespace ar_bridge
