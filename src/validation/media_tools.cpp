/*
 * Runs ffmpeg and ffprobe as child processes and interprets what they print. run_command_timeout
 * spawns ffmpeg with piped output and polls it in slices of at most 100 ms until it exits or its
 * limit passes. ffprobe_media and audio_has_signal use base::run with a timeout and turn the
 * output into parsed JSON or a sound verdict. count_streams and first_video_stream read ffprobe's
 * document, and pcm_has_signal scans decoded samples.
 */
#include "validation/media_tools.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/json/parse.h"
#include "base/process.h"
#include "base/utf8.h"

namespace validation {
namespace {

using namespace std::chrono_literals;
using base::fail;

constexpr std::chrono::milliseconds kPollInterval{100};
constexpr uint64_t kLongestLimitSeconds = 1'000'000'000;

std::optional<int32_t> exit_code(int raw_status) {
    // A child ended by a signal has no exit code, so it reads as none; a child killed at the limit
    // therefore reports no code.
    if (WIFEXITED(raw_status)) return WEXITSTATUS(raw_status);
    return std::nullopt;
}

std::string utf8_or_empty(std::string bytes) {
    // Output that is not valid UTF-8 is dropped whole rather than partly kept.
    return base::utf8::is_valid(bytes) ? std::move(bytes) : std::string();
}

// Why a tool that ran did not succeed, as its error output says it.
std::string failure_output(const base::Output& out, std::chrono::seconds limit) {
    // A timeout names the limit, e.g. 120 s gives "killed after 120 s without finishing"; other
    // failures convert the error output lossily so it can always be shown.
    if (out.timed_out)
        return "killed after " + std::to_string(limit.count()) + " s without finishing";
    return base::utf8::lossy(out.stderr_bytes);
}

}  // namespace

std::string media_path_arg(const std::filesystem::path& path) { return "file:" + path.native(); }

base::Result<CommandOutcome> run_command_timeout(const std::vector<std::string>& args,
                                                 uint64_t limit_seconds) {
    const auto start = std::chrono::steady_clock::now();
    // Capped so that the limit still fits the clock's nanoseconds (about 31 years).
    const std::chrono::nanoseconds limit =
        std::chrono::seconds(std::min<uint64_t>(limit_seconds, kLongestLimitSeconds));
    auto child = base::Child::spawn({.program = "ffmpeg", .args = args},
                                    {.out = base::StdioMode::Pipe, .err = base::StdioMode::Pipe});
    if (!child) return fail("spawn ffmpeg: ", child.error());

    CommandOutcome outcome;
    int raw_status = 0;
    while (true) {
        // Waiting on the child for a slice (rather than sleeping through it)
        // ends the wait as soon as the child exits.
        const auto left = limit - (std::chrono::steady_clock::now() - start);
        // The slice is clamped between zero and 100 ms, so the last wait before the deadline is
        // shorter (40 ms left waits 40 ms) and a wait past the deadline takes no time.
        auto exited = child->wait_for(std::clamp<std::chrono::nanoseconds>(left, {}, kPollInterval));
        if (!exited) return fail("poll ffmpeg: ", exited.error());
        if (*exited) {
            raw_status = **exited;
            break;
        }
        // The deadline is checked only after the wait, so a child that exits during the final
        // slice counts as exited rather than timed out.
        if (std::chrono::steady_clock::now() - start >= limit) {
            child->kill_and_reap();
            // The killed child's status comes from this wait; if the wait fails, that failure is
            // returned instead of an outcome.
            auto killed = child->wait();
            if (!killed) return fail("wait killed ffmpeg: ", killed.error());
            raw_status = *killed;
            outcome.timed_out = true;
            break;
        }
    }
    outcome.status_code = exit_code(raw_status);
    outcome.stdout_text = utf8_or_empty(child->take_stdout());
    outcome.stderr_text = utf8_or_empty(child->take_stderr());
    return outcome;
}

base::Result<base::json::Value> ffprobe_media(const std::filesystem::path& path,
                                              std::chrono::seconds limit) {
    auto out = base::run({.program = "ffprobe",
                          .args = {"-v", "error", "-show_entries",
                                   "stream=index,codec_type,width,height,duration", "-show_entries",
                                   "format=duration", "-of", "json", media_path_arg(path)},
                          .timeout = limit});
    if (!out) return fail("run ffprobe: ", out.error());
    // success() is false both for a nonzero exit and for a timeout; failure_output chooses which
    // message fits.
    if (!out->success())
        return fail("ffprobe failed: ", base::utf8::trim(failure_output(*out, limit)));
    auto document = base::json::parse(out->stdout_bytes);
    if (!document) return fail("parse ffprobe json: ", document.error());
    return std::move(*document);
}

std::size_t count_streams(const base::json::Value& probe, std::string_view kind) {
    const auto* object = probe.object();
    const auto* streams = object ? base::json::find(*object, "streams") : nullptr;
    // A document that is not an object, has no "streams" member, or holds a non-array there counts
    // 0; entries that are not objects or lack a string codec_type are skipped.
    if (!streams || !streams->array()) return 0;
    std::size_t count = 0;
    for (const auto& stream : *streams->array()) {
        const auto* fields = stream.object();
        const auto* type = fields ? base::json::find(*fields, "codec_type") : nullptr;
        if (type && type->string() && *type->string() == kind) ++count;
    }
    return count;
}

const base::json::Value* first_video_stream(const base::json::Array& streams) {
    for (const auto& stream : streams) {
        const auto* fields = stream.object();
        const auto* type = fields ? base::json::find(*fields, "codec_type") : nullptr;
        if (type && type->string() && *type->string() == "video") return &stream;
    }
    return nullptr;
}

bool pcm_has_signal(std::string_view s16le) {
    for (std::size_t i = 0; i + 1 < s16le.size(); i += 2) {
        // Each sample is two bytes, low byte first, read as signed: bytes 0x21 0x00 give 33, which
        // passes the 32 floor, while 0xE0 0xFF give -32, which does not.
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(s16le[i])) |
                                                 static_cast<uint16_t>(static_cast<uint8_t>(s16le[i + 1]) << 8));
        if (sample > 32 || sample < -32) return true;
    }
    return false;
}

base::Result<bool> audio_has_signal(const std::filesystem::path& path, std::chrono::seconds limit) {
    auto out = base::run({.program = "ffmpeg",
                          .args = {"-v", "error", "-i", media_path_arg(path), "-map", "0:a:0", "-t", "2",
                                   "-f", "s16le", "-acodec", "pcm_s16le", "-"},
                          .timeout = limit});
    if (!out) return fail("run ffmpeg audio decode: ", out.error());
    if (!out->success()) return fail("ffmpeg audio decode failed: ", failure_output(*out, limit));
    return pcm_has_signal(out->stdout_bytes);
}

}  // namespace validation
