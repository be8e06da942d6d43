// The recording flow of the real desktop program on a user's desktop (a reparenting window
// manager, a wallpaper, a tray host), driven as a user drives it: global shortcuts
// and the capture launcher by XTest keys, the region overlay by an XTest drag, the recorder
// controls by a click on their Stop button, the tray over D-Bus, the quit dialog by its keyboard
// default, and SIGTERM as a logout sends it. What comes out is read back from the screen, the
// status item and the movies in the recordings folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "hotkey_config/bindings_file.h"
#include "platform/media/frame_grabber.h"
#include "support/cpu_load.h"
#include "support/desktop_fixtures.h"
#include "support/front_end_window.h"
#include "support/headless_audio.h"
#include "support/headless_display.h"
#include "support/killed_recording.h"
#include "support/main_loop.h"
#include "support/mivor_program.h"
#include "support/movie_checks.h"
#include "support/headless_audio.h"
#include "support/picture_checks.h"
#include "support/remote_page.h"
#include "support/loopback_listener.h"
#include "support/scoped_env.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "support/typing_window.h"
#include "support/user_desktop.h"
#include "support/x11_keyboard.h"
#include "support/x11_pointer.h"
#include "support/x11_window_facts.h"
#include "video/macos/persisted_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_program::kMivor;
using testing_program::private_home;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_x11::WindowFacts;

constexpr const char* kControls = "Mivor Recorder";
constexpr const char* kLauncher = "New Mivo";
constexpr const char* kRegion = "Mivor region selector";
constexpr const char* kPicker = "Pick a window";
constexpr const char* kDisplayPicker = "Mivor monitor picker";

struct Chord {
    std::vector<std::string> mods;
    std::string code;  // the bindings file's key code
    std::string key;   // the keysym XTest presses
};
const Chord kLauncherKeys{{"Super", "Alt"}, "KeyK", "k"};
const Chord kScreenKeys{{"Super", "Alt"}, "KeyR", "r"};
const Chord kVoiceKeys{{"Super", "Alt"}, "KeyV", "v"};
const Chord kWindowKeys{{"Super", "Alt"}, "KeyW", "w"};
const Chord kRegionKeys{{"Super", "Alt"}, "KeyG", "g"};
const Chord kScreenshotKeys{{"Super", "Shift"}, "Digit1", "1"};  // the default binding

// The program with a private home and these shortcuts bound; killed and reaped if a test leaves
// it running.
struct Program {
    testing_media::TempDir home;
    std::optional<base::Child> child;

    // Starts the program (again, after an earlier run ended: on the same home). `defaults`: the
    // recording defaults file's text, when the user saved some; `env`: more of the program's
    // environment; with `recordings_disk`, the recordings folder is a tmpfs of that size ("1m") in
    // a mount namespace of the program's own: a disk that fills while it records.
    void start(const std::string& defaults = "", std::vector<std::pair<std::string, std::string>> env = {},
               const std::string& recordings_disk = "") {
        const fs::path config = home.path() / "config/com.tarnwick.mivor";
        fs::create_directories(config);
        if (!defaults.empty()) {
            ASSERT_TRUE(base::write_file_atomic(config / "mivo_defaults.json", defaults).has_value());
        }
        const std::map<std::string, Chord> bound = {{"mivo.new_menu", kLauncherKeys},
                                                    {"video.capture", kScreenKeys},
                                                    {"audio.capture", kVoiceKeys},
                                                    {"video.capture.window", kWindowKeys},
                                                    {"video.capture.region", kRegionKeys},
                                                    {"image.capture.full_screen", kScreenshotKeys}};
        std::vector<hotkey_config::HotkeyBinding> bindings;
        for (const auto& [leaf, chord] : bound)
            bindings.push_back({.leaf_id = leaf, .mods = chord.mods, .code = chord.code, .enabled = true});
        ASSERT_TRUE(hotkey_config::save(config / hotkey_config::kBindingsFileName, bindings).has_value());
        base::Command command{.program = kMivor, .env_set = private_home(home.path(), std::move(env))};
        if (!recordings_disk.empty()) {
            fs::create_directories(recordings());
            command.program = "unshare";
            command.args = {"--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=" + recordings_disk + " mivor-recordings \"$1\" && exec \"$0\"",
                            kMivor, recordings().string()};
        }
        auto spawned = base::Child::spawn(command, {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
        ASSERT_TRUE(spawned.has_value()) << spawned.error();
        child.emplace(std::move(*spawned));
        // Its own disk is seen through its own root, in its mount namespace.
        if (!recordings_disk.empty()) seen_from = fs::path("/proc") / std::to_string(child->pid()) / "root";
        ASSERT_TRUE(spin_until([] { return main_window().mapped; }, 60s)) << "no main window\n" << log();
    }
    // The exit status text once it ended within the limit, the main context running meanwhile
    // (the status-item host on this thread answers the program's calls).
    std::string ended(std::chrono::seconds limit) {
        std::optional<int> status;
        spin_until(
            [&] {
                auto waited = child->try_wait();
                if (waited && *waited) status = **waited;
                return status.has_value();
            },
            limit);
        return status ? base::status_text(*status) : "still running";
    }
    std::string log() const { return base::read_file(home.path() / "state/mivor/stderr.log").value_or("<no log>"); }
    // How many times the log says `text`.
    size_t logged(std::string_view text) const {
        const std::string said = log();
        size_t count = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++count;
        return count;
    }
    fs::path recordings() const { return home.path() / "data/com.tarnwick.mivor/recordings"; }
    // The recordings folder as the program sees it.
    fs::path recorded() const { return seen_from.empty() ? recordings() : seen_from / recordings().relative_path(); }
    fs::path seen_from;
    // The bytes in the recordings folder now (a movie being written included).
    uintmax_t bytes_recorded() const {
        uintmax_t total = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(recorded(), error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            std::error_code size_error;
            const uintmax_t size = it->is_regular_file(size_error) ? it->file_size(size_error) : 0;
            if (!size_error) total += size;
        }
        return total;
    }
    // The finished movies (files still being written or normalised left out), oldest first.
    std::vector<fs::path> movies() const {
        // The program removes a movie it does not keep at any moment: one gone between the
        // listing and the reading of its time is left out.
        std::vector<std::pair<fs::file_time_type, fs::path>> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(recorded(), error)) {
            const std::string name = entry.path().filename().string();
            std::error_code gone;
            if (!entry.is_regular_file(gone) || !(name.ends_with(".mov") || name.ends_with(".m4a")) ||
                name.find("normalizing") != std::string::npos)
                continue;
            const auto written = fs::last_write_time(entry.path(), gone);
            if (!gone) found.emplace_back(written, entry.path());
        }
        std::ranges::sort(found);
        std::vector<fs::path> paths;
        for (auto& [written, path] : found) paths.push_back(std::move(path));
        return paths;
    }
    // The finished voice notes (their movies, written while recording, left out).
    std::vector<fs::path> notes() const {
        std::vector<fs::path> found = movies();
        std::erase_if(found, [](const fs::path& p) { return !p.filename().string().ends_with(".audio.m4a"); });
        return found;
    }
    ~Program() {
        if (child && child->try_wait().value_or(std::nullopt) == std::nullopt) (void)child->kill_and_reap();
    }

    static WindowFacts main_window() {
        for (const auto& w : testing_x11::read_windows("Mivor"))
            if (w.width == 900 && w.height == 600) return w;
        return {};
    }
    static WindowFacts panel() {
        for (const auto& w : testing_x11::read_windows("Mivor"))
            if (w.width == 360 && w.height == 280) return w;
        return {};
    }
};

bool shown(const char* title) {
    for (const auto& w : testing_x11::read_windows(title))
        if (w.mapped) return true;
    return false;
}

// The first shown window titled `title`: of a display picker's two sheets, one may still be on its
// way to the screen, and a click where it will be lands on whatever is there now.
WindowFacts shown_window(const char* title) {
    for (auto& w : testing_x11::read_windows(title))
        if (w.mapped) return w;
    return {};
}

// Presses the chord once and waits for `done`. Once: the program keeps a press that comes while
// its page still loads, and the same shortcut pressed again while its recording starts stops it.
bool press_and_wait(const Chord& chord, const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    testing_x11::Keyboard keyboard;
    keyboard.chord(chord.mods, chord.key);
    return spin_until(done, limit);
}

// A rectangle of the screen as 8-bit RGB rows, read with x11grab.
struct Grab {
    int width = 0, height = 0;
    std::string rgb;
    int channel(int x, int y, int c) const { return static_cast<unsigned char>(rgb[(size_t(y) * width + x) * 3 + c]); }
};

Grab grab(int x, int y, int width, int height) {
    const char* display = std::getenv("DISPLAY");
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-loglevel", "error", "-f", "x11grab", "-video_size",
                                   std::to_string(width) + "x" + std::to_string(height), "-i",
                                   std::string(display ? display : ":0") + "+" + std::to_string(x) + "," + std::to_string(y),
                                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                          .timeout = 20s});
    if (!ran || ran->stdout_bytes.size() != size_t(width) * height * 3) return {};
    return {width, height, ran->stdout_bytes};
}

// A rectangle of a grab, in its own pixels.
Grab crop(const Grab& g, int x, int y, int width, int height) {
    Grab out{width, height, std::string(size_t(width) * height * 3, '\0')};
    for (int row = 0; row < height && y + row < g.height; ++row)
        out.rgb.replace(size_t(row) * width * 3, size_t(std::min(width, g.width - x)) * 3, g.rgb,
                        (size_t(y + row) * g.width + x) * 3, size_t(std::min(width, g.width - x)) * 3);
    return out;
}

