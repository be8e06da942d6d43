#include "runtime/blocking_pool.h"

#include <algorithm>
#include <system_error>

#include "base/panic.h"

namespace runtime {

BlockingPool::BlockingPool(const Settings& settings) : settings_(settings) {}

BlockingPool::~BlockingPool() { close(); }

void BlockingPool::post(Job job) {
    std::list<Worker> retired;
    {
        std::lock_guard lock(queue_.mutex);
        if (queue_.closed) return;  // `job` goes out of scope here, after the lock
        queue_.jobs.push_back(std::move(job));
        retired = take_retired();
        // Each idle worker takes one queued job; more jobs than idle workers need a new one.
        if (queue_.jobs.size() > idle_ && live_ < settings_.max_blocking_threads) {
            auto& worker = workers_.emplace_back();
            try {
                worker.thread = std::thread([this, &worker] { work(worker); });
            } catch (const std::system_error& e) {
                base::panic(std::string("start blocking-pool thread: ") + e.what());
            }
            ++live_;
        } else {
            queue_.changed.notify_one();
        }
    }
    for (auto& worker : retired) worker.thread.join();
}

void BlockingPool::close() {
    queue_.close();
    std::lock_guard joining(closing_);
    // Workers retire once they see the pool closed; none is started after that.
    for (auto& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

size_t BlockingPool::threads() const {
    std::lock_guard lock(queue_.mutex);
    return live_;
}

void BlockingPool::work(Worker& self) {
    const auto& clock = *settings_.clock;
    std::unique_lock lock(queue_.mutex);
    while (true) {
        ++idle_;
        const auto retire_at = clock.monotonic() + settings_.keep_alive;
        while (queue_.jobs.empty() && !queue_.closed) {
            const auto now = clock.monotonic();
            if (now >= retire_at) break;
            queue_.changed.wait_for(lock, std::min<std::chrono::nanoseconds>(retire_at - now, settings_.clock_slice));
        }
        --idle_;
        if (queue_.jobs.empty() || queue_.closed) break;
        auto job = std::move(queue_.jobs.front());
        queue_.jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job captured goes before the thread idles
        lock.lock();
    }
    --live_;
    self.retired = true;
}

std::list<BlockingPool::Worker> BlockingPool::take_retired() {
    std::list<Worker> retired;
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->retired) retired.splice(retired.end(), workers_, it);
        it = next;
    }
    return retired;
}

}  // namespace runtime
