/*
 * Keeps one process-wide registry, guarded by a single mutex, that maps each upload id to a shared
 * atomic flag and a count of holders, next to the map of pending cancels. Registering makes the
 * flag on the first hold and seeds it from a pending cancel; later holds share that flag.
 * Releasing counts down and erases the entry at zero. Cancelling sets the flag, or records a
 * pending cancel when no entry exists. Pending cancels are pruned by age on every note and take.
 */
#include "commands/upload_cancel.h"

#include <algorithm>
#include <mutex>

namespace commands {

namespace {

// Holders counts the guards holding the id; erasing the entry leaves the flag alive in any upload
// that still holds its shared pointer.
struct Entry {
    CancelFlag flag;
    std::size_t holders = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
    PendingCancels pending;
};

// The age test is >=, so a cancel asked at t is already gone at exactly t + 60 s.
void drop_expired(PendingCancels& pending, PendingCancels::Clock::time_point now) {
    std::erase_if(pending.asked, [&](const auto& cancel) { return now - cancel.second >= PendingCancels::kLife; });
}

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

CancelFlag register_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] inserts an entry with a null flag for a new id, so only the first holder consults
    // the pending cancels.
    auto& entry = r.entries[id];
    if (!entry.flag)
        entry.flag = std::make_shared<std::atomic<bool>>(take_pending_cancel(r.pending, id, PendingCancels::Clock::now()));
    ++entry.holders;
    return entry.flag;
}

void release_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end()) return;
    // Releasing an id with no entry does nothing; the last release removes the entry.
    if (--it->second.holders == 0) r.entries.erase(it);
}

bool cancel_registered_upload(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end()) {
        note_pending_cancel(r.pending, id, PendingCancels::Clock::now());
        return false;
    }
    it->second.flag->store(true);
    return true;
}

void note_pending_cancel(PendingCancels& pending, const std::string& id, PendingCancels::Clock::time_point now) {
    drop_expired(pending, now);
    pending.asked[id] = now;
    // Re-noting an id refreshes its time, so the loop evicts the earliest-asked one: a 65th
    // distinct id pushes out the oldest.
    while (pending.asked.size() > PendingCancels::kMost)
        pending.asked.erase(std::ranges::min_element(pending.asked, {}, [](const auto& c) { return c.second; }));
}

bool take_pending_cancel(PendingCancels& pending, const std::string& id, PendingCancels::Clock::time_point now) {
    drop_expired(pending, now);
    return pending.asked.erase(id) > 0;
}

bool upload_cancel_registered(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.contains(id);
}

// Without an id the registry is never touched and the flag stays null, so cancelled() answers
// false.
UploadCancelGuard::UploadCancelGuard(std::optional<std::string> id) : id_(std::move(id)) {
    if (id_) flag_ = register_upload_cancel(*id_);
}

UploadCancelGuard::~UploadCancelGuard() {
    if (id_) release_upload_cancel(*id_);
}

}  // namespace commands