// Where the screen shows the recorder controls' red Stop button (centre and left edge, screen
// coordinates), when it does.
struct StopButton {
    int x = 0, y = 0, left = 0;
};
std::optional<StopButton> stop_button() {
    const WindowFacts controls = testing_x11::read_window(kControls);
    if (!controls.mapped) return std::nullopt;
    const Grab g = grab(controls.x, controls.y, controls.width, controls.height);
    long sx = 0, sy = 0, n = 0;
    int left = g.width;
    for (int y = g.height / 2; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (std::abs(g.channel(x, y, 0) - 0xc8) < 20 && std::abs(g.channel(x, y, 1) - 0x37) < 20 &&
                std::abs(g.channel(x, y, 2) - 0x2b) < 20)
                sx += x, sy += y, ++n, left = std::min(left, x);
    if (n < 100) return std::nullopt;
    return StopButton{controls.x + int(sx / n), controls.y + int(sy / n), controls.x + left};
}

// Clicks the recorder controls' red Stop button where the screen shows it; false when the
// controls show no such button.
bool click_stop() {
    const auto stop = stop_button();
    return stop && testing_x11::drag(stop->x, stop->y, stop->x, stop->y, 1);
}

// Clicks the button left of Stop: Pause while recording, Resume while paused.
bool click_pause_or_resume() {
    const auto stop = stop_button();
    return stop && testing_x11::drag(stop->left - 28, stop->y, stop->left - 28, stop->y, 1);
}

// Whether the controls' dot shows a live recording (red); grey while paused.
bool live_dot() {
    const WindowFacts controls = testing_x11::read_window(kControls);
    if (!controls.mapped) return false;
    const Grab g = grab(controls.x, controls.y, controls.width, controls.height / 2);
    int n = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width / 3; ++x)
            n += std::abs(g.channel(x, y, 0) - 0xe5) < 20 && std::abs(g.channel(x, y, 1) - 0x48) < 20 &&
                 std::abs(g.channel(x, y, 2) - 0x3b) < 20;
    return n >= 40;
}

// A window's picture as <build>/web-screens/NAME.png, to look at after the run.
void keep_picture(const WindowFacts& w, const std::string& name) {
    if (!w.mapped) return;
    const fs::path folder = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(folder);
    const std::string crop = std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
                             std::to_string(w.y);
    (void)base::run({.program = "import",
                     .args = {"-window", "root", "-crop", crop, "+repage", (folder / (name + ".png")).string()},
                     .timeout = 30s});
}

constexpr uint32_t kPanelBlue = 0x3d7bfd, kPanelGrey = 0x4a4d55, kPanelRed = 0xc8372b;

// Clicks the `index`th button (0 first) of the lowest row of the post-capture panel that shows
// buttons of that colour: its actions (blue, Discard grey), or its question before a discard
// (the red delete, the blue Keep).
std::optional<std::pair<int, int>> panel_button(int index, uint32_t rgb = kPanelBlue) {
    const WindowFacts panel = Program::panel();
    if (!panel.mapped) return std::nullopt;
    const Grab g = grab(panel.x, panel.y, panel.width, panel.height);
    if (g.width == 0) return std::nullopt;
    const auto matches = [&](int x, int y) {
        return std::abs(g.channel(x, y, 0) - int(rgb >> 16)) < 24 &&
               std::abs(g.channel(x, y, 1) - int((rgb >> 8) & 0xff)) < 24 &&
               std::abs(g.channel(x, y, 2) - int(rgb & 0xff)) < 24;
    };
    for (int y = g.height - 1; y >= g.height / 2; --y) {
        std::vector<std::pair<int, int>> runs;  // [from, to) of the colour along the row
        for (int x = 0; x < g.width; ++x) {
            if (!matches(x, y)) continue;
            if (runs.empty() || runs.back().second != x) runs.push_back({x, x});
            runs.back().second = x + 1;
        }
        std::erase_if(runs, [](const auto& r) { return r.second - r.first < 30; });
        if (int(runs.size()) > index) return std::pair{panel.x + (runs[index].first + runs[index].second) / 2, panel.y + y - 10};
    }
    return std::nullopt;
}

bool click_panel_button(int index, uint32_t rgb = kPanelBlue) {
    const auto at = panel_button(index, rgb);
    return at && testing_x11::drag(at->first, at->second, at->first, at->second, 1);
}

// The clipboard's PNG image as another program pastes it; "" when it holds none.
std::string clipboard_png() {
    auto out = base::run({.program = "xclip", .args = {"-selection", "clipboard", "-t", "image/png", "-o"}, .timeout = 10s});
    if (!out || !out->success() || !out->stdout_bytes.starts_with("\x89PNG")) return "";
    return out->stdout_bytes;
}

std::pair<int, int> png_size(const std::string& png) {
    if (png.size() < 24) return {0, 0};
    const auto be32 = [&](size_t at) {
        return int((uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

bool stop_from_the_controls() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!click_stop()) spin_for(1s);
        if (spin_until([] { return !shown(kControls); }, 5s)) return true;
    }
    return false;
}

// The tray's status item: its idle icon, read once the item registered, and whether the icon now
// shows something else (the recording indicator blinks between the two).
struct Tray {
    std::unique_ptr<testing_support::StatusNotifierHost> host;
    std::string service;
    std::vector<unsigned char> idle;

    void start() {
        auto started = testing_support::StatusNotifierHost::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        host = std::move(*started);
    }
    // The newest item that shows its icon (a program started again registers anew; the item of
    // one that ended answers nothing).
    void registered() {
        ASSERT_TRUE(spin_until([&] {
            const auto items = host->items();
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                service = *it;
                if (!(idle = icon()).empty()) return true;
            }
            return false;
        }, 60s)) << "no status item with an icon";
    }
    std::vector<unsigned char> icon() {
        auto pixmaps = host->icon_pixmaps(service);
        return pixmaps && !pixmaps->empty() ? pixmaps->front().argb : std::vector<unsigned char>{};
    }
    bool indicates_recording() {
        return spin_until([&] { return icon() != idle; }, 6s);
    }
    // Idle for good: the icon stays the idle one over more than a blink.
    bool settled_idle() {
        return spin_until([&] { return icon() == idle; }, 10s) && !spin_until([&] { return icon() != idle; }, 2s);
    }
    std::optional<int> entry(const std::string& label) {
        auto layout = host->menu_layout(service);
        if (!layout) return std::nullopt;
        for (const auto& m : *layout)
            if (m.label == label) return m.id;
        return std::nullopt;
    }
};

testing_media::ProbedStream video_of(const fs::path& movie) {
    auto probe = testing_media::ffprobe(movie);
    EXPECT_TRUE(probe.has_value()) << (probe ? "" : probe.error());
    if (!probe || probe->of_type("video").empty()) return {};
    return probe->of_type("video").front();
}

// "" when the movie plays: a video stream whose first picture decodes. (An unchanging screen
// gives a short movie: only pictures that differ are written.)
std::string unplayable(const fs::path& movie) {
    auto probe = testing_media::ffprobe(movie);
    if (!probe) return probe.error();
    if (probe->of_type("video").empty() || probe->of_type("video").front().width == 0) return "no video stream";
    auto grabber = platform::media::open_frame_grabber(movie, platform::media::kAnyFrame);
    if (!grabber) return grabber.error();
    auto frame = (*grabber)->frame_at(0.0);
    if (!frame) return frame.error();
    return *frame ? "" : "no picture";
}

class RecordingFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        auto started = testing_desktop::UserDesktop::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        desktop = std::move(*started);
        tray.start();
    }
    // "Quit Mivor" from the tray during a recording, the quit dialog answered with `keys`.
    void quit_from_the_tray(Program& mivor, const std::vector<std::string>& keys) {
        auto quit = tray.entry("Quit Mivor");
        ASSERT_TRUE(quit.has_value());
        ASSERT_TRUE(tray.host->menu_event(tray.service, *quit, "clicked").has_value());
        ASSERT_TRUE(spin_until([] { return shown("Quit Mivor"); }, 20s)) << mivor.log();
        testing_x11::Keyboard keyboard;
        spin_for(300ms);
        keyboard.focus_window("Quit Mivor");
        spin_for(100ms);
        for (const auto& key : keys) {
            keyboard.press(key);
            spin_for(150ms);
        }
    }
    std::unique_ptr<testing_desktop::UserDesktop> desktop;
    Tray tray;
};

TEST_F(RecordingFlow, ShortcutLauncherRegionDragRecordsWithItsWindowsAndStopsFromTheControls) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    ASSERT_NO_FATAL_FAILURE(tray.registered());

    // Shortcut → launcher → its sixth entry, "Video · Region" → the region overlay.
    ASSERT_TRUE(press_and_wait(kLauncherKeys, [] { return shown(kLauncher); })) << mivor.log();
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(spin_until([&] {
        keyboard.focus_window(kLauncher);
        keyboard.press("6");
        return spin_until([] { return shown(kRegion); }, 3s);
    }, 30s)) << mivor.log();

    // The drag gives the region; the recording starts with its windows.
    ASSERT_TRUE(spin_until([&] {
        testing_x11::drag(200, 150, 600, 450);
        return spin_until([] { return shown(kControls); }, 3s);
    }, 30s)) << mivor.log();
    EXPECT_FALSE(shown(kRegion));
    EXPECT_TRUE(tray.indicates_recording());
    // The main window is parked out of the picture while the recording runs.
    const WindowFacts parked = Program::main_window();
    EXPECT_TRUE(!parked.mapped || parked.x <= -16000) << parked.x << "," << parked.y;

    spin_for(2s);
    keep_picture(testing_x11::read_window(kControls), "recorder-controls-region");
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    EXPECT_TRUE(spin_until([] { return Program::panel().mapped; }, 20s)) << "no post-capture panel\n" << mivor.log();
    EXPECT_TRUE(tray.settled_idle());
    EXPECT_TRUE(spin_until([] { return Program::main_window().mapped && Program::main_window().x > -16000; }, 10s));

    ASSERT_EQ(mivor.movies().size(), 1u);
    const auto video = video_of(mivor.movies().front());
    EXPECT_EQ(video.width, 400);
    EXPECT_EQ(video.height, 300);
}

// The mean difference of two pictures of the same rectangle, 0…1, on a 16-pixel grid.
// `scale`: the picture's pixels per screen pixel (a movie recorded smaller than the screen).
double difference(const Grab& a, const testing_x11::Picture& b, int ox, int oy, double scale = 1.0) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height; y += 16)
        for (int x = 0; x < a.width; x += 16) {
            const uint32_t rgb = b.rgb(uint32_t((ox + x) * scale), uint32_t((oy + y) * scale));
            for (int c = 0; c < 3; ++c) sum += std::abs(a.channel(x, y, c) - int((rgb >> (16 - 8 * c)) & 0xff));
            n += 3;
        }
    return n ? sum / n / 255.0 : 1;
}

