#include "commands/upload_cancel.h"

#include <map>
#include <mutex>

namespace commands {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<std::atomic<bool>> register_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& flag = r.flags[id];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

void remove_upload_cancel(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.flags.erase(id);
}

}  // namespace commands
