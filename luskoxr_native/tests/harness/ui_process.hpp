#pragma once

// The process of a test program that drives libluskoxr_native.so from
// outside. harness_main.cpp is the usual main; a program that must prepare
// its process first (its environment, before any thread starts) writes its
// own main around these two.

namespace luskoxr_native::test_support {

/// Runs the program's tests, the library given the user interface's post
/// function before the first one; RUN_ALL_TESTS's status.
int run_ui_tests(int argc, char** argv);

/// Ends the process with `status`: output flushed and leaks checked first,
/// no static destructors, since the library's threads run until the process
/// is gone.
[[noreturn]] void end_ui_process(int status);

}  // namespace luskoxr_native::test_support
