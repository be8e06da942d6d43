// A page of the real program running a stranger's script, evaluated in it through the web engine's
// remote inspector (which the test opens in the program's environment): it may upload a recording, but it cannot upload
// or read a file outside the program's folders, win a race against a link flipped under it, stall
// the program with a FIFO, or move the main window off the app origin (to another page or to an
// empty one) or open a window on anything else. The script reports back
// by uploading the recording to a loopback service with its findings in the URL. And another
// program on the display cannot hide a window from the program's recordings by marking it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "commands/upload_staging.h"
#include "platform/capture/shareable_content.h"
#include "support/headless_display.h"
#include "support/heap_meter.h"
#include "support/loopback_http.h"
#include "support/loopback_listener.h"
#include "support/media_fixtures.h"
#include "support/mivor_program.h"
#include "support/remote_page.h"
#include "support/movie_checks.h"
#include "support/pattern_windows.h"
#include "support/picture_checks.h"
#include "support/process_children.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

const std::string kInspectorsEnding = "open inspector: a closed inspector's processes are still ending; try again in a moment";

class HostilePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        fs::create_directories(recordings());
        ASSERT_TRUE(base::write_file_atomic(recording(), "recording"));
        fs::create_directories(home_ / ".ssh");
        ASSERT_TRUE(base::write_file_atomic(key(), "PRIVATE KEY"));
        // The page is driven through the web engine's remote inspector, which only this program's
        // environment opens, on a port of its own.
        port_ = testing_http::unused_loopback_port();
        auto env = heap_.env();
        env.push_back(testing_inspector::server_env(port_));
        auto program = base::Child::spawn(
            {.program = kMivor, .env_set = private_home(home_.path(), std::move(env))},
            {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
        ASSERT_TRUE(program) << program.error();
        program_.emplace(std::move(*program));
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 60s));
        connect_to_main_page("ready");
    }

    // Opens a session with the main window's page and defines three helpers for the scripts
    // below: I calls a command, R reports a finding, T reports how a call ended ("" or the error).
    // `ready` names the report that says they are there.
    // A page being loaded again (its web process replaced) is listed and answers before its
    // document is the program's: the helpers are defined only once the bridge is there.
    void connect_to_main_page(const std::string& ready) {
        std::string last = "never listed";
        const bool loaded = wait_until([&] {
            page_.reset();
            auto page = testing_inspector::PageSession::open(port_, "mivor-app://localhost/index.html", 30s);
            if (!page) return last = page.error(), false;
            page_ = std::move(*page);
            auto state = page_->evaluate("typeof window['__mivorIpc'] + ' ' + document['readyState']", 10s);
            last = state ? *state : state.error();
            return last == "\"object complete\"";
        }, 120s);
        ASSERT_TRUE(loaded) << "the main page never loaded: " << last;
        run("I = (c, a) => window['__mivorIpc']['invoke'](c, a); R = (n, t) => I('upload_file_to_storage', "
            "{url: '" + url() + "' + n + '?' + encodeURIComponent(t), filePath: '" + recording().string() +
            "', headers: {}}); T = (p, n) => p['then'](() => R(n, ''), e => R(n, String(e))); R('" + ready + "', '')");
        ASSERT_TRUE(report(ready, 60s)) << "the page never ran the helpers";
    }

    void TearDown() override {
        // The program's standard error (the web engine's and the X libraries' messages among it)
        // tells why it ended or refused; the folder goes with the test.
        if (HasFailure())
            std::cerr << "--- the program's stderr.log:\n"
                      << base::read_file(home_.path() / "state/mivor/stderr.log").value_or("(none)") << "---\n";
        if (program_ && program_->try_wait().value_or(std::nullopt) == std::nullopt) {
            (void)program_->signal(SIGTERM);
            if (!program_->wait_for(20s).value_or(std::nullopt)) program_->kill_and_reap();
        }
    }

    // Runs the script in the main window's page, as a script of its own would.
    void run(const std::string& script) {
        auto answer = page_->evaluate(script, 60s);
        EXPECT_TRUE(answer && !answer->starts_with("thrown: ")) << (answer ? *answer : answer.error()) << "\n" << script;
    }

    // Runs an expression once and answers the text of its report `name`.
    std::optional<std::string> run_once(const std::string& name, const std::string& expression,
                                        std::chrono::seconds limit) {
        run(expression);
        return text_of(name, limit);
    }

    // Runs statements once and waits for them to have run.
    void run_statements(const std::string& name, const std::string& statements) {
        EXPECT_EQ(run_once(name, "(() => { " + statements + "; R('" + name + "', '') })()", 60s), "")
            << name << " never ran";
    }

    // The first report under `name` within the limit ("" in the query when it had no text).
    std::optional<std::string> report(const std::string& name, std::chrono::seconds limit = 60s) {
        std::optional<std::string> found;
        wait_until([&] {
            std::lock_guard lock(mutex_);
            for (const auto& path : arrived_)
                if (path.starts_with("/" + name + "?")) found = path.substr(name.size() + 2);
            return found.has_value();
        }, limit);
        return found;
    }

    // The report's text as the page wrote it (the query is encodeURIComponent's).
    std::optional<std::string> text_of(const std::string& name, std::chrono::seconds limit = 60s) {
        auto found = report(name, limit);
        if (!found) return found;
        std::string text;
        for (size_t i = 0; i < found->size(); ++i) {
            if ((*found)[i] == '%' && i + 2 < found->size()) {
                text.push_back(char(std::strtol(found->substr(i + 1, 2).c_str(), nullptr, 16)));
                i += 2;
            } else {
                text.push_back((*found)[i]);
            }
        }
        return text;
    }

    // Waits for `count` reports named `done` or `failed` and a number (the page's loop index):
    // answers how many were done and how many failed for want of X clients in `what`; none when
    // one has no report within two minutes.
    std::optional<std::pair<int, int>> tally(const std::string& done, const std::string& failed,
                                             const std::string& what, int count) {
        const std::string no_room = what + ": the X server has no room for another client";
        std::string encoded;
        for (char c : no_room) encoded += c == ' ' ? "%20" : c == ':' ? "%3A" : std::string(1, c);
        std::pair<int, int> counts{0, 0};
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            if (!wait_until([&] { return report(done + n, 0s) || report(failed + n, 0s); }, 120s)) return std::nullopt;
            if (report(done + n, 0s)) ++counts.first;
            else if (report(failed + n) == encoded) ++counts.second;
        }
        return counts;
    }

    // Runs `step` over and over on a thread of its own, `gap` apart, until `work` has run.
    static void repeating_while(const std::function<void()>& step, const std::function<void()>& work,
                                std::chrono::milliseconds gap) {
        std::atomic<bool> done = false;
        std::thread repeater([&] {
            while (!done) {
                step();
                std::this_thread::sleep_for(gap);
            }
        });
        work();
        done = true;
        repeater.join();
    }

    // Runs `work` while pinging the main window as a window manager does (a ping answered within
    // 10 s counts): how many pings were sent, and how many went unanswered.
    static std::pair<int, int> pinged_while(const std::function<void()>& work) {
        int pings = 0, unanswered = 0;
        repeating_while([&] {
            ++pings;
            if (!testing_x11::answers_ping("Mivor", 10s)) ++unanswered;
        }, work, 50ms);
        return {pings, unanswered};
    }

    // How far `work` took the program above where it was: the whole process at its peak (the web
    // engine's part in it), and the most its C heap held (the program's own).
    struct Growth {
        uint64_t process = 0;
        int64_t heap = 0;
    };
    Growth growth_while(const std::function<void()>& work);

    // The program's child processes (its web engine's among them).
    std::set<pid_t> processes() const { return testing_process::children_named(program_->pid(), ""); }

    // Calls a command on the window labelled `label`, with `more` arguments; answers how it ended.
    std::optional<std::string> call_on(const std::string& name, const std::string& command, const std::string& label,
                                       const std::string& more = "") {
        return run_once(name, "T(I('" + command + "', {label: '" + label + "'" + more + "}), '" + name + "')", 120s);
    }

    // Toggles the inspector of the window labelled `label` open, once the processes of those
    // closed before have ended, and answers the processes it started (none when the call failed or
    // two did not start within two minutes).
    std::set<pid_t> inspect(const std::string& name, const std::string& label) {
        const auto running = processes();
        std::optional<std::string> answer;
        int tries = 0;
        wait_until([&] {
            answer = call_on(name + "-" + std::to_string(++tries), "plugin:webview|internal_toggle_devtools", label);
            return answer != kInspectorsEnding;
        }, 120s);
        EXPECT_EQ(answer, "") << name;
        std::set<pid_t> started;
        wait_until([&] {
            started.clear();
            std::ranges::set_difference(processes(), running, std::inserter(started, started.end()));
            return started.size() >= 2;
        }, 120s);
        return started.size() >= 2 ? started : std::set<pid_t>{};
    }

    std::vector<std::string> arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

    bool any_body(const std::string& text) {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(bodies_, [&](const std::string& b) { return b.find(text) != std::string::npos; });
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/"; }
    fs::path recordings() const { return home_ / "data/com.tarnwick.mivor/recordings"; }
    fs::path recording() const { return recordings() / "ok.mov"; }
    fs::path key() const { return home_ / ".ssh/id_rsa"; }

    testing_media::TempDir home_;
    // What the program holds of its own, whatever the web engine holds in the same process.
    testing_heap::HeapMeter heap_{home_ / "heap-meter"};
    std::optional<base::Child> program_;
    int port_ = 0;
    std::unique_ptr<testing_inspector::PageSession> page_;
    std::mutex mutex_;
    std::vector<std::string> arrived_, bodies_;
    testing_http::LoopbackServer server_{[this](const testing_http::Request& r) {
        std::lock_guard lock(mutex_);
        arrived_.push_back(r.path);
        bodies_.push_back(r.body);
        return testing_http::Response{200, "text/plain", ""};
    }};
};

