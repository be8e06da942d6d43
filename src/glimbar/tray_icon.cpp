/*
 * Keeps each status item's state in one shared Inner record that the builder creates and every
 * TrayIcon copy points to. build() and set_visible(true) both go through show(), which turns the
 * stored attributes into a back-end appearance and wires pointer and menu callbacks to the event
 * handlers. Hiding destroys the back-end item but keeps the attributes and the native-menu flag.
 * Setters store their value and forward it only while an item exists; set_icon asks the back-end
 * first. Every operation on an Inner runs under a Borrow, which panics on reentry.
 */
#include "glimbar/tray_icon.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

#include "base/panic.h"
#include "base/seam.h"
#include "glimbar/backend.h"

namespace glimbar {

namespace ps = platform::status_item;

// Reached through a shared_ptr, so a setter on one TrayIcon copy is seen by all copies, and the
// item lives until the last copy drops.
struct TrayIcon::Inner {
    TrayIconId id;
    TrayIconAttributes attributes;
    std::unique_ptr<ps::StatusItem> item;  // null while hidden
    // The requested native-menu mode; after an attempt on a live item it holds what the back-end
    // reported, so it reads false where the mode is unsupported.
    bool native_menu = false;
    // True only while a Borrow of this record is alive.
    bool borrowed = false;
};

namespace {

// Numbers builders for default ids; relaxed ordering is enough because only distinct values
// matter, not their ordering against other memory.
std::atomic<std::uint32_t> next_builder{1};

// Each operation holds the item alone; an operation that reaches back into the same item
// (from a handler it triggered) is a fault in the caller.
class Borrow {
public:
    // A second Borrow of the same Inner while one is alive panics instead of entering; an event
    // handler that calls back into the same icon from inside a setter would do this.
    explicit Borrow(TrayIcon::Inner& inner) : inner_(inner) {
        if (inner_.borrowed) base::panic("status item already borrowed");
        inner_.borrowed = true;
    }
    // Clears the flag on every exit path, including early returns with an error.
    ~Borrow() { inner_.borrowed = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    TrayIcon::Inner& inner_;
};

// No icon gives no pixels, which is what is passed to the back-end when the icon is cleared.
std::optional<ps::Pixels> pixels_of(const std::optional<Icon>& icon) {
    if (!icon) return std::nullopt;
    return ps::Pixels{.width = icon->width(), .height = icon->height(), .rgba = icon->rgba()};
}

TrayRect rect_of(const ps::Pointer& p) {
    return {.size = {p.rect_width, p.rect_height}, .position = {p.rect_x, p.rect_y}};
}

// Buttons other than Left and Right map to Middle, and any state other than Down maps to Up. A
// kind outside the four cases leaves the switch and is reported as a Move at the same point.
TrayIconEvent event_of(const TrayIconId& id, const ps::Pointer& p) {
    const TrayPosition at{p.x, p.y};
    switch (p.kind) {
    case ps::PointerKind::Click: {
        const auto button = p.button == ps::Button::Left    ? TrayMouseButton::Left
                            : p.button == ps::Button::Right ? TrayMouseButton::Right
                                                            : TrayMouseButton::Middle;
        const auto state =
            p.state == ps::ButtonState::Down ? TrayMouseButtonState::Down : TrayMouseButtonState::Up;
        return {Click{id, at, rect_of(p), button, state}};
    }
    case ps::PointerKind::Enter: return {Enter{id, at, rect_of(p)}};
    case ps::PointerKind::Move: return {Move{id, at, rect_of(p)}};
    case ps::PointerKind::Leave: return {Leave{id, at, rect_of(p)}};
    }
    return {Move{id, at, rect_of(p)}};
}

// Creation: refused off the main thread; native-menu mode comes back with the item.
Result<void> show(TrayIcon::Inner& inner) {
    if (!on_main_thread()) return std::unexpected(Error::not_main_thread());
    const auto& a = inner.attributes;
    ps::Appearance appearance{
        .id = inner.id.as_str(),
        .icon = pixels_of(a.icon),
        .tooltip = a.tooltip,
        .title = a.title,
        .menu = a.menu,
        .menu_on_left_click = a.menu_on_left_click,
        .menu_on_right_click = a.menu_on_right_click,
    };
    // The pointer callback captures a copy of the id rather than the Inner, so it needs nothing
    // from the TrayIcon while it runs.
    ps::Callbacks callbacks{
        .pointer = [id = inner.id](const ps::Pointer& p) { TrayIconEvent::send(event_of(id, p)); },
        .menu_entry = [](const std::string& entry) { MenuEvent::send(MenuEvent{entry}); },
    };
    auto item = base::call_seam(backend().create_item, "status-item back-end", appearance, std::move(callbacks));
    if (!item) return std::unexpected(Error::os(item.error()));
    // Only a created item is stored; on failure inner.item stays null and the icon reads as
    // hidden.
    inner.item = std::move(*item);
    // Native mode is requested again on each showing; the flag takes the back-end's answer, so an
    // unsupported request ends as false.
    if (inner.native_menu) inner.native_menu = inner.item->set_native_menu(true);
    return {};
}

}  // namespace

// Holds on Linux when the calling thread's id equals the process id, which is true only of the
// process's first thread.
bool on_main_thread() { return gettid() == getpid(); }

// In process 4321, for example, the third builder constructed gets "4321-3"; the count includes
// builders that are never built.
TrayIconBuilder::TrayIconBuilder()
    : id_(std::to_string(getpid()) + "-" +
          std::to_string(next_builder.fetch_add(1, std::memory_order_relaxed))) {}

// Each with_ method works only on an rvalue builder and returns it moved, so calls chain on a
// temporary, as in TrayIconBuilder().with_title(t).build().
TrayIconBuilder TrayIconBuilder::with_id(std::string id) && {
    id_ = TrayIconId(id);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_icon(Icon icon) && {
    attributes_.icon = std::move(icon);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_menu(Menu menu) && {
    attributes_.menu = std::move(menu);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_tooltip(std::string tooltip) && {
    attributes_.tooltip = std::move(tooltip);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_title(std::string title) && {
    attributes_.title = std::move(title);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_temp_dir_path(std::filesystem::path path) && {
    attributes_.temp_dir_path = std::move(path);
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_icon_as_template(bool is_template) && {
    attributes_.icon_is_template = is_template;
    return std::move(*this);
}
TrayIconBuilder TrayIconBuilder::with_menu_on_left_click(bool enabled) && {
    attributes_.menu_on_left_click = enabled;
    return std::move(*this);
}

Result<TrayIcon> TrayIconBuilder::build() && {
    // The item is shown before any TrayIcon exists; if show fails, the new Inner is dropped and
    // only the error is returned.
    auto inner = std::make_shared<TrayIcon::Inner>();
    inner->id = std::move(id_);
    inner->attributes = std::move(attributes_);
    if (auto shown = show(*inner); !shown) return std::unexpected(shown.error());
    return TrayIcon(std::move(inner));
}

const TrayIconId& TrayIcon::id() const { return inner_->id; }

Result<void> TrayIcon::set_icon(std::optional<Icon> icon) {
    return set_icon_with_as_template(std::move(icon), false);
}

Result<void> TrayIcon::set_icon_with_as_template(std::optional<Icon> icon, bool is_template) {
    // The back-end is asked first, so a failed set leaves the stored icon and template flag
    // untouched; on a hidden item both are simply stored.
    Borrow borrow(*inner_);
    if (inner_->item) {
        if (auto set = inner_->item->set_icon(pixels_of(icon)); !set) return std::unexpected(Error::os(set.error()));
    }
    inner_->attributes.icon = std::move(icon);
    inner_->attributes.icon_is_template = is_template;
    return {};
}

// Only the attribute changes; no back-end call is made.
void TrayIcon::set_icon_as_template(bool is_template) {
    Borrow borrow(*inner_);
    inner_->attributes.icon_is_template = is_template;
}

void TrayIcon::set_menu(std::optional<Menu> menu) {
    Borrow borrow(*inner_);
    inner_->attributes.menu = std::move(menu);
    if (!inner_->item) return;
    inner_->item->set_menu(inner_->attributes.menu);
    // Native mode is requested again after the menu is replaced, and the flag keeps the back-end's
    // result.
    if (inner_->native_menu) inner_->native_menu = inner_->item->set_native_menu(true);
}

void TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
    Borrow borrow(*inner_);
    inner_->attributes.tooltip = std::move(tooltip);
    if (inner_->item) inner_->item->set_tooltip(inner_->attributes.tooltip);
}

void TrayIcon::set_title(std::optional<std::string> title) {
    Borrow borrow(*inner_);
    inner_->attributes.title = std::move(title);
    if (inner_->item) inner_->item->set_title(inner_->attributes.title);
}

Result<void> TrayIcon::set_visible(bool visible) {
    Borrow borrow(*inner_);
    if (!visible) {
        inner_->item.reset();  // the native-menu flag stays for the next showing
        return {};
    }
    // An item that is already shown is left as it is rather than recreated.
    if (inner_->item) return {};
    // The item is rebuilt from the stored attributes, so changes made while it was hidden appear
    // now.
    return show(*inner_);
}

void TrayIcon::set_show_menu_on_left_click(bool enabled) {
    Borrow borrow(*inner_);
    inner_->attributes.menu_on_left_click = enabled;
    if (inner_->item) {
        // The right-click flag is passed on unchanged from the attributes.
        inner_->item->set_menu_clicks(enabled, inner_->attributes.menu_on_right_click);
    }
}

void TrayIcon::set_native_menu(bool enabled) {
    Borrow borrow(*inner_);
    // Stored first so that a hidden item keeps the request for its next showing; on a live item a
    // refusal turns it false.
    inner_->native_menu = enabled;
    if (!inner_->item) return;
    const bool done = inner_->item->set_native_menu(enabled);
    if (!done) inner_->native_menu = false;
}

bool TrayIcon::is_visible() const { return inner_->item != nullptr; }
bool TrayIcon::native_menu() const { return inner_->native_menu; }
const TrayIconAttributes& TrayIcon::attributes() const { return inner_->attributes; }

}  // namespace glimbar
