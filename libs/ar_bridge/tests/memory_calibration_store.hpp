/*
 * Replaces calibration storage in tests with vectors the test can inspect. The opener logs the
 * requested name and builds a store that edits its own copy of `initial`; saving appends that copy
 * to `saved`.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ar_bridge/calibration_store.hpp"

namespace ar_bridge::fake {

/// Records kept in memory; each save copies the record into `saved`.
struct MemoryCalibrationRecords {
    std::vector<std::string> opened;
    std::vector<CalibrationData> saved;
    CalibrationData initial;
    std::optional<std::string> save_error;  ///< when set, saves fail with it

    CalibrationStoreOpener opener() {
        // Captures `this`, and the stores keep a reference to the same object, so the records must
        // outlive both and stay at one address.
        return [this](const std::string& name) -> std::unique_ptr<CalibrationStore> {
            opened.push_back(name);
            return std::make_unique<Store>(*this);
        };
    }

  private:
    class Store final : public CalibrationStore {
      public:
        explicit Store(MemoryCalibrationRecords& records)
            : records_(records), data_(records.initial) {}
        CalibrationData& data() override { return data_; }
        tl::expected<void, std::string> save() override {
            // Checked on every save, so a test can set or clear the error after opening.
            if (records_.save_error) {
                return tl::make_unexpected(*records_.save_error);
            }
            records_.saved.push_back(data_);
            return {};
        }

      private:
        MemoryCalibrationRecords& records_;
        CalibrationData data_;
    };
};

}  // namespace ar_bridge::fake