double difference(const Grab& a, const Grab& b) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height; y += 16)
        for (int x = 0; x < a.width; x += 16)
            for (int c = 0; c < 3; ++c, ++n) sum += std::abs(a.channel(x, y, c) - b.channel(x, y, c));
    return n ? sum / n / 255.0 : 1;
}

TEST_F(RecordingFlow, ARecordedWindowThatClosesEndsTheRecording) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    ASSERT_NO_FATAL_FAILURE(tray.registered());
    // A moving picture: every second it lives is in the movie.
    auto recorded = testing_desktop::MovingWindow::open("Recorded window", 300, 200, 640, 480);
    ASSERT_TRUE(recorded) << recorded.error();
    // With the main window closed, the picker offers the one window left.
    testing_x11::request_close("Mivor");
    ASSERT_TRUE(spin_until([] { return !Program::main_window().mapped; }, 10s));

    ASSERT_TRUE(press_and_wait(kWindowKeys, [] { return shown(kPicker); })) << mivor.log();
    testing_x11::Keyboard keyboard;
    // The recording begins no sooner than the first Return; its controls may show seconds later
    // on a busy machine.
    std::optional<std::chrono::steady_clock::time_point> started;
    ASSERT_TRUE(spin_until([&] {
        keyboard.focus_window(kPicker);
        keyboard.press("Up");  // the last listed: the newest window, ours
        if (!started) started = std::chrono::steady_clock::now();
        keyboard.press("Return");
        return spin_until([] { return shown(kControls); }, 3s);
    }, 30s)) << mivor.log();
    ASSERT_TRUE(tray.indicates_recording());
    // A slow machine gets time for the first pictures to reach the movie (it grows past what it
    // first held; the movie is written in pieces, so this is a wait, not a check).
    spin_for(2s);
    uintmax_t first = 0;
    spin_until([&] {
        const uintmax_t now = mivor.bytes_recorded();
        if (first == 0) first = now;
        return first > 0 && now > first;
    }, 10s);

    // The window goes; nobody presses Stop: the recording ends by itself and says so.
    recorded->close();
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(spin_until([] { return !shown(kControls); }, 20s)) << "the controls still show a recording\n" << mivor.log();
    EXPECT_TRUE(spin_until([] { return Program::panel().mapped; }, 20s)) << mivor.log();
    EXPECT_TRUE(tray.settled_idle());
    keep_picture(Program::panel(), "post-capture-ended");
    // The user had closed the main window: the recording's end does not bring it back.
    EXPECT_TRUE(spin_until([] { return !Program::main_window().mapped; }, 10s));
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s));
    EXPECT_EQ(unplayable(mivor.movies().front()), "");
    // The movie holds the window's time on the screen, not the time until someone noticed.
    auto probe = testing_media::ffprobe(mivor.movies().front());
    ASSERT_TRUE(probe) << probe.error();
    const double lived = std::chrono::duration<double>(closed - *started).count();
    EXPECT_GT(probe->duration, 1.0);
    EXPECT_LT(probe->duration, lived + 1.0);
}

TEST_F(RecordingFlow, PauseAndResumeFromTheControlsGoThroughTheMainPageToTheRecorder) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    // A moving picture keeps every recorded second in the movie.
    auto moving = testing_desktop::MovingWindow::open("Moving picture", 1200, 200, 640, 360);
    ASSERT_TRUE(moving) << moving.error();
    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin_until(live_dot, 10s));
    spin_for(2s);

    // Pause: the controls only ask; the main page pauses the recorder and answers with the state
    // every window shows. The controls' dot goes grey on that answer alone.
    ASSERT_TRUE(spin_until([] { return click_pause_or_resume() && spin_until([] { return !live_dot(); }, 3s); }, 15s))
        << mivor.log();
    spin_for(1s);
    keep_picture(testing_x11::read_window(kControls), "recorder-controls-paused");
    spin_for(3s);
    ASSERT_TRUE(spin_until([] { return click_pause_or_resume() && spin_until(live_dot, 3s); }, 15s)) << mivor.log();
    spin_for(2s);
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s));
    auto probe = testing_media::ffprobe(mivor.movies().front());
    ASSERT_TRUE(probe) << probe.error();
    // About 4 s recorded; the 4 s pause is not in the movie.
    EXPECT_GT(probe->duration, 2.5);
    EXPECT_LT(probe->duration, wall - 3.0) << "wall " << wall;
}

TEST_F(RecordingFlow, QuitFromTheTrayStopsAndSavesAndSoDoesSigterm) {
    {
        Program mivor;
        ASSERT_NO_FATAL_FAILURE(mivor.start());
        ASSERT_NO_FATAL_FAILURE(tray.registered());
        ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
        spin_for(2s);
        ASSERT_NO_FATAL_FAILURE(quit_from_the_tray(mivor, {"Return"}));  // "Stop and Save", the dialog's default
        EXPECT_EQ(mivor.ended(60s), "exit status: 0") << mivor.log();
        ASSERT_EQ(mivor.movies().size(), 1u);
        EXPECT_EQ(unplayable(mivor.movies().front()), "");
    }
    {
        Program mivor;
        ASSERT_NO_FATAL_FAILURE(mivor.start());
        ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
        spin_for(2s);
        ASSERT_TRUE(mivor.child->signal(SIGTERM).has_value());
        EXPECT_EQ(mivor.ended(60s), "exit status: 0") << mivor.log();
        EXPECT_FALSE(shown("Quit Mivor"));
        ASSERT_EQ(mivor.movies().size(), 1u);
        EXPECT_EQ(unplayable(mivor.movies().front()), "");
    }
}

// The launcher's "Camera" leaf: a selfie movie of the camera's picture with the microphone.
TEST_F(RecordingFlow, TheCameraLeafRecordsTheCamerasPictureWithTheMicrophone) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start("", {{"MIVOR_CAMERA", "mock"}}));
    // The launcher's seventh entry, "Video · Camera".
    ASSERT_TRUE(press_and_wait(kLauncherKeys, [] { return shown(kLauncher); })) << mivor.log();
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(spin_until([&] {
        keyboard.press("7");
        return spin_until([] { return shown(kControls); }, 5s);
    }, 40s)) << mivor.log();
    spin_for(3s);
    keep_picture(testing_x11::read_window("Camera overlay"), "camera-leaf-overlay");
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s)) << mivor.log();

    auto probe = testing_media::ffprobe(mivor.movies().front());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->of_type("audio").size(), 1u);
    // The camera's picture at its own size (WebKit's stand-in camera: 640 × 480), not the screen
    // and not the small overlay it is shown in otherwise (148 × 192).
    const auto video = video_of(mivor.movies().front());
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    // The camera's picture: many colours, not a black or empty window.
    auto grabber = platform::media::open_frame_grabber(mivor.movies().front(), platform::media::kAnyFrame);
    ASSERT_TRUE(grabber) << grabber.error();
    auto frame = (*grabber)->frame_at(1.0);
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error());
    const auto picture = testing_x11::picture_of((*frame)->picture);
    (void)base::run({.program = "ffmpeg",
                     .args = {"-loglevel", "error", "-y", "-ss", "1", "-i", mivor.movies().front().string(), "-frames:v", "1",
                              (fs::path(MIVOR_BUILD_DIR) / "web-screens" / "camera-leaf-movie.png").string()},
                     .timeout = 30s});
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < picture.height; y += 2)
        for (uint32_t x = 0; x < picture.width; x += 2) colours.insert(picture.rgb(x, y) & 0xf0f0f0);
    EXPECT_GT(colours.size(), 12u) << "the movie does not show the camera's picture";
}

// The overlay the defaults show with a screen recording takes the saved shape: a circle shows
// nothing of the camera in the band above it (the top of its window, where a rounded square shows
// the picture's top edge); there the window shows the desktop, or black where no compositing
// manager draws what lies beneath a window's transparent pixels.
TEST_F(RecordingFlow, TheCameraOverlayTakesTheSavedShape) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start(
        R"({"camera.overlay": {"shape": "circle", "visible_on_start": true, "device_id": null}})", {{"MIVOR_CAMERA", "mock"}}));
    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    WindowFacts overlay;
    ASSERT_TRUE(spin_until([&] {
        overlay = testing_x11::read_window("Camera overlay");
        return overlay.mapped && overlay.x >= 0 && overlay.x < 3840 && overlay.y >= 0;
    }, 20s)) << "the overlay never came on screen\n" << mivor.log();
    // The camera plays: its picture's colour bars show in the window.
    const auto colours = [&](const Grab& g) {
        std::set<int> seen;
        for (int y = 0; y < g.height; y += 2)
            for (int x = 0; x < g.width; x += 2)
                seen.insert((g.channel(x, y, 0) >> 5) << 6 | (g.channel(x, y, 1) >> 5) << 3 | (g.channel(x, y, 2) >> 5));
        return seen.size();
    };
    Grab with;
    EXPECT_TRUE(spin_until([&] {
        with = grab(overlay.x, overlay.y, overlay.width, overlay.height);
        return with.width > 0 && colours(with) > 6;
    }, 20s)) << "no camera picture";
    spin_for(1s);  // its first pictures may come before the page laid the picture out
    with = grab(overlay.x, overlay.y, overlay.width, overlay.height);
    keep_picture(overlay, "camera-overlay-circle");
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    ASSERT_TRUE(spin_until([] { return !testing_x11::read_window("Camera overlay").mapped; }, 20s));
    const Grab without = grab(overlay.x, overlay.y, overlay.width, overlay.height);
    ASSERT_GT(without.width, 0);
    int camera = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = with.width / 4; x < with.width * 3 / 4; ++x) {
            bool dark = true, desktop = true;
            for (int c = 0; c < 3; ++c) {
                dark = dark && with.channel(x, y, c) < 40;
                desktop = desktop && std::abs(with.channel(x, y, c) - without.channel(x, y, c)) <= 8;
            }
            camera += !dark && !desktop;
        }
    EXPECT_EQ(camera, 0) << "the camera's picture shows above the circle";
}

