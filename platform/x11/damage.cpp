#include "platform/x11/damage.h"

#include <utility>

namespace platform::x11 {

struct Damage::State {
    const Connection* connection = nullptr;
    Drawable drawable = 0;
    ::Damage damage = 0;
    XserverRegion region = 0;  // where each take copies the record to fetch it
    unsigned long made_at = 0;
    ~State() {
        if (connection == nullptr || connection->lost()) return;
        ::Display* display = connection->display();
        ErrorTrap trap(*connection);  // the drawable may be gone, and the damage with it
        if (damage != 0) XDamageDestroy(display, damage);
        if (region != 0) XFixesDestroyRegion(display, region);
        (void)trap.check("forget damage");
    }
};

std::optional<Damage> Damage::watch(const Connection& connection, Drawable drawable, Reports reports) {
    ::Display* display = connection.display();
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    int major = 0, minor = 0;
    // Regions came with version 2 of XFixes.
    if (!XFixesQueryVersion(display, &major, &minor) || major < 2) return std::nullopt;
    auto state = std::make_unique<State>();
    state->connection = &connection;
    state->drawable = drawable;
    ErrorTrap trap(connection);
    // The takes read the record itself; the events only wake (and, for new areas, tell where).
    const int level = reports == Reports::NewAreas    ? XDamageReportDeltaRectangles
                      : reports == Reports::EachPaint ? XDamageReportRawRectangles
                                                      : XDamageReportNonEmpty;
    state->made_at = NextRequest(display);
    state->damage = XDamageCreate(display, drawable, level);
    // A new record on a window starts out holding all of it; the caller reads everything after
    // the watch anyway, so that first report would only make the next take read it all again.
    if (state->damage != 0) XDamageSubtract(display, state->damage, None, None);
    state->region = XFixesCreateRegion(display, nullptr, 0);
    if (!trap.check("watch damage").has_value()) {
        state->damage = 0;  // not made: nothing to destroy
        state->region = 0;
        return std::nullopt;
    }
    return Damage(std::move(state));
}

Damage::Damage(std::unique_ptr<State> state) : state_(std::move(state)) {}
Damage::Damage(Damage&&) noexcept = default;
Damage& Damage::operator=(Damage&&) noexcept = default;
Damage::~Damage() = default;

Drawable Damage::drawable() const { return state_->drawable; }
XID Damage::id() const { return state_->damage; }
unsigned long Damage::made_at() const { return state_->made_at; }

void Damage::clear() {
    XDamageSubtract(state_->connection->display(), state_->damage, None, None);
}

base::Result<std::vector<DamagedRect>> Damage::take() {
    ::Display* display = state_->connection->display();
    ErrorTrap trap(*state_->connection);
    XDamageSubtract(display, state_->damage, None, state_->region);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(display, state_->region, &count);
    if (auto ok = trap.take("read damage"); !ok) {
        if (rects) XFree(rects);
        return std::unexpected(ok.error());
    }
    std::vector<DamagedRect> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
}

}  // namespace platform::x11
