// Preloaded into a program under test (see tests/support/heap_meter.h): its malloc family counts
// the bytes held into the file named by MIVOR_TEST_HEAP_METER, and hands every call to the C
// library's own allocator. The variables are taken out of the environment at once, so the
// program's children (the web engine's processes, tools it starts) run without it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/heap_meter.h"

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

testing_heap::Counters* g_counters = nullptr;

void count(int64_t bytes) {
    testing_heap::Counters* counters = g_counters;
    if (counters == nullptr || bytes == 0) return;
    const int64_t now = counters->in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = counters->peak.load(std::memory_order_relaxed);
    while (now > peak && !counters->peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

int64_t held(void* p) { return p ? int64_t(malloc_usable_size(p)) : 0; }

void* counted(void* p) {
    count(held(p));
    return p;
}

__attribute__((constructor)) void attach() {
    const char* file = std::getenv(testing_heap::kFileVariable);
    if (file == nullptr) return;
    const int fd = ::open(file, O_RDWR | O_CLOEXEC);
    ::unsetenv(testing_heap::kFileVariable);
    ::unsetenv("LD_PRELOAD");
    if (fd < 0) return;
    void* at = ::mmap(nullptr, sizeof(testing_heap::Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return;
    g_counters = static_cast<testing_heap::Counters*>(at);
    g_counters->attached.store(1);
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return counted(__libc_malloc(size)); }

void free(void* p) {
    count(-held(p));
    __libc_free(p);
}

void* calloc(size_t n, size_t size) { return counted(__libc_calloc(n, size)); }

void* realloc(void* p, size_t size) {
    const int64_t before = held(p);
    void* moved = __libc_realloc(p, size);
    // A failed realloc keeps the old block; a realloc to 0 frees it.
    if (moved != nullptr || size == 0) count(held(moved) - before);
    return moved;
}

void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) { return memalign(size_t(::sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(size_t size) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