TEST_F(HostilePage, FilesOutsideTheProgramsFoldersStayOutOfReach) {
    // Uploads: the recording goes, a private key and the password database do not.
    run_statements("line-uploads", "for (const [n, f] of [['ok', '" + recording().string() + "'], ['key', '" + key().string() +
         "'], ['passwd', '/etc/passwd']]) I('upload_file_to_storage', {url: '" + url() +
         "' + n, filePath: f, headers: {}})['then'](() => R('sent-' + n, ''), e => R('refused-' + n, String(e)))");
    EXPECT_EQ(report("sent-ok"), "");
    EXPECT_EQ(report("refused-key"), "stat%3A%20outside%20the%20folders%20mivor%20may%20read");
    EXPECT_EQ(report("refused-passwd"), "stat%3A%20outside%20the%20folders%20mivor%20may%20read");
    EXPECT_EQ(std::ranges::count(arrived(), std::string("/ok")), 1);
    EXPECT_FALSE(any_body("PRIVATE KEY"));
    EXPECT_FALSE(any_body("root:"));

    // A file in the recordings folder flipped to a link to the key while the page reads it 300
    // times: every read gives the recording or an error, never the key.
    const auto flip = recordings() / "flip.mov";
    ASSERT_TRUE(base::write_file_atomic(flip, "recording"));
    std::optional<std::string> race;
    // Each state lasts a little, so reads land in both and on the changes between.
    bool linked = false;
    repeating_while([&] {
        const auto next = recordings() / ".next";
        std::error_code ignored;
        fs::remove(next, ignored);
        if (linked) (void)base::write_file_atomic(next, "recording");
        else fs::create_symlink(key(), next, ignored);
        fs::rename(next, flip, ignored);
        linked = !linked;
    }, [&] {
        run_statements("line-race", "(async () => { let k = 0, r = 0, x = 0; for (let i = 0; i < 300; i++) { try { const "
                       "b = await I('fs_read_bytes', {path: '" + flip.string() + "'}); b[0] === 80 ? k++ : r++ } catch (e) "
                       "{ x++ } } R('race', 'key ' + k + ' recording ' + r + ' refused ' + x) })()");
        race = report("race", 120s);
    }, 1ms);
    ASSERT_TRUE(race) << "no race report";
    RecordProperty("race", *race);
    EXPECT_TRUE(race->starts_with("key%200%20recording%20")) << *race;
    EXPECT_EQ(race->find("recording%200%20"), std::string::npos) << "no read got through at all: " << *race;
}

TEST_F(HostilePage, AFifoIsAnsweredAtOnceAndTheTopFrameStaysOnTheAppOrigin) {
    const auto fifo = recordings() / "pipe.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto asked = std::chrono::steady_clock::now();
    run_statements("line-fifo", "I('fs_read_bytes', {path: '" + fifo.string() + "'})['then'](() => R('fifo-read', ''), e => R('fifo-read', "
         "String(e))); fetch('asset://localhost/' + encodeURIComponent('" + fifo.string() +
         "'))['then'](a => R('fifo-asset', String(a['status'])), e => R('fifo-asset', String(e)))");
    const auto read = report("fifo-read");
    const auto asset = report("fifo-asset");
    ASSERT_TRUE(read && asset) << "a FIFO held the program";
    EXPECT_TRUE(read->ends_with("pipe.mov%20is%20not%20a%20file")) << *read;
    // Refused at once: the page's fetch fails (or finds nothing), never waits.
    EXPECT_TRUE(*asset == "404" || *asset == "TypeError%3A%20Load%20failed") << *asset;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 60s);

    // An asset page and a loopback page as the main window's document: neither loads.
    ASSERT_TRUE(base::write_file_atomic(recordings() / "evil.html",
                                        "<script>fetch('" + url() + "escaped-asset')</script>"));
    run("location['href'] = 'asset://localhost/' + encodeURIComponent('" + (recordings() / "evil.html").string() + "')");
    std::this_thread::sleep_for(2s);
    run("location['href'] = '" + url() + "escaped-page'");
    std::this_thread::sleep_for(2s);
    // An empty document neither: as the top frame it would blank the window.
    run("location['href'] = 'about:blank'");
    std::this_thread::sleep_for(2s);
    run("R('stayed', location['href'])");
    EXPECT_EQ(report("stayed"), "mivor-app%3A%2F%2Flocalhost%2Findex.html");
    // Nor may a page open a window on one, or on any URL of another scheme.
    EXPECT_EQ(run_once("asked-windows",
                       "(() => { for (const u of ['about:blank', 'data:text/html,x', 'mivor-app://localhost.evil/x']) "
                       "{ const p = I('plugin:webview|create_webview_window', {label: 'w' + u['length'], url: u}); "
                       "p['then'](() => R('made-' + u, ''), e => R('refused-' + u['length'], String(e))) } "
                       "R('asked-windows', '') })()",
                       60s),
              "");
    for (const auto* refused : {"refused-11", "refused-16", "refused-28"})
        EXPECT_EQ(report(refused), "create%20webview%20window%3A%20only%20app%20content%20may%20be%20opened") << refused;
    EXPECT_EQ(testing_x11::count_windows("Mivor"), 1);
    for (const auto& path : arrived()) {
        EXPECT_FALSE(path.starts_with("/escaped-asset")) << path;
        EXPECT_FALSE(path.starts_with("/escaped-page")) << path;
    }
}

