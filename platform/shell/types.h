// Plain records of the application shell: window options and requests, monitors, run events and
// the caller of a command. Sizes and positions are logical points in global desktop coordinates
// (origin at the top-left corner of the primary monitor, y down) unless named physical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::shell {

// A window's identity. Unique for the life of the process: a label may pass to a new window, an id
// never does, so a request for a window that closed finds nothing instead of its successor.
using WindowId = std::uint64_t;

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct WindowOptions {
    std::string label;
    // Path and query inside the app-content origin ("index.html#/camera-overlay"), or a full URL.
    std::string url = "index.html";
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;
    bool centered = false;
    bool resizable = true;
    bool visible = true;
    // A transparent window has an alpha visual and its web view paints no background.
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool focused = true;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    // A small window that floats over the others where it is put (a utility window to window
    // managers): tiling ones leave it floating instead of giving it a tile.
    bool floating = false;
    // A sheet over a whole display (the region and display pickers): it must cover exactly the
    // rectangle it is put at, so it stays out of the window manager's hands (override-redirect)
    // and takes the keyboard from the X server itself.
    bool covers_display = false;
    // Scripts run at document start in the top frame, after the shell's own.
    std::vector<std::string> init_scripts;
    // The label of a window whose web process this one's page joins, when that window exists.
    // Our own windows that are built at start and mostly hidden share one, so each costs a page,
    // not another process.
    std::optional<std::string> share_process_with;
    // Keys and clicks that reach the window before its page says it can act (kPageReadyEvent) are
    // held and handed to the page then, in order: a sheet loses no key or click while its page
    // loads, and none reaches a view it replaces. Held again from each new document's start.
    bool hold_input_until_ready = false;
    // The window is built at once and its page loaded only by App::load_page: a page that would
    // compete with another's first paint for their shared process waits for its turn.
    bool load_later = false;
    // Recorded and answered by queries; X11 has nothing they change (see docs/ARCHITECTURE.md).
    bool shadow = true;
    bool content_protected = false;
    bool accept_first_mouse = false;
    bool hidden_title = false;
};

// What a main-thread step asks of one window. Close is always queued; the rest take effect at
// once when sent from the main thread.
struct Show {
    // A hidden window stays out of the window manager's hands until its next SetPosition, so a
    // window parked off the screens for its page to place stays there (a window manager may pull
    // a window mapped off the screens back onto them).
    bool when_placed = false;
};
struct Hide {};
struct Close {};
// A window made with `hold_input_until_ready` holds the keys and clicks that reach it from now until
// its page says again that it can act: a kept page asked to show something new. Else nothing.
struct HoldInput {};
struct SetFocus {};
struct SetVisibleOnAllWorkspaces {
    bool visible = true;
};
struct SetSize {
    LogicalSize size;
};
struct SetMinSize {
    std::optional<LogicalSize> size;
};
struct SetPosition {
    LogicalPosition position;
};
using WindowRequest =
    std::variant<Show, Hide, Close, HoldInput, SetFocus, SetVisibleOnAllWorkspaces, SetSize, SetMinSize, SetPosition>;

struct WindowInfo {
    WindowId id = 0;
    std::string label;
    // A close was requested; the window still exists until the queued close runs.
    bool closing = false;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1;
    bool primary = false;
};

// Events of the application's life, heard by the builder's run-event handler on the main thread.
struct Ready {};
// The desktop activated the running program (its launcher, D-Bus activation).
struct Reopen {};
// URIs (deep links) or files the program was started with, or that the desktop opened with the
// running program.
struct Opened {
    std::vector<std::string> uris;
};
// The program was started again while this instance runs: that launch's whole command line (its
// program path first) and working folder. The launch ends once the handlers have run.
struct SecondLaunch {
    std::vector<std::string> arguments;
    std::string working_directory;
};
// An exit was asked for: exit(code) carries the code; the last window closing, SIGINT and SIGTERM
// carry none. prevent() keeps the program running.
struct ExitRequested {
    std::optional<int> code;
    // SIGINT or SIGTERM: the session is ending (a logout, a shutdown) or the terminal asked, and
    // nobody may be there to answer a question.
    bool from_signal = false;
    bool prevented = false;
    void prevent() { prevented = true; }
};
using RunEvent = std::variant<Ready, Reopen, Opened, SecondLaunch, ExitRequested>;

// Events of one window, heard on the main thread by the handlers registered for that window.
// A close the user asked for (the title bar's button, the window manager): prevent() keeps the
// window, otherwise it closes as a Close request would.
struct CloseRequested {
    bool prevented = false;
    void prevent() { prevented = true; }
};
// The window gained or lost the keyboard focus.
struct FocusChanged {
    bool focused = false;
    // Focused only because the pointer passed over it: no window holds the X focus (it sits on
    // the root or follows the pointer, as on a display without a window manager), so GTK counts
    // the window under the pointer as focused. Nobody chose the window.
    bool by_pointer = false;
};
// The window manager minimised the window or brought it back (the user's minimise button, a
// taskbar): the window stays shown to the program but not to the user.
struct MinimizedChanged {
    bool minimized = false;
};
// The window's page is gone: a new document began to load in it (a reload, a navigation) or its
// web process ended. What the old page set up (its hooks, its listeners) no longer answers.
struct PageLoading {};
// The window's page began to listen for the event: it had no listener for it since its document
// began. A page told something before it listened can be told it again now.
struct PageListens {
    std::string event;
};
using WindowEvent = std::variant<CloseRequested, FocusChanged, MinimizedChanged, PageLoading, PageListens>;

// Who called a command, as the access check needs it.
struct Caller {
    std::string window_label;
    std::string webview_label;
    // The call came from our own app-content origin in the top frame of a window we created.
    bool local = false;
};

}  // namespace platform::shell
