// Implements: scripted bridge threads.
#include "luskoxr_native/fake/scripted_bridge.hpp"

#include <random>
#include <utility>

#include "channels/select.hpp"

namespace luskoxr_native::fake {

namespace event = ar_bridge::fusion_event;

// Creates the step channel and delegates, so that both ends of one pair can be moved into separate
// members.
ScriptedBridgeThread::ScriptedBridgeThread(channels::Sender<ar_bridge::FusionEvent> events,
                                           channels::Receiver<ar_bridge::FusionCommand> commands,
                                           std::uint8_t kind, std::string model)
    : ScriptedBridgeThread(std::move(events), std::move(commands), kind, std::move(model),
                           channels::unbounded_channel<Step>()) {}

// The thread member is declared last, so the mutex, flags and channels exist before run starts
// using them. The command receiver moves into the thread's function and is not shared with the
// object.
ScriptedBridgeThread::ScriptedBridgeThread(
    channels::Sender<ar_bridge::FusionEvent> events,
    channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t kind, std::string model,
    std::pair<channels::Sender<Step>, channels::Receiver<Step>> steps)
    : kind_(kind),
      model_(std::move(model)),
      events_(std::move(events)),
      steps_(std::move(steps.first)),
      step_receiver_(std::move(steps.second)),
      thread_([this, commands = std::move(commands)]() mutable { run(std::move(commands)); }) {}

// End queues behind the steps already given, so those run first unless a Shutdown ended the thread
// before. The join must finish before the members go, because run uses them.
ScriptedBridgeThread::~ScriptedBridgeThread() {
    (void)steps_.send(End{});
    thread_.join();
}

// Only queues the events and returns before they are sent. They form one step, so the thread takes
// no command between them.
void ScriptedBridgeThread::send(std::vector<ar_bridge::FusionEvent> events) {
    (void)steps_.send(std::move(events));
}

void ScriptedBridgeThread::connect() {
    send({event::GlassConnected{model_}, event::Calibrated{false}});
}

void ScriptedBridgeThread::drop_event_sender() {
    (void)steps_.send(DropSender{});
}

void ScriptedBridgeThread::pause_commands(bool paused) {
    (void)steps_.send(Pause{paused});
    std::unique_lock lock(mutex_);
    // Waiting on ended_ too keeps a pause after Shutdown from blocking forever, as no thread is
    // left to take the step. On a fresh thread, pause_commands(false) returns at once because the
    // flag starts false.
    changed_.wait(lock, [&] { return paused_seen_ == paused || ended_; });
}

std::vector<ar_bridge::FusionCommand> ScriptedBridgeThread::commands() const {
    const std::lock_guard lock(mutex_);
    return taken_;
}

// The end of the thread does not cut the wait short: with too few commands taken, it runs to the
// timeout and gives false.
bool ScriptedBridgeThread::wait_for_commands(std::size_t count,
                                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return taken_.size() >= count; });
}

bool ScriptedBridgeThread::wait_until_shut_down(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return shut_down_; });
}

std::size_t ScriptedBridgeThread::failed_sends() const {
    const std::lock_guard lock(mutex_);
    return failed_sends_;
}

void ScriptedBridgeThread::run(channels::Receiver<ar_bridge::FusionCommand> commands) {
    serve(commands);
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void ScriptedBridgeThread::serve(channels::Receiver<ar_bridge::FusionCommand>& commands) {
    // A fixed seed gives select the same number sequence in each run.
    std::minstd_rand random(11);
    // As the real thread, a command channel without senders is no command.
    bool commands_open = true;
    while (true) {
        // Here only steps are received, so a Shutdown sent during a pause also waits until the
        // pause is lifted. With the command channel closed, the thread lives on for its steps
        // until End.
        if (paused_ || !commands_open) {
            auto step = step_receiver_.recv();
            if (!step || !take(*step)) {
                return;
            }
            continue;
        }
        auto taken = channels::select(commands, step_receiver_, random);
        if (taken.index() == 0) {
            auto& command = std::get<0>(taken);
            if (!command) {
                commands_open = false;
                continue;
            }
            take(*command);
            // The command is recorded before the thread returns, so Shutdown appears in commands()
            // as the last one.
            if (*command == ar_bridge::FusionCommand::Shutdown) {
                return;
            }
        } else {
            auto& step = std::get<1>(taken);
            if (!step || !take(*step)) {
                return;
            }
        }
    }
}

bool ScriptedBridgeThread::take(const Step& step) {
    if (const auto* events = std::get_if<std::vector<ar_bridge::FusionEvent>>(&step)) {
        for (const auto& e : *events) {
            // Events given after the sender was dropped count as failed one by one: a step of
            // three adds three. The blocking send runs outside the lock, so readers of the
            // recorded state are not held up by it.
            if (!events_ || !events_->send(e)) {
                const std::lock_guard lock(mutex_);
                ++failed_sends_;
            }
        }
    } else if (std::holds_alternative<DropSender>(step)) {
        events_.reset();
    } else if (const auto* pause = std::get_if<Pause>(&step)) {
        paused_ = pause->paused;
        // The loop reads paused_ on its own thread without the lock; paused_seen_ is the guarded
        // copy that pause_commands waits for.
        const std::lock_guard lock(mutex_);
        paused_seen_ = paused_;
        changed_.notify_all();
    } else {
        return false;
    }
    return true;
}

void ScriptedBridgeThread::take(ar_bridge::FusionCommand command) {
    // The disconnect event goes out and the sender is dropped before shut_down_ is set, so whoever
    // wakes from wait_until_shut_down knows both have happened. If the sender was dropped earlier,
    // no event is sent.
    if (command == ar_bridge::FusionCommand::Shutdown && events_) {
        (void)events_->send(event::GlassDisconnected{model_});
        events_.reset();
    }
    const std::lock_guard lock(mutex_);
    taken_.push_back(command);
    shut_down_ = shut_down_ || command == ar_bridge::FusionCommand::Shutdown;
    changed_.notify_all();
}

BridgeThreadStarter ScriptedBridge::starter() {
    // The starter holds a pointer to this bridge, so the bridge must outlive every call to it. The
    // new thread is already running when it is added to the list.
    return [this](channels::Sender<ar_bridge::FusionEvent> events,
                  channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t kind) {
        auto thread = std::make_unique<ScriptedBridgeThread>(std::move(events), std::move(commands),
                                                             kind, model_);
        const std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
        started_.notify_all();
    };
}

ScriptedBridgeThread* ScriptedBridge::thread(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Needs n + 1 starts: thread(1) waits for the second. The returned pointer stays valid as the
    // list grows, since the list holds owning pointers and not the threads themselves; the bridge
    // keeps ownership.
    if (!started_.wait_for(lock, timeout, [&] { return threads_.size() > n; })) {
        return nullptr;
    }
    return threads_[n].get();
}

std::size_t ScriptedBridge::starts() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace luskoxr_native::fake
