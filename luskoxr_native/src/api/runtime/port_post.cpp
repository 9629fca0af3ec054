/*
 * Keeps the process-wide post function and sends byte messages through it as typed data.
 */
#include "api/runtime/port_post.hpp"

#include <atomic>

#include <fmt/format.h>

namespace luskoxr_native {

namespace {

// Process state by nature: the host hands the library one post function.
std::atomic<PostFunction> installed_post{nullptr};

}  // namespace

void install_post_function(PostFunction post) noexcept {
    installed_post.store(post, std::memory_order_release);
}

tl::expected<void, std::string> post_to_port(std::int64_t port,
                                             std::span<const std::uint8_t> message) {
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // installs a new one meanwhile. Acquire pairs with the release store of the installer.
    const PostFunction post = installed_post.load(std::memory_order_acquire);
    if (post == nullptr) {
        return tl::make_unexpected(std::string("no post function is installed"));
    }
    DartCObject object;
    object.type = kDartCObjectTypedData;
    object.value.as_typed_data = {.type = kDartTypedDataUint8,
                                  .length = static_cast<std::intptr_t>(message.size()),
                                  .values = message.data()};
    if (!post(port, &object)) {
        return tl::make_unexpected(fmt::format("port {} refused the message", port));
    }
    return {};
}

}  // namespace luskoxr_native
