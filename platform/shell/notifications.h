// The "notification" add-on: desktop notifications through the freedesktop Notifications service
// on the session bus (whatever daemon the desktop runs). Linux asks no permission for them, so
// the permission queries answer "granted". Back-end: gdbus_notifications.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/shell.h"

namespace platform::shell {

inline constexpr std::string_view kNotificationAddOn = "notification";

struct Notification {
    std::string title;
    std::string body;
    std::string icon;  // an icon name or a file path, or empty
};

// From a notify/show call's arguments: {options: {title, body?, icon?}} or the same at the top
// level. A missing title is "missing field `title`".
base::Result<Notification> read_notification(const base::json::Value& args);

// Sends one notification; `done` runs on the main thread with the server's id or its error.
void send_notification(const Notification& notification, std::string app_name,
                       std::function<void(base::Result<std::uint32_t>)> done);

// "notify"/"show" send and answer null (or the bus's error); the permission queries answer
// "granted" or true; the listings answer []; the rest (channels, action types, listeners,
// cancelling) answer null.
AddOn notification_add_on(std::string app_name);

}  // namespace platform::shell
