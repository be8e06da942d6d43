// Thumbnail helper with the command line of the system's Quick Look tool:
//
//   qlmanage -t -s SIZE -o FOLDER MOVIE...
//
// writes FOLDER/<movie name without its extension>.png for each movie: a
// frame from a tenth of the way in, scaled so its longer side is at most
// SIZE. Exits 0 when every thumbnail was written, 1 when one was not, 2 on a
// wrong command line.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/image/raster.h"
#include "platform/media/frame_grabber.h"

namespace {

struct Options {
    bool thumbnail = false;
    uint32_t size = 0;
    std::string folder;
    std::vector<std::string> movies;
};

// The largest side: decimal digits only, 1 up to what 32 bits hold (no sign,
// no spaces: strtoul would turn "-5" into a huge size and wrap larger ones).
bool parse_size(std::string_view text, uint32_t& size) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error == std::errc() && end == text.data() + text.size() && size > 0) return true;
    std::fprintf(stderr, "qlmanage: -s needs a whole number from 1 to 4294967295, not \"%.*s\"\n", int(text.size()),
                 text.data());
    return false;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-t") {
            options.thumbnail = true;
        } else if (arg == "-s" && i + 1 < argc) {
            if (!parse_size(argv[++i], options.size)) return false;
        } else if (arg == "-o" && i + 1 < argc) {
            options.folder = argv[++i];
        } else if (arg == "--") {
            for (++i; i < argc; ++i) options.movies.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            options.movies.push_back(arg);
        }
    }
    return options.thumbnail && options.size > 0 && !options.folder.empty() && !options.movies.empty();
}

base::Status write_thumbnail(const std::filesystem::path& movie, uint32_t size, const std::filesystem::path& folder) {
    // Any frame will do when the one a tenth in is missing (a header that
    // promises more than the file holds aims past the end: the last one).
    auto grabber = platform::media::open_frame_grabber(movie, platform::media::kAnyFrame);
    if (!grabber) return std::unexpected(grabber.error());
    auto frame = (*grabber)->frame_at((*grabber)->duration_seconds() / 10);
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return base::fail("no frame to show");
    auto picture = (*frame)->picture;
    const auto fitted = platform::image::fit_within({picture.width, picture.height}, size, size);
    if (picture.width > size || picture.height > size) {
        auto scaled = platform::image::resize_lanczos3(picture, fitted);
        if (!scaled) return std::unexpected(scaled.error());
        picture = std::move(*scaled);
    }
    auto png = platform::image::encode_png(picture);
    if (!png) return std::unexpected(png.error());
    return base::write_file_atomic(folder / (movie.stem().string() + ".png"),
                                   std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: qlmanage -t -s SIZE -o FOLDER MOVIE...\n");
        return 2;
    }
    int status = 0;
    for (const auto& movie : options.movies) {
        if (auto written = write_thumbnail(movie, options.size, options.folder); !written) {
            std::fprintf(stderr, "qlmanage: %s: %s\n", movie.c_str(), written.error().c_str());
            status = 1;
        }
    }
    return status;
}
