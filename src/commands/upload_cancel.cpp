#include "commands/upload_cancel.h"

#include <map>
#include <mutex>

namespace commands {

namespace {

struct Entry {
    CancelFlag flag;
    std::size_t holders = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

CancelFlag register_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& entry = r.entries[id];
    if (!entry.flag) entry.flag = std::make_shared<std::atomic<bool>>(false);
    ++entry.holders;
    return entry.flag;
}

void release_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end()) return;
    if (--it->second.holders == 0) r.entries.erase(it);
}

bool cancel_registered_upload(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end()) return false;
    it->second.flag->store(true);
    return true;
}

bool upload_cancel_registered(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.contains(id);
}

UploadCancelGuard::UploadCancelGuard(std::optional<std::string> id) : id_(std::move(id)) {
    if (id_) flag_ = register_upload_cancel(*id_);
}

UploadCancelGuard::~UploadCancelGuard() {
    if (id_) release_upload_cancel(*id_);
}

}  // namespace commands
