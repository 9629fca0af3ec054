/*
 * Connects the recorder to the library by handing over its static function.
 */
#include "luskoxr_native/fake/post_recorder.hpp"

#include "api/runtime/port_post.hpp"

namespace luskoxr_native::fake {

void PostRecorder::install() {
    install_post_function(&PostRecorder::post);
}

}  // namespace luskoxr_native::fake
