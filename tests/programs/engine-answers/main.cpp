// Runs the engine's commands once, as the front end's main window calls them, and prints every
// answer, error and event payload as the channel carries them (one JSON object). The front end's
// schema tests check their schemas against this output.
//
//   engine-answers          (inside the headless session; XDG_DATA_HOME is set to a fresh folder)
//
// A recording that a killed `recording-to-kill` left behind gives the recovery answer.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/helper_programs.h"
#include "base/json/write.h"
#include "commands/app_dirs.h"
#include "commands/audio_only.h"
#include "commands/capture_targets.h"
#include "commands/processing_progress.h"
#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "commands/recording_post_processing.h"
#include "commands/recovery.h"
#include "dispatch/kept_bodies.h"
#include "platform_bindings/bindings.h"
#include "support/killed_recording.h"
#include "support/temp_dir.h"
#include "video/macos/system_info.h"
#include "video/unrecoverable_notice.h"

namespace {

// Bytes as the page reads them: an array of byte values, or null.
base::json::Value byte_values(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return nullptr;
    base::json::Array out;
    out.reserve(bytes->size());
    for (uint8_t b : *bytes) out.push_back(b);
    return out;
}

namespace json = base::json;
using namespace std::chrono_literals;

template <typename T>
constexpr bool is_optional = false;
template <typename T>
constexpr bool is_optional<std::optional<T>> = true;
template <typename T>
constexpr bool is_vector = false;
template <typename T>
constexpr bool is_vector<std::vector<T>> = true;

// A command's value as the dispatch answers it: records through their own writers.
template <typename T>
json::Value json_of(const T& v) {
    if constexpr (std::is_same_v<T, json::Value> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return json::Value(v);
    } else if constexpr (is_optional<T>) {
        return v ? json_of(*v) : json::Value(nullptr);
    } else if constexpr (is_vector<T>) {
        json::Array out;
        for (const auto& item : v) out.push_back(json_of(item));
        return out;
    } else {
        return to_json(v);
    }
}

struct Answers {
    json::Object answers;
    json::Object errors;

    template <typename T>
    std::optional<T> take(const std::string& command, base::Result<T> result) {
        if (!result) {
            errors.emplace_back(command, result.error());
            return std::nullopt;
        }
        answers.emplace_back(command, json_of(*result));
        return std::move(*result);
    }
    void take(const std::string& command, base::Status status) {
        if (!status) errors.emplace_back(command, status.error());
        else answers.emplace_back(command, nullptr);
    }
};

}  // namespace

int main() {
    platform_bindings::bind_recording_engine();
    testing_media::TempDir home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    auto data_dir = commands::app_data_dir();
    if (!data_dir) return std::fprintf(stderr, "%s\n", data_dir.error().c_str()), 1;
    auto events = std::make_shared<commands::RecordingEmitter>();
    Answers a;

    a.take("list_monitors", commands::list_monitors());
    a.take("list_windows", commands::list_windows());
    a.take("list_recording_audio_inputs", commands::list_recording_audio_inputs());
    a.answers.emplace_back("recording_capabilities", dispatch::recording_capabilities(video::macos::macos_major_version));
    a.take("pause_video_recording", commands::pause_video_recording());  // nothing records yet: its error

    // The microphone alone: the recorder tool's back-end, which pauses.
    const video::RecordingAudioOptions audio{.microphone = true, .computer = false};
    a.take("start_video_recording",
           commands::start_video_recording(events, video::VideoScope{video::VideoScope::Region{0, 0, 320, 240}}, true,
                                           audio));
    a.answers.emplace_back("is_video_recording", commands::is_video_recording());
    a.answers.emplace_back("is_recording_active", dispatch::is_recording_active(commands::is_video_recording,
                                                                                commands::is_audio_only_recording));
    std::this_thread::sleep_for(1500ms);
    a.take("pause_video_recording", commands::pause_video_recording());
    std::this_thread::sleep_for(500ms);
    a.take("resume_video_recording", commands::resume_video_recording());
    std::this_thread::sleep_for(1000ms);
    auto stopped = a.take("stop_video_recording", commands::stop_video_recording());
    if (stopped) {
        const std::string path = stopped->path;
        a.take("compress_recording_if_large", commands::compress_recording_if_large(*events, path));
        a.take("extract_audio_from_recording", commands::extract_audio_from_recording(path));
        a.take("repair_recording_audio_if_quiet", commands::repair_recording_audio_if_quiet(*events, path));
        if (auto poster = commands::generate_video_poster(path, 24); poster)
            a.answers.emplace_back("generate_video_poster", byte_values(*poster));
        else
            a.errors.emplace_back("generate_video_poster", poster.error());
        a.take("discard_recording_file", commands::discard_recording_file(path));
    }

    // A recording whose program was killed, recovered by the next scan.
    {
        testing_crash::OrphanReaper reaper;
        auto running = testing_crash::start_recording(base::helper_program("recording-to-kill"), "stream",
                                                      home.path(), 30s);
        if (!running) {
            a.errors.emplace_back("recording-to-kill", running.error());
        } else {
            std::this_thread::sleep_for(4s);
            running->program.kill_and_reap();
            a.take("get_recording_recovery", commands::get_recording_recovery());
        }
    }
    // The notice of a recording set aside, unless the scan above already left one.
    if (auto notice = commands::get_unrecoverable_recording_notice(); notice && *notice) {
        a.answers.emplace_back("get_unrecoverable_recording_notice", json_of(*notice));
    } else {
        video::write_unrecoverable_notice(*data_dir, (*data_dir / "recordings/unrecoverable/recording-1.mov").string(),
                                          1765640000123, std::string("draft-42"));
        a.take("get_unrecoverable_recording_notice", commands::get_unrecoverable_recording_notice());
    }
    // Progress as a long compression reports it (a real one needs a movie of 100 MiB or more).
    {
        commands::ProgressReporter progress(*events, "compressing", 104857600, base::system_clock());
        progress.report(0.0f);
        progress.report(1.0f);
    }

    json::Object emitted;
    for (const auto& e : events->events()) {
        auto it = std::find_if(emitted.begin(), emitted.end(), [&](const auto& m) { return m.key == e.name; });
        if (it == emitted.end()) emitted.emplace_back(e.name, json::Array{e.payload});
        else std::get<json::Array>(it->value.data).push_back(e.payload);
    }
    json::Object out{{"answers", std::move(a.answers)}, {"errors", std::move(a.errors)}, {"events", std::move(emitted)}};
    std::printf("%s\n", json::to_pretty(json::Value(std::move(out))).c_str());
    return 0;
}
