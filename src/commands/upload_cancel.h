// The process-wide upload-cancel registry: one flag per upload id, shared by every upload that
// runs under that id. Each running upload holds the id through an UploadCancelGuard; the entry
// lives while at least one upload holds it, so a cancel reaches every upload still running under
// the id. A cancel for an id that no upload holds changes nothing: it cannot cancel an upload
// that starts later.
#pragma once

#include <atomic>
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
// Sets the flag of the uploads holding `id`; answers false (and does nothing) when none does.
// Sequentially consistent store. Thread-safe.
bool cancel_registered_upload(const std::string& id);
// Whether an entry for `id` exists (for checks that the registry is left clean).
bool upload_cancel_registered(const std::string& id);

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
