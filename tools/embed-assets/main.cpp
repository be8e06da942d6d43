// embed-assets --name NAME --out DIR [--depfile FILE] FOLDER
//
// Build step: makes the asset table of FOLDER and writes DIR/NAME.h, DIR/NAME.cpp, DIR/NAME.S and
// the stream blob DIR/NAME.streams (see src/assets/emit.h). A file whose text is unchanged is not
// rewritten, so the compiler does not run again for it. When this program and the folder's keys
// and contents are those of the last run (DIR/NAME.fingerprint), nothing is compressed again.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle.h"
#include "assets/emit.h"
#include "assets/script_hash.h"
#include "base/files.h"

namespace {

namespace fs = std::filesystem;

// Command-line settings. An empty depfile means no depfile is written.
struct Options {
    std::string name;
    fs::path out;
    fs::path depfile;
    fs::path folder;
};

// Flags may come in any order. --name, --out and --depfile take the next argument, and a repeated
// flag keeps its last value. The first bare argument is the folder, and any second one or an
// unknown flag is an error.
base::Result<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // value() advances i past the argument it consumes, so the loop does not read it as a flag
        // or folder.
        auto value = [&]() -> base::Result<std::string> {
            if (i + 1 >= argc) return base::fail(arg, " needs a value");
            return std::string(argv[++i]);
        };
        if (arg == "--name" || arg == "--out" || arg == "--depfile") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            if (arg == "--name") options.name = *v;
            if (arg == "--out") options.out = *v;
            if (arg == "--depfile") options.depfile = *v;
        } else if (options.folder.empty() && !arg.starts_with("--")) {
            options.folder = arg;
        } else {
            return base::fail("unexpected argument ", arg);
        }
    }
    if (options.name.empty() || options.out.empty() || options.folder.empty())
        return base::fail("usage: embed-assets --name NAME --out DIR [--depfile FILE] FOLDER");
    return options;
}

// Comparing first leaves the file's modification time alone when its text is unchanged. A missing
// or unreadable file is simply written.
base::Status write_if_changed(const fs::path& path, std::string_view text) {
    if (auto old = base::read_file(path); old && *old == text) return {};
    return base::write_file_atomic(path, text);
}

// This program and the keys and contents of every file, hashed: equal fingerprints mean an equal
// table (a rebuilt generator may write other sources for the same folder).
base::Result<std::string> fingerprint(const std::vector<assets::BundleFile>& files) {
    // Hashing the running program means a rebuilt generator no longer matches the old stamp, even
    // when the folder is unchanged.
    auto self = base::read_file("/proc/self/exe");
    if (!self) return base::fail("read /proc/self/exe: ", self.error());
    auto self_hash = assets::sha256_source(*self);
    if (!self_hash) return std::unexpected(self_hash.error());
    std::string all = *self_hash + '\n';
    for (auto& file : files) {
        auto bytes = base::read_file(file.path);
        if (!bytes) return base::fail("read ", file.path.string(), ": ", bytes.error());
        auto hash = assets::sha256_source(*bytes);
        if (!hash) return std::unexpected(hash.error());
        // Each file adds its key and content hash on their own lines, so renaming a key changes
        // the fingerprint as much as editing the contents does.
        all += file.key + '\n' + *hash + '\n';
    }
    return assets::sha256_source(all);
}

std::string make_escaped(const fs::path& path) {
    std::string out;
    for (char c : path.string()) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

base::Status run(const Options& options) {
    std::error_code error;
    fs::create_directories(options.out, error);
    if (error) return base::fail("create ", options.out.string(), ": ", base::os_error(error));
    const fs::path base = options.out / options.name;
    auto files = assets::list_folder(options.folder);
    if (!files) return std::unexpected(files.error());
    auto print = fingerprint(*files);
    if (!print) return std::unexpected(print.error());

    const fs::path stamp = fs::path(base.string() + ".fingerprint");
    // All four outputs must exist and the stamp must match. A deleted output forces regeneration
    // even when the fingerprint is unchanged.
    const bool unchanged = [&] {
        auto old = base::read_file(stamp);
        for (auto* ext : {".h", ".cpp", ".S", ".streams"})
            if (!fs::exists(base.string() + ext)) return false;
        return old && *old == *print;
    }();
    if (!unchanged) {
        auto bundle = assets::make_bundle(options.folder);
        if (!bundle) return std::unexpected(bundle.error());
        auto sources = assets::emit_sources(*bundle, options.name);
        if (!sources) return std::unexpected(sources.error());
        const std::string_view blob(reinterpret_cast<const char*>(bundle->blob.data()), bundle->blob.size());
        // The outputs are written first and the stamp last, so a run that fails partway leaves the
        // old stamp, which no longer matches, and the next run regenerates.
        for (auto [ext, text] : {std::pair{".streams", blob}, std::pair{".h", std::string_view(sources->header)},
                                 std::pair{".cpp", std::string_view(sources->source)},
                                 std::pair{".S", std::string_view(sources->assembly)}})
            if (auto written = write_if_changed(base.string() + ext, text); !written) return written;
        if (auto written = write_if_changed(stamp, *print); !written) return written;
    }
    if (!options.depfile.empty()) {
        // The generated .cpp is the target. Its prerequisites are the folder and each listed file,
        // one per continued line.
        std::string deps = make_escaped(base.string() + ".cpp") + ":";
        deps += " \\\n  " + make_escaped(options.folder);
        for (auto& file : *files) deps += " \\\n  " + make_escaped(file.path);
        if (auto written = write_if_changed(options.depfile, deps + "\n"); !written) return written;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    // Argument errors exit with 2 and failures during the run with 1, both with a message on
    // stderr.
    if (!options) {
        std::fprintf(stderr, "embed-assets: %s\n", options.error().c_str());
        return 2;
    }
    if (auto done = run(*options); !done) {
        std::fprintf(stderr, "embed-assets: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
