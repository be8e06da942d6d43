// How much of the C heap (malloc and everything built on it: new, std::string, GLib's g_malloc) a
// program under test holds, and the most it held since the test last asked: counted by
// tests/preload/heap_meter.cpp, which the test preloads into the program, and read here from a
// file both map. The web engine's own heap and its message buffers are not counted: they come
// from the engine's allocator and shared memory, so a test can bound what the program holds
// however the engine buffers what it passes on. Header-only.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_heap {

// The file's layout. `attached` is set once the program counts into it.
struct Counters {
    std::atomic<int64_t> in_use;
    std::atomic<int64_t> peak;
    std::atomic<int32_t> attached;
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

inline constexpr const char* kFileVariable = "MIVOR_TEST_HEAP_METER";

class HeapMeter {
public:
    explicit HeapMeter(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (::ftruncate(fd, sizeof(Counters)) == 0) {
            void* at = ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) counters_ = static_cast<Counters*>(at), file_ = file;
        }
        ::close(fd);
    }
    ~HeapMeter() {
        if (counters_) ::munmap(counters_, sizeof(Counters));
    }
    HeapMeter(const HeapMeter&) = delete;
    HeapMeter& operator=(const HeapMeter&) = delete;

    // What the program's environment needs to count into this meter; nothing when the counting
    // library was not built (a sanitizer build, whose allocator must come first).
    std::vector<std::pair<std::string, std::string>> env() const {
#ifdef MIVOR_HEAP_METER_LIBRARY
        if (counters_) return {{"LD_PRELOAD", MIVOR_HEAP_METER_LIBRARY}, {kFileVariable, file_.string()}};
#endif
        return {};
    }
    bool attached() const { return counters_ && counters_->attached.load() != 0; }
    // Sets the peak back to what is held now, and answers that.
    int64_t restart_peak() {
        if (!counters_) return 0;
        const int64_t now = counters_->in_use.load();
        counters_->peak.store(now);
        return now;
    }
    int64_t peak() const { return counters_ ? counters_->peak.load() : 0; }

private:
    Counters* counters_ = nullptr;
    std::filesystem::path file_;
};

}  // namespace testing_heap