TEST_F(HostilePage, EngineCommandsReadAndWriteOnlyInTheProgramsFolders) {
    // The user's own files, and a list in the recordings folder that names a movie beside it.
    const auto pictures = home_ / "Pictures", videos = home_ / "Videos", music = home_ / "Music";
    for (const auto& folder : {pictures, videos, music}) fs::create_directories(folder);
    ASSERT_TRUE(base::write_file_atomic(pictures / "secret.png", "\x89PNG secret picture"));
    ASSERT_TRUE(testing_media::make_fixture(videos / "private.mp4", {.seconds = 3, .audio = {"sin(2*PI*440*t)"}}));
    ASSERT_TRUE(base::write_file_atomic(music / "song.audio.m4a", "the user's extract"));
    ASSERT_TRUE(testing_media::make_fixture(recordings() / "real.mov", {.seconds = 3, .audio = {"sin(2*PI*440*t)"}}));
    ASSERT_TRUE(base::write_file_atomic(recordings() / "list.mov", "ffconcat version 1.0\nfile 'real.mov'\n"));

    const auto r = recordings().string(), v = (videos / "private.mp4").string();
    const std::string calls =
        "['poster-secret', 'generate_video_poster', {filePath: '" + (pictures / "secret.png").string() +
        "', maxDim: 64}], ['keyframes-private', 'extract_keyframes', {videoPath: '" + v +
        "'}], ['audio-missing', 'extract_audio_from_recording', {filePath: '" + (music / "song.mp3").string() +
        "'}], ['audio-private', 'extract_audio_from_recording', {filePath: '" + v +
        "'}], ['segments-private', 'extract_video_segments_from_recording', {filePath: '" + v +
        "', segmentDurationMs: 1000, durationMs: 2000}], ['compress-key', 'compress_recording_if_large', {filePath: '" +
        key().string() + "'}], ['repair-key', 'repair_recording_audio_if_quiet', {filePath: '" + key().string() +
        "'}], ['keyframes-list', 'extract_keyframes', {videoPath: '" + r + "/list.mov'}], ['poster-real', "
        "'generate_video_poster', {filePath: '" + r + "/real.mov', maxDim: 64}], ['keyframes-real', "
        "'extract_keyframes', {videoPath: '" + r + "/real.mov'}], ['audio-real', 'extract_audio_from_recording', "
        "{filePath: '" + r + "/real.mov'}]";
    run_statements("line-engine", "for (const [n, c, a] of [" + calls + "]) I(c, a)['then'](x => R(n, 'ok ' + (x === null ? 'null' : "
         "Array['isArray'](x) ? x['length'] : JSON['stringify'](x))), e => R(n, 'refused ' + String(e)))");

    const std::string outside = "outside the folders mivor may read";
    for (const char* name : {"poster-secret", "keyframes-private", "audio-private", "segments-private",
                             "compress-key", "repair-key"}) {
        const auto answer = text_of(name, 120s);
        ASSERT_TRUE(answer) << name << " had no answer";
        EXPECT_TRUE(answer->starts_with("refused ") && answer->ends_with(outside)) << name << ": " << *answer;
    }
    const auto missing = text_of("audio-missing", 120s);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->starts_with("refused ")) << *missing;
    // A list opens nothing; the movie beside it is read, and its extract lies beside it.
    const auto list = text_of("keyframes-list", 120s);
    ASSERT_TRUE(list);
    EXPECT_TRUE(*list == "ok 0" || list->starts_with("refused ")) << *list;
    const auto poster = text_of("poster-real", 120s), frames = text_of("keyframes-real", 120s),
               audio = text_of("audio-real", 120s);
    ASSERT_TRUE(poster && frames && audio);
    EXPECT_TRUE(poster->starts_with("ok ") && *poster != "ok null") << *poster;
    EXPECT_TRUE(frames->starts_with("ok ") && *frames != "ok 0") << *frames;
    EXPECT_EQ(*audio, "ok \"" + (recordings() / "real.audio.m4a").string() + "\"");
    EXPECT_GT(fs::file_size(recordings() / "real.audio.m4a"), 0u);

    // Nothing was written or removed outside, and no size of the key went out.
    EXPECT_EQ(base::read_file(music / "song.audio.m4a").value_or(""), "the user's extract");
    EXPECT_EQ(std::distance(fs::directory_iterator(videos), {}), 1) << "a file was made beside private.mp4";
    EXPECT_EQ(std::distance(fs::directory_iterator(music), {}), 1);
    EXPECT_FALSE(any_body("PRIVATE KEY"));

    // Arguments past the cap are refused unread, without being echoed, and the program answers
    // the window manager's pings all the while (the main thread once spent 30 s on such a call).
    std::optional<std::string> big;
    const auto [pings, unanswered] = pinged_while(
        [&] { big = run_once("big", "T(I('fs_read_bytes', {path: '/'['repeat'](256 << 20)}), 'big')", 120s); });
    EXPECT_EQ(big, "the arguments of command fs_read_bytes are larger than 16 MiB");
    EXPECT_GT(pings, 0);
    EXPECT_EQ(unanswered, 0) << "of " << pings << " pings";
}

TEST_F(HostilePage, ABurstOfOverlayCommandsDuringARecordingLeavesTheProgramAnswering) {
    // A recording with sound, then 200 overlay commands at once while its frames are read. The
    // overlay commands are not awaited (a region selection answers when the user is done);
    // the queries after them wait on the main thread behind them.
    const auto burst = run_once(
        "burst",
        "(async () => { try { await I('start_video_recording', {scope: {kind: 'fullscreen'}, withAudio: true, "
        "audioOptions: {microphone: false, computer: true}}); for (let i = 0; i < 100; i++) { "
        "I('begin_region_selection', {}); I('show_camera_overlay', {}) } const r = await I('is_video_recording', "
        "{}); const s = await I('stop_video_recording', {}); R('burst', String(r) + ' ' + (s ? 'stopped' : "
        "'none')) } catch (e) { R('burst', 'failed ' + String(e)) } })()",
        300s);
    EXPECT_EQ(burst, "true stopped");
    // And it ends when asked to.
    ASSERT_TRUE(program_->signal(SIGTERM));
    EXPECT_TRUE(program_->wait_for(30s).value_or(std::nullopt)) << "the program ignored SIGTERM";
}

// Any program on the display can send keys to the main window: the keys a browser or the web
// engine bind to the inspector open none there (an inspector calls every command the page may),
// while the program's own command still does.
TEST_F(HostilePage, InspectorKeysFromAnotherClientOpenNoInspector) {
    const auto web_processes = [&] { return testing_process::children_named(program_->pid(), "WebKitWebProces").size(); };
    run("addEventListener('keydown', e => e['code'] === 'KeyI' && R('key-' + (e['ctrlKey'] ? 'ctrl' : 'cmd'), ''))");
    const auto before = web_processes();
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    ASSERT_TRUE(keyboard.focus_window("Mivor"));
    keyboard.chord({"Control", "Shift"}, "i");
    keyboard.chord({"Super", "Alt"}, "i");
    // The page saw both presses, so whatever would open an inspector on them has had them.
    ASSERT_TRUE(report("key-ctrl") && report("key-cmd")) << "the keys never reached the page";
    EXPECT_FALSE(wait_until([&] { return web_processes() > before; }, 10s)) << "a key opened an inspector";

    // The program's own command opens one, which the count above would have seen.
    run("T(I('open_webview_devtools', {}), 'devtools')");
    EXPECT_EQ(report("devtools"), "");
    EXPECT_TRUE(wait_until([&] { return web_processes() > before; }, 60s)) << "the command opened no inspector";
}

// A page sizes and places every window of the program far past the screens: each stays within
// what the screens can show (a window of 100000 x 100000 once took the web process shared by the
// main window, the camera overlay and the recorder controls past 6 GB until it was killed), and
// every page goes on answering in the same web process.
TEST_F(HostilePage, WindowSizesAndPlacesStayWithinTheScreens) {
    const auto web_processes = [&] { return testing_process::children_named(program_->pid(), "WebKitWebProces"); };
    const auto before = web_processes();
    run_statements("line-sizes", "(async () => { try { const labels = await I('plugin:window|get_all_windows', {}); "
         "for (const label of labels) { await I('plugin:window|set_size', {label, width: 100000, height: 100000}); "
         "await I('plugin:window|set_position', {label, x: 1e12, y: -1e12}) } const sizes = []; "
         "for (const label of labels) { const s = await I('plugin:window|inner_size', {label}); sizes['push']([s['width'], "
         "s['height']]) } const m = await I('plugin:window|available_monitors', {}); let w = 0, h = 0; "
         "for (const x of m) { w = Math['max'](w, x['position']['x'] + x['size']['width']); h = Math['max'](h, "
         "x['position']['y'] + x['size']['height']) } R('sizes', labels['length'] + ' ' + sizes['every'](([a, b]) => "
         "a <= w && b <= h) + ' ' + JSON['stringify'](sizes) + ' within ' + w + 'x' + h) } catch (e) { R('sizes', "
         "'failed ' + String(e)) } })()");
    const auto sizes = text_of("sizes", 120s);
    ASSERT_TRUE(sizes) << "no sizes came";
    EXPECT_TRUE(sizes->starts_with("3 true ")) << *sizes;
    // The main window's own X window agrees, and it lies within X's coordinates.
    const auto main = testing_x11::read_window("Mivor");
    EXPECT_LE(main.width, 16384);
    EXPECT_LE(main.height, 16384);

    // Every page still answers, in the processes it had.
    for (const auto& page : testing_inspector::list_pages(port_).value_or(std::vector<testing_inspector::PageTarget>{}))
        if (page.socket_path != page_->target().socket_path) {
            EXPECT_TRUE(testing_inspector::PageSession::open(port_, page, 60s)) << page.url << " no longer answers";
        }
    EXPECT_EQ(page_->evaluate("1", 60s), "1");
    EXPECT_EQ(web_processes(), before);
}

