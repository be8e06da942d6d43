// Standard error of the whole process into stderr.log in the log directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace telemetry {

// "--- mivor v0.0.673 pid=<pid> t=<unix seconds> stderr-redirect ---"
std::string stderr_banner(long pid, int64_t unix_seconds);

// Opens stderr.log in `dir` for appending (private, see log_file.h: it holds deep links and
// error texts),
// puts it on descriptor 2 and writes the banner line. Any failure leaves standard error as it
// was and says nothing; answers whether the redirect happened.
// The standard error the process started with is kept aside for echo_to_inherited_stderr.
bool redirect_stderr_to(const std::filesystem::path& dir);

// The desktop program learns only once its event loop starts whether it is the user's running
// instance or a later launch that hands its arguments to that instance and ends. Until then its
// standard error is held in memory (and the one it started with kept aside): the running instance
// moves what was held into stderr.log behind its banner (keep_held_stderr), and a launch that
// handed over gives it back to the standard error it started with (give_up_held_stderr), never
// writing into the running instance's log. A process that ends without having said which gives it
// up, and a panic keeps it. Answers whether the hold happened; a failure leaves standard error as it was.
bool hold_stderr_for(const std::filesystem::path& dir);
// Thread-safe; once (later calls and calls without a hold do nothing). False when stderr.log could
// not be opened: the text stays held.
bool keep_held_stderr();
void give_up_held_stderr();

// Writes the text to the standard error the process started with (the terminal that launched
// it) when redirect_stderr_to or hold_stderr_for moved descriptor 2 away; nothing otherwise. For the few
// lines a user must see where they started the program: why it ended.
void echo_to_inherited_stderr(std::string_view text);

}  // namespace telemetry
