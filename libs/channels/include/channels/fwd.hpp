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

}  // namespace channels