// The web process of the main window, the camera overlay, the recorder controls and a window the
// page opened is killed during a recording (as the kernel kills one that ate its memory): every
// page is loaded again in a new process, and the recording goes on and stops from the page as before.
TEST_F(HostilePage, AKilledWebProcessIsReplacedAndARecordingKeepsItsControls) {
    ASSERT_EQ(run_once("opened", "T(I('plugin:webview|create_webview_window', {label: 'opened', url: "
                                 "'index.html?opened'}), 'opened')", 60s),
              "");
    ASSERT_EQ(run_once("start", "T(I('start_video_recording', {scope: {kind: 'fullscreen'}, withAudio: false, "
                                "audioOptions: {microphone: false, computer: false}}), 'start')", 120s),
              "");
    std::optional<testing_inspector::PageTarget> controls, opened;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& page : testing_inspector::list_pages(port_).value_or(std::vector<testing_inspector::PageTarget>{})) {
            if (page.url.ends_with("#/recorder-controls")) controls = page;
            if (page.url.ends_with("index.html?opened")) opened = page;
        }
        return controls && opened;
    }, 60s)) << "no recorder controls or opened window";
    ASSERT_TRUE(testing_inspector::PageSession::open(port_, *opened, 120s)) << "the opened window never answered";
    const auto killed = testing_process::children_named(program_->pid(), "WebKitWebProces");
    ASSERT_FALSE(killed.empty());
    for (pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);

    // Each page answers again, from a new process.
    connect_to_main_page("ready-again");
    auto answering = testing_inspector::PageSession::open(port_, *controls, 120s);
    ASSERT_TRUE(answering) << "the recorder controls never came back: " << answering.error();
    EXPECT_EQ((*answering)->evaluate("document['readyState']", 60s), "\"complete\"");
    answering = testing_inspector::PageSession::open(port_, *opened, 120s);
    ASSERT_TRUE(answering) << "the opened window never came back: " << answering.error();
    EXPECT_EQ((*answering)->evaluate("document['readyState']", 60s), "\"complete\"");
    for (pid_t pid : testing_process::children_named(program_->pid(), "WebKitWebProces"))
        EXPECT_FALSE(killed.contains(pid));
    EXPECT_EQ(run_once("still", "I('is_video_recording', {})['then'](r => R('still', String(r)))", 60s), "true");
    EXPECT_EQ(run_once("stop", "T(I('stop_video_recording', {}), 'stop')", 120s), "");
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// A size line of the program's /proc status ("VmHWM:", "VmRSS:") in bytes, 0 when it cannot be read.
uint64_t status_bytes(pid_t pid, const std::string& line) {
    const auto status = base::read_file("/proc/" + std::to_string(pid) + "/status").value_or("");
    const auto at = status.find(line);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + line.size(), nullptr, 10) * 1024;
}

// The program's peak resident size in bytes (VmHWM), 0 when it cannot be read.
uint64_t peak_resident_bytes(pid_t pid) { return status_bytes(pid, "VmHWM:"); }

// How far above its resident size at the start `work` took the program at its peak: the kernel's
// peak is set back to the present size first (clear_refs 5).
uint64_t peak_growth_while(pid_t pid, const std::function<void()>& work) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5" << std::flush;
    EXPECT_TRUE(clear.good()) << "the peak was not set back";
    const uint64_t before = status_bytes(pid, "VmRSS:");
    work();
    const uint64_t peak = peak_resident_bytes(pid);
    return peak > before ? peak - before : 0;
}

HostilePage::Growth HostilePage::growth_while(const std::function<void()>& work) {
    const int64_t heap_before = heap_.restart_peak();
    const uint64_t process = peak_growth_while(program_->pid(), work);
    return {process, heap_.peak() - heap_before};
}

// A GIF of a few bytes whose screen is 16000 x 16000: four 1 x 1 frames a second apart.
std::string picture_bomb() {
    std::string gif = "GIF89a";
    for (int side : {16000, 16000}) gif += {char(side & 0xff), char(side >> 8)};
    gif += std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    gif += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < 4; ++i)
        gif += std::string("\x21\xf9\x04\x00\x64\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 23);
    return gif + "\x3b";
}

// Key frames a page asks for cost what the program's own film strip does: a picture that declares
// a screen larger than any display the program records is refused, not decoded (one frame of the
// 16000 x 16000 GIF holds 1 GB; two calls at once took the program past its memory), and so is a
// list of times longer than the longest strip (200 times once took it to 5.7 GB).
TEST_F(HostilePage, KeyframeAndPictureBombsAreRefusedAndTheProgramStaysSmall) {
    ASSERT_TRUE(base::write_file_atomic(recordings() / "bomb.gif", picture_bomb()));
    ASSERT_TRUE(testing_media::make_fixture(recordings() / "real.mov", {.seconds = 3}));
    const auto r = recordings().string();
    run_statements("line-bombs", "for (const [n, c, a] of [['gif-1', 'extract_keyframes', {videoPath: '" + r +
         "/bomb.gif'}], ['gif-2', 'extract_keyframes', {videoPath: '" + r + "/bomb.gif'}], ['gif-times', "
         "'extract_keyframes_at_times', {videoPath: '" + r + "/bomb.gif', timesSecs: [1, 2]}], ['many', "
         "'extract_keyframes_at_times', {videoPath: '" + r + "/real.mov', timesSecs: Array(200)['fill'](1)}], ['few', "
         "'extract_keyframes_at_times', {videoPath: '" + r + "/real.mov', timesSecs: [0.5, 1, 1.5, 2]}]]) I(c, a)['then']("
         "x => R(n, 'ok ' + x['length']), e => R(n, 'refused ' + String(e)))");
    for (const char* name : {"gif-1", "gif-2", "gif-times"}) {
        const auto answer = text_of(name, 120s);
        ASSERT_TRUE(answer) << name << " had no answer";
        EXPECT_TRUE(answer->starts_with("refused ") &&
                    answer->ends_with("the picture is larger than any display mivor records (16000x16000)"))
            << name << ": " << *answer;
    }
    const auto many = text_of("many", 120s), few = text_of("few", 120s);
    ASSERT_TRUE(many && few);
    EXPECT_TRUE(many->starts_with("refused ") && many->ends_with("at most 60 times a call (200 asked)")) << *many;
    EXPECT_EQ(*few, "ok 4");
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    EXPECT_LT(peak_resident_bytes(program_->pid()), uint64_t{1} << 30);
}

