// A small bounded pool for the transcript chunks the front end sends in the background: a few
// sender threads and a queue of limited length, so a burst of chunks can neither start threads
// without end nor block the main thread; a full queue is refused at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"

namespace backend {

class ChunkPool {
public:
    // A job is told whether the pool is stopping, to end its attempts early.
    using Job = std::function<void(const std::function<bool()>& stopping)>;

    ChunkPool(std::size_t senders, std::size_t queue_limit);
    // Drops the jobs still waiting, tells the running ones to stop and joins the senders.
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // Queues the job; the senders start with the first one. Fails with `full_text` when the
    // queue holds its limit. Thread-safe; never blocks on the network.
    base::Status post(Job job, std::string_view full_text);

    // Jobs waiting or running. Thread-safe.
    std::size_t pending() const;

private:
    void run();

    const std::size_t senders_;
    const std::size_t queue_limit_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;  // guarded by mutex_
    std::size_t running_ = 0;  // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::vector<std::thread> threads_;  // started under mutex_, joined by the destructor
};

// The process's pool for transcript chunks, sized by the module's settings when first used.
ChunkPool& transcript_chunk_pool();

}  // namespace backend
