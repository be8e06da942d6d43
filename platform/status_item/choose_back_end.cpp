/*
 * Creates a status item with the StatusNotifierItem back-end when a watcher is on the session bus,
 * and with the XEmbed one otherwise.
 */
#include "platform/status_item/status_item.h"

namespace platform::status_item {

base::Result<std::unique_ptr<StatusItem>> create_status_item(const Appearance& appearance, Callbacks callbacks) {
    if (status_notifier_watcher_present()) return create_sni_item(appearance, std::move(callbacks));
    return create_xembed_item(appearance, std::move(callbacks));
}

}  // namespace platform::status_item
