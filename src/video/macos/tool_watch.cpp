/*
 * Watches the recorder tool from a background thread that checks every kLook, briefly try-locking
 * the shared RECORDING slot. Once the session's child has exited, its status and collected stderr
 * become a message for the stream-failure handler. The text helpers turn the tool's stderr and
 * exit status into user-facing messages and advice.
 */
#include "video/macos/tool_watch.h"

#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include "base/utf8.h"
#include "screencapture_tool/command_line.h"
#include "video/macos/recording_slot.h"

namespace video::macos {
namespace {

using namespace std::chrono_literals;

// Time between looks.
constexpr auto kLook = 250ms;

// One look: the tool's end message once it has exited; nothing while it runs, the lock is
// busy or the slot holds something else (then `gone` is set).
std::optional<std::string> look(pid_t pid, bool& gone) {
    // A busy lock skips this look rather than waiting, so the watcher never blocks on RECORDING.
    auto held = RECORDING.try_lock();
    if (!held) return std::nullopt;
    std::optional<Active>& slot = **held;
    auto* session = slot ? std::get_if<ScreencaptureActive>(&*slot) : nullptr;
    // An empty slot, another kind of session, or a session for another pid means this tool is no
    // longer the one recording, so the watch ends silently.
    if (!session || session->child.pid() != pid) {
        gone = true;
        return std::nullopt;
    }
    auto exited = session->child.try_wait();
    // An engaged but empty result means the child is still running.
    if (exited && !*exited) return std::nullopt;
    gone = true;
    // A wait error also ends the watch, reported as the message.
    if (!exited) return "screencapture child could not be waited for: " + exited.error();
    // Stderr not yet read is appended before the message is built, so the last line is current.
    session->said += session->child.take_stderr();
    return tool_end_message(**exited, session->said);
}

}  // namespace

std::string tool_last_words(const std::string& said) {
    const std::string_view trimmed = base::utf8::trim(said);
    const size_t newline = trimmed.rfind('\n');
    // Example: "a\nb\n  " trims to "a\nb" and answers "b"; text without a newline is answered
    // whole, trimmed.
    return std::string(base::utf8::trim(newline == std::string_view::npos ? trimmed : trimmed.substr(newline + 1)));
}

std::string_view early_exit_advice(std::string_view reason) {
    if (reason.find("microphone: ") != std::string_view::npos)
        return ". No audio server could be reached for the microphone: check that PipeWire or PulseAudio is running, "
               "or record without the microphone.";
    if (window_gone(reason)) return ". The window is no longer open: choose another one.";
    if (reason.find("no display number") != std::string_view::npos ||
        reason.find("No display is available") != std::string_view::npos)
        return ". That display is no longer connected: choose another one.";
    return ". Check that Mivor can read the screen of the X display it was started on, then try again.";
}

std::string tool_end_message(int raw_status, const std::string& said) {
    const std::string reason = tool_last_words(said);
    // The tool's dedicated exit code for an unwritten movie is checked before the closed-window
    // case.
    if (WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == screencapture_tool::kExitMovieNotWritten)
        return write_failure_message(reason);
    if (window_gone(reason)) return kWindowClosed;
    const std::string status = "screencapture child exited with " + base::status_text(raw_status);
    return reason.empty() ? status : status + ": " + reason;
}

std::jthread watch_tool(pid_t pid, StreamFailureHandler handler) {
    return std::jthread([pid, handler = std::move(handler)](std::stop_token stop) {
        // Local to the thread; they only give an interruptible sleep.
        std::mutex mutex;
        std::condition_variable_any woken;
        for (bool gone = false; !gone;) {
            {
                std::unique_lock lock(mutex);
                // The predicate is always false, so wait_for returns only on timeout or stop; a
                // stop request wakes it at once, and either stop path returns without calling the
                // handler.
                if (woken.wait_for(lock, stop, kLook, [] { return false; }) || stop.stop_requested()) return;
            }
            if (auto message = look(pid, gone)) {
                // Called after look returned and so after the lock was released.
                if (handler) handler(*message);
                return;
            }
        }
    });
}

}  // namespace video::macos
