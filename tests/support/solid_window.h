// A plain window of one colour over part of the screen, for tests that need the screen to change
// at a moment they know: it is on the screen when `show` returns and off it when `hide` returns
// (both wait for the X server to have done it).
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"

namespace testing_x11 {

class SolidWindow {
public:
    // An override-redirect window (no window manager moves or frames it) of colour 0xRRGGBB, on
    // top of the others or, `below`, beneath them all.
    static base::Result<SolidWindow> show(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t rgb,
                                          bool below = false);
    SolidWindow(SolidWindow&&) noexcept;
    SolidWindow& operator=(SolidWindow&&) noexcept;
    ~SolidWindow();
    void hide();
    // Paints it in another colour: its pixels change, nothing about the windows does.
    void paint(uint32_t rgb);

private:
    struct State;
    explicit SolidWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace testing_x11
