// The audio-only recorder's rules on a scripted session, and the confinement of the commands that
// read and delete its files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "audio_only/macos/recorder.h"
#include "commands/audio_only.h"
#include "commands/recording_emitter.h"
#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace ao = audio_only::macos;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_recorder::read_text;

// Each field left empty means that step succeeds. A set field makes the step fail with that error,
// or, for failure_while_recording, fires the failure handler during start.
struct SessionScript {
    std::optional<std::string> start_error;
    std::optional<platform::capture::StopError> stop_error, remove_error;
    std::optional<std::string> failure_while_recording;
};

class ScriptedSession final : public ao::Session {
public:
    ScriptedSession(SessionScript script, fs::path path, ao::FailureHandler on_failure)
        : script_(std::move(script)), path_(std::move(path)), on_failure_(std::move(on_failure)) {}
    // Writes the 5-byte body "movie" to the session's path, then reports any scripted failure from
    // inside start_capture, before start returns.
    base::Status start_capture() override {
        if (script_.start_error) return base::fail(*script_.start_error);
        std::ofstream(path_) << "movie";
        if (script_.failure_while_recording) on_failure_(*script_.failure_while_recording);
        return {};
    }
    platform::capture::StopStatus stop_capture() override { return stopped(script_.stop_error); }
    platform::capture::StopStatus remove_output() override { return stopped(script_.remove_error); }

private:
    // Maps an optional scripted error to a StopStatus: the error becomes unexpected, and its
    // absence becomes success.
    static platform::capture::StopStatus stopped(const std::optional<platform::capture::StopError>& error) {
        if (error) return std::unexpected(*error);
        return {};
    }

    SessionScript script_;
    fs::path path_;
    ao::FailureHandler on_failure_;
};

class AudioOnlyRecorder : public ::testing::Test {
protected:
    // Starts from the default environment and replaces every hook that would reach the system. The
    // OS version defaults to 15.
    ao::Environment env(SessionScript script = {}, uint32_t version = 15) {
        ao::Environment e = ao::default_environment();
        e.major_version = [version] { return std::optional<uint32_t>(version); };
        // The app data folder is the test's temp dir, so both the state file and the recordings
        // folder live there.
        e.app_data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
        e.create_session = [script](const ao::SessionConfiguration& c, ao::FailureHandler h)
            -> base::Result<std::unique_ptr<ao::Session>> {
            return std::make_unique<ScriptedSession>(script, c.path, std::move(h));
        };
        // For a movie named x.mov this writes x.audio.m4a holding the 9-byte body "m4a bytes",
        // which is the size the stop test expects.
        e.extract_audio = [](const fs::path& movie) -> base::Result<fs::path> {
            fs::path audio = movie;
            audio.replace_extension("audio.m4a");
            std::ofstream(audio) << "m4a bytes";
            return audio;
        };
        // A repair that reports a gain of 6.04. It shows up in telemetry rounded to one decimal as
        // gain_db=6.0.
        e.repair_extracted_audio = [](const fs::path&) -> base::Result<std::optional<float>> { return 6.04f; };
        e.playable_seconds = [](const fs::path&) -> std::optional<double> { return 1.5; };
        return e;
    }
    fs::path state() const { return dir_ / ao::kStateFileName; }

    testing_media::TempDir dir_;
    testing_recorder::BoundTelemetry telemetry_;
};