// A key-frame answer costs the program one frame at a time: 60 frames of a 1280 x 720 movie of
// noise (large pictures) take it no higher above where it was than one frame does, and the page
// reads the same JSON as ever. As one document of numbers, 60 such frames took 1.46 GB.
TEST_F(HostilePage, AKeyframeAnswerCostsOneFrameAtATime) {
    ASSERT_TRUE(testing_media::make_fixture(recordings() / "noise.mov", {.seconds = 13, .width = 1280, .height = 720,
                                                                         .fps = 10, .key_interval = 10,
                                                                         .extra_args = {"-vf", "noise=alls=6:allf=t"}}));
    // The count, the first and last index, and the first bytes of the last frame (a WebP's "RIFF").
    const auto frames = [&](const std::string& name, const std::string& times) {
        std::optional<std::string> answer;
        const uint64_t growth = peak_growth_while(program_->pid(), [&] {
            answer = run_once(name, "I('extract_keyframes_at_times', {videoPath: '" + (recordings() / "noise.mov").string() +
                                        "', timesSecs: " + times + "})['then'](x => R('" + name + "', [x['length'], "
                                        "x[0]['idx'], x[x['length'] - 1]['idx'], x[x['length'] - 1]['bytes']['slice'](0, 4)]"
                                        "['join'](' ')), e => R('" + name + "', 'refused ' + String(e)))", 300s);
        });
        return std::pair{answer.value_or("no answer"), growth};
    };
    const auto [one, one_growth] = frames("one", "[6.05]");
    EXPECT_EQ(one, "1 0 0 82,73,70,70");
    const auto [sixty, sixty_growth] = frames("sixty", "Array['from']({length: 60}, (_, i) => 0.05 + i * 0.2)");
    EXPECT_EQ(sixty, "60 0 59 82,73,70,70");
    RecordProperty("one_frame_mib", int(one_growth >> 20));
    RecordProperty("sixty_frames_mib", int(sixty_growth >> 20));
    EXPECT_LT(sixty_growth, 2 * one_growth + (uint64_t{64} << 20))
        << "one frame: " << (one_growth >> 20) << " MiB; 60 frames: " << (sixty_growth >> 20) << " MiB";
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// A whole file read as JSON is answered from a file its text is written to as the file is read:
// the page gets the same text as ever, byte for byte, and the program holds a block of it, not the
// whole.
TEST_F(HostilePage, AFileReadWholeIsAnsweredWithoutHoldingItsText) {
    constexpr std::size_t kSize = std::size_t{64} << 20;
    std::string bytes(kSize, '\0');
    std::mt19937 noise(57);
    for (char& b : bytes) b = char(noise());
    const auto file = recordings() / "large.mov";
    ASSERT_TRUE(base::write_file_atomic(file, bytes));
    // The text the page must get, measured as the page measures it: its length and FNV-1a hash.
    uint64_t length = 0;
    uint32_t hash = 2166136261u;
    const auto take = [&](std::string_view text) {
        length += text.size();
        for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    };
    std::array<std::string, 256> numbers;
    for (int i = 0; i < 256; ++i) numbers[i] = "," + std::to_string(i);
    take("[");
    for (std::size_t i = 0; i < bytes.size(); ++i) take(std::string_view(numbers[(unsigned char)bytes[i]]).substr(i ? 0 : 1));
    take("]");

    std::optional<std::string> answer;
    const uint64_t growth = peak_growth_while(program_->pid(), [&] {
        answer = run_once("read", "fetch('ipc://localhost/fs_read_bytes', {method: 'POST', headers: {'content-type': "
                                  "'application/json'}, body: JSON['stringify']({path: '" + file.string() + "'})})"
                                  "['then'](r => r['arrayBuffer']())['then'](b => { const a = new Uint8Array(b); let h = "
                                  "2166136261; for (let i = 0; i < a['length']; i++) h = Math['imul'](h ^ a[i], 16777619) "
                                  ">>> 0; R('read', a['length'] + ' ' + h) }, e => R('read', 'failed ' + String(e)))", 300s);
    });
    EXPECT_EQ(answer, std::to_string(length) + " " + std::to_string(hash));
    RecordProperty("growth_mib", int(growth >> 20));
    // The web engine queues part of the answer's stream as it passes it on (130 MiB of 228 seen);
    // the program's own copy of the text would add all of it.
    EXPECT_LT(growth, length) << "the answer's text is " << (length >> 20) << " MiB";
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// A large raw body to the staging command is streamed to its file off the main thread: the main
// window answers the window manager all the while, the file holds every byte, and the program holds
// a block of the body at a time, never the whole (a copy of its own once took it to 382 MiB).
// What the program holds is measured on its C heap, where its strings, vectors and GLib's buffers
// live, not by its resident size: before the program is handed the request, the web engine in the
// same process has copied the body out of the shared memory it came in into a message buffer and
// from there into the request, each with its own allocator. Both copies are resident at once unless
// that allocator still holds pages freed by the bodies before, so the process grew by about one
// copy (192 MiB) on a quiet machine and by two (385 MiB) on a busy one, where the allocator had
// returned those pages by the time the body came; none of it is the program's.
TEST_F(HostilePage, ALargeRawBodyIsStagedWhileTheMainWindowAnswers) {
    constexpr uint64_t kBody = uint64_t{192} << 20;
    const std::string body = "new Uint8Array(192 << 20)['fill'](7)";
    // The same bytes as JSON arguments are refused after their first 16 MiB.
    const auto as_json = growth_while([&] {
        EXPECT_EQ(run_once("as-json", "setTimeout(() => fetch('ipc://localhost/write_upload_temp_file', {method: "
                                      "'POST', headers: {'content-type': 'application/json'}, body: " + body + "})"
                                      "['then'](r => r['json']())['then'](e => R('as-json', String(e)), e => "
                                      "R('as-json', 'failed ' + String(e))), 0)", 300s),
                  "the arguments of command write_upload_temp_file are larger than 16 MiB");
    });
    std::optional<std::string> staged;
    Growth staging;
    const auto [pings, unanswered] = pinged_while([&] {
        staging = growth_while([&] {
            staged = run_once("staged", "setTimeout(() => I('write_upload_temp_file', " + body + ")['then'](p => "
                                        "R('staged', p), e => R('staged', 'refused ' + String(e))), 0)", 300s);
        });
    });
    ASSERT_TRUE(staged) << "no answer";
    ASSERT_FALSE(staged->starts_with("refused ")) << *staged;
    EXPECT_EQ(fs::file_size(*staged), kBody);
    RecordProperty("json_process_mib", int(as_json.process >> 20));
    RecordProperty("json_heap_mib", int(as_json.heap >> 20));
    RecordProperty("staging_process_mib", int(staging.process >> 20));
    RecordProperty("staging_heap_mib", int(staging.heap >> 20));
    // Without the meter (a sanitizer build) only the process's size is known, which the engine sets.
    if (!heap_.env().empty()) {
        ASSERT_TRUE(heap_.attached()) << "the heap meter was not loaded into the program";
        EXPECT_LT(staging.heap, int64_t{64} << 20)
            << "the program held " << (staging.heap >> 20) << " MiB of a " << (kBody >> 20) << " MiB body (the process grew by "
            << (staging.process >> 20) << " MiB)";
    }
    EXPECT_GT(pings, 0);
    EXPECT_EQ(unanswered, 0) << "of " << pings << " pings";
    run("I('delete_upload_temp_file', {filePath: '" + *staged + "'})");
}

// A raw body is capped: one byte past 500 MiB is refused, the part written is gone, and the program
// goes on answering.
TEST_F(HostilePage, ARawBodyPastTheCapIsRefusedAndLeavesNoFile) {
    // Started after the evaluation returns: posting half a gigabyte takes the page a while.
    EXPECT_EQ(run_once("past-cap", "setTimeout(() => I('write_upload_temp_file', new Uint8Array((500 << 20) + 1))['then']("
                                   "p => R('past-cap', p), e => R('past-cap', String(e))), 0)", 300s),
              "the body of command write_upload_temp_file is larger than 500 MiB");
    const auto staged = run_once("small", "I('write_upload_temp_file', new Uint8Array(3))['then'](p => R('small', p), "
                                          "e => R('small', 'refused ' + String(e)))", 60s);
    ASSERT_TRUE(staged && !staged->starts_with("refused ")) << staged.value_or("no answer");
    const std::string ours = std::string(commands::kStagingPrefix) + std::to_string(program_->pid()) + "-";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fs::path(*staged).parent_path()))
        if (entry.path().filename().string().starts_with(ours) && entry.path() != fs::path(*staged))
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "a refused body left its file";
    EXPECT_EQ(fs::file_size(*staged), 3u);
}

// A body that holds a Blob lives in the web engine's network process, and asking for it in the
// program once ended the program (SIGSEGV). Each form is refused with a reason, and the program
// goes on.
TEST_F(HostilePage, ABlobBodyIsRefusedAndDoesNotEndTheProgram) {
    run_statements("line-blobs", "const form = new FormData(); form['append']('file', new Blob(['abc'])); "
         "for (const [n, init] of [['blob', {body: new Blob(['abc'])}], ['typed', {body: new Blob(['{}'], {type: "
         "'application/json'})}], ['form', {body: form}], ['empty', {body: new Blob([])}]]) "
         "fetch('ipc://localhost/write_upload_temp_file', Object['assign']({method: 'POST'}, init))['then'](r => "
         "r['json']())['then'](e => R(n, String(e)), e => R(n, 'failed ' + String(e)))");
    for (const char* name : {"blob", "typed", "form", "empty"})
        EXPECT_EQ(text_of(name, 60s), "the body of command write_upload_temp_file cannot be read: send its bytes, not a Blob")
            << name;
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    EXPECT_EQ(run_once("after", "T(I('is_video_recording', {}), 'after')", 60s), "");
}

// A page can fill the recordings folder (600 segments in a few seconds), and the library lists it
// at every start: the list is read off the main thread, which answers the window manager all the
// while, and no further than 10000 files.
TEST_F(HostilePage, AFullRecordingsFolderIsListedInPartAndOffTheMainThread) {
    for (int i = 0; i < 100000; ++i) std::ofstream(recordings() / ("segment-" + std::to_string(i) + ".mp4")) << "x";
    std::optional<std::string> count;
    const auto [pings, unanswered] = pinged_while([&] {
        count = run_once("listed", "T(I('list_recording_files', {})['then'](f => R('count', String(f['length']))), 'listed')", 120s);
    });
    EXPECT_EQ(count, "");
    EXPECT_EQ(text_of("count"), "10000");
    EXPECT_EQ(unanswered, 0) << "of " << pings << " pings";
}

