#include <utility>

#include "ar_bridge/calibration_store.hpp"
#include "common_skf/settings_store.hpp"

namespace ar_bridge {
namespace {

// The fusion changes biases field by field and saves when it is done, so the
// working copy lives here and a save hands the whole record to the store.
class SettingsCalibrationStore final : public CalibrationStore {
  public:
    explicit SettingsCalibrationStore(common_skf::Store<CalibrationData> store)
        : store_(std::move(store)), data_(store_.value()) {}

    CalibrationData& data() override { return data_; }

    tl::expected<void, std::string> save() override {
        return store_.set(data_).map_error(
            [](const common_skf::StorageError& e) { return e.debug(); });
    }

  private:
    common_skf::Store<CalibrationData> store_;
    CalibrationData data_;
};

}  // namespace

CalibrationStoreOpener settings_calibration_store(const platform::AppDataFolders& folders) {
    return [folders](const std::string& record_name) -> std::unique_ptr<CalibrationStore> {
        return std::make_unique<SettingsCalibrationStore>(
            common_skf::load_persistent(record_name, CalibrationData{}, folders));
    };
}

}  // namespace ar_bridge
