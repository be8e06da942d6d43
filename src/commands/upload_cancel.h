// The process-wide upload-cancel registry: one flag per upload id. An upload registers its id and
// watches the flag; cancel_upload sets it, also before the upload has registered.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace commands {

// The flag registered under `id`, made cleared when the id is new. Thread-safe; takes the
// registry's mutex only for the lookup.
std::shared_ptr<std::atomic<bool>> register_upload_cancel(const std::string& id);
// Forgets the id (the upload has ended). Thread-safe.
void remove_upload_cancel(const std::string& id);

}  // namespace commands
