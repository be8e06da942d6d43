/*
 * Drives the keyboard of the display through one X connection opened at construction. XTest fakes
 * presses and releases for chords, lock keys, typed text and single keys, and the focus helpers
 * walk the top-level windows by title. Names are turned into keycodes on every call through the
 * server's current keymap. Grabs made with grab() are kept in State and removed from the root
 * window before the connection closes; the other methods expect ok() to be true.
 */
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testing_x11 {

struct Keyboard::State {
    Display* display = nullptr;
    std::vector<std::pair<KeyCode, unsigned>> grabs;
};

namespace {

// An unknown keysym name gives NoSymbol, and XKeysymToKeycode then answers keycode 0.
KeyCode code_of(Display* d, const std::string& keysym) { return XKeysymToKeycode(d, XStringToKeysym(keysym.c_str())); }

// Any name other than the first three, "Super" included, falls to Super_L.
std::string keysym_of_modifier(const std::string& name) {
    if (name == "Control") return "Control_L";
    if (name == "Alt") return "Alt_L";
    if (name == "Shift") return "Shift_L";
    return "Super_L";
}

// Uses the same fallback as above: anything not recognised gives Mod4Mask.
unsigned mask_of(const std::string& name) {
    if (name == "Control") return ControlMask;
    if (name == "Alt") return Mod1Mask;
    if (name == "Shift") return ShiftMask;
    return Mod4Mask;
}

}  // namespace

Keyboard::Keyboard() : state_(std::make_unique<State>()) {
    std::lock_guard connect(connecting());
    state_->display = XOpenDisplay(nullptr);
}

Keyboard::~Keyboard() {
    if (state_->display == nullptr) return;
    for (auto [code, mods] : state_->grabs) XUngrabKey(state_->display, code, mods, DefaultRootWindow(state_->display));
    XCloseDisplay(state_->display);
}

bool Keyboard::ok() const { return state_->display != nullptr; }

void Keyboard::chord(const std::vector<std::string>& modifiers, const std::string& key, int repeats) {
    Display* d = state_->display;
    for (const auto& m : modifiers) XTestFakeKeyEvent(d, code_of(d, keysym_of_modifier(m)), True, 0);
    // The key goes down repeats + 1 times with no release in between, like auto-repeat. For
    // example, repeats = 2 gives three presses and one release.
    for (int i = 0; i <= repeats; ++i) XTestFakeKeyEvent(d, code_of(d, key), True, 0);
    XTestFakeKeyEvent(d, code_of(d, key), False, 0);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        XTestFakeKeyEvent(d, code_of(d, keysym_of_modifier(*it)), False, 0);
    XSync(d, False);
}

void Keyboard::set_lock(const std::string& lock_keysym, bool on) {
    Display* d = state_->display;
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    // Caps Lock is read from the core Lock bit. Any other keysym is judged by the modifier that
    // Num_Lock is bound to in the keymap.
    const unsigned mask = lock_keysym == "Caps_Lock" ? LockMask : XkbKeysymToModifiers(d, XStringToKeysym("Num_Lock"));
    const bool locked = (state.locked_mods & mask) != 0;
    if (locked == on) return;
    // A press and a release toggle the lock, so they are sent only when the current state differs
    // from `on`.
    XTestFakeKeyEvent(d, code_of(d, lock_keysym), True, 0);
    XTestFakeKeyEvent(d, code_of(d, lock_keysym), False, 0);
    XSync(d, False);
}

bool Keyboard::focus_window(const std::string& title) {
    Display* d = state_->display;
    // Only a window on screen takes the focus: the program keeps some windows hidden for reuse
    // under the same title, and focusing an unmapped one is an X error. Windows come and go while
    // this looks, so X errors are ignored here rather than ending the test.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    testing_x11::TopLevel found;
    for (const auto& top : testing_x11::top_levels(d)) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(d, top.client, &name) && name != nullptr) {
            if (title == name && XGetWindowAttributes(d, top.client, &attributes) && attributes.map_state == IsViewable)
                found = top;
            XFree(name);
        }
        // Stops at the first viewable window with the title; unmapped matches found earlier are
        // passed over.
        if (found.client) break;
    }
    if (found.client != 0) {
        // The frame is raised so the managed window comes to the top, and the client inside it
        // gets the focus.
        XRaiseWindow(d, found.frame);
        XSetInputFocus(d, found.client, RevertToParent, CurrentTime);
    }
    // XSync runs before the old handler is restored, so errors caused by these requests arrive
    // while they are still ignored.
    XSync(d, False);
    XSetErrorHandler(previous);
    return found.client != 0;
}

bool Keyboard::focus_is_in(const std::string& title) {
    Display* d = state_->display;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Walks up from the focus window through its parents, so a focus on a child of the titled
    // window counts. None, PointerRoot or the root end the walk with false.
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(d)) {
        char* name = nullptr;
        const bool named = XFetchName(d, focus, &name) && name != nullptr;
        const bool same = named && title == name;
        if (name != nullptr) XFree(name);
        if (same) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count)) return false;
        if (children != nullptr) XFree(children);
        focus = parent;
    }
    return false;
}

void Keyboard::type(const std::string& text) {
    Display* d = state_->display;
    const KeyCode shift = code_of(d, "Shift_L");
    for (char c : text) {
        const KeySym sym = KeySym(static_cast<unsigned char>(c));  // printable ASCII keysyms are the codes
        const KeyCode code = XKeysymToKeycode(d, sym);
        // Shift is needed when the keysym is not on level 0 of its keycode. For example, 'A' is
        // found on the key whose level 0 is 'a', so Shift is held around it.
        const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(d, shift, True, 0);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        if (shifted) XTestFakeKeyEvent(d, shift, False, 0);
        XSync(d, False);
    }
}

void Keyboard::press(const std::string& keysym) {
    Display* d = state_->display;
    XTestFakeKeyEvent(d, code_of(d, keysym), True, 0);
    XTestFakeKeyEvent(d, code_of(d, keysym), False, 0);
    XSync(d, False);
}

bool Keyboard::grab(const std::vector<std::string>& modifiers, const std::string& key) {
    Display* d = state_->display;
    unsigned mods = 0;
    for (const auto& m : modifiers) mods |= mask_of(m);
    const KeyCode code = code_of(d, key);
    // X matches a passive grab only for exactly this modifier set on the root window.
    XGrabKey(d, code, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    state_->grabs.push_back({code, mods});
    return true;
}

}  // namespace testing_x11
