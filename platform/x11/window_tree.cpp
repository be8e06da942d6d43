/*
 * Lists the root's children for the capture back-ends, reading each one's attributes and finding
 * the application window inside it along with the windows between the two. The client is looked
 * for by WM_STATE first, then by a window the caller says the frame hosts, then by WM_CLASS. The
 * file also interns the atom set the back-ends share, reads window properties, turns their text
 * into UTF-8 and climbs from a window to its top level. Each per-window query runs under its own
 * ErrorTrap, so a window that vanishes midway is skipped. Only a failure to list the root's
 * children or a lost connection fails the listing.
 */
#include "platform/x11/window_tree.h"

#include <cstring>
#include <memory>

#include "base/utf8.h"
#include "platform/capture/shareable_content.h"

namespace platform::x11 {

namespace {

// Deleter for buffers Xlib allocates, such as query results and property data.
struct FreeX {
    void operator()(void* data) const { XFree(data); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeX>;

struct FreeTextList {
    void operator()(char** list) const { XFreeStringList(list); }
};

// How deep below a frame the client window is looked for. Window managers put it one or two
// levels down; the limit bounds the cost on deep trees without a window manager.
constexpr int kClientSearchDepth = 3;

// Children in XQueryTree's stacking order, bottom first; empty when the query fails.
std::vector<::Window> children_of(::Display* display, ::Window window) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
    // The Xlib array is freed when the function returns, after the copy is made.
    XPtr<::Window> owned(children);
    return std::vector<::Window>(children, children + count);
}

// The window with property `name` at or below `window`, searched top of the stack first; `between`
// gets the windows between `window` and the one found, `window`'s child first.
std::optional<::Window> window_with(::Display* display, ::Window window, Atom name, int depth,
                                    std::vector<::Window>& between) {
    // The window itself is checked first, so a frame carrying the property is its own client and
    // `between` stays empty.
    if (has_property(display, window, name)) return window;
    if (depth == 0) return std::nullopt;
    const auto children = children_of(display, window);
    // Walking from the back means the topmost match wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto found = window_with(display, *it, name, depth - 1, between)) {
            // Ancestors are prepended while the recursion unwinds. For frame F, child A and match
            // C, A's call sees C equal to its child and adds nothing; F's call then inserts A,
            // giving [A]. Failed branches never insert.
            if (*found != *it) between.insert(between.begin(), *it);
            return found;
        }
    }
    return std::nullopt;
}

// Whether `window` lies below `frame`, at most kClientSearchDepth levels down; `between` gets the
// windows between them, `frame`'s child first.
bool lies_below(::Display* display, ::Window window, ::Window frame, std::vector<::Window>& between) {
    // Climbs from `window` toward `frame`. For C under A under F, the first step finds A and
    // records it; the second finds F and yields [A]. A direct child of `frame` yields an empty
    // list.
    std::vector<::Window> up;
    for (int depth = 0; depth < kClientSearchDepth && window != 0; ++depth) {
        const auto parent = parent_of(display, window);
        // A failed query, for example on a window that is already gone, ends the climb as "not
        // below".
        if (!parent) return false;
        if (*parent == frame) {
            between.assign(up.rbegin(), up.rend());
            return true;
        }
        up.push_back(*parent);
        window = *parent;
    }
    return false;
}

// The application window inside `frame`, for a manager that did not mark it with WM_STATE (yet).
std::optional<::Window> unmarked_client(const Connection& connection, const Atoms& atoms, ::Window frame,
                                        const std::function<::Window(::Window)>& hosted,
                                        std::vector<::Window>& between) {
    ::Display* display = connection.display();
    // A frame carrying WM_CLASS is treated as an unmanaged program window, and the caller then
    // uses the frame as its own client.
    if (has_property(display, frame, atoms.wm_class)) return std::nullopt;  // a program's own
    if (hosted) {
        ErrorTrap trap(connection);  // the window it heard of may be gone
        const ::Window known = hosted(frame);
        const bool inside = known != 0 && lies_below(display, known, frame, between);
        if (trap.take("follow a window into its frame").has_value() && inside) return known;
        // Clearing here means a failed or outside host leaves no stale windows for the WM_CLASS
        // search below.
        between.clear();
    }
    const auto children = children_of(display, frame);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // The children are already one level below the frame, so one less level keeps the reach
        // equal to the WM_STATE search.
        if (auto found = window_with(display, *it, atoms.wm_class, kClientSearchDepth - 1, between)) {
            if (*found != *it) between.insert(between.begin(), *it);
            return found;
        }
    }
    return std::nullopt;
}

// Latin-1 code points equal their byte values, so each byte of 0x80 or more becomes two UTF-8
// bytes. For example, 0xE9 becomes 0xC3 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// All names are interned in one call, and missing atoms are created because only_if_exists is
// False.
Atoms Atoms::intern(::Display* display) {
    const char* names[] = {
        "WM_STATE",
        "WM_CLASS",
        "_NET_WM_NAME",
        "UTF8_STRING",
        "COMPOUND_TEXT",
        "_NET_WM_PID",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_DND",
        capture::kSharingNoneProperty,
        "_XROOTPMAP_ID",
        "_XSETROOT_ID",
        "_NET_WM_WINDOW_OPACITY",
    };
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False, atoms);
    // The results are positional, so the order of the names must match the order of the Atoms
    // fields. A new name needs a field at the same index.
    return Atoms{atoms[0],  atoms[1],  atoms[2],  atoms[3],  atoms[4],  atoms[5],  atoms[6],
                 atoms[7],  atoms[8],  atoms[9],  atoms[10], atoms[11], atoms[12], atoms[13],
                 atoms[14], atoms[15], atoms[16], atoms[17], atoms[18]};
}

