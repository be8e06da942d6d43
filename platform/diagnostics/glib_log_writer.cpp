/*
 * Routes GLib's structured log entries. Errors, criticals and warnings become a platform error
 * named like GLib's own prefix, which is passed to base::report_platform_error. Entries that call
 * does not accept, and every quieter level, fall through to GLib's default writer. A call_once
 * guard installs the writer for the whole process.
 */
#include "platform/diagnostics/glib_log_writer.h"

#include <glib.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform_error.h"

namespace platform::diagnostics {
namespace {

// The most severe bit is tested first, so any reported level that is neither error nor critical is
// named a warning.
std::string_view level_name(GLogLevelFlags level) {
    if (level & G_LOG_LEVEL_ERROR) return "ERROR";
    if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
    return "WARNING";
}

// A field's text; GLib gives a length of -1 for nul-terminated values.
std::string_view field_text(const GLogField& field) {
    if (field.value == nullptr) return {};
    const auto* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(field.length));
}

GLogWriterOutput write_entry(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    constexpr auto kReported = GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    // Info, message and debug entries keep GLib's default handling untouched.
    if (!(level & kReported)) return g_log_writer_default(level, fields, count, data);
    std::string_view domain = "GLib";  // what GLib itself prints for messages without a domain
    std::optional<std::string> message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        // If a key appears more than once, the last value wins.
        if (key == "GLIB_DOMAIN") domain = field_text(fields[i]);
        else if (key == "MESSAGE") message = std::string(field_text(fields[i]));
    }
    // "Gtk-CRITICAL", as GLib's own output names it.
    if (base::report_platform_error({std::string(domain) + "-" + std::string(level_name(level)), message}))
        return G_LOG_WRITER_HANDLED;
    // Reached when the report was not accepted, so GLib still prints the message.
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void install_glib_log_writer() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(write_entry, nullptr, nullptr); });
}

}  // namespace platform::diagnostics
