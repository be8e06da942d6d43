/*
 * Makes a PNG poster for a movie by running the thumbnail tool (qlmanage unless settings.tool is
 * set) into a private work folder and polling it under a deadline. It then reads the PNG the tool
 * wrote and scales it down to max_dim with Lanczos resampling. WorkFolder owns the temporary
 * folder and removes it when destroyed, so every return from generate_poster cleans up. A tool
 * that fails or writes nothing gives an empty poster rather than an error.
 */
#include "video/poster_macos/poster.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "base/dirs.h"
#include "base/files.h"
#include "base/helper_programs.h"
#include "base/private_dir.h"
#include "base/process.h"
#include "base/utf8.h"
#include "platform/image/raster.h"

namespace video::poster_macos {
namespace {

// A private work folder (0700, unpredictable name) removed with its contents.
class WorkFolder {
public:
    static base::Result<WorkFolder> create(const std::filesystem::path& parent, const base::Clock& clock) {
        // The name combines the pid and wall-clock nanoseconds ahead of mkdtemp's random suffix.
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wall().time_since_epoch());
        std::string pattern = (parent / ("mivor-thumb-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(nanos.count()) + "-XXXXXX")).string();
        if (auto made = base::make_dirs(parent); !made) return std::unexpected(made.error());
        // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
        if (!::mkdtemp(pattern.data())) return base::fail(base::last_os_error());
        return WorkFolder(pattern);
    }
    // Empties the source path, so only the moved-to object removes the folder.
    WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ~WorkFolder() {
        std::error_code ignored;
        // An empty path means moved-from; removal errors are ignored.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Waits for the child, polling; kills it once the time is up.
base::Result<int> wait_polling(base::Child& child, const PosterSettings& settings) {
    const auto started = settings.clock->monotonic();
    for (;;) {
        // A wait error ends the wait; an exited child answers its raw status.
        auto exited = child.try_wait();
        if (!exited) return base::fail("qlmanage wait: ", exited.error());
        if (*exited) return **exited;
        // The deadline runs on the settings' monotonic clock, so tests can drive time.
        if (settings.clock->monotonic() - started >= settings.timeout) {
            // Killed and reaped before the error is returned, so no zombie remains.
            child.kill_and_reap();
            return base::fail("qlmanage timed out after ",
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.timeout).count()),
                              "s");
        }
        // Sleeps settings.poll between checks, so the timeout can be overshot by up to one poll.
        settings.sleeper->sleep(settings.poll);
    }
}

}  // namespace

base::Result<std::optional<std::vector<uint8_t>>> generate_poster(const std::filesystem::path& named, uint32_t max_dim,
                                                                  const PosterSettings& settings, int source) {
    // An opened movie reaches the tool as its standard input, which it reads by that name.
    const std::filesystem::path movie = source >= 0 ? std::filesystem::path("/dev/stdin") : named;
    using Poster = std::optional<std::vector<uint8_t>>;
    // Checked before any folder is made.
    if (max_dim == 0) return base::fail("maxDim must be at least 1");
    if (!base::utf8::is_valid(movie.native())) return base::fail("src path is not valid UTF-8");
    // A non-empty settings.temp_dir replaces the private folder.
    auto parent = settings.temp_dir.empty() ? base::private_dir_path() : base::Result<std::filesystem::path>(settings.temp_dir);
    if (!parent) return base::fail("mkdir temp: ", parent.error());
    auto work = WorkFolder::create(*parent, *settings.clock);
    if (!work) return base::fail("mkdir temp: ", work.error());

    // An absolute path never reads as an option, whatever the file is called.
    std::error_code error;
    // If this fails, the path is passed on unchanged.
    const auto absolute = std::filesystem::absolute(movie, error);
    const base::Command command{
        .program = (settings.tool.empty() ? base::helper_program("qlmanage") : settings.tool).string(),
        .args = {"-t", "-s", std::to_string(max_dim), "-o", work->path().string(), (error ? movie : absolute).string()}};
    // Neither output is read: both go to /dev/null so a chatty tool never stalls.
    auto child =
        base::Child::spawn(command, {.out = base::StdioMode::Null, .err = base::StdioMode::Null, .in = source});
    if (!child) return base::fail("spawn qlmanage: ", child.error());
    auto status = wait_polling(*child, settings);
    if (!status) return std::unexpected(status.error());
    // A tool that was killed or exited nonzero gives no poster rather than an error.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return Poster();

    if (!movie.has_filename()) return base::fail("src has no filename");
    // Expects the output to be named from the movie's stem: /x/movie.mov gives movie.png, and an
    // opened source gives stdin.png.
    const auto thumb = work->path() / (movie.stem().string() + ".png");
    // A missing thumbnail also gives no poster; an error from exists reads as missing.
    if (!std::filesystem::exists(thumb, error)) return Poster();
    auto bytes = base::read_file(thumb);
    if (!bytes) return base::fail("read thumb: ", bytes.error());
    auto poster = resize_png(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), max_dim);
    if (!poster) return std::unexpected(poster.error());
    return Poster(std::move(*poster));
}

base::Result<std::vector<uint8_t>> resize_png(std::span<const uint8_t> bytes, uint32_t max_dim) {
    if (max_dim == 0) return base::fail("maxDim must be at least 1");
    auto image = platform::image::decode_image(bytes);
    if (!image) return base::fail("decode thumb: ", image.error());
    // Images already within max_dim are returned byte for byte, without re-encoding.
    if (image->width <= max_dim && image->height <= max_dim) return std::vector<uint8_t>(bytes.begin(), bytes.end());
    auto scaled =
        platform::image::resize_lanczos3(*image, platform::image::fit_within({image->width, image->height}, max_dim, max_dim));
    if (!scaled) return base::fail("encode thumb: ", scaled.error());
    auto png = platform::image::encode_png(*scaled);
    if (!png) return base::fail("encode thumb: ", png.error());
    return std::move(*png);
}

}  // namespace video::poster_macos
