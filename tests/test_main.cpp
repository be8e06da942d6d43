// The main of the test binaries. Like a program's main it is the composition root: it binds
// the real back-ends, so tests that go through the engine's settings run on the real capture
// and media stack; a test that fakes a seam, or leaves one unbound, puts its own settings in
// place for its life (the modules' Scoped… settings).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_bindings/backend.h"
#include "platform_bindings/bindings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    platform_bindings::bind_recording_engine();
    platform_bindings::bind_status_items();
    platform_bindings::bind_backend();
    return RUN_ALL_TESTS();
}