TEST_F(RecordingFlow, AScreenshotShortcutShowsTheImageAndAVoiceNoteGivesAnAudioFile) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    ASSERT_TRUE(press_and_wait(kScreenshotKeys, [] { return Program::panel().mapped; })) << mivor.log();
    // The panel shows the screenshot: the main window's many colours, not a blank card (its page
    // loads with the panel's first show).
    const auto colours = [] {
        const WindowFacts panel = Program::panel();
        const Grab shot = grab(panel.x, panel.y, panel.width, panel.height);
        std::map<int, int> seen;
        for (int y = 0; y < shot.height; y += 2)
            for (int x = 0; x < shot.width; x += 2)
                ++seen[(shot.channel(x, y, 0) >> 4) << 8 | (shot.channel(x, y, 1) >> 4) << 4 | (shot.channel(x, y, 2) >> 4)];
        return seen.size();
    };
    EXPECT_TRUE(spin_until([&] { return colours() > 12; }, 20s)) << colours() << " colours";

    // Copy: another program pastes the screenshot as a PNG of the whole screen.
    ASSERT_TRUE(spin_until([] { return click_panel_button(1); }, 10s)) << "no Copy button on the panel";
    std::string pasted;
    EXPECT_TRUE(spin_until([&] {
        pasted = clipboard_png();
        return !pasted.empty();
    }, 30s)) << "nothing on the clipboard\n" << mivor.log();
    if (!pasted.empty()) {
        EXPECT_EQ(png_size(pasted), std::make_pair(3840, 1080));
    }
    keep_picture(Program::panel(), "post-capture-copied");

    ASSERT_TRUE(press_and_wait(kVoiceKeys, [] { return shown(kControls); })) << mivor.log();
    spin_for(2s);
    keep_picture(testing_x11::read_window(kControls), "recorder-controls-voice-note");
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    // The controls go at their Stop, before the save: the note's movie, written while it records,
    // stands alone until the note replaces it.
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1 && mivor.notes().size() == 1; }, 20s)) << mivor.log();
    auto probe = testing_media::ffprobe(mivor.notes().front());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->of_type("audio").size(), 1u);
    EXPECT_TRUE(probe->of_type("video").empty());
    EXPECT_GT(probe->duration, 1.0);
}

// The last capture's panel (the screenshot, a file's name and folder) stays up until the user
// closes it; the next recording, started with it on the screen, holds no pixel of it: where it
// stood the movie shows the desktop it covered.
TEST_F(RecordingFlow, TheLastCapturesPanelIsInNoPictureOfTheNextRecording) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    testing_x11::request_close("Mivor");
    ASSERT_TRUE(spin_until([] { return !Program::main_window().mapped; }, 10s));
    // The bottom-right quarter of the screen, where the panel comes, before it ever showed.
    constexpr int kQx = 1920, kQy = 540;
    const Grab desktop = grab(kQx, kQy, 1920, 540);
    ASSERT_GT(desktop.width, 0);

    ASSERT_TRUE(press_and_wait(kScreenshotKeys, [] { return Program::panel().mapped; })) << mivor.log();
    WindowFacts panel;
    Grab shown_panel;
    // The panel once its page painted the screenshot (it differs from the desktop it covers).
    ASSERT_TRUE(spin_until([&] {
        panel = Program::panel();
        shown_panel = grab(panel.x, panel.y, panel.width, panel.height);
        return shown_panel.width > 0 && panel.x >= kQx && panel.y >= kQy &&
               difference(shown_panel, crop(desktop, panel.x - kQx, panel.y - kQy, panel.width, panel.height)) > 0.1;
    }, 20s)) << "the panel shows nothing of its own at " << panel.x << "," << panel.y;

    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    spin_for(2s);
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s)) << mivor.log();

    auto grabber = platform::media::open_frame_grabber(mivor.movies().front(), platform::media::kAnyFrame);
    ASSERT_TRUE(grabber) << grabber.error();
    auto frame = (*grabber)->frame_at(1.0);
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error());
    const auto picture = testing_x11::picture_of((*frame)->picture);
    const double scale = picture.width / 3840.0;
    const Grab covered = crop(desktop, panel.x - kQx, panel.y - kQy, panel.width, panel.height);
    const double from_desktop = difference(covered, picture, panel.x, panel.y, scale);
    const double from_panel = difference(shown_panel, picture, panel.x, panel.y, scale);
    EXPECT_LT(from_desktop, 0.06) << "the movie shows something else where the panel stood (panel: " << from_panel << ")";
    EXPECT_LT(from_desktop * 2, from_panel);
}

// A PNG's pixels as 8-bit RGB rows; empty when it cannot be read.
Grab png_pixels(const std::string& png) {
    testing_media::TempDir dir;
    const fs::path file = dir.path() / "shot.png";
    if (!base::write_file_atomic(file, png)) return {};
    const auto [width, height] = png_size(png);
    auto ran = base::run({.program = "ffmpeg",
                          .args = {"-loglevel", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                          .timeout = 20s});
    if (!ran || ran->stdout_bytes.size() != size_t(width) * height * 3) return {};
    return {width, height, ran->stdout_bytes};
}

// The main window is in no picture the program takes of the screen while the user sees it: not
// in a screenshot taken with it open, nor in a display recording during which it is brought back
// (a second launch, as from the desktop's menu): where it stands they show the desktop it covers.
// Once the capture ended it is in captures again.
TEST_F(RecordingFlow, TheMainWindowIsInNoScreenshotOrRecordingWhileItShows) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    // A screenshot with the main window open, its page loaded (it handled the shortcut), copied
    // from the panel as another program pastes it.
    ASSERT_TRUE(press_and_wait(kScreenshotKeys, [] { return Program::panel().mapped; })) << mivor.log();
    const WindowFacts first = Program::main_window();
    const Grab shown_first = grab(first.x, first.y, first.width, first.height);
    ASSERT_TRUE(spin_until([] { return click_panel_button(1); }, 10s)) << "no Copy button on the panel";
    Grab shot;
    ASSERT_TRUE(spin_until([&] {
        shot = png_pixels(clipboard_png());
        return shot.width == 3840;
    }, 30s)) << "no screenshot on the clipboard\n" << mivor.log();
    EXPECT_TRUE(spin_until([] { return !Program::main_window().not_shared; }, 20s))
        << "the main window stays out of captures after the screenshot";
    testing_x11::request_close("Mivor");
    ASSERT_TRUE(spin_until([] { return !Program::main_window().mapped; }, 10s));
    const Grab desktop = grab(0, 0, 3840, 1080);
    ASSERT_GT(desktop.width, 0);
    {
        const Grab covered = crop(desktop, first.x, first.y, first.width, first.height);
        const Grab taken = crop(shot, first.x, first.y, first.width, first.height);
        const double from_desktop = difference(covered, taken);
        const double from_main = difference(shown_first, taken);
        EXPECT_LT(from_desktop, 0.06) << "the screenshot shows something else where the main window stood (main: "
                                      << from_main << ")";
        EXPECT_LT(from_desktop * 2, from_main);
    }

    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    auto again = base::run({.program = kMivor, .env_set = private_home(mivor.home.path()), .timeout = 30s});
    ASSERT_TRUE(again.has_value()) << again.error();
    WindowFacts main;
    Grab shown_main;
    // On the screen, painted: it differs from the desktop it covers.
    ASSERT_TRUE(spin_until([&] {
        main = Program::main_window();
        if (!main.mapped || main.x < 0 || main.y < 0 || main.x + main.width > 3840 || main.y + main.height > 1080)
            return false;
        shown_main = grab(main.x, main.y, main.width, main.height);
        return shown_main.width > 0 &&
               difference(shown_main, crop(desktop, main.x, main.y, main.width, main.height)) > 0.1;
    }, 30s)) << "the main window did not come back on the screen\n" << mivor.log();
    spin_for(2s);
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s)) << mivor.log();
    EXPECT_TRUE(spin_until([] { return !Program::main_window().not_shared; }, 20s))
        << "the main window stays out of captures after the recording";

    auto grabber = platform::media::open_frame_grabber(mivor.movies().front(), platform::media::kAnyFrame);
    ASSERT_TRUE(grabber) << grabber.error();
    // The last picture: the main window stood there from before it until the stop.
    auto frame = (*grabber)->frame_at(std::max(0.0, (*grabber)->duration_seconds() - 0.1));
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error());
    const auto picture = testing_x11::picture_of((*frame)->picture);
    const double scale = picture.width / 3840.0;
    const Grab covered = crop(desktop, main.x, main.y, main.width, main.height);
    const double from_desktop = difference(covered, picture, main.x, main.y, scale);
    const double from_main = difference(shown_main, picture, main.x, main.y, scale);
    EXPECT_LT(from_desktop, 0.06) << "the movie shows something else where the main window stood (main: " << from_main << ")";
    EXPECT_LT(from_desktop * 2, from_main);
}

