// Global shortcuts on X11. One connection, used only by the back-end's own thread: requests from
// other threads (register, unregister) are queued to it and waited for, and key events are read
// there and handed to `post`. Keys are looked up by their XKB key names (the physical position:
// "AC01" is the key right of Caps Lock whatever letter the layout puts on it).
#include "platform/hotkeys/global_shortcuts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::hotkeys {

namespace {

// Key-code names and the XKB names of the keys they mean.
constexpr std::pair<std::string_view, std::string_view> kKeyNames[] = {
    {"KeyQ", "AD01"}, {"KeyW", "AD02"}, {"KeyE", "AD03"}, {"KeyR", "AD04"}, {"KeyT", "AD05"}, {"KeyY", "AD06"},
    {"KeyU", "AD07"}, {"KeyI", "AD08"}, {"KeyO", "AD09"}, {"KeyP", "AD10"}, {"KeyA", "AC01"}, {"KeyS", "AC02"},
    {"KeyD", "AC03"}, {"KeyF", "AC04"}, {"KeyG", "AC05"}, {"KeyH", "AC06"}, {"KeyJ", "AC07"}, {"KeyK", "AC08"},
    {"KeyL", "AC09"}, {"KeyZ", "AB01"}, {"KeyX", "AB02"}, {"KeyC", "AB03"}, {"KeyV", "AB04"}, {"KeyB", "AB05"},
    {"KeyN", "AB06"}, {"KeyM", "AB07"}, {"Digit1", "AE01"}, {"Digit2", "AE02"}, {"Digit3", "AE03"},
    {"Digit4", "AE04"}, {"Digit5", "AE05"}, {"Digit6", "AE06"}, {"Digit7", "AE07"}, {"Digit8", "AE08"},
    {"Digit9", "AE09"}, {"Digit0", "AE10"}, {"Minus", "AE11"}, {"Equal", "AE12"}, {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"}, {"Backslash", "BKSL"}, {"Semicolon", "AC10"}, {"Quote", "AC11"}, {"Comma", "AB08"},
    {"Period", "AB09"}, {"Slash", "AB10"}, {"Backquote", "TLDE"}, {"Space", "SPCE"}, {"Enter", "RTRN"},
    {"Tab", "TAB"}, {"Escape", "ESC"}, {"Backspace", "BKSP"}, {"Delete", "DELE"}, {"Insert", "INS"},
    {"Home", "HOME"}, {"End", "END"}, {"PageUp", "PGUP"}, {"PageDown", "PGDN"}, {"PrintScreen", "PRSC"},
    {"ArrowUp", "UP"}, {"ArrowDown", "DOWN"}, {"ArrowLeft", "LEFT"}, {"ArrowRight", "RGHT"},
    {"F1", "FK01"}, {"F2", "FK02"}, {"F3", "FK03"}, {"F4", "FK04"}, {"F5", "FK05"}, {"F6", "FK06"},
    {"F7", "FK07"}, {"F8", "FK08"}, {"F9", "FK09"}, {"F10", "FK10"}, {"F11", "FK11"}, {"F12", "FK12"},
    {"F13", "FK13"}, {"F14", "FK14"}, {"F15", "FK15"}, {"F16", "FK16"}, {"F17", "FK17"}, {"F18", "FK18"},
    {"F19", "FK19"}, {"F20", "FK20"}, {"F21", "FK21"}, {"F22", "FK22"}, {"F23", "FK23"}, {"F24", "FK24"},
};

// Lists modifiers in a fixed order whatever the bits are; e.g. kShift|kControl with "KeyA" gives
// "Ctrl+Shift+KeyA".
std::string chord_text(const Chord& chord) {
    std::string text;
    for (const auto& [bit, name] : {std::pair{kControl, "Ctrl"}, {kAlt, "Alt"}, {kShift, "Shift"}, {kSuper, "Super"}})
        if (chord.modifiers & bit) text += std::string(name) + "+";
    return text + chord.code;
}

// Owns the X connection and the one thread that uses it. The public methods only queue work for
// that thread through run and wait for the answer, so after the constructor starts the thread,
// only that thread touches the Xlib state, grabs_ and held_.
class X11Shortcuts final : public GlobalShortcuts {
public:
    X11Shortcuts(x11::Connection connection, Post post) : x_(std::move(connection)), post_(std::move(post)) {
        int fds[2];
        // Writing to the pipe wakes the thread out of poll when a job is queued; both ends are
        // non-blocking, so drain_jobs can read the pipe empty without stalling.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) wake_read_ = base::Fd(fds[0]), wake_write_ = base::Fd(fds[1]);
        Display* d = x_.display();
        root_ = DefaultRootWindow(d);
        // Held keys then repeat as presses only, without a release between them.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(d, True, &supported);
        // Key names and the Num Lock bit are read once here, and every later grab uses this
        // snapshot.
        load_keyboard();
        XSelectInput(d, root_, KeyPressMask | KeyReleaseMask);
        // Sends the setup requests before the thread begins polling the connection.
        XFlush(d);
        // The thread starts last, after every member the loop reads has been set.
        thread_ = std::thread([this] { loop(); });
    }

    // The job ungrabs the keys and sets stopping_ on the back-end thread itself, so the loop ends
    // after running it, and join waits for that. If the loop has already ended, run refuses the
    // job and join simply waits for the thread to finish.
    ~X11Shortcuts() override {
        (void)run([this] {
            ungrab_all();
            // The inner event loop checks stopping_, so no pending event is delivered after this
            // job.
            stopping_ = true;
            return base::Status{};
        });
        thread_.join();
    }

    base::Status unregister_all() override {
        return run([this] {
            ungrab_all();
            return base::Status{};
        });
    }

    base::Status register_chord(const Chord& chord, Handler handler) override {
        // The handler is moved into the job, which the back-end thread runs once.
        return run([this, chord, handler = std::move(handler)]() mutable { return grab(chord, std::move(handler)); });
    }

private:
    struct Grab {
        unsigned keycode;
        unsigned modifiers;  // X modifier mask without the lock bits
        Handler handler;
    };

    // Runs `task` on the back-end's thread and waits for its answer.
    base::Status run(std::function<base::Status()> task) {
        // The future carries the task's Status back to the caller, or an exception if the task
        // throws one.
        std::packaged_task<base::Status()> job(std::move(task));
        auto answer = job.get_future();
        {
            std::lock_guard lock(mutex_);
            // This is checked under the same lock the loop takes to set ended_, so a job is either
            // queued before the final drain or refused.
            if (ended_) return base::fail("global shortcuts: the X server connection is gone");
            jobs_.push_back(std::move(job));
        }
        const char byte = 1;
        (void)!::write(wake_write_.get(), &byte, 1);
        // Blocks the caller until the back-end thread has run the job, so run must not be called
        // from that thread.
        return answer.get();
    }

    void load_keyboard() {
        Display* d = x_.display();
        XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
        if (xkb != nullptr && XkbGetNames(d, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
            // Maps each XKB key name to the first keycode that carries it.
            for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
                const char* raw = xkb->names->keys[kc].name;
                // A key name fills at most XkbKeyNameLength bytes and has no terminating nul when
                // it is full, hence strnlen.
                const std::string name(raw, strnlen(raw, XkbKeyNameLength));
                if (!name.empty() && !keycodes_.contains(name)) keycodes_[name] = unsigned(kc);
            }
        }
        // Frees the map and its names in one call, including when XkbGetNames failed.
        if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
        // The modifier Num Lock sits on varies from server to server.
        XModifierKeymap* map = XGetModifierMapping(d);
        const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
        if (map != nullptr) {
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (num_lock != 0 && map->modifiermap[m * map->max_keypermod + k] == num_lock) num_lock_mask_ = 1u << m;
            XFreeModifiermap(map);
        }
    }

    unsigned x_modifiers(uint32_t modifiers) const {
        unsigned mask = 0;
        if (modifiers & kAlt) mask |= Mod1Mask;
        if (modifiers & kControl) mask |= ControlMask;
        if (modifiers & kShift) mask |= ShiftMask;
        if (modifiers & kSuper) mask |= Mod4Mask;
        return mask;
    }

    // The four lock states a grab must cover, because X matches the modifier state exactly. When
    // Num Lock has no modifier bit, the last two entries repeat the first two, and the same grab
    // is simply made twice.
    std::array<unsigned, 4> lock_variants() const {
        return {0u, unsigned(LockMask), num_lock_mask_, unsigned(LockMask) | num_lock_mask_};
    }

    base::Status grab(const Chord& chord, Handler handler) {
        std::string_view xkb_name;
        // Scans the table; a code not in it leaves xkb_name empty, and the check below reports
        // that as a missing key.
        for (const auto& [code, name] : kKeyNames)
            if (code == chord.code) xkb_name = name;
        auto found = keycodes_.find(std::string(xkb_name));
        if (xkb_name.empty() || found == keycodes_.end())
            return base::fail("the key ", chord.code, " is not on this keyboard");
        const unsigned keycode = found->second, modifiers = x_modifiers(chord.modifiers);
        // Compares keycode and X mask, so a duplicate is the same physical key with the same
        // modifiers.
        for (const auto& g : grabs_)
            if (g.keycode == keycode && g.modifiers == modifiers)
                return base::fail(chord_text(chord), " is already registered by this program");
        // The trap collects the errors of all four grabs; X reports a combination held by another
        // client as an error on XGrabKey.
        x11::ErrorTrap trap(x_);
        for (unsigned variant : lock_variants())
            XGrabKey(x_.display(), int(keycode), modifiers | variant, root_, False, GrabModeAsync, GrabModeAsync);
        if (auto grabbed = trap.check("grab " + chord_text(chord)); !grabbed) {
            // Some of the four variants may have been granted, so all of them are released before
            // the failure is reported.
            for (unsigned variant : lock_variants()) XUngrabKey(x_.display(), int(keycode), modifiers | variant, root_);
            (void)trap.check("release a partial grab");
            return base::fail(chord_text(chord), " is taken by another program");
        }
        // Recorded only after all four variants were grabbed.
        grabs_.push_back({keycode, modifiers, std::move(handler)});
        return {};
    }

    void ungrab_all() {
        x11::ErrorTrap trap(x_);
        for (const auto& g : grabs_)
            for (unsigned variant : lock_variants()) XUngrabKey(x_.display(), int(g.keycode), g.modifiers | variant, root_);
        (void)trap.check("release the grabs");
        grabs_.clear();
        // A release that arrives after this finds nothing to erase, and the next press of the key
        // counts as new.
        held_.clear();
    }

    // Matches a grab by keycode and by the event state masked to the four chord modifiers, which
    // drops Caps Lock and Num Lock; e.g. Ctrl+A with Caps Lock on carries ControlMask|LockMask and
    // matches the grab made with ControlMask.
    void deliver(const XKeyEvent& event, KeyState state) {
        const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
        for (const auto& g : grabs_) {
            if (g.keycode != event.keycode || g.modifiers != (event.state & relevant)) continue;
            // held_ holds keycodes that were pressed and not yet released, so with detectable
            // auto-repeat only the first press of a held key reaches the handler.
            if (state == KeyState::Pressed && !held_.insert(event.keycode).second) return;  // a repeat
            if (state == KeyState::Released) held_.erase(event.keycode);
            // The posted task holds its own copy of the handler, so it can still run after the
            // grab is removed.
            post_([handler = g.handler, state] { handler(state); });
            return;
        }
        // A release that matches no grab, e.g. after Ctrl was let go first, gets no handler call
        // but still clears the key so its next press is delivered.
        if (state == KeyState::Released) held_.erase(event.keycode);
    }

    void drain_jobs() {
        // The wake-ups are read before the jobs are taken: a job queued after the take then still
        // finds its byte in the pipe, and the loop comes back for it instead of sleeping on it.
        char sink[64];
        while (::read(wake_read_.get(), sink, sizeof sink) > 0) {
        }
        std::deque<std::packaged_task<base::Status()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        // The jobs run outside the lock, so callers can queue more jobs meanwhile.
        for (auto& job : jobs) job();
    }

    void loop() {
        Display* d = x_.display();
        // Runs until the destructor's job sets stopping_, poll fails, or the connection is lost.
        while (!stopping_) {
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
            // poll is skipped while Xlib already has events buffered, because the socket would not
            // signal them; an interrupted poll just goes round again.
            if (XPending(d) == 0 && ::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            drain_jobs();
            if (x_.lost()) break;
            while (!stopping_ && XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == KeyPress) deliver(event.xkey, KeyState::Pressed);
                if (event.type == KeyRelease) deliver(event.xkey, KeyState::Released);
            }
        }
        // Answer whatever was queued before the end; later calls are refused, so no caller waits
        // for ever.
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        drain_jobs();
    }

    x11::Connection x_;
    Post post_;
    Window root_ = 0;
    base::Fd wake_read_, wake_write_;
    // XKB key name to keycode, filled once by load_keyboard.
    std::map<std::string, unsigned> keycodes_;
    unsigned num_lock_mask_ = 0;
    std::vector<Grab> grabs_;  // only the back-end's thread touches these
    std::set<unsigned> held_;
    // Set and read only on the back-end thread, so it takes no lock.
    bool stopping_ = false;
    // Guards ended_ and jobs_, the only state shared with calling threads.
    std::mutex mutex_;
    bool ended_ = false;
    std::deque<std::packaged_task<base::Status()>> jobs_;
    std::thread thread_;
};

}  // namespace

base::Result<std::shared_ptr<GlobalShortcuts>> make_x11_global_shortcuts(Post post, std::string_view display) {
    // Opening the connection here means an unreachable display fails before any thread starts.
    auto connection = x11::Connection::open(display);
    if (!connection) return std::unexpected(connection.error());
    return std::shared_ptr<GlobalShortcuts>(std::make_shared<X11Shortcuts>(std::move(*connection), std::move(post)));
}

}  // namespace platform::hotkeys
