/*
 * Checks how key combinations are matched against the keyboard, without an app or a window. Each
 * test fills a binding table and presses keys directly on the input objects; clear_frame() stands
 * for the start of a new frame, after which keys that are down count as held but no longer as
 * newly pressed. One KeyState, made once, is passed to action_just_pressed and action_pressed
 * together with the table.
 */
#include "plugins/input_controller_plugin.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace skyloom {
namespace {

using engine::KeyCode;

TEST(ActionJustPressed, FiresWhenEveryBoundKeyWentDownThisFrame) {
    const std::map<InputAction, KeyCombination> bindings{
        {InputAction::Recenter, {KeyValue::key(KeyCode::KeyR)}},
        {InputAction::StartCalibration,
         {KeyValue::key(KeyCode::ControlLeft), KeyValue::key(KeyCode::KeyC)}},
        {InputAction::SyncDisplaysPositions, {}},
        {InputAction::Run, {KeyValue::unidentified({NativeKeyCode::Kind::Xkb, 300})}},
        {InputAction::Up, {KeyValue::unidentified({NativeKeyCode::Kind::Xkb, 38})}},
        {InputAction::Down, {KeyValue::unidentified({NativeKeyCode::Kind::Windows, 38})}},
    };
    engine::ButtonInput<KeyCode> keyboard;
    keyboard.press(KeyCode::ControlLeft);  // held since an earlier frame
    // Forgets that the key is new but leaves it down, which is what makes it older than the two
    // presses that follow.
    keyboard.clear_frame();
    keyboard.press(KeyCode::KeyR);
    keyboard.press(KeyCode::KeyC);
    engine::ButtonInput<engine::NativeKey> native;
    // Number 38 is bound twice, as an Xkb and as a Windows code. This one press must fire Up and
    // leave Down alone.
    native.press(engine::NativeKey{38});
    // Refers to both input objects instead of copying them, so the changes made further down are
    // seen through the same state.
    const KeyState state{keyboard, native};

    const struct {
        InputAction action;
        bool fires;
    } cases[] = {
        {InputAction::Recenter, true},
        // The combination's first key went down in an earlier frame.
        {InputAction::StartCalibration, false},
        // An empty combination never fires.
        {InputAction::SyncDisplaysPositions, false},
        // A key without a code counts by its X keycode, and no other.
        {InputAction::Run, false},
        {InputAction::Up, true},
        {InputAction::Down, false},
        // No entry.
        {InputAction::Forward, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(common_skf::variant_name(c.action));
        EXPECT_EQ(action_just_pressed(bindings, state, c.action), c.fires);
    }

    // Both keys of the combination down in one frame.
    keyboard.release_all();
    keyboard.clear_frame();
    native.clear_frame();
    // Pressed in the opposite order to the binding, as the order within a frame does not matter.
    keyboard.press(KeyCode::KeyC);
    keyboard.press(KeyCode::ControlLeft);
    EXPECT_TRUE(action_just_pressed(bindings, state, InputAction::StartCalibration));
    EXPECT_FALSE(action_just_pressed(bindings, state, InputAction::Up));  // held, not new
}

TEST(ActionPressed, ACombinationIsJustPressedOnlyWhenAllKeysWentDownTogether) {
    const KeyBindings bindings{
        {InputAction::StartCalibration,
         {KeyValue::key(KeyCode::ControlLeft), KeyValue::key(KeyCode::KeyK)}},
        {InputAction::Forward, {}},
    };
    engine::ButtonInput<KeyCode> keyboard;
    const engine::ButtonInput<engine::NativeKey> native;
    const KeyState state{keyboard, native};
    struct Frame {
        const char* name;
        std::vector<KeyCode> press;
        std::vector<KeyCode> release;
        bool just_pressed;
        bool pressed;
    };
    // The frames build on one another. In the last one K is new but Control has been down since
    // the first, so the combination is pressed without being just pressed.
    const Frame frames[] = {
        {"both down in one frame", {KeyCode::ControlLeft, KeyCode::KeyK}, {}, true, true},
        {"both still held", {}, {}, false, true},
        {"K up", {}, {KeyCode::KeyK}, false, false},
        {"K alone down again", {KeyCode::KeyK}, {}, false, true},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        // Must come before this frame's changes; afterwards it would wipe out the new presses that
        // the checks look for.
        keyboard.clear_frame();
        for (KeyCode k : f.release) {
            keyboard.release(k);
        }
        for (KeyCode k : f.press) {
            keyboard.press(k);
        }
        EXPECT_EQ(action_just_pressed(bindings, state, InputAction::StartCalibration),
                  f.just_pressed);
        EXPECT_EQ(action_pressed(bindings, state, InputAction::StartCalibration), f.pressed);
        // An empty list and a missing entry are never active.
        EXPECT_FALSE(action_pressed(bindings, state, InputAction::Forward));
        EXPECT_FALSE(action_just_pressed(bindings, state, InputAction::Forward));
        EXPECT_FALSE(action_pressed(bindings, state, InputAction::Back));
        EXPECT_FALSE(action_just_pressed(bindings, state, InputAction::Back));
    }
    // Although neither ever fires, an action bound to no keys and an action without an entry stay
    // distinguishable: an empty list against no value.
    EXPECT_EQ(action_keys(bindings, InputAction::Forward), KeyCombination{});
    EXPECT_EQ(action_keys(bindings, InputAction::Back), std::nullopt);
    EXPECT_EQ(action_keys(bindings, InputAction::StartCalibration)->size(), 2u);
}

}  // namespace
}  // namespace skyloom