// Returns nullopt when the query fails; a parent of 0 means the window is the root.
std::optional<::Window> parent_of(::Display* display, ::Window window) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    XPtr<::Window> owned(children);
    return parent;
}

::Window top_level_of(::Display* display, ::Window window) {
    // Returns the root's child that contains `window`, which is the window itself when it is
    // already a child of the root. Returns 0 for the root, on a failed query, or when
    // kTopLevelClimb levels are not enough.
    const ::Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < kTopLevelClimb; ++depth) {
        const auto parent = parent_of(display, window);
        if (!parent || *parent == 0) return 0;
        if (*parent == root) return window;
        window = *parent;
    }
    return 0;
}

// Xlib hands back format-32 items as C longs, one per item, so the byte count is items times
// sizeof(long).
std::vector<unsigned long> Property::longs() const {
    if (format != 32) return {};
    std::vector<unsigned long> out(items);
    std::memcpy(out.data(), bytes.data(), items * sizeof(unsigned long));
    return out;
}

std::optional<Property> read_property(::Display* display, ::Window window, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // 1 MiB (in 32-bit units) is far beyond any title or list the recorder reads.
    const int read = XGetWindowProperty(display, window, name, 0, 1L << 18, False,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
    // The data is freed on every path, including failure.
    XPtr<unsigned char> owned(data);
    if (read != Success || type == None) return std::nullopt;
    Property property{.type = type, .format = format, .items = items};
    // For example, 3 items of format 32 with an 8-byte long give 24 bytes. Anything past the read
    // limit is dropped, because `after` is ignored.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data != nullptr) property.bytes.assign(data, data + items * unit);
    return property;
}

bool has_property(::Display* display, ::Window window, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks only for the type, so no data is sent; a type of None means the property
    // is absent.
    const int read = XGetWindowProperty(display, window, name, 0, 0, False, AnyPropertyType, &type,
                                        &format, &items, &after, &data);
    XPtr<unsigned char> owned(data);
    return read == Success && type != None;
}

std::string property_text(::Display* display, const Property& property, const Atoms& atoms) {
    // Only format-8 data counts as text; other formats are read as empty.
    const std::string_view bytes(reinterpret_cast<const char*>(property.bytes.data()),
                                 property.format == 8 ? property.bytes.size() : 0);
    // STRING bytes that already form valid UTF-8 fall through unchanged to the final lossy pass.
    if (property.type == XA_STRING && !base::utf8::is_valid(bytes)) return latin1_to_utf8(bytes);
    if (property.type == atoms.compound_text) {
        XTextProperty text{
            .value = const_cast<unsigned char*>(property.bytes.data()),
            .encoding = property.type,
            .format = property.format,
            .nitems = property.items,
        };
        char** list = nullptr;
        int count = 0;
        // Success is 0, and a positive result counts characters that could not be converted, so
        // partial conversions are still used. The pieces are joined with no separator.
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
            std::unique_ptr<char*, FreeTextList> owned(list);
            std::string joined;
            for (int i = 0; i < count; ++i) joined += list[i];
            return base::utf8::lossy(joined);
        }
    }
    return base::utf8::lossy(bytes);
}

base::Result<std::vector<TopLevel>> top_levels(const Connection& connection, const Atoms& atoms,
                                               const std::function<::Window(::Window)>& hosted) {
    ::Display* display = connection.display();
    const ::Window root = DefaultRootWindow(display);
    std::vector<::Window> children;
    {
        ErrorTrap trap(connection);
        children = children_of(display, root);
        if (auto ok = trap.take("list top-level windows"); !ok) return std::unexpected(ok.error());
    }
    std::vector<TopLevel> result;
    result.reserve(children.size());
    for (::Window frame : children) {
        ErrorTrap trap(connection);  // a window that vanishes mid-way is skipped, not a failure
        // The client defaults to the frame when no search finds one.
        TopLevel top{.frame = frame, .client = frame};
        // InputOnly windows have no pixels to compose, so they are skipped.
        if (!XGetWindowAttributes(display, frame, &top.attributes) ||
            top.attributes.c_class == InputOnly)
            continue;
        auto client = window_with(display, frame, atoms.wm_state, kClientSearchDepth, top.holders);
        if (!client) client = unmarked_client(connection, atoms, frame, hosted, top.holders);
        top.client = client.value_or(frame);
        // This is set when either search found a client, including a frame that carries WM_STATE
        // itself.
        top.managed = client.has_value();
        // A window that raised an error in any read is dropped whole, together with its partly
        // filled holders.
        if (trap.take("read window").has_value()) result.push_back(top);
    }
    // The per-window traps read errors as vanished windows, so a dropped connection would
    // otherwise pass as an empty or short list.
    if (connection.lost()) return base::fail("list top-level windows: X server connection lost");
    return result;
}

}  // namespace platform::x11
