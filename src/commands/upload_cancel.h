// The process-wide upload-cancel registry: one flag per upload id, shared by every upload that
// runs under that id. Each running upload holds the id through an UploadCancelGuard; the entry
// lives while at least one upload holds it, so a cancel reaches every upload still running under
// the id. A cancel for an id that no upload holds yet is kept as a pending cancel: the front end
// may cancel an upload it just asked for before the upload's job has started. The next upload
// under the id takes it and ends at once. Pending cancels are bounded in age and count, so ids
// cancelled for uploads that never come cannot pile up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace commands {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Holds `id` for one upload and answers its flag: the flag of the uploads already holding the id
// (set when one of them was cancelled), else a new cleared one. Pair with release_upload_cancel;
// UploadCancelGuard does both. Thread-safe; takes the registry's mutex only for the lookup.
CancelFlag register_upload_cancel(const std::string& id);
// Drops one hold of `id`; the entry goes with its last holder. Thread-safe.
void release_upload_cancel(const std::string& id);
// Sets the flag of the uploads holding `id`; answers false when none does, and keeps the cancel
// pending for the next upload under the id. Sequentially consistent store. Thread-safe.
bool cancel_registered_upload(const std::string& id);
// Whether an entry for `id` exists (for checks that the registry is left clean).
bool upload_cancel_registered(const std::string& id);

// Cancels asked for before their upload started, by id, with the moment they were asked.
struct PendingCancels {
    using Clock = std::chrono::steady_clock;
    // How long a cancel waits for its upload, and how many wait at most (the oldest goes first).
    static constexpr auto kLife = std::chrono::seconds(60);
    static constexpr std::size_t kMost = 64;
    std::map<std::string, Clock::time_point> asked;
};
// Keeps a cancel for `id`, dropping those past their life and, beyond the count, the oldest.
void note_pending_cancel(PendingCancels& pending, const std::string& id, PendingCancels::Clock::time_point now);
// Whether a live cancel waits for `id`; it is taken either way.
bool take_pending_cancel(PendingCancels& pending, const std::string& id, PendingCancels::Clock::time_point now);

// Holds an upload's id in the registry for the guard's life (the upload's), on every path out.
// Without an id it holds nothing and the upload has no flag.
class UploadCancelGuard {
public:
    explicit UploadCancelGuard(std::optional<std::string> id);
    ~UploadCancelGuard();
    UploadCancelGuard(const UploadCancelGuard&) = delete;
    UploadCancelGuard& operator=(const UploadCancelGuard&) = delete;

    const CancelFlag& flag() const { return flag_; }
    bool cancelled() const { return flag_ && flag_->load(); }

private:
    std::optional<std::string> id_;
    CancelFlag flag_;
};

}  // namespace commands