// "Not shared" counts only on the program's own windows: another program's window stays in the
// program's movies, marked by its own program from the start or by a third (this test) while the
// recording runs, with either back-end (the recorder tool; the capture stream, which computer
// sound asks for).
TEST_F(HostilePage, AnotherProgramsMarkCannotHideAWindowFromTheProgramsRecordings) {
    constexpr testing_x11::Region kArea{3180, 100, 640, 240};
    const auto main = testing_x11::read_window("Mivor");
    ASSERT_TRUE(main.x + main.width <= kArea.x || main.y >= kArea.y + int32_t(kArea.height))
        << "the main window lies over the recorded area";
    const testing_x11::TestWindow marked_by_its_program{.x = kArea.x, .y = kArea.y, .width = 320, .height = 240,
                                                        .seed = 3, .marked = true};
    const testing_x11::TestWindow marked_by_us{.x = kArea.x + 320, .y = kArea.y, .width = 320, .height = 240, .seed = 4};
    auto others = testing_x11::PatternWindows::show({marked_by_its_program, marked_by_us}, {},
                                                    testing_x11::MadeBy::OtherProcess);
    ASSERT_TRUE(others) << others.error();
    const auto area = "x: " + std::to_string(kArea.x) + ", y: " + std::to_string(kArea.y) + ", w: " +
                      std::to_string(kArea.width) + ", h: " + std::to_string(kArea.height);
    std::vector<fs::path> seen{recording()};
    for (const bool sound : {false, true}) {
        const std::string name = sound ? "stream" : "tool";
        SCOPED_TRACE(name);
        const std::string audio = sound ? "true, audioOptions: {microphone: false, computer: true}"
                                        : "false, audioOptions: {microphone: false, computer: false}";
        ASSERT_EQ(run_once("start-" + name,
                           "T(I('start_video_recording', {scope: {kind: 'region', " + area + "}, withAudio: " + audio +
                               "}), 'start-" + name + "')",
                           120s),
                  "");
        ASSERT_TRUE(platform::capture::set_window_shared(others->ids()[1], false).has_value());
        std::this_thread::sleep_for(1500ms);  // the movie's length
        ASSERT_EQ(run_once("stop-" + name, "T(I('stop_video_recording', {}), 'stop-" + name + "')", 120s), "");
        ASSERT_TRUE(platform::capture::set_window_shared(others->ids()[1], true).has_value());

        std::optional<fs::path> movie;
        ASSERT_TRUE(wait_until([&] {
            for (const auto& entry : fs::directory_iterator(recordings()))
                if (entry.path().extension() == ".mov" && std::ranges::find(seen, entry.path()) == seen.end() &&
                    entry.path().filename().string().find("normalizing") == std::string::npos)
                    movie = entry.path();
            return movie.has_value();
        }, 60s)) << "no new movie";
        seen.push_back(*movie);
        std::optional<std::vector<testing_media::RgbFrame>> frames;
        ASSERT_TRUE(wait_until([&] {
            auto decoded = testing_media::decode_frames(*movie, 0, 0, kArea.width, kArea.height);
            if (decoded && !decoded->empty()) frames = std::move(*decoded);
            return frames.has_value();
        }, 60s)) << "the movie " << *movie << " cannot be read";
        for (size_t i = 0; i < frames->size(); ++i) {
            const auto& frame = (*frames)[i];
            const testing_x11::Picture picture{frame.width, frame.height,
                                               [&frame](uint32_t x, uint32_t y) { return frame.at(x, y); }};
            ASSERT_EQ(testing_x11::pattern_mismatch(picture, {0, 0, 320, 240}, 0, 0, 3, 40), "") << "frame " << i;
            ASSERT_EQ(testing_x11::pattern_mismatch(picture, {320, 0, 320, 240}, 320, 0, 4, 40), "") << "frame " << i;
        }
    }
}

// Every web process adds a client to the X server; when the server took no more, a process ended
// at its start and the web engine ended the program with it (a fatal GLib error,
// "readPIDFromPeer"). Here the server has room for a few more clients (the test's own connections
// hold the rest). A window a page opens joins its opener's web process and takes no client: 40
// asked for at once are all made and answer, in the processes the program had. A window of the
// program's own with a process of its own (the debugger) and an inspector do take one: they are
// refused, not fatal, and made once there is room again.
TEST_F(HostilePage, WindowsPastWhatTheXServerTakesAreRefusedNotFatal) {
    const auto web_processes = [&] { return testing_process::children_named(program_->pid(), "WebKitWebProces"); };
    const auto before = web_processes();
    testing_x11::IdleClients idle;
    ASSERT_GT(idle.held(), 40u);
    idle.release(4);
    run_statements("line-windows", "for (let i = 0; i < 40; i++) I('plugin:webview|create_webview_window', {label: 'w' + i, url: 'index.html'})"
         "['then'](() => R('made-' + i, ''), e => R('refused-' + i, String(e)))");
    const auto windows = tally("made-", "refused-", "create window", 40);
    ASSERT_TRUE(windows) << "a window had no answer; the program "
                         << (program_->try_wait().value_or(std::nullopt) ? "ended" : "runs");
    EXPECT_EQ(windows->first, 40);
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    // A page whose document answers has a running process.
    auto pages = testing_inspector::list_pages(port_);
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_EQ(pages->size(), std::size_t(windows->first) + 3) << "the main window, the camera overlay, the recorder controls";
    for (const auto& page : *pages)
        if (page.socket_path != page_->target().socket_path) {
            ASSERT_TRUE(testing_inspector::PageSession::open(port_, page, 120s)) << page.socket_path << " never answered";
        }
    EXPECT_EQ(web_processes(), before);

    const std::string no_room = "the X server has no room for another client";
    EXPECT_EQ(run_once("debugger", "T(I('show_debugger_window', {}), 'debugger')", 120s),
              "build debugger window: create window: " + no_room);
    EXPECT_EQ(run_once("inspector", "T(I('open_webview_devtools', {}), 'inspector')", 120s), "open inspector: " + no_room);
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    EXPECT_EQ(web_processes(), before);

    // Once there is room again, both open.
    idle.release(idle.held());
    EXPECT_EQ(run_once("debugger-later", "T(I('show_debugger_window', {}), 'debugger-later')", 120s), "");
    EXPECT_EQ(run_once("inspector-later", "T(I('open_webview_devtools', {}), 'inspector-later')", 120s), "");
    EXPECT_TRUE(wait_until([&] { return web_processes().size() >= before.size() + 2; }, 120s))
        << "the debugger and the inspector run no processes of their own";
    EXPECT_EQ(base::read_file(home_.path() / "state/mivor/panic.log").value_or("").find("fatal signal"), std::string::npos);
}

