// GLib's log messages (GLib, GIO, GTK, GDK, WebKit in this process) as the program's platform
// errors: warnings and criticals go to base::report_platform_error, where telemetry writes them to
// panic.log and standard error; the quieter levels keep GLib's own output.
#pragma once

namespace platform::diagnostics {

// Sets the process's one GLib log writer. Call once, early on the main thread, after the
// platform-error preprocessor is installed; a second call does nothing.
void install_glib_log_writer();

}  // namespace platform::diagnostics