// The shortcut that started a recording ends it when pressed again, a screen recording (whose
// main window is out of the picture, where a refusal would go unseen) and a voice note alike;
// the recording is saved and no other starts. The press comes as soon as the recording writes,
// which on a busy machine may be before the program's page has heard that it started, and the
// voice note is recorded while the screen recording's poster may still be in the making.
TEST_F(RecordingFlow, TheShortcutThatStartedARecordingStopsIt) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    ASSERT_NO_FATAL_FAILURE(tray.registered());
    testing_x11::Keyboard keyboard;
    struct Case {
        std::string name;
        Chord keys;
        std::function<size_t()> saved;
    };
    const std::vector<Case> cases{
        {"screen", kScreenKeys, [&] { return mivor.movies().size() - mivor.notes().size(); }},
        {"voice", kVoiceKeys, [&] { return mivor.notes().size(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(press_and_wait(c.keys, [] { return shown(kControls); })) << mivor.log();
        const uintmax_t before = mivor.bytes_recorded();
        EXPECT_TRUE(tray.indicates_recording());
        ASSERT_TRUE(spin_until([&] { return mivor.bytes_recorded() > before; }, 30s)) << "nothing recorded\n" << mivor.log();
        keyboard.chord(c.keys.mods, c.keys.key);
        ASSERT_TRUE(spin_until([] { return !shown(kControls); }, 30s)) << "the second press did not stop it\n"
                                                                         << mivor.log();
        EXPECT_TRUE(spin_until([&] { return c.saved() == 1; }, 30s)) << mivor.log();
        EXPECT_TRUE(tray.settled_idle()) << "the tray still shows a recording\n" << mivor.log();
        EXPECT_FALSE(spin_until([] { return shown(kControls); }, 3s)) << "another recording started";
        ASSERT_TRUE(spin_until([] { return Program::panel().mapped; }, 20s)) << mivor.log();
    }
}

// The panel a stop shows is built while the recording runs, hidden, its page loaded by the time
// the user stops: the stop only fills and shows it, so it comes with this recording and takes a
// click at once, instead of loading its page after the stop (seconds on a busy machine). The
// page is the same one for every stop: it never loads again.
TEST_F(RecordingFlow, TheSavedRecordingsPanelIsLoadedWhileItRecordsAndTakesAClickAtOnce) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    const auto panel_loads = [&] { return mivor.logged("page of post-capture-hud ready"); };
    for (size_t note = 1; note <= 2; ++note) {
        SCOPED_TRACE("voice note " + std::to_string(note));
        ASSERT_TRUE(press_and_wait(kVoiceKeys, [] { return shown(kControls); })) << mivor.log();
        ASSERT_TRUE(spin_until([&] { return panel_loads() == 1; }, 60s)) << "no panel page before the stop\n" << mivor.log();
        EXPECT_FALSE(Program::panel().mapped) << "the panel showed while recording";
        const uintmax_t before = mivor.bytes_recorded();
        ASSERT_TRUE(spin_until([&] { return mivor.bytes_recorded() > before; }, 30s)) << "nothing recorded\n" << mivor.log();
        ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
        ASSERT_TRUE(spin_until([] { return Program::panel().mapped; }, 30s)) << mivor.log();
        // Its Discard asks first; Keep keeps the note and the panel.
        ASSERT_TRUE(spin_until([] { return click_panel_button(0, kPanelGrey); }, 10s)) << "no Discard on the panel";
        ASSERT_TRUE(spin_until([] { return panel_button(0, kPanelRed).has_value(); }, 10s)) << "Discard did not ask";
        ASSERT_TRUE(click_panel_button(0, kPanelBlue));
        ASSERT_TRUE(spin_until([] { return !panel_button(0, kPanelRed); }, 10s)) << "Keep left the question";
        EXPECT_TRUE(spin_until([&] { return mivor.notes().size() == note; }, 30s)) << mivor.log();
        EXPECT_EQ(panel_loads(), 1u) << mivor.log();
    }
}

// The recorder controls go the moment their Stop is clicked, not once the recording is saved: on a
// busy machine the save takes seconds, and controls that stay that long look like a lost click.
// Measured against the post-capture panel that follows the save, on the same machine in the same
// run: the controls must be gone in well under half the time the panel takes to come. Twice, the
// second recording started while the first one's panel shows.
TEST_F(RecordingFlow, TheControlsGoAtTheirStopLongBeforeTheSavedRecordingShows) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("recording " + std::to_string(round + 1));
        ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
        ASSERT_TRUE(spin_until([] { return !Program::panel().mapped; }, 30s)) << "the last panel stayed\n" << mivor.log();
        const uintmax_t before = mivor.bytes_recorded();
        ASSERT_TRUE(spin_until([&] { return mivor.bytes_recorded() > before; }, 30s)) << "nothing recorded\n" << mivor.log();
        std::optional<StopButton> stop;
        ASSERT_TRUE(spin_until([&] { return (stop = stop_button()).has_value(); }, 60s)) << "no Stop button\n" << mivor.log();

        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(testing_x11::drag(stop->x, stop->y, stop->x, stop->y, 1));
        std::optional<std::chrono::steady_clock::time_point> gone, panel;
        ASSERT_TRUE(spin_until([&] {
            const auto now = std::chrono::steady_clock::now();
            if (!gone && !shown(kControls)) gone = now;
            if (!panel && Program::panel().mapped) panel = now;
            return gone && panel;
        }, 60s)) << "controls " << (gone ? "gone" : "still shown") << ", panel " << (panel ? "shown" : "not shown")
                 << "\n" << mivor.log();
        const double to_gone = std::chrono::duration<double>(*gone - clicked).count();
        const double to_panel = std::chrono::duration<double>(*panel - clicked).count();
        std::printf("Stop -> controls gone %.0f ms, -> post-capture panel %.0f ms\n", to_gone * 1000, to_panel * 1000);
        EXPECT_LT(to_gone, 0.5 * to_panel) << "the controls waited for the save\n" << mivor.log();
        EXPECT_TRUE(spin_until([&] { return mivor.movies().size() == size_t(round + 1); }, 30s)) << mivor.log();
    }
}

// On a busy machine (the program shares two processors with four CPU burners) a shortcut pressed
// once, the moment the main window maps and long before its page has loaded, starts its recording:
// the program keeps the press until the page can act on it. The recorder controls' page loads only
// once the main page is ready, so the recording often shows its controls before their page
// listens: their Stop still ends it, a screen recording and a voice note alike.
TEST_F(RecordingFlow, AShortcutPressedAsTheMainWindowMapsStartsItsRecordingOnABusyMachine) {
    testing_support::CpuLoad load;
    if (const auto failed = load.start(2)) GTEST_SKIP() << *failed;
    struct Case {
        std::string name;
        Chord keys;
        bool voice;
    };
    for (const Case& c : {Case{"screen", kScreenKeys, false}, Case{"voice", kVoiceKeys, true}}) {
        SCOPED_TRACE(c.name);
        Program mivor;
        ASSERT_NO_FATAL_FAILURE(mivor.start());
        testing_x11::Keyboard keyboard;
        keyboard.chord(c.keys.mods, c.keys.key);
        ASSERT_TRUE(spin_until([] { return shown(kControls); }, 120s)) << "the press at start was lost\n" << mivor.log();
        ASSERT_TRUE(stop_from_the_controls()) << "the controls' Stop did nothing\n" << mivor.log();
        // The controls go at their Stop, before the save: a voice note's movie, written while it
        // records, stands for it until the note replaces it.
        EXPECT_TRUE(spin_until([&] { return mivor.movies().size() == 1 && mivor.notes().size() == (c.voice ? 1u : 0u); }, 60s))
            << mivor.log();
    }
}

// On a busy machine a sheet opened by a shortcut takes a key pressed the moment it holds the
// keyboard, before its page can act: Escape on the region sheet closes it and nothing starts; with
// two displays a screen recording asks which, and Enter on the display picker picks the display
// under it and the recording starts, and so does a click on it; a region recording asks which too,
// and Enter there swaps the picker for the region sheet, which then takes an Escape pressed as it
// holds the keyboard, and one pressed right after the Enter, before the sheet is even there. A
// program of its own for each case, started on the displays the case needs; a screen recording is
// asked for twice in a row, the second time as soon as the first movie is there, and so is a
// region, the second time of a display picker and a region sheet kept from the first, whose pages
// must start afresh before the keys reach them. The window picker is cancelled with Escape, a
// window opened (and the one before closed), and asked for again: shown again, Up and Enter, or a
// click where the first window shows, pressed as it holds the keyboard, record the window opened
// since, not one of the last showing.
TEST_F(RecordingFlow, ASheetTakesAKeyPressedBeforeItsPageCanActOnABusyMachine) {
    struct Monitors {
        ~Monitors() {
            (void)testing_x11::xrandr({"--delmonitor", "mivor-left"});
            (void)testing_x11::xrandr({"--delmonitor", "mivor-right"});
        }
    } monitors;
    testing_support::CpuLoad load;
    if (const auto failed = load.start(2)) GTEST_SKIP() << *failed;
    testing_x11::Keyboard keyboard;
    // What the user does as the sheet holds the keyboard: keys, or kClick, a click where the window
    // picker shows its first window (below its heading, in the first column).
    constexpr std::string_view kClick = "click";
    struct Case {
        const char* name;
        bool two_displays;
        Chord keys;
        const char* sheet;
        std::vector<std::string_view> presses;
        std::function<bool()> answered;
        size_t movies;
        const char* next_sheet = nullptr;  // a sheet the answer brings, which takes Escape in turn
        int times = 1;                     // asked for in a row, by the same program
        bool new_window = false;           // a window of its own size opened before each time
        bool escape_first = false;         // the first time put away by Escape, kept for the next
        bool next_at_once = false;         // the next sheet's Escape pressed right after, not once it is there
    };
    const auto recording = [] { return shown(kControls); };
    const Case cases[] = {
        {"region sheet, Escape", false, kRegionKeys, kRegion, {"Escape"},
         [] { return !shown(kRegion) && !shown(kControls); }, 0},
        {"window picker, Up and Enter", false, kWindowKeys, kPicker, {"Up", "Return"}, recording, 1, nullptr, 2, true, true},
        {"window picker, a click", false, kWindowKeys, kPicker, {kClick}, recording, 1, nullptr, 2, true, true},
        {"display picker, Enter", true, kScreenKeys, kDisplayPicker, {"Return"}, recording, 1, nullptr, 2},
        {"display picker, a click", true, kScreenKeys, kDisplayPicker, {kClick}, recording, 1, nullptr, 2},
        {"display picker for a region, Enter, then Escape", true, kRegionKeys, kDisplayPicker, {"Return"},
         [] { return !shown(kDisplayPicker) && !shown(kRegion) && !shown(kControls); }, 0, kRegion, 2},
        {"display picker for a region, Enter and Escape at once", true, kRegionKeys, kDisplayPicker, {"Return"},
         [] { return !shown(kDisplayPicker) && !shown(kRegion) && !shown(kControls); }, 0, kRegion, 2, false, false, true},
    };
    // How often the program has put a region sheet in front: one that came and went counts too.
    const auto region_sheets_shown = [](const Program& mivor) { return mivor.logged("presenting region-overlay"); };
    bool two_displays = false;  // once set, for the rest of the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.two_displays && !std::exchange(two_displays, true)) {
            ASSERT_TRUE(testing_x11::xrandr({"--setmonitor", "mivor-left", "960/254x1080/286+0+0", "screen"}).has_value());
            ASSERT_TRUE(testing_x11::xrandr({"--setmonitor", "mivor-right", "960/254x1080/286+960+0", "none"}).has_value());
        }
        Program mivor;
        ASSERT_NO_FATAL_FAILURE(mivor.start());
        std::optional<testing_desktop::MovingWindow> window;
        for (int time = 1; time <= c.times; ++time) {
            SCOPED_TRACE("time " + std::to_string(time));
            // Each window smaller than the one before, so the movie tells which was recorded.
            const int width = 640 - 160 * (time - 1), height = 480 - 120 * (time - 1);
            if (c.new_window) {
                window.reset();
                auto opened = testing_desktop::MovingWindow::open("Opened before time " + std::to_string(time), 1000,
                                                                  120, width, height);
                ASSERT_TRUE(opened) << opened.error();
                window.emplace(std::move(*opened));
            }
            keyboard.chord(c.keys.mods, c.keys.key);
            ASSERT_TRUE(spin_until([&] { return shown(c.sheet) && keyboard.focus_is_in(c.sheet); }, 120s))
                << "the sheet never held the keyboard (shown: " << shown(c.sheet) << ")\n" << mivor.log();
            const WindowFacts sheet = shown_window(c.sheet);
            const bool escaping = c.escape_first && time == 1;
            const size_t movies = c.movies * size_t(escaping ? 0 : time - (c.escape_first ? 1 : 0));
            if (escaping) {
                keyboard.press("Escape");
                EXPECT_TRUE(spin_until([&] { return !shown(c.sheet); }, 60s)) << "the Escape was lost\n" << mivor.log();
                continue;
            }
            const size_t sheets_before = region_sheets_shown(mivor);
            for (std::string_view press : c.presses)
                if (press == kClick)
                    testing_x11::drag(sheet.x + 100, sheet.y + 150, sheet.x + 100, sheet.y + 150, 1);
                else
                    keyboard.press(std::string(press));
            if (c.next_at_once) {
                keyboard.press("Escape");
                EXPECT_TRUE(spin_until([&] { return region_sheets_shown(mivor) > sheets_before; }, 120s))
                    << "the next sheet never came\n" << mivor.log();
            } else if (c.next_sheet) {
                ASSERT_TRUE(spin_until([&] { return shown(c.next_sheet) && keyboard.focus_is_in(c.next_sheet); }, 120s))
                    << "the next sheet never held the keyboard\n" << mivor.log();
                keyboard.press("Escape");
            }
            EXPECT_TRUE(spin_until(c.answered, 60s)) << "the key was lost\n" << mivor.log();
            if (shown(kControls)) {
                ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
            }
            EXPECT_TRUE(spin_until([&] { return mivor.movies().size() == movies; }, 60s)) << mivor.log();
            if (c.new_window && movies > 0 && mivor.movies().size() == movies) {
                const auto video = video_of(mivor.movies().back());
                EXPECT_EQ(std::pair(video.width, video.height), std::pair(width, height)) << "another window was recorded";
            }
        }
    }
}

