// Calls through the dispatch without a shell: a host whose main thread is the test's own queue,
// and invocations whose answer the test waits for. Header-only so the bench uses it too.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/files.h"
#include "commands/recording_emitter.h"
#include "dispatch/host.h"
#include "platform/shell/invocation.h"

namespace testing_dispatch {

namespace shell = platform::shell;

class TestHost final : public dispatch::Host {
public:
    std::shared_ptr<commands::RecordingEmitter> emitter = std::make_shared<commands::RecordingEmitter>();

    std::shared_ptr<commands::EventEmitter> events() override { return emitter; }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exits_.push_back(code);
    }
    base::Status post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (closed_) return base::fail("event loop closed");
        queue_.push_back(std::move(task));
        posted_.notify_all();
        return {};
    }
    std::shared_ptr<void> state(std::type_index type) override {
        std::lock_guard lock(mutex_);
        auto it = states_.find(type);
        return it == states_.end() ? nullptr : it->second;
    }

    template <class T>
    void manage(T value) {
        std::lock_guard lock(mutex_);
        states_[typeid(T)] = std::make_shared<T>(std::move(value));
    }
    // For state that cannot move (it holds its own lock).
    template <class T, class... Args>
    void manage_in_place(Args&&... args) {
        std::lock_guard lock(mutex_);
        states_[typeid(T)] = std::make_shared<T>(std::forward<Args>(args)...);
    }
    // State the test keeps a handle on itself, registered under its own type.
    template <class T>
    void manage_shared(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        states_[typeid(T)] = std::move(value);
    }
    std::vector<int> exits() const {
        std::lock_guard lock(mutex_);
        return exits_;
    }
    size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    // Refuses further posts; drops what is queued unrun, as an ended event loop does.
    void close() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(queue_);
        }
    }
    // Runs the next posted task on the calling thread (the test's "main thread"), waiting for one.
    bool run_posted(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return false;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    bool closed_ = false;
    std::vector<int> exits_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

// One call's answer and the thread that gave it.
struct Answered {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<shell::Answer> answer;
    std::thread::id thread;
    int count = 0;

    shell::Answer wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, limit, [&] { return answer.has_value(); }))
            return shell::ErrorAnswer{"<no answer in time>"};
        return *answer;
    }
    bool done() {
        std::lock_guard lock(mutex);
        return answer.has_value();
    }
};

inline shell::Invocation invocation(std::string command, shell::Payload payload, std::shared_ptr<Answered> answered,
                                    std::vector<shell::Header> headers = {}) {
    shell::Invocation call;
    call.command = command;
    call.payload = std::move(payload);
    call.headers = std::move(headers);
    call.resolver = shell::Resolver(std::move(command), [answered](shell::Answer answer) {
        std::lock_guard lock(answered->mutex);
        ++answered->count;
        answered->answer = std::move(answer);
        answered->thread = std::this_thread::get_id();
        answered->arrived.notify_all();
    });
    return call;
}

// The answer as one text: "json:<compact>" (also for JSON answered from a file, as the page reads
// it), "bytes:<n>" or "error:<text>".
inline std::string describe(const shell::Answer& answer) {
    if (const auto* json = std::get_if<shell::JsonAnswer>(&answer)) return "json:" + json->text;
    if (const auto* file = std::get_if<shell::JsonFile>(&answer)) {
        std::string text;
        if (!file->file || ::lseek(file->file->get(), 0, SEEK_SET) != 0) return "error:unreadable answer file";
        if (!base::read_up_to(file->file->get(), UINT64_MAX, text)) return "error:unreadable answer file";
        return "json:" + text;
    }
    if (const auto* bytes = std::get_if<shell::Bytes>(&answer)) return "bytes:" + std::to_string(bytes->data.size());
    return "error:" + std::get<shell::ErrorAnswer>(answer).message;
}

}  // namespace testing_dispatch
