#include "video/asset_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/seam.h"
#include "base/utf8.h"
#include "video/media_backends.h"

namespace video {
namespace {

using platform::media::ExportSession;
using platform::media::ExportStatus;

// Waits as the job asks; false when the export was given up on.
bool wait_for(ExportSession& session, base::Completion& completion, const ExportJob& job, const ExportEnv& env) {
    switch (job.wait) {
        case ExportWait::WithProgress: {
            const auto report = [&] {
                if (job.progress) job.progress(session.progress());
            };
            if (job.progress) job.progress(0.0f);
            base::wait_in_slices(completion, {.slice = env.slice, .clock = env.clock, .on_slice = report});
            // The wait that saw the signal reads the progress once more.
            report();
            if (job.progress) job.progress(1.0f);
            return true;
        }
        case ExportWait::CancelAfter600:
            if (base::wait_in_slices(completion, {.slice = env.slice, .limit = kPassthroughLimit, .clock = env.clock}) ==
                base::WaitEnd::TimedOut) {
                session.cancel();
                return false;
            }
            return true;
        case ExportWait::Unlimited: break;
    }
    base::wait_in_slices(completion, {.slice = env.slice, .clock = env.clock});
    return true;
}

double on_grid(double seconds) {
    return std::isfinite(seconds) ? std::round(seconds * 600.0) / 600.0 : seconds;
}

}  // namespace

platform::media::ExportRange on_export_grid(TimeRange range) {
    return {on_grid(range.start), on_grid(range.duration)};
}

namespace {

// Why a source gives no session, in the user's words: only a source without what the preset
// takes has none.
std::string unfit_source_text(platform::media::ExportPreset preset) {
    if (preset == platform::media::ExportPreset::AppleM4A) return "This recording has no sound to extract.";
    return "This file holds neither a picture nor sound to export.";
}

base::Status export_once(ExportJob& job, const ExportEnv& env) {
    if (!base::utf8::is_valid(job.request.source.native())) return base::fail("src path is not valid UTF-8");
    if (!base::utf8::is_valid(job.request.destination.native())) return base::fail("dst path is not valid UTF-8");
    job.request.optimize_for_network = true;
    const ExportSessionFactory make_session =
        env.make_session ? env.make_session : media_backends().make_export_session;
    if (!make_session) return base::fail(base::unbound_seam("export-session back-end"));
    auto session = make_session(job.request);
    // No session: the source lacks what the preset takes (its sound, or any stream at all).
    if (!session) return base::fail(unfit_source_text(job.request.preset));
    auto completion = std::make_shared<base::Completion>();
    session->start(base::signaller(completion));
    if (!wait_for(*session, *completion, job, env)) return base::fail("video export timed out after 600s");
    const ExportStatus status = session->status();
    if (status == ExportStatus::Completed) return {};
    return base::fail(job.error_prefix, "failed (status ", std::to_string(int(status)),
                      "): ", session->error_description().value_or("unknown error"));
}

}  // namespace

base::Status run_export(ExportJob job, const ExportEnv& env) {
    // The movie is written into a file made new under a name of its own next to the destination,
    // and takes the destination's name only once it is complete: a file already there stays whole
    // until then, and a failed export leaves no part of a movie behind for a later step to take
    // for a whole one. Both names are reached through one descriptor of the folder, and nothing
    // planted at the part's name (a link least of all) is followed.
    const std::filesystem::path destination = job.request.destination;
    const std::string name = destination.filename().string();
    base::Fd opened;
    int folder = env.folder ? env.folder->get() : -1;
    if (folder < 0) {
        auto held = base::open_folder_of(destination);
        if (!held) return base::fail(job.error_prefix, "open the destination's folder: ", held.error());
        opened = std::move(*held);
        folder = opened.get();
    }
    auto part = base::create_temporary_file(folder, "." + name + ".part-" + std::to_string(::getpid()), O_RDWR, 0644);
    if (!part) return base::fail(job.error_prefix, "create the export's file: ", part.error());
    job.request.destination = destination.parent_path() / part->name;
    job.request.destination_fd = part->fd.get();
    auto exported = export_once(job, env);
    part->fd.reset();
    if (exported && ::renameat(folder, part->name.c_str(), folder, name.c_str()) != 0)
        exported = base::fail(job.error_prefix, "rename the finished export: ", base::last_os_error());
    if (!exported) ::unlinkat(folder, part->name.c_str(), 0);
    return exported;
}

}  // namespace video
