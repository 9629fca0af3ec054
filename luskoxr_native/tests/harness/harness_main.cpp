// The main of every test program that drives libluskoxr_native.so from
// outside and needs nothing of its process beforehand.

#include "ui_process.hpp"

int main(int argc, char** argv) {
    using namespace luskoxr_native::test_support;
    end_ui_process(run_ui_tests(argc, argv));
}