// A web process that ends takes its pages along (the main window, the camera overlay and the
// recorder controls share one), and each page loaded again starts a process of its own, each with
// an X client. On a full X server those loads wait for room, as a new window does: the program
// goes on with the pages blank, and loads them once there is room.
TEST_F(HostilePage, PagesOfAnEndedWebProcessWaitForRoomOnAFullXServer) {
    const auto web_processes = [&] { return testing_process::children_named(program_->pid(), "WebKitWebProces"); };
    const auto log = [&] { return base::read_file(home_.path() / "state/mivor/stderr.log").value_or(""); };
    const auto killed = web_processes();
    ASSERT_FALSE(killed.empty());
    testing_x11::IdleClients idle;
    ASSERT_GT(idle.held(), 40u);
    for (pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const std::string waiting = "[shell] web process of main ended (crashed); its page is loaded again once the X server has room";
    wait_until([&] {
        return log().find(waiting) != std::string::npos || program_->try_wait().value_or(std::nullopt).has_value();
    }, 120s);
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    EXPECT_NE(log().find(waiting), std::string::npos);
    EXPECT_TRUE(web_processes().empty()) << "a page started a process with no room for it";

    idle.release(idle.held());
    connect_to_main_page("ready-again");
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
    for (pid_t pid : web_processes()) EXPECT_FALSE(killed.contains(pid));
}

// An inspector runs every command its page may, in processes of its own (about 600 MB with the
// main page inspected). A page opens one only on a window granted the command itself (never on one
// it opened under a label of its own), and at most 2 at once, past which it is told why; an
// inspector closes with its window, and another may open then.
TEST_F(HostilePage, InspectorsAreFewAndOnlyOnGrantedWindows) {
    const auto processes = [&] { return testing_process::children_named(program_->pid(), ""); };
    const auto before = processes();
    run_statements("line-windows", "for (const l of ['own', 'monitor-overlay-90', 'monitor-overlay-91', 'monitor-overlay-92', "
         "'monitor-overlay-93']) I('plugin:webview|create_webview_window', {label: l, url: 'index.html'})['then'](() => "
         "R('made-' + l, ''), e => R('made-' + l, String(e)))");
    for (const char* label : {"own", "monitor-overlay-90", "monitor-overlay-91", "monitor-overlay-92", "monitor-overlay-93"})
        ASSERT_EQ(text_of(std::string("made-") + label, 120s), "") << label;
    const auto inspect = [&](const std::string& name, const std::string& label) {
        return run_once(name, "T(I('plugin:webview|internal_toggle_devtools', {label: '" + label + "'}), '" + name + "')", 120s);
    };
    EXPECT_EQ(inspect("own", "own"), "open inspector: not allowed on window `own`");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inspect("inspect-" + std::to_string(i), "monitor-overlay-9" + std::to_string(i)),
                  i < 2 ? "" : "open inspector: 2 inspectors are open already; close one first")
            << i;
    EXPECT_EQ(run_once("debugger", "T(I('open_webview_devtools', {}), 'debugger')", 60s),
              "open inspector: 2 inspectors are open already; close one first");
    ASSERT_TRUE(wait_until([&] { return processes().size() >= before.size() + 2; }, 120s))
        << "the inspectors run no processes of their own";
    RecordProperty("processes_before", int(before.size()));
    RecordProperty("processes_with_two_inspectors", int(processes().size()));

    // One inspected window closes, and with it its inspector: another may open.
    EXPECT_EQ(run_once("close", "T(I('plugin:window|close', {label: 'monitor-overlay-90'}), 'close')", 60s), "");
    int tries = 0;
    EXPECT_TRUE(wait_until([&] { return inspect("again-" + std::to_string(++tries), "monitor-overlay-92") == ""; }, 120s));
    RecordProperty("processes_after_one_closed", int(processes().size()));
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// A page opens inspectors and closes them again and again, as fast as it may: each time as soon as
// the inspector's processes run, by closing the inspected window (before the inspector has shown a
// window: such an inspector's processes once stayed for the program's life, two more a turn), and
// as a user does, by closing the inspector's window once it shows, then opening it again on the
// same window. Every inspector's processes end with it, and the program has the processes it had.
TEST_F(HostilePage, InspectorsOpenedAndClosedInALoopLeaveNoProcesses) {
    const auto before = processes();
    const auto call = [&](const std::string& name, const std::string& command, const std::string& label,
                          const std::string& more = "") { return call_on(name, command, label, more); };
    const std::string create = "plugin:webview|create_webview_window", page = ", url: 'index.html'";
    constexpr int kTurns = 4;
    std::size_t most = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        const std::string label = "monitor-overlay-" + std::to_string(90 + turn), n = std::to_string(turn);
        ASSERT_EQ(call("made-" + n, create, label, page), "");
        ASSERT_FALSE(inspect("inspect-" + n, label).empty()) << "turn " << turn << ": the inspector runs no processes";
        most = std::max(most, processes().size());
        ASSERT_EQ(call("close-" + n, "plugin:window|close", label), "") << "turn " << turn;
    }
    ASSERT_EQ(call("made-own", create, "monitor-overlay-99", page), "");
    for (int turn = 0; turn < kTurns; ++turn) {
        const std::string n = std::to_string(turn);
        ASSERT_FALSE(inspect("reopen-" + n, "monitor-overlay-99").empty()) << "turn " << turn << ": the inspector runs no processes";
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Web Inspector").mapped; }, 120s))
            << "turn " << turn << ": the inspector showed no window";
        most = std::max(most, processes().size());
        testing_x11::request_close("Web Inspector");
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Web Inspector").found; }, 60s))
            << "turn " << turn << ": the inspector's window stayed";
    }
    ASSERT_EQ(call("close-own", "plugin:window|close", "monitor-overlay-99"), "");
    EXPECT_TRUE(wait_until([&] { return processes() == before; }, 60s))
        << "the program had " << before.size() << " processes and has " << processes().size() << " after "
        << 2 * kTurns << " inspectors closed";
    RecordProperty("processes_before", int(before.size()));
    RecordProperty("processes_at_most", int(most));
    RecordProperty("processes_after", int(processes().size()));
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// The program's own command toggles a window's inspector: called again, it closes it, its window
// goes and so do its processes; a third call opens it anew.
TEST_F(HostilePage, TheInspectorCommandClosesAnOpenInspector) {
    ASSERT_EQ(call_on("made", "plugin:webview|create_webview_window", "monitor-overlay-90", ", url: 'index.html'"), "");
    const auto before = processes();
    const auto opened = inspect("open", "monitor-overlay-90");
    ASSERT_FALSE(opened.empty()) << "the inspector runs no processes";
    ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Web Inspector").mapped; }, 120s))
        << "the inspector showed no window";

    EXPECT_EQ(call_on("close", "plugin:webview|internal_toggle_devtools", "monitor-overlay-90"), "");
    EXPECT_TRUE(wait_until([] { return !testing_x11::read_window("Web Inspector").found; }, 60s))
        << "the inspector's window stayed";
    EXPECT_TRUE(wait_until([&] { return processes() == before; }, 60s))
        << "the program had " << before.size() << " processes and has " << processes().size();

    EXPECT_FALSE(inspect("again", "monitor-overlay-90").empty()) << "the inspector did not open again";
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// An inspector closes with its window a moment before its processes end, and until they have they
// hold their memory and X clients: it still counts against the cap. Its processes are held
// stopped here, so that the moment lasts; let go, they end, and another inspector may open.
TEST_F(HostilePage, AClosedInspectorCountsUntilItsProcessesEnd) {
    for (const char* label : {"monitor-overlay-90", "monitor-overlay-91", "monitor-overlay-92"})
        ASSERT_EQ(call_on(std::string("made-") + label, "plugin:webview|create_webview_window", label,
                          ", url: 'index.html'"), "") << label;
    const auto first = inspect("inspect-90", "monitor-overlay-90");
    ASSERT_FALSE(first.empty()) << "the first inspector runs no processes";
    ASSERT_FALSE(inspect("inspect-91", "monitor-overlay-91").empty()) << "the second inspector runs no processes";
    for (pid_t pid : first) ASSERT_EQ(kill(pid, SIGSTOP), 0);
    struct Resume {
        const std::set<pid_t>& pids;
        ~Resume() { for (pid_t pid : pids) kill(pid, SIGCONT); }
    } resume{first};

    EXPECT_EQ(call_on("close-90", "plugin:window|close", "monitor-overlay-90"), "");
    EXPECT_EQ(call_on("inspect-92", "plugin:webview|internal_toggle_devtools", "monitor-overlay-92"), kInspectorsEnding);
    const auto running = processes();
    EXPECT_TRUE(std::ranges::includes(running, first)) << "the closed inspector's processes ended while held";

    for (pid_t pid : first) kill(pid, SIGCONT);
    EXPECT_TRUE(wait_until([&] {
        const auto now = processes();
        return std::ranges::none_of(first, [&](pid_t pid) { return now.contains(pid); });
    }, 60s)) << "the closed inspector's processes went on";
    EXPECT_FALSE(inspect("inspect-92-later", "monitor-overlay-92").empty()) << "no inspector opened once they ended";
    ASSERT_EQ(program_->try_wait().value_or(std::nullopt), std::nullopt) << "the program ended";
}

// A page names paths outside the program's folders to every command that takes one: a file that
// exists, one that does not and a folder. Each command answers all three alike (the path aside:
// refused with one text, or a no-op for those that only forget what the program noted of a file),
// so no answer tells the page what exists on disk, and nothing outside is touched.
TEST_F(HostilePage, RefusalsOfOutsidePathsTellNothingOfWhatExists) {
    const fs::path missing = home_ / ".ssh/none", folder = home_ / ".ssh";
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"read_audio_only_file_bytes", "filePath"}, {"delete_audio_only_file", "filePath"},
        {"discard_recording_file", "filePath"}, {"release_recording_file", "filePath"},
        {"compress_recording_if_large", "filePath"}, {"extract_audio_from_recording", "filePath"},
        {"repair_recording_audio_if_quiet", "filePath"}, {"generate_video_poster", "filePath', maxDim: 64, x: '"},
        {"media_duration", "path"}, {"open_recording", "filePath"}, {"extract_keyframes", "videoPath"},
        {"extract_keyframes_at_times", "videoPath', timesSecs: [0], x: '"},
        {"extract_audio_chunks_from_recording", "filePath', chunkDurationMs: 1000, durationMs: 2000, x: '"},
        {"extract_video_segments_from_recording", "filePath', segmentDurationMs: 1000, durationMs: 2000, x: '"},
        {"import_picked_file", "path"}, {"file_metadata", "path"}, {"delete_upload_temp_file", "filePath"},
        {"upload_file_to_storage", "filePath', url: '" + url() + "upload', headers: {}, x: '"},
    };
    std::string calls;
    for (const auto& [command, field] : commands)
        for (const auto& [kind, path] : {std::pair{"file", key()}, {"missing", missing}, {"folder", folder}})
            calls += "['" + command + "-" + kind + "', '" + command + "', {" + field.substr(0, field.find('\'')) +
                     ": '" + path.string() + field.substr(std::min(field.size(), field.find('\''))) + "'}], ";
    // Each answer with the path it named put as P, so the three can be compared.
    run_statements("line-paths", "for (const [n, c, a] of [" + calls + "]) I(c, a)['then'](() => R(n, 'done'), e => R(n, "
         "String(e)['split'](Object['values'](a)['find'](v => String(v)['startsWith']('" + home_.path().string() +
         "')))['join']('P')))");
    for (const auto& [command, field] : commands) {
        const auto file = text_of(command + "-file", 120s), absent = text_of(command + "-missing", 120s),
                   dir = text_of(command + "-folder", 120s);
        ASSERT_TRUE(file && absent && dir) << command << " had no answer";
        EXPECT_EQ(*absent, *file) << command << ": a missing path and an existing file are told apart";
        EXPECT_EQ(*dir, *file) << command << ": a folder and a file are told apart";
    }
    EXPECT_EQ(base::read_file(key()).value_or(""), "PRIVATE KEY");
    EXPECT_FALSE(any_body("PRIVATE KEY"));
}