TEST_F(AudioOnlyRecorder, StartGuards) {
    struct Case { const char* name; video::RecordingAudioOptions options; uint32_t version; bool breadcrumb; const char* error; };
    const Case cases[] = {
        {"no source", {}, 15, false, "Audio-only recording requires at least one audio source"},
        {"computer audio on 14", {.computer = true}, 14, false,
         "Computer audio capture needs capability level 15, which this installation does not report. "
         "Reinstall Mivor or turn off Computer audio."},
        {"breadcrumb present", {.microphone = true}, 15, true,
         "A previous audio recording is still being saved or awaiting recovery."},
        {"microphone on 14: no recording output there", {.microphone = true}, 14, false,
         "audio-only recording needs the capture stream's recording output (capability level 15)."},
        {"microphone on 15", {.microphone = true}, 15, false, ""},
    };
    for (const auto& c : cases) {
        ao::ScopedEnvironment scoped(env({}, c.version));
        // Clears any breadcrumb left by the previous case, so only the breadcrumb case starts with
        // one.
        fs::remove(state());
        if (c.breadcrumb) std::ofstream(state()) << "{}";
        // Each case runs under its own scoped environment with its own OS version. error_of gives
        // the empty string on success, which is the last case's expectation.
        EXPECT_EQ(testing_recorder::error_of(ao::start(c.options, nullptr)), c.error) << c.name;
        if (*c.error) {
            EXPECT_EQ(fs::exists(state()), c.breadcrumb) << c.name << ": a failed start writes none";
        }
        // A case that did start is stopped, so the next case begins idle.
        if (ao::is_recording()) (void)ao::stop();
    }
}

TEST_F(AudioOnlyRecorder, SecondStartIsRefusedAndFailedCaptureLeavesNoBreadcrumb) {
    {
        // The session's start error comes back wrapped with "start audio capture stream: ", and no
        // breadcrumb or recording state is left behind.
        ao::ScopedEnvironment scoped(env({.start_error = "no audio server"}));
        EXPECT_EQ(testing_recorder::error_of(ao::start({.microphone = true}, nullptr)),
                  "start audio capture stream: no audio server");
        EXPECT_FALSE(fs::exists(state()));
        EXPECT_FALSE(ao::is_recording());
    }
    ao::ScopedEnvironment scoped(env());
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    EXPECT_EQ(testing_recorder::error_of(ao::start({.microphone = true}, nullptr)),
              "An audio recording is already in progress");
    EXPECT_TRUE(ao::stop());
    EXPECT_EQ(testing_recorder::error_of(ao::stop()), "Not recording");
}

TEST_F(AudioOnlyRecorder, StopExtractsDeletesTheMovieAndReleasesTheBreadcrumbOnceTheNoteIsWhole) {
    ao::Environment e = env();
    // While the extracted audio is repaired, the breadcrumb names it: a crash there leaves it
    // for recovery.
    std::string named_while_repairing;
    e.repair_extracted_audio = [&](const fs::path&) -> base::Result<std::optional<float>> {
        // Captures the breadcrumb as it stands while repair runs, before stop releases it.
        named_while_repairing = read_text(state());
        return 6.04f;
    };
    ao::ScopedEnvironment scoped(e);
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    const std::string started = read_text(state());
    // The breadcrumb written at start names the movie under recordings/mivor-audio-.
    ASSERT_TRUE(started.starts_with("{\"path\":\"" + (dir_ / "recordings" / "mivor-audio-").string())) << started;
    auto info = ao::stop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->path.ends_with(".audio.m4a"));
    EXPECT_EQ(info->mime, "audio/mp4");
    EXPECT_EQ(info->size_bytes, 9u);
    EXPECT_FALSE(info->truncated_by_device_loss);
    fs::path movie = info->path;
    // From x.audio.m4a, replace_extension() drops ".m4a" to give x.audio, and
    // replace_extension("mov") then gives x.mov, the movie that stop must have deleted.
    movie.replace_extension().replace_extension("mov");
    EXPECT_FALSE(fs::exists(movie));
    // During repair the breadcrumb already names the extracted audio and not the movie.
    EXPECT_TRUE(named_while_repairing.starts_with("{\"path\":\"" + info->path + "\",\"started_at_ms\":"))
        << named_while_repairing;
    EXPECT_FALSE(fs::exists(state())) << "a finished note is nothing to recover";
    const auto crumbs = telemetry_.client().breadcrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].message, "boosted near-silent audio-only recording (gain_db=6.0)");

    // The next note starts at once and leaves the first one where it was.
    const auto first_ms = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    while (std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) == first_ms) std::this_thread::yield();
    // Started only once the clock has moved past first_ms, so the two notes' start times differ by
    // at least a millisecond.
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    auto second = ao::stop();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->path, info->path);
    EXPECT_TRUE(fs::exists(info->path));
    EXPECT_TRUE(fs::exists(second->path));
    EXPECT_FALSE(fs::exists(state()));
}