// The page again on the data the runs left, as the next start of the program shows it: what the
// library lists, whether a recovery is offered (and kept, when asked to), whether "Compress" is
// offered for a movie, and what it asks before it replaces one (answered "Cancel"). `window.expected` is set
// before it.
const std::string kNextStart = R"JS(
const sleep = ms => new Promise(r => setTimeout(r, ms));
const until = async (cond, ms = 60000) => { for (let t = 0; t < ms && !cond(); t += 100) await sleep(100); return !!cond(); };
const button = (text, root = document) => [...root.querySelectorAll('button')].find(b => b.textContent.trim() === text && !b.disabled);
const listed = () => [...document.querySelectorAll('.lib-item')].map(li => ({
  path: li.dataset.path, badges: [...li.querySelectorAll('.lib-badge')].map(b => b.textContent) }));
window.addEventListener('load', async () => {
  const out = {};
  try {
    if (!await until(() => document.querySelector('section.lib[aria-busy="false"]'))) throw new Error('the library did not load');
    // The folder is listed once the start's recovery scan has ended; the offer follows that scan.
    await until(() => listed().length >= window.expected.listed);
    if (window.expected.offer) await until(() => document.querySelector('#recovery-title'));
    await sleep(1500);
    out.recoveryOffered = !!document.querySelector('#recovery-title');
    out.unrecoverable = !!document.querySelector('#unrecoverable-title');
    out.status = document.querySelector('.page-notice')?.textContent ?? '';
    if (out.recoveryOffered && window.expected.discardAsked) {
      const notice = document.querySelector('#recovery-title').closest('section');
      button('Discard', notice).click();
      await until(() => notice.querySelector('[role="alertdialog"]'));
      out.discardAsked = notice.querySelector('[role="alertdialog"]')?.textContent ?? '';
      button('Cancel', notice).click();
      await until(() => button('Discard', notice));
    }
    if (out.recoveryOffered && window.expected.keep) {
      const before = listed().length;
      button('Keep').click();
      await until(() => listed().length > before);
    }
    out.listed = listed();
    const movie = [...document.querySelectorAll('.lib-item')].find(li => li.dataset.path.endsWith('.mov'));
    if (!movie) return;
    // Offered only where it makes a smaller copy (100 MiB and more).
    out.compressOffered = !!button('Compress', movie);
    if (!out.compressOffered) return;
    button('Compress', movie).click();
    await until(() => document.querySelector('.lib-confirm'));
    out.compressAsked = document.querySelector('.lib-confirm')?.textContent ?? '';
    button('Cancel').click();
    await until(() => !document.querySelector('.lib-confirm'));
    out.listedAfterCancel = listed().length;
  } catch (e) { out.exception = String(e); } finally {
    await window.__mivorIpc.invoke('report', out);
  }
});
)JS";

// What the page started again on the program's data reports, and the paths it lists, sorted.
struct NextStart {
    base::json::Value report;
    std::vector<std::string> listed;
};

// What the page waits for before it reports: this many files listed, a recovery offered (then
// kept, when `keep`).
struct Expected {
    size_t listed = 0;
    bool offer = false;
    bool keep = false;
    bool discard_asked = false;  // Discard clicked (before any keep), its question answered "Cancel"
};

NextStart next_start(const Program& mivor, const std::string& picture, Expected expected) {
    testing_support::ScopedEnv data_home("XDG_DATA_HOME", (mivor.home.path() / "data").string());
    testing_support::ScopedEnv config_home("XDG_CONFIG_HOME", (mivor.home.path() / "config").string());
    auto pages = testing_front_end::dist_pages(MIVOR_WEB_DIST);
    const std::string csp = testing_front_end::policy_for(pages, mivor.home.path());
    testing_front_end::FrontEndWindow window(std::move(pages), csp,
                                             "window.expected = {listed: " + std::to_string(expected.listed) +
                                                 ", offer: " + (expected.offer ? "true" : "false") +
                                                 ", keep: " + (expected.keep ? "true" : "false") +
                                                 ", discardAsked: " + (expected.discard_asked ? "true" : "false") +
                                                 "};\n" + kNextStart);
    window.screenshot = fs::path(MIVOR_BUILD_DIR) / "web-screens" / (picture + ".png");
    NextStart next;
    EXPECT_EQ(window.harness.run(std::chrono::seconds(180)), 0) << base::json::to_compact(window.report);
    next.report = window.report;
    EXPECT_EQ(testing_front_end::field(next.report, "exception"), "<absent>") << base::json::to_compact(next.report);
    const auto* object = next.report.object();
    if (const auto* items = object ? base::json::find(*object, "listed") : nullptr; items && items->array())
        for (const auto& item : *items->array())
            if (const auto* path = item.object() ? base::json::find(*item.object(), "path") : nullptr; path && path->string())
                next.listed.push_back(*path->string());
    std::ranges::sort(next.listed);
    return next;
}

