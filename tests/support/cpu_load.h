// A busy machine for a test: a CPU burner (stress-ng) with twice as many workers as the processors
// it is given, the last `processors` this thread may use, with this thread (and every program or
// thread it starts from here on) moved onto them; both undone when it goes. With
// MIVOR_LOADED_ALREADY set (the machine runs other work already, another run's burners among it) it
// starts and moves nothing: the caller runs where it was started, under that load. Header-only.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"

namespace testing_support {

class CpuLoad {
public:
    CpuLoad() = default;
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;
    ~CpuLoad() {
        if (burner_) (void)burner_->kill_and_reap();
        if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
    }

    // What failed, or nothing once the burner runs.
    std::optional<std::string> start(size_t processors, const std::string& timeout = "300s") {
        if (const char* loaded = std::getenv("MIVOR_LOADED_ALREADY"); loaded && *loaded) return std::nullopt;
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return "sched_getaffinity failed";
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed_)) cpus.push_back(cpu);
        if (cpus.size() < processors) return "needs " + std::to_string(processors) + " processors";
        cpu_set_t loaded;
        CPU_ZERO(&loaded);
        std::string taskset;
        for (size_t i = cpus.size() - processors; i < cpus.size(); ++i) {
            CPU_SET(cpus[i], &loaded);
            taskset += (taskset.empty() ? "" : ",") + std::to_string(cpus[i]);
        }
        auto burner = base::Child::spawn({.program = "stress-ng",
                                          .args = {"--cpu", std::to_string(2 * processors), "--taskset", taskset,
                                                   "--timeout", timeout, "--quiet"}},
                                         {});
        if (!burner) return burner.error();
        burner_.emplace(std::move(*burner));
        if (sched_setaffinity(0, sizeof loaded, &loaded) != 0) return "sched_setaffinity failed";
        pinned_ = true;
        return std::nullopt;
    }

private:
    cpu_set_t allowed_{};
    bool pinned_ = false;
    std::optional<base::Child> burner_;
};

}  // namespace testing_support
