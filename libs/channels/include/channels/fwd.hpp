#pragma once

namespace channels {

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
class ReplySender;
template <typename T>
class ReplyReceiver;
class StopSender;
class StopReceiver;

namespace detail {
// Lets the awaitable forms (channels/awaitable.hpp) reach the shared state.
struct AsyncAccess;
// Lets select (channels/select.hpp) reach the shared state.
struct SelectAccess;
}  // namespace detail

}  // namespace channels