// Whatever way a recording ends, its file is in the library at the next start, and nothing a user
// recorded goes without the user's say: two voice notes in a row (the second is not refused), a
// third discarded from the post-capture panel only once its question was answered, a screen
// recording ended by SIGTERM (a logout), a voice note after a restart ended by the quit dialog's
// "Quit Anyway", and a screen recording ended the same way. The next start lists every file on
// the disk and offers no recovery (no recording died).
TEST_F(RecordingFlow, EveryEndOfARecordingIsListedAtTheNextStartAndNothingGoesUnasked) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    ASSERT_NO_FATAL_FAILURE(tray.registered());
    const auto voice_note = [&](size_t made) {
        ASSERT_TRUE(press_and_wait(kVoiceKeys, [] { return shown(kControls); })) << "no voice note " << made << "\n"
                                                                              << mivor.log();
        spin_for(1500ms);
        ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
        ASSERT_TRUE(spin_until([&] { return mivor.notes().size() == made; }, 30s)) << mivor.log();
        ASSERT_TRUE(spin_until([] { return Program::panel().mapped; }, 20s)) << mivor.log();
    };
    ASSERT_NO_FATAL_FAILURE(voice_note(1));
    ASSERT_NO_FATAL_FAILURE(voice_note(2));
    ASSERT_NO_FATAL_FAILURE(voice_note(3));
    const fs::path third = mivor.notes().back();

    // The panel's Discard asks first: the question's blue "Keep" keeps the file, its red "Delete
    // file" deletes it.
    ASSERT_TRUE(spin_until([] { return click_panel_button(0, kPanelGrey); }, 10s)) << "no Discard on the panel";
    ASSERT_TRUE(spin_until([] { return panel_button(0, kPanelRed).has_value(); }, 10s)) << "Discard did not ask";
    keep_picture(Program::panel(), "post-capture-discard-asked");
    EXPECT_TRUE(fs::exists(third)) << "the question came after the delete";
    ASSERT_TRUE(click_panel_button(0, kPanelBlue));
    ASSERT_TRUE(spin_until([] { return !panel_button(0, kPanelRed); }, 10s)) << "Keep left the question";
    EXPECT_TRUE(fs::exists(third)) << "Keep deleted the voice note";
    ASSERT_TRUE(spin_until([] { return click_panel_button(0, kPanelGrey); }, 10s));
    ASSERT_TRUE(spin_until([] { return click_panel_button(0, kPanelRed); }, 10s));
    EXPECT_TRUE(spin_until([&] { return !fs::exists(third); }, 20s)) << mivor.log();

    // A screen recording ended by a logout.
    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    spin_for(2s);
    ASSERT_TRUE(mivor.child->signal(SIGTERM).has_value());
    ASSERT_EQ(mivor.ended(60s), "exit status: 0") << mivor.log();

    // After a restart: a voice note starts, and "Quit Anyway" ends it; then the same for a screen
    // recording. The dialog's second button is "Quit Anyway".
    for (const Chord& keys : {kVoiceKeys, kScreenKeys}) {
        ASSERT_NO_FATAL_FAILURE(mivor.start());
        ASSERT_NO_FATAL_FAILURE(tray.registered());
        ASSERT_TRUE(press_and_wait(keys, [] { return shown(kControls); })) << mivor.log();
        spin_for(2s);
        ASSERT_NO_FATAL_FAILURE(quit_from_the_tray(mivor, {"Tab", "space"}));
        ASSERT_EQ(mivor.ended(90s), "exit status: 0") << mivor.log();
    }
    const auto on_disk = mivor.movies();
    std::vector<std::string> expected;
    for (const auto& file : on_disk) expected.push_back(file.string());
    std::ranges::sort(expected);
    ASSERT_EQ(mivor.notes().size(), 3u) << "two notes of the first run and one of the second";
    ASSERT_EQ(expected.size(), 5u) << "the notes and two screen recordings";

    const NextStart r = next_start(mivor, "library-next-start", {.listed = expected.size()});
    EXPECT_EQ(r.listed, expected);
    EXPECT_EQ(testing_front_end::field(r.report, "recoveryOffered"), "false");
    // The movies are a few MiB: Compress, which would keep them as they are, is not offered.
    EXPECT_EQ(testing_front_end::field(r.report, "compressOffered"), "false");
    EXPECT_EQ(mivor.movies(), on_disk);
}

// A voice note whose program really died (SIGKILL) is offered at the next start; kept, it is
// listed, its breadcrumb let go, and the start after that offers nothing and lists it still.
TEST_F(RecordingFlow, AVoiceNoteWhoseProgramDiedIsOfferedAndOnceKeptListedWithoutAnotherOffer) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    // A tone into the microphone: silence would make a movie too small to be worth recovering.
    auto tone = testing_recorder::play_heard_tone("mic", 30, 440);
    ASSERT_TRUE(press_and_wait(kVoiceKeys, [] { return shown(kControls); })) << mivor.log();
    // The recorder writes its movie in 2-second pieces: a few of them reach the disk first.
    ASSERT_TRUE(spin_until([&] { return mivor.bytes_recorded() > 16'000; }, 30s)) << mivor.bytes_recorded();
    ASSERT_TRUE(mivor.child->signal(SIGKILL).has_value());
    ASSERT_EQ(mivor.ended(30s), "signal: 9");
    const fs::path breadcrumb = mivor.home.path() / "data/com.tarnwick.mivor/audio-recording-state.json";
    ASSERT_TRUE(fs::exists(breadcrumb));

    const NextStart kept = next_start(mivor, "library-recovered-kept", {.offer = true, .keep = true});
    EXPECT_EQ(testing_front_end::field(kept.report, "recoveryOffered"), "true") << base::json::to_compact(kept.report);
    ASSERT_EQ(kept.listed.size(), 1u) << base::json::to_compact(kept.report);
    EXPECT_TRUE(kept.listed[0].ends_with(".audio.m4a")) << kept.listed[0];
    EXPECT_TRUE(fs::exists(kept.listed[0]));
    EXPECT_FALSE(fs::exists(breadcrumb)) << "the kept note is still offered as an orphan";

    const NextStart again = next_start(mivor, "library-recovered-again", {.listed = 1});
    EXPECT_EQ(testing_front_end::field(again.report, "recoveryOffered"), "false");
    EXPECT_EQ(again.listed, kept.listed);
}

// What a recording that stopped growing leaves to read: the recordings folder, the audio
// server's sources and recording streams, and the program's threads with what each waits in.
std::string stalled_recording_facts(const Program& mivor) {
    std::string facts = "recordings:";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(mivor.recorded(), error)) {
        std::error_code size_error;
        const uintmax_t size = entry.is_regular_file(size_error) ? entry.file_size(size_error) : 0;
        facts += " " + entry.path().filename().string() + "=" + std::to_string(size);
    }
    for (const char* what : {"sources", "source-outputs"}) {
        auto listed = base::run({.program = "pactl", .args = {"list", "short", what}, .timeout = 10s});
        facts += std::string("\nthe audio server's ") + what + ":\n" + (listed ? listed->stdout_bytes : listed.error());
    }
    facts += "threads:";
    const fs::path tasks = fs::path("/proc") / std::to_string(mivor.child->pid()) / "task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const auto name = base::read_file(task.path() / "comm").value_or("?\n");
        const auto waits = base::read_file(task.path() / "wchan").value_or("?");
        const auto stat = base::read_file(task.path() / "stat").value_or("");
        const size_t after_name = stat.rfind(')');
        const std::string state = after_name != std::string::npos ? stat.substr(after_name + 2, 1) : "?";
        facts += " " + name.substr(0, name.size() - 1) + "[" + state + " " + waits + "]";
    }
    return facts + "\n";
}

// A disk that fills while a recording or a voice note runs: nobody presses Stop, the recording
// ends by itself within seconds of the last write that fitted, the controls and the tray's
// indicator go, the post-capture panel comes, and what was written plays. (The words the main
// window and the panel show are the front end's, tested with it; their picture is kept to look at.)
TEST_F(RecordingFlow, ARecordingThatFillsTheDiskEndsItselfAndKeepsWhatWasWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk for the recordings needs a mount namespace of root's";
    struct Case {
        std::string name;
        Chord keys;
        std::string disk;  // room for a few fragments: a display's first key frame alone can pass 1 MB
        bool tray;         // the tray host reads the first program's status item
    };
    for (const Case& c : {Case{"screen", kScreenKeys, "4m", true}, Case{"voice", kVoiceKeys, "160k", false}}) {
        SCOPED_TRACE(c.name);
        Program mivor;
        // The main window's page is reached through the web engine's remote inspector.
        const int inspector = testing_http::unused_loopback_port();
        ASSERT_NO_FATAL_FAILURE(mivor.start("", {testing_inspector::server_env(inspector)}, c.disk));
        // The stop's answer is kept as the main window's page receives it (its command channel
        // fetches each answer).
        auto page = testing_inspector::PageSession::open(inspector, "mivor-app://localhost/index.html", 60s);
        ASSERT_TRUE(page) << page.error();
        auto kept = (*page)->evaluate("(() => { const f = window.fetch; window.fetch = (u, o) => { const p = f(u, o); "
                                      "if (String(u).includes('/stop_')) p.then(r => r.clone().json()).then(v => "
                                      "window.__stopAnswer = v); return p }; return 'kept' })()", 20s);
        ASSERT_EQ(kept.value_or(kept.error()), "\"kept\"");
        if (c.tray) {
            ASSERT_NO_FATAL_FAILURE(tray.registered());
        }
        // A moving picture and a tone: the movie grows all the time.
        auto moving = testing_desktop::MovingWindow::open("Moving picture", 300, 200, 640, 480);
        ASSERT_TRUE(moving) << moving.error();
        auto tone = testing_recorder::play_tone("mic", 60, 440);
        ASSERT_TRUE(press_and_wait(c.keys, [] { return shown(kControls); })) << mivor.log();
        if (c.tray) {
            EXPECT_TRUE(tray.indicates_recording());
        }

        uintmax_t bytes = 0;
        auto grew = std::chrono::steady_clock::now();
        const bool ended = spin_until([&] {
            if (const uintmax_t now = mivor.bytes_recorded(); now > bytes) {
                bytes = now;
                grew = std::chrono::steady_clock::now();
            }
            return !shown(kControls);
        }, 90s);
        ASSERT_TRUE(ended) << "the controls still show a recording " << bytes << " bytes in\n"
                           << stalled_recording_facts(mivor) << mivor.log();
        // The fragment that did not fit was at most 2 s of media; then the recording ended.
        EXPECT_LT(std::chrono::steady_clock::now() - grew, 6s) << "the recording ran on past the full disk";
        EXPECT_TRUE(spin_until([] { return Program::panel().mapped; }, 20s)) << mivor.log();
        if (c.tray) {
            EXPECT_TRUE(tray.settled_idle());
        }
        keep_picture(Program::panel(), "full-disk-panel-" + c.name);
        spin_until([] { return Program::main_window().mapped; }, 10s);
        keep_picture(Program::main_window(), "full-disk-main-" + c.name);
        ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s));
        // What was written plays to its end: the file ends with the last whole fragment, not with
        // the part of the next one that did not fit.
        EXPECT_EQ(testing_media::box_past_the_end(mivor.movies().front()), "");
        // What was written plays: the pictures, or the sound of the voice note.
        auto probe = testing_media::ffprobe(mivor.movies().front());
        ASSERT_TRUE(probe) << probe.error();
        if (c.name == "screen") {
            EXPECT_EQ(unplayable(mivor.movies().front()), "");
        }
        else EXPECT_FALSE(probe->of_type("audio").empty());
        EXPECT_GT(probe->duration, 0.4);
        // The stop told the page the length that was kept, not the wall time the recording ran.
        std::string told;
        spin_until([&] {
            auto answer = (*page)->evaluate("String((window.__stopAnswer || {}).duration_ms)", 10s);
            told = answer.value_or(answer.error());
            return told.size() > 1 && std::isdigit(static_cast<unsigned char>(told[1]));
        }, 30s);
        RecordProperty("told-" + c.name, told + " ms for a movie of " + std::to_string(probe->duration) + " s");
        EXPECT_NEAR(std::atof(told.c_str() + 1) / 1000.0, probe->duration, 0.5) << "the stop answered " << told << " ms";
        if (c.name != "voice") continue;

        // Another note on the disk the first one filled writes nothing: its empty movie is not
        // kept as a note (nor offered again), only the first one stays.
        const fs::path first = mivor.movies().front();
        testing_x11::Keyboard keyboard;
        keyboard.chord(c.keys.mods, c.keys.key);
        ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 2; }, 30s)) << "no second note started\n" << mivor.log();
        EXPECT_TRUE(spin_until([&] { return mivor.movies() == std::vector<fs::path>{first}; }, 30s))
            << mivor.movies().size() << " files, the empty note kept\n" << mivor.log();
        EXPECT_FALSE(spin_until([&] { return mivor.movies().size() != 1; }, 3s));
        EXPECT_FALSE(fs::exists(mivor.recorded().parent_path() / "audio-recording-state.json"));
    }
}

