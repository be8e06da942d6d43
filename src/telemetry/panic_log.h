// panic.log in the log directory: one entry per panic, one report per error the hooks see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace telemetry {

// The file keeps about its last MiB: once an append takes it past kPanicLogTrimAt it is cut back
// to the whole entries within its last kPanicLogKeep bytes, so a storm of reported errors cannot
// fill the disk and the newest entries survive.
inline constexpr uint64_t kPanicLogKeep = 1u << 20;
inline constexpr uint64_t kPanicLogTrimAt = kPanicLogKeep + (kPanicLogKeep / 4);

// Appends the text and a newline to panic.log in `dir` (private, see log_file.h: entries carry deep
// links and error texts) with one write through its own append handle, then trims. Every failure is
// ignored.
void append_to_panic_log_in(const std::filesystem::path& dir, std::string_view text);

// Cuts panic.log in `dir` back as an append would when it has grown past kPanicLogTrimAt (the
// fatal-signal handler appends without trimming). Every failure is ignored.
void cap_panic_log_in(const std::filesystem::path& dir);

// The same in the log directory; nothing when there is none.
void append_to_panic_log(std::string_view text);

}  // namespace telemetry