TEST_F(AudioOnlyRecorder, AStopThatCannotExtractLeavesTheBreadcrumbForRecovery) {
    ao::Environment e = env();
    e.extract_audio = [](const fs::path&) -> base::Result<fs::path> { return base::fail("no audio track"); };
    ao::ScopedEnvironment scoped(e);
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    const std::string started = read_text(state());
    EXPECT_EQ(testing_recorder::error_of(ao::stop()), "extract audio track: no audio track");
    // The failed stop leaves the breadcrumb byte for byte as it was at start, and that breadcrumb
    // then blocks a new start.
    EXPECT_EQ(read_text(state()), started);
    EXPECT_EQ(testing_recorder::error_of(ao::start({.microphone = true}, nullptr)),
              "A previous audio recording is still being saved or awaiting recovery.");
}

TEST_F(AudioOnlyRecorder, StatusQueryAnswersWhileAStopRuns) {
    testing_recorder::Gate extraction;  // the stop's extraction waits here, holding the slot
    ao::Environment e = env();
    // The init-capture copies the original extractor before e.extract_audio is replaced. Capturing
    // e by reference would make the wrapper call itself.
    e.extract_audio = [&extraction, extract = e.extract_audio](const fs::path& movie) {
        extraction.arrive_and_wait();
        return extract(movie);
    };
    ao::ScopedEnvironment scoped(e);
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    auto stopping = std::async(std::launch::async, [] { return ao::stop(); });
    // Waits until the stop is parked inside extraction.
    extraction.wait_for_arrival();
    // The status calls run on their own. If either one waited for the stop to finish, no answer
    // would arrive within 5 s, because the gate is still shut.
    const auto during = testing_recorder::answer_within(
        [] { return std::array{ao::is_recording(), commands::is_audio_only_recording()}; }, 5000ms);
    // Opened before get(). Calling get() first would block forever on a stop that cannot finish.
    extraction.open();
    auto info = stopping.get();
    ASSERT_TRUE(during) << "the status query waited for the stop";
    // While the stop is still saving, both the recorder and the command layer report that a
    // recording is in progress.
    EXPECT_EQ(*during, (std::array{true, true}));
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(ao::is_recording());
    EXPECT_FALSE(commands::is_audio_only_recording());
}

TEST_F(AudioOnlyRecorder, Truncation) {
    using enum platform::capture::StopFailure;
    struct Case { const char* name; SessionScript script; bool truncated; };
    // Only a failure reported while recording or a failed stop marks the note truncated. A stream
    // that was already stopped and any failure to remove the output do not.
    const Case cases[] = {
        {"clean", {}, false},
        {"device lost while recording", {.failure_while_recording = "device went away"}, true},
        {"stop failed", {.stop_error = {{Failed, "stream broke"}}}, true},
        {"already stopped", {.stop_error = {{AlreadyStopped, "the stream was already stopped: gone"}}}, false},
        {"output already gone", {.remove_error = {{AlreadyStopped, "the recording output does not exist"}}}, false},
        {"remove failed only", {.remove_error = {{Failed, "output busy"}}}, false},
    };
    for (const auto& c : cases) {
        // Clears the breadcrumb, so a case whose stop left it behind cannot block the next start.
        fs::remove(state());
        ao::ScopedEnvironment scoped(env(c.script));
        ASSERT_TRUE(ao::start({.microphone = true}, nullptr)) << c.name;
        auto info = ao::stop();
        ASSERT_TRUE(info) << c.name << ": " << info.error();
        EXPECT_EQ(info->truncated_by_device_loss, c.truncated) << c.name;
    }
}

