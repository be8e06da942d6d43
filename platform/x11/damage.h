// What changed in a drawable since it was last asked (the DAMAGE extension), so that a capture
// reads only that. For the X11 capture back-ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/x11/connection.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

struct DamagedRect {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

// The changes to one drawable (a window: its inferiors and, when it is the root, everything the
// screen shows), in the drawable's coordinates. Its notify events go to the connection's queue,
// which WindowStack drains and leaves alone. Not thread-safe: on the connection's thread.
class Damage {
public:
    // What the notify events tell. FirstChange: one event when the record stops being empty, its
    // area the whole drawable. NewAreas: one event for each rectangle of a change that the record
    // did not hold yet, with that rectangle as its area (a change where the record holds one
    // already sends nothing until the next take). EachPaint: one event for each rectangle of every
    // change, whatever the record holds.
    enum class Reports { FirstChange, NewAreas, EachPaint };
    // None when the server has no DAMAGE extension (or XFixes regions to fetch it with).
    static std::optional<Damage> watch(const Connection& connection, Drawable drawable,
                                       Reports reports = Reports::FirstChange);
    Damage(Damage&&) noexcept;
    Damage& operator=(Damage&&) noexcept;
    ~Damage();

    Drawable drawable() const;
    // The server's id of the watch, which its notify events carry.
    XID id() const;
    // The request that made the watch: its notify events carry this serial or a later one. On a
    // viewable window the server reports all of it at once, with this serial.
    unsigned long made_at() const;
    // The rectangles changed since the last take (or the watch), emptying the record: one round
    // trip. A change made after this answer is in the next one.
    base::Result<std::vector<DamagedRect>> take();
    // Empties the record without asking what it held (no round trip): the next change sends a
    // notify event again, which is all a watcher of "anything changed" needs.
    void clear();

private:
    struct State;
    explicit Damage(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::x11
