// Quitting from the tray or the desktop: at once when nothing would be lost, otherwise after
// asking ("Stop and Save", "Quit Anyway", "Cancel"). "Quit Anyway" finalises a running recording
// natively and exits when it is done or after 60 s, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tray/state.h"

namespace tray {

// Asks the front end to stop and save the running recording, then exit; null payload.
inline constexpr std::string_view kQuitStopAndSaveEvent = "mivor:quit-stop-and-save";

struct QuitServices {
    std::function<bool()> video_recording;
    std::function<bool()> audio_recording;
    std::function<void(int status)> exit;
    // Shows the dialog without waiting; `answer` receives the chosen button's label, or "" when
    // the dialog was closed otherwise, on any thread.
    std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                       std::function<void(const std::string&)> answer)>
        show_dialog;
    std::function<base::Status(std::string_view event)> emit;  // a null payload to the web content
    std::function<base::Status()> stop_video;
    std::function<base::Status()> stop_audio;
    std::chrono::milliseconds finalize_wait{60'000};
};

class QuitFlow : public std::enable_shared_from_this<QuitFlow> {
public:
    explicit QuitFlow(QuitServices services) : services_(std::move(services)) {}

    // Always true (the pending exit is prevented; this flow exits by itself when it decides to).
    // A quit while the dialog is open or the finaliser runs does nothing more.
    bool request_quit(const std::shared_ptr<TrayState>& state);
    // Starts the finaliser (once) and returns.
    void finalize_and_exit();

private:
    void on_answer(const std::string& answer, bool recording);
    void finalize();

    QuitServices services_;
    std::atomic<bool> dialog_open_{false};
    std::atomic<bool> finalizing_{false};
};

}  // namespace tray