// The program is killed (SIGKILL) while the recorder tool records: the tool must not film on
// with nothing on the screen to show it. It finishes its movie within 2 s, and the next start
// offers that movie, which ends at the kill.
TEST_F(RecordingFlow, AKilledProgramLeavesNoRecordingRunningAndItsMovieEndsAtTheKill) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    auto moving = testing_desktop::MovingWindow::open("Moving picture", 300, 200, 640, 480);
    ASSERT_TRUE(moving) << moving.error();
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    const auto shown_at = std::chrono::steady_clock::now();
    spin_for(3s);
    const fs::path data = mivor.home.path() / "data/com.tarnwick.mivor";
    const auto state = video::macos::read_recording_state(data);
    ASSERT_TRUE(state) << state.error();
    ASSERT_EQ(state->backend, "screencapture");
    ASSERT_TRUE(state->pid);
    const pid_t tool = pid_t(*state->pid);
    ASSERT_TRUE(testing_crash::executable_of(tool).ends_with("/screencapture-recorder"));

    ASSERT_TRUE(mivor.child->signal(SIGKILL).has_value());
    const auto killed = std::chrono::steady_clock::now();
    (void)mivor.child->wait();
    EXPECT_TRUE(spin_until([&] { return testing_crash::executable_of(tool).empty(); }, 2s))
        << "the recorder tool films on after its program was killed";

    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    auto probe = testing_media::ffprobe(state->path);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_GT(probe->duration, seconds(shown_at, killed) - 1.5);
    EXPECT_LT(probe->duration, seconds(pressed, killed) + 1.0);

    // The next start finds it and offers it; the breadcrumb stays until the user chooses.
    mivor.child.reset();
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    spin_for(3s);
    keep_picture(Program::main_window(), "killed-recording-offered");
    EXPECT_TRUE(video::macos::read_recording_state(data).has_value());
    EXPECT_EQ(unplayable(state->path), "");

    // The offer's Discard asks before it deletes the movie; "Cancel" keeps it, and keeps it offered.
    mivor.child->kill_and_reap();
    const NextStart asked = next_start(mivor, "killed-recording-discard-asked", {.offer = true, .discard_asked = true});
    EXPECT_NE(testing_front_end::text_field(asked.report, "discardAsked").find("The file is removed from the disk"),
              std::string::npos)
        << base::json::to_compact(asked.report);
    EXPECT_TRUE(fs::exists(state->path)) << "Discard deleted the recovered movie without asking";
    EXPECT_EQ(testing_front_end::field(asked.report, "recoveryOffered"), "true");
}

// The program on desktops with different window managers, with a compositor, and with none.
class OnDesktops : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        if (GetParam() == "none") return;
        auto started = testing_desktop::UserDesktop::start(GetParam() == "icewm" ? testing_desktop::WindowManager::IceWM
                                                                                  : testing_desktop::WindowManager::Openbox);
        ASSERT_TRUE(started.has_value()) << started.error();
        desktop = std::move(*started);
        if (GetParam() != "openbox_picom") return;
        auto composited = base::Child::spawn({.program = "picom", .args = {"--backend", "xrender"}},
                                             {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
        ASSERT_TRUE(composited.has_value()) << composited.error();
        compositor.emplace(std::move(*composited));
    }
    void TearDown() override {
        if (compositor) (void)compositor->kill_and_reap();
    }
    std::unique_ptr<testing_desktop::UserDesktop> desktop;
    std::optional<base::Child> compositor;
};

// The panels that take the keyboard (the launcher, the window picker, the meeting picker) get it
// from the program itself while the user types in another program's window: the keys pressed
// next reach the panel, never the window underneath.
TEST_P(OnDesktops, TheLauncherAndThePickersTakeTheKeysFromTheWindowBeingTypedIn) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start());
    auto editor = testing_x11::TypingWindow::open("Typing here", 60, 60, 500, 300);
    ASSERT_TRUE(editor) << editor.error();
    const auto typed_keys = [&] {
        std::vector<std::string> typed;
        for (const auto& key : editor->keys())
            if (!key.starts_with("Super") && !key.starts_with("Alt") && !key.starts_with("Meta")) typed.push_back(key);
        return typed;
    };
    testing_x11::Keyboard keyboard;
    // Opens a panel from where the user types, then presses `key` and waits for its answer.
    const auto open_and_press = [&](const char* title, const std::function<void()>& open, const std::string& key,
                                    const std::function<bool()>& answered) {
        ASSERT_TRUE(editor->focus());
        open();
        EXPECT_TRUE(spin_until([&] { return testing_x11::focused_title() == title; }, 20s))
            << title << " did not get the keyboard; it sits with `" << testing_x11::focused_title() << "`\n"
            << mivor.log();
        // Each key is pressed once: the panel holds a key that comes while its page loads, the
        // launcher one that comes before its entries are listed, and a key pressed again could come
        // just as the first one's answer takes the panel away, and land underneath.
        keyboard.press(key);
        EXPECT_TRUE(spin_until(answered, 30s)) << title << "\n" << mivor.log();
        EXPECT_EQ(typed_keys(), std::vector<std::string>{})
            << title << ": keys landed in the window underneath\n" << mivor.log();
    };

    const auto launcher = [&] {
        ASSERT_TRUE(press_and_wait(kLauncherKeys, [] { return shown(kLauncher); })) << mivor.log();
    };
    // Escapes the meeting picker the launcher's eighth entry, "Record meeting", opened by its digit.
    const auto leave_meeting_picker = [&] {
        EXPECT_TRUE(spin_until([] { return testing_x11::focused_title() == kPicker; }, 20s))
            << "the meeting picker did not get the keyboard; it sits with `" << testing_x11::focused_title() << "`";
        keyboard.press("Escape");
        EXPECT_TRUE(spin_until([] { return !shown(kPicker); }, 30s)) << mivor.log();
    };
    // The first opening builds the launcher: its digit can come before the page has its entries.
    ASSERT_NO_FATAL_FAILURE(open_and_press(kLauncher, launcher, "8", [] { return shown(kPicker); }));
    ASSERT_NO_FATAL_FAILURE(leave_meeting_picker());
    // Twice: each opening of the kept launcher takes the keyboard as the first did.
    for (int round = 0; round < 2; ++round)
        ASSERT_NO_FATAL_FAILURE(open_and_press(kLauncher, launcher, "Escape", [] { return !shown(kLauncher); }));
    ASSERT_NO_FATAL_FAILURE(open_and_press(
        kPicker, [] { ASSERT_TRUE(press_and_wait(kWindowKeys, [] { return shown(kPicker); })); }, "Escape",
        [] { return !shown(kPicker); }));
    // A digit right after a later opening carries that opening's request, not the one before.
    ASSERT_NO_FATAL_FAILURE(open_and_press(kLauncher, launcher, "8", [] { return shown(kPicker); }));
    ASSERT_NO_FATAL_FAILURE(leave_meeting_picker());
    EXPECT_EQ(typed_keys(), std::vector<std::string>{});
}

// The full-screen leaf, "(no microphone)", also leaves out the microphone the user turned on for
// the start of recordings.
TEST_P(OnDesktops, ADisplayRecordingLeavesTheMainWindowOutAndTheMicrophone) {
    Program mivor;
    ASSERT_NO_FATAL_FAILURE(mivor.start(R"({"audio.capture": {"mic_on_start": true}})"));
    spin_for(3s);
    // The main window's upper part: the recorder controls, which the movie leaves out, show up
    // over its lower part during the recording.
    const WindowFacts main = Program::main_window();
    const int rows = std::min(main.height, 560 - main.y);
    ASSERT_GT(rows, 100) << main.y;
    const Grab before = grab(main.x, main.y, main.width, rows);
    ASSERT_GT(before.width, 0);

    ASSERT_TRUE(press_and_wait(kScreenKeys, [] { return shown(kControls); })) << mivor.log();
    spin_for(2500ms);
    const Grab during = grab(main.x, main.y, main.width, rows);
    ASSERT_TRUE(stop_from_the_controls()) << mivor.log();
    ASSERT_TRUE(spin_until([&] { return mivor.movies().size() == 1; }, 20s)) << mivor.log();

    auto grabber = platform::media::open_frame_grabber(mivor.movies().front(), platform::media::kAnyFrame);
    ASSERT_TRUE(grabber) << grabber.error();
    auto frame = (*grabber)->frame_at(1.0);
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error());
    const auto picture = testing_x11::picture_of((*frame)->picture);
    ASSERT_EQ(picture.width, 3840u);
    // The main window was on the screen before; the movie shows what lies beneath it.
    EXPECT_GT(difference(before, during), 0.05) << "the main window looked like the desktop";
    EXPECT_LT(difference(during, picture, main.x, main.y), 0.04);
    auto probe = testing_media::ffprobe(mivor.movies().front());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->of_type("audio").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktops, ::testing::Values("openbox", "openbox_picom", "icewm", "none"),
                         [](const auto& info) { return info.param; });

}  // namespace