// A full disk ends the voice note and leaves no room for its extract: the recorded movie itself
// is the answer; a clean recording whose extract fails is still a failed stop.
TEST_F(AudioOnlyRecorder, ANoteCutShortByItsMovieIsKeptWhenItsExtractFails) {
    for (const bool cut_short : {true, false}) {
        SCOPED_TRACE(cut_short ? "cut short" : "clean");
        fs::remove(state());
        ao::Environment e = env(cut_short ? SessionScript{.failure_while_recording = "write movie: No space left on device"}
                                          : SessionScript{});
        // Extraction fails in both runs. What decides the outcome is whether the recording had
        // already failed.
        e.extract_audio = [](const fs::path&) -> base::Result<fs::path> { return base::fail("No space left on device"); };
        ao::ScopedEnvironment scoped(e);
        ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
        auto info = ao::stop();
        if (!cut_short) {
            EXPECT_EQ(testing_recorder::error_of(info), "extract audio track: No space left on device");
            continue;
        }
        ASSERT_TRUE(info) << info.error();
        EXPECT_TRUE(info->path.ends_with(".mov")) << info->path;
        EXPECT_TRUE(fs::exists(info->path)) << "the movie is kept";
        EXPECT_EQ(info->mime, "video/quicktime");
        // 5 bytes is the "movie" body written by the scripted start.
        EXPECT_EQ(info->size_bytes, 5u);
        EXPECT_TRUE(info->truncated_by_device_loss);
        EXPECT_FALSE(fs::exists(state())) << "the kept note is whole: its breadcrumb goes";
    }
}

// A disk full from the start: the movie holds nothing that plays. No voice note is answered, the
// empty movie and the breadcrumb go, and the stop says why.
TEST_F(AudioOnlyRecorder, ANoteWithNothingWrittenIsNoNote) {
    ao::Environment e = env(SessionScript{.failure_while_recording = "write movie: No space left on device"});
    e.extract_audio = [](const fs::path&) -> base::Result<fs::path> { return base::fail("No space left on device"); };
    // Nothing in the movie plays, so there is no movie to keep in place of the failed extract.
    e.playable_seconds = [](const fs::path&) -> std::optional<double> { return std::nullopt; };
    ao::ScopedEnvironment scoped(e);
    ASSERT_TRUE(ao::start({.microphone = true}, nullptr));
    auto info = ao::stop();
    EXPECT_EQ(testing_recorder::error_of(info), "nothing of the voice note could be written: write movie: No space left on device");
    EXPECT_FALSE(fs::exists(state()));
    // The recordings folder ends up empty, so the empty movie was removed as well.
    EXPECT_TRUE(fs::is_empty(dir_.path() / "recordings")) << "the empty movie is left behind";
    EXPECT_FALSE(ao::is_recording());
}

TEST_F(AudioOnlyRecorder, FailureEmitsTheNativeErrorEvent) {
    ao::ScopedEnvironment scoped(env({.failure_while_recording = "device went away"}));
    auto emitter = std::make_shared<commands::RecordingEmitter>();
    // The failure fires inside start_capture, so the event is already recorded when start returns.
    ASSERT_TRUE(commands::start_audio_only_recording(emitter, {.microphone = true}));
    const std::vector<commands::RecordingEmitter::Event> expected{
        {"mivor:audio-native-error", base::json::Object{{"message", "device went away"}}}};
    EXPECT_EQ(emitter->events(), expected);
    // Stops the recording so no state is left to the tests that follow.
    EXPECT_TRUE(commands::stop_audio_only_recording());
}