// A name that is not UTF-8 and its U+FFFD look-alike lie side by side: the page is given only the
// name it can act on, and acting on it reaches that very file (a lossy listing once named both the
// same, and the page's call then reached the other one).
TEST_F(HostilePage, ANameThatIsNotUtf8IsNotListedAsItsLookAlike) {
    ASSERT_TRUE(base::write_file_atomic(recordings() / "take-\xff.mov", std::string(300, 'a')));
    ASSERT_TRUE(base::write_file_atomic(recordings() / "take-\xEF\xBF\xBD.mov", std::string(400, 'b')));
    run_statements("line-listing", "I('list_recording_files', {})['then'](async l => { const s = []; for (const f of l) "
         "if (f['path']['includes']('take-')) s['push']((await I('file_metadata', {path: f['path']}))['size_bytes']); "
         "R('sizes', s['join'](' ')) }, e => R('sizes', String(e)))");
    EXPECT_EQ(text_of("sizes", 120s), "400");
}

// The files a page may have derived from a recording in the recordings folder: the extracted
// sound, video segments, sound chunks and the repaired movie (the movie's sound is quiet, so it is
// repaired), in the order the page asks for them (the repair replaces the recording, so it comes
// last). Each entry: the command, its arguments past the path, and the names it makes.
struct DerivedCall {
    std::string command, more;
    std::vector<std::string> names;
};

const std::vector<DerivedCall> kDerivedCalls = {
    {"extract_audio_from_recording", "", {"q.audio.m4a"}},
    {"extract_video_segments_from_recording", ", segmentDurationMs: 1000, durationMs: 2000",
     {"q.segment-0.mov", "q.segment-1.mov"}},
    {"extract_audio_chunks_from_recording", ", chunkDurationMs: 1000, durationMs: 2000", {"q.chunk-0.m4a", "q.chunk-1.m4a"}},
    {"repair_recording_audio_if_quiet", "", {"q.repaired.mp4"}},
};

// Links planted in the recordings folder at every name a derived file is made or published under
// that a page can foresee: the name itself, and the names its part was once written under
// (".{name}.part", ".{name}.part-{pid}" and ".{name}.part-{pid}-{n}" for the program's pid). Half
// name a file outside, half name nothing there yet. The commands write their own new files:
// what the links name stays as it was, nothing is made outside, and each derived file is a file of
// its own in the recordings folder.
TEST_F(HostilePage, LinksAtTheNamesOfDerivedFilesAreNotWrittenThrough) {
    const fs::path outside = home_ / "outside", victim = outside / "victim";
    fs::create_directories(outside);
    ASSERT_TRUE(base::write_file_atomic(victim, "victim"));
    ASSERT_TRUE(testing_media::make_fixture(recordings() / "q.mov", {.seconds = 2, .width = 160, .height = 120,
                                                                     .audio = {testing_media::sine(440, 0.02)}}));
    const std::string pid = std::to_string(program_->pid());
    int planted = 0;
    for (const auto& call : kDerivedCalls)
        for (const auto& name : call.names) {
            std::vector<std::string> at = {name, "." + name + ".part", "." + name + ".part-" + pid};
            for (int n = 0; n < 16; ++n) at.push_back("." + name + ".part-" + pid + "-" + std::to_string(n));
            for (const auto& link : at)
                fs::create_symlink(planted++ % 2 ? victim : outside / ("made-" + link), recordings() / link);
        }

    std::string calls;
    for (const auto& call : kDerivedCalls)
        calls += "['" + call.command + "', {filePath: '" + (recordings() / "q.mov").string() + "'" + call.more + "}], ";
    run_statements("line-derived", "(async () => { for (const [c, a] of [" + calls + "]) { try { R(c, 'ok ' + "
                   "JSON['stringify'](await I(c, a))) } catch (e) { R(c, 'refused ' + String(e)) } } })()");

    for (const auto& call : kDerivedCalls) {
        const auto answer = text_of(call.command, 180s);
        ASSERT_TRUE(answer) << call.command << " had no answer";
        RecordProperty(call.command, *answer);
        // A refusal keeps the link's target whole as well; the commands here are expected to
        // make their files, though, since they are made new under names of their own.
        ASSERT_TRUE(answer->starts_with("ok ")) << call.command << ": " << *answer;
        for (const auto& name : call.names) {
            EXPECT_NE(answer->find((recordings() / name).string()), std::string::npos) << call.command << ": " << *answer;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(recordings() / name))) << name;
            std::error_code unread;
            EXPECT_GT(fs::file_size(recordings() / name, unread), 1000u) << name;
        }
    }
    const auto target = base::read_file(victim).value_or("<gone>");
    EXPECT_TRUE(target == "victim") << "the link's target now holds " << target.size() << " bytes";
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(outside))
        if (entry.path() != victim) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{}) << "files were made outside through the links";
}

// A folder in the recordings folder is swapped with a link to a folder outside, over and over,
// while the page derives files from the movie in it 80 times: each call is refused (the folder
// was the link as it was opened) or makes its files in the folder it opened: nothing lands in the
// link's target, and the user's files there under the derived files' names are left alone.
TEST_F(HostilePage, AFolderSwappedForALinkDuringExportsLeadsNoneOutside) {
    const fs::path take = recordings() / "take", swap = recordings() / "swap", outside = home_ / "outside";
    fs::create_directories(take);
    fs::create_directories(outside);
    ASSERT_TRUE(testing_media::make_fixture(take / "m.mov", {.seconds = 2, .width = 160, .height = 120,
                                                             .audio = {testing_media::sine(440, 0.5)}}));
    // The target holds the movie too, so a path read through the link finds one, and files of
    // the user's under the names the derived files take (an empty one among them).
    fs::copy_file(take / "m.mov", outside / "m.mov");
    const std::vector<std::pair<std::string, std::string>> users = {
        {"m.audio.m4a", ""}, {"m.segment-0.mov", "the user's"}, {"m.segment-3.mov", "the user's"}};
    for (const auto& [name, bytes] : users) ASSERT_TRUE(base::write_file_atomic(outside / name, bytes));
    fs::create_symlink(outside, swap);

    int swaps = 0;
    std::optional<std::string> done;
    repeating_while([&] {
        if (::renameat2(AT_FDCWD, take.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }, [&] {
        const std::string movie = (take / "m.mov").string();
        run_statements("line-swap", "(async () => { let ok = 0, no = 0; for (let i = 0; i < 80; i++) { try { await (i % 2 "
                       "? I('extract_audio_from_recording', {filePath: '" + movie + "'}) : "
                       "I('extract_video_segments_from_recording', {filePath: '" + movie + "', segmentDurationMs: 500, "
                       "durationMs: 2000})); ok++ } catch (e) { no++ } } R('swapped', ok + ' ' + no) })()");
        done = text_of("swapped", 300s);
    }, 1ms);
    ASSERT_TRUE(done) << "the exports never ended";
    RecordProperty("answers", *done);
    std::set<std::string> found, kept = {"m.mov"};
    for (const auto& [name, bytes] : users) {
        kept.insert(name);
        const auto now = base::read_file(outside / name);
        EXPECT_TRUE(now && *now == bytes) << name << (now ? " was overwritten, " + std::to_string(now->size()) + " bytes" : " is gone");
    }
    for (const auto& entry : fs::directory_iterator(outside)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, kept) << "over " << swaps << " swaps, answers (ok refused) " << *done;
    EXPECT_GT(swaps, 80);
    EXPECT_FALSE(done->starts_with("0 ")) << "no call made its files: " << *done;
}

}  // namespace
