/*
 * Pins the exact text that variant_name and debug_form give for fusion commands and events, so a
 * renamed variant or a changed payload format fails here. Commands are compared by bare name,
 * while events run through a table that pairs a value with its expected text.
 */
#include <string>

#include <gtest/gtest.h>

#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "common_skf/debug_form.hpp"

namespace ar_bridge {
namespace {

TEST(FusionForms, CommandsPrintTheirVariantName) {
    EXPECT_EQ(common_skf::variant_name(FusionCommand::StartCalibration), "StartCalibration");
    EXPECT_EQ(common_skf::variant_name(FusionCommand::StopCalibration), "StopCalibration");
    EXPECT_EQ(common_skf::variant_name(FusionCommand::ResetCalibration), "ResetCalibration");
    EXPECT_EQ(common_skf::variant_name(FusionCommand::Shutdown), "Shutdown");
    EXPECT_EQ(common_skf::variant_name(FusionCommand::SimulateError), "SimulateError");
}

TEST(FusionForms, EventsPrintTheirVariantAndPayload) {
    // Rows cover the payload formats: a whole float keeps its decimal (1.0F prints as 1.0), a bool
    // prints as a word, a string is quoted with inner quotes escaped, and a nested Quat prints its
    // own name before its parts.
    const struct {
        FusionEvent event;
        std::string debug;
    } cases[] = {
        {fusion_event::CalibrationProgress{0.5F}, "CalibrationProgress(0.5)"},
        {fusion_event::CalibrationProgress{1.0F}, "CalibrationProgress(1.0)"},
        {fusion_event::CalibrationStarted{false}, "CalibrationStarted(false)"},
        {fusion_event::Calibrated{true}, "Calibrated(true)"},
        {fusion_event::GlassConnected{"XREAL Air 2"}, R"(GlassConnected("XREAL Air 2"))"},
        {fusion_event::GlassDisconnected{"Rokid \"Max\""}, R"(GlassDisconnected("Rokid \"Max\""))"},
        {fusion_event::UpdateImu{Quat{0.0F, -0.5F, 0.0F, 1.0F}},
         "UpdateImu(Quat(0.0, -0.5, 0.0, 1.0))"},
        {fusion_event::Error{"GlassesError: Glasses not found"},
         R"(Error("GlassesError: Glasses not found"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common_skf::debug_form(c.event), c.debug);
    }
}

}  // namespace
}  // namespace ar_bridge
