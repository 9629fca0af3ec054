#include "ui_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// g++ 12's leak checker misreads the dynamic TLS blocks of a library loaded
// with dlopen on this glibc and crashes while it stops the threads; it
// scans the threads without following __tls_get_addr.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
extern "C" const char* __lsan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

#include "ui_caller.hpp"

namespace luskoxr_native::test_support {
namespace {

class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { install_ui(); }
};

}  // namespace

int run_ui_tests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);
    return RUN_ALL_TESTS();
}

void end_ui_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

}  // namespace luskoxr_native::test_support