class AudioFiles : public ::testing::Test {
protected:
    // recordings-x shares the "recordings" prefix to catch a textual prefix check. link-in is
    // outside the folder but points inside it, and link-out is inside but points out.
    AudioFiles() {
        fs::create_directories(recordings_);
        fs::create_directories(dir_ / "recordings-x");
        std::ofstream(recordings_ / "a.audio.m4a") << "sound";
        std::ofstream(dir_ / "recordings-x" / "b.m4a") << "other";
        std::ofstream(dir_ / "outside.m4a") << "outside";
        fs::create_symlink(recordings_ / "a.audio.m4a", dir_ / "link-in.m4a");
        fs::create_symlink(dir_ / "outside.m4a", recordings_ / "link-out.m4a");
    }
    testing_media::TempDir dir_;
    fs::path recordings_ = dir_ / "recordings";
};

TEST_F(AudioFiles, PathsAreConfinedToRecordings) {
    const std::string outside = "audio file is outside Mivor's recordings directory";
    struct Case { std::string path; std::string error; };
    const Case cases[] = {
        {(dir_ / "recordings" / "a.audio.m4a").string(), ""},
        {(dir_ / "recordings" / ".." / "recordings" / "a.audio.m4a").string(), ""},
        {(dir_ / "link-in.m4a").string(), ""},
        {(dir_ / "recordings" / ".." / "outside.m4a").string(), outside},
        {(dir_ / "recordings-x" / "b.m4a").string(), outside},
        {(dir_ / "recordings" / "link-out.m4a").string(), outside},
    };
    for (const auto& c : cases) {
        // Paths are judged by their resolved target: ".." and symlinks are followed, and an
        // accepted path is given back in canonical form.
        auto resolved = commands::resolve_audio_recording_path(dir_.path(), c.path);
        EXPECT_EQ(testing_recorder::error_of(resolved), c.error) << c.path;
        if (resolved) {
            EXPECT_EQ(*resolved, fs::canonical(recordings_ / "a.audio.m4a"));
        }
    }
    // A missing file inside the folder gives a different error from a path outside it.
    auto missing = commands::delete_audio_only_file(dir_.path(), (recordings_ / "gone.m4a").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("audio file unavailable: ")) << missing.error();
    // Outside, a file that exists and one that does not are refused alike.
    for (const auto& outside : {dir_ / "outside.m4a", dir_ / "none.m4a", dir_ / "no-folder/none.m4a"})
        EXPECT_EQ(testing_recorder::error_of(commands::delete_audio_only_file(dir_.path(), outside.string())),
                  "audio file is outside Mivor's recordings directory")
            << outside;
    // The refused delete left the outside file in place.
    EXPECT_TRUE(fs::exists(dir_ / "outside.m4a"));
    // Deleting through link-in removes the file it points to inside the folder.
    EXPECT_TRUE(commands::delete_audio_only_file(dir_.path(), (dir_ / "link-in.m4a").string()));
    EXPECT_FALSE(fs::exists(recordings_ / "a.audio.m4a"));
}

TEST_F(AudioFiles, ReadIsCappedAtHalfAGibibyte) {
    struct Case { uint64_t size; std::string error; };
    const Case cases[] = {
        {5, ""},
        {536'870'912, ""},
        {536'870'913, "Audio recording is too large to open (536870913 bytes). The desktop limit is 536870912 bytes."},
    };
    for (const auto& c : cases) {
        const fs::path file = recordings_ / "sparse.m4a";
        { std::ofstream(file, std::ios::trunc); }
        fs::resize_file(file, c.size);  // sparse: no disk is used
        auto bytes = commands::read_audio_only_file_bytes(dir_.path(), file.string());
        // 536870912 bytes is 512 MiB. That size reads, and a single byte more is refused with both
        // numbers in the message.
        EXPECT_EQ(testing_recorder::error_of(bytes), c.error) << c.size;
        if (bytes) {
            EXPECT_EQ(bytes->size(), c.size);
        }
    }
}

}  // namespace
