/*
 * Runs the update gate on a thread of its own. check_with_retries starts a worker for each
 * attempt, waits on a Channel with a time limit, and backs off between attempts. An offer is put
 * to the user only if it differs from the running version, is not snoozed and passes the
 * installable check. Declining, or a failed install, writes a snooze record, while a successful
 * install relaunches and falls back to the shell's restart. Workers are detached and share only
 * their Channel, so an answer that comes after a timeout lands in a channel nobody reads.
 */
#include "update_gate/gate.h"

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "base/log_text.h"
#include "base/files.h"
#include "base/panic.h"
#include "telemetry/telemetry.h"
#include "update_gate/snooze.h"

namespace update_gate {

namespace {

using telemetry::Level;

// One answer handed from a worker thread to the gate. The worker may outlive the gate's wait;
// its late answer is then dropped with the channel.
template <class T>
class Channel {
public:
    void send(T value) {
        std::lock_guard lock(mutex_);
        // Only the first value is kept; a later send only wakes the waiters.
        if (!value_) value_ = std::move(value);
        arrived_.notify_all();
    }
    // Called when the worker ends, answered or not: the gate stops waiting at once.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    }
    std::optional<T> receive(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The wait ends at a value, at close, or at the limit. A timeout and a close without a
        // value both return empty, so the caller sees no difference between them.
        arrived_.wait_for(lock, limit, [&] { return value_.has_value() || closed_; });
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<T> value_;
    bool closed_ = false;
};

// Runs `work` on a detached thread whose answer goes into the channel.
template <class T, class Work>
std::shared_ptr<Channel<T>> start_worker(Work work) {
    auto channel = std::make_shared<Channel<T>>();
    try {
        // The thread owns a shared_ptr to the channel, so the channel stays valid while the worker
        // runs, even after the gate stopped waiting.
        std::thread([channel, work = std::move(work)]() mutable {
            try {
                channel->send(work());
            } catch (...) {
                // A worker that failed without an answer is seen as no answer.
            }
            // close runs after send and also after an exception, so a worker that throws ends the
            // wait at once instead of at the limit.
            channel->close();
        }).detach();
    } catch (const std::system_error&) {
        base::panic("failed to spawn thread");
    }
    return channel;
}

using CheckOutcome = base::Result<std::optional<Offer>>;

std::ostream& err_of(const Services& s) { return s.err != nullptr ? *s.err : std::cerr; }

// Three attempts; the offer (or none) when one answered, nothing when all failed.
std::optional<std::optional<Offer>> check_with_retries(const Services& s) {
    std::string last_failure;
    for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
        // An empty outcome means a timeout or a worker that threw. An error means the check
        // failed. A value means success, which may or may not hold an offer.
        auto outcome = start_worker<CheckOutcome>(s.check)->receive(s.check_wait);
        const std::string prefix = "attempt=" + std::to_string(attempt) + ": ";
        if (outcome && *outcome) return std::move(**outcome);
        if (outcome) {
            last_failure = prefix + outcome->error();
            telemetry::breadcrumb("update_gate_check_failed", Level::Warning, last_failure);
        } else {
            last_failure = prefix + "timed out after " + wait_text(s.check_wait);
            telemetry::breadcrumb("update_gate_check_timeout", Level::Warning, last_failure);
        }
        // The gate sleeps 250 ms after attempt 1, 500 ms after attempt 2 and not after the last.
        // With the default 3 s wait, the worst case is about 9.75 s.
        if (attempt < kCheckAttempts) s.sleeper->sleep(std::chrono::milliseconds(250) * (1 << (attempt - 1)));
    }
    telemetry::report_message("update_gate_check_exhausted", Level::Warning,
                              "update check failed all " + std::to_string(kCheckAttempts) +
                                  " attempts; last: " + last_failure);
    return std::nullopt;
}

bool snoozed_now(const Services& s, const Offer& offer) {
    // With no snooze path, an unreadable file or a record that does not parse, the version counts
    // as not snoozed and the prompt is shown.
    const auto path = s.snooze_path ? s.snooze_path() : std::nullopt;
    if (!path) return false;
    auto text = base::read_regular_file(*path, 64 * 1024);
    if (!text) return false;
    auto state = parse_snooze(*text);
    return state && snoozed(*state, offer.offered_version, base::unix_seconds(*s.clock));
}

void remember_snooze(const Services& s, const Offer& offer) {
    const auto path = s.snooze_path ? s.snooze_path() : std::nullopt;
    if (!path) return;
    std::error_code ignored;
    // Errors while creating the directory and writing the file are both ignored. A snooze that is
    // not saved only means the prompt returns next start.
    std::filesystem::create_directories(path->parent_path(), ignored);
    const SnoozeState state{offer.offered_version, base::unix_seconds(*s.clock) + kSnoozeSeconds};
    (void)base::write_file_atomic(*path, snooze_text(state));
}

void install(const Services& s, const Offer& offer) {
    // The install may outlive this wait and the gate: it holds its own copy of what it calls.
    auto outcome = start_worker<base::Status>([install = s.install, offer] { return install(offer); })
                       ->receive(s.install_wait);
    // After a timeout no snooze is written and start-up goes on, while the install thread may
    // still be running.
    if (!outcome) {
        telemetry::report_message("update_gate_install_timeout", Level::Warning,
                                  "update download did not finish within " + wait_text(s.install_wait) +
                                      "; starting on the current version");
        return;
    }
    // A failed install snoozes the version before the error dialog, so the same failure does not
    // repeat at every start.
    if (!*outcome) {
        remember_snooze(s, offer);
        telemetry::report_message("update_gate_install_failed", Level::Error, outcome->error());
        s.show_error("Update error",
                     "Update failed:\n" + outcome->error() + "\n\nMivor will start with the current version.");
        return;
    }
    // A successful relaunch ends the process, so the return only matters where it does not.
    auto relaunched = s.relaunch();
    if (relaunched) return;
    telemetry::report_message("update_gate_relaunch_failed", Level::Error, relaunched.error());
    // A granted restart ends the process; a refused one (a recording runs) must not keep the
    // user from the program: the new version takes over at the next start.
    if (!s.request_restart())
        base::log_line_to(err_of(s), "[update] restart refused; version ", offer.offered_version,
                          " is installed and starts next time");
}

}  // namespace

std::string wait_text(std::chrono::milliseconds wait) {
    // For example, 3000 gives "3s", 180000 gives "180s", 30 gives "30ms" and 1500 gives "1500ms".
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + "s";
    return std::to_string(wait.count()) + "ms";
}

void run_inner(const Services& s) {
    auto checked = check_with_retries(s);
    // An empty outer value means every attempt failed, and an empty inner value means there is no
    // update. Either way start-up goes on without a prompt.
    if (!checked || !*checked) return;
    const Offer offer = **checked;
    // An offer equal to the running version is treated as a stale result and never prompted.
    if (offer.offered_version == offer.running_version) {
        telemetry::breadcrumb("update_gate_stale_result", Level::Warning,
                              "updater returned the running version as an available update");
        return;
    }
    if (snoozed_now(s, offer)) return;
    // An unset installable service offers every update.
    if (s.installable)
        if (auto installable = s.installable(); !installable) {
            base::log_line_to(err_of(s), "[update] version ", offer.offered_version,
                              " is available but not offered: ", installable.error());
            telemetry::breadcrumb("update_gate_not_installable", Level::Info, installable.error());
            return;
        }
    const bool update_now = s.ask("Update Mivor", "Mivor " + offer.offered_version + " is available, you're on " +
                                                      offer.running_version +
                                                      ".\n\nWe'll ask again in 24 hours if you snooze.");
    // Declining snoozes the offered version.
    if (!update_now) return remember_snooze(s, offer);
    install(s, offer);
}

void run(const Services& s) {
    run_inner(s);
    // The main window is shown whichever way run_inner returned. A failure is only logged.
    if (auto shown = s.show_main_window(); !shown) base::log_line_to(err_of(s), "[update] show main window failed: ", shown.error());
}

void spawn(Services services) {
    try {
        // The services are moved into the thread, which owns them for the gate's whole run.
        std::thread([services = std::move(services)] { run(services); }).detach();
    } catch (const std::system_error&) {
        base::panic("failed to spawn thread");
    }
}

}  // namespace update_gate
