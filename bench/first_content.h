// When a panel's own content reached the screen: read from the X server's pixels (what the user
// sees, windows left out of captures included), it is the first moment from which the panel's
// window shows what it shows once it has settled, and that settled picture is not what the
// screen showed there before the request. A see-through window's backdrop (the desktop under
// it), a blank page or a half-built one is not that picture, so it does not count, however
// many colours it has.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "support/desktop_pixels.h"
#include "support/x11_window_facts.h"

namespace bench {

class FirstContent {
public:
    using Clock = std::chrono::steady_clock;

    // `settle`: how long the picture must stay the same to count as settled.
    explicit FirstContent(std::chrono::milliseconds settle = std::chrono::milliseconds(2500)) : settle_(settle) {}

    // Milliseconds from `ask` to the content of the window `find` answers, or -1 when none
    // settled within `limit`.
    double ms_to_content(const std::function<testing_x11::WindowFacts()>& find, const std::function<void()>& ask,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto size = testing_x11::screen_size();
        const auto screen = testing_x11::screen_samples(0, 0, size.width, size.height, 1);
        const int screen_width = screen.size() == size_t(size.width) * size_t(size.height) ? size.width : 0;
        shots_.clear();
        mapped_ms_ = -1;
        const auto start = Clock::now();
        ask();
        auto last_change = start;
        while (Clock::now() - start < limit) {
            const auto w = find();
            if (w.found && w.mapped && w.width > 0 && w.height > 0) {
                if (shots_.empty()) mapped_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                Shot shot{Clock::now(), {w.x, w.y, w.width, w.height},
                          testing_x11::screen_samples(w.x, w.y, w.width, w.height, kStep)};
                const bool changed = shots_.empty() || differs(shots_.back(), shot);
                if (changed) last_change = shot.at;
                if (shots_.empty() || shot.samples != shots_.back().samples || shot.rect != shots_.back().rect)
                    shots_.push_back(std::move(shot));
                const Shot& latest = shots_.back();
                if (!changed && Clock::now() - last_change >= settle_ && differs_from(latest, screen, screen_width))
                    return std::chrono::duration<double, std::milli>(first_settled().at - start).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Of the last `ms_to_content`: milliseconds from `ask` to the window's map, or -1.
    double mapped_ms() const { return mapped_ms_; }

private:
    static constexpr int kStep = 4;            // every 4th pixel of every 4th row
    static constexpr int kChannel = 24;        // a channel closer than this is the same colour
    static constexpr double kFraction = 0.02;  // pictures differing in fewer samples are the same

    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect&) const = default;
    };
    struct Shot {
        Clock::time_point at;
        Rect rect;
        std::vector<uint32_t> samples;
    };

    static bool close(uint32_t a, uint32_t b) { return testing_x11::close_to(a, b, kChannel); }

    static bool differs(const Shot& a, const Shot& b) {
        if (a.rect != b.rect || a.samples.size() != b.samples.size()) return true;
        size_t apart = 0;
        for (size_t i = 0; i < a.samples.size(); ++i) apart += !close(a.samples[i], b.samples[i]);
        return double(apart) > kFraction * double(a.samples.size());
    }

    // Whether the shot is not what the screen showed in its place before the request.
    static bool differs_from(const Shot& shot, const std::vector<uint32_t>& screen, int screen_width) {
        if (screen_width <= 0) return true;
        const int screen_height = int(screen.size() / size_t(screen_width));
        const int x0 = std::max(shot.rect.x, 0), y0 = std::max(shot.rect.y, 0);
        const int x1 = std::min(shot.rect.x + shot.rect.width, screen_width);
        const int y1 = std::min(shot.rect.y + shot.rect.height, screen_height);
        size_t i = 0, apart = 0;
        for (int y = y0; y < y1; y += kStep)
            for (int x = x0; x < x1 && i < shot.samples.size(); x += kStep, ++i)
                apart += !close(shot.samples[i], screen[size_t(y) * size_t(screen_width) + size_t(x)]);
        return double(apart) > kFraction * double(std::max<size_t>(i, 1));
    }

    // The earliest shot from which every later one is the settled picture.
    const Shot& first_settled() const {
        size_t first = shots_.size() - 1;
        while (first > 0 && !differs(shots_[first - 1], shots_.back())) --first;
        return shots_[first];
    }

    std::chrono::milliseconds settle_;
    std::vector<Shot> shots_;
    double mapped_ms_ = -1;
};

}  // namespace bench
