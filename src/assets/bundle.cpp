/*
 * Builds an asset bundle from a folder. list_folder gives the files sorted by key. make_bundle
 * reads them, gives each distinct content one stream, compresses those streams in parallel into
 * one blob, collects script hashes, and builds the perfect hash over the keys in that sorted
 * order. view_bundle points a BundleView's vectors of views at the bundle's own strings and
 * arrays, so the bundle can be read as a TableData without emitting source.
 */
#include "assets/bundle.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "assets/script_hash.h"
#include "base/files.h"
#include "platform/compression/brotli.h"

namespace assets {
namespace {

namespace fs = std::filesystem;

bool has_extension(std::string_view key, std::string_view extension) {
    // A key with no '/' gets npos from rfind, which fails the comparison, so only keys holding a
    // '/' before the extension count.
    return key.ends_with(extension) && key.rfind('/') < key.size() - extension.size();
}

// Compresses each content on a few threads; each result lands in its own slot.
base::Result<std::vector<std::vector<std::uint8_t>>> compress_all(const std::vector<const std::string*>& contents) {
    // Each content has its own result slot, written by exactly one thread through its index, so no
    // lock is needed and the streams keep content order whatever order threads finish in.
    std::vector<base::Result<std::vector<std::uint8_t>>> results(contents.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each thread claims the next unclaimed index from the shared counter until the counter
        // passes the end.
        for (std::size_t i = next++; i < contents.size(); i = next++) {
            const std::string& bytes = *contents[i];
            results[i] = platform::compression::brotli_compress(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        }
    };
    // hardware_concurrency may report 0; the clamp still gives at least one thread, and never more
    // than 8.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    {
        std::vector<std::jthread> pool;
        // The calling thread works too, so only threads - 1 extra threads start; leaving the block
        // joins every jthread before the results are read.
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
    }
    std::vector<std::vector<std::uint8_t>> streams;
    for (auto& result : results) {
        // The first failure in content order is returned, not the first to happen in time.
        if (!result) return std::unexpected(result.error());
        streams.push_back(std::move(*result));
    }
    return streams;
}

}  // namespace

base::Result<std::vector<BundleFile>> list_folder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return base::fail("asset folder ", folder.string(), " is not a folder");
    std::vector<BundleFile> files;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const auto relative = it->path().lexically_relative(folder);
        // E.g. "css/app.css" under the folder becomes the key "/css/app.css", with '/' separators
        // on any platform.
        files.push_back({.key = "/" + relative.generic_string(), .path = it->path()});
    }
    if (error) return base::fail("walk ", folder.string(), ": ", base::os_error(error));
    // Sorting by key makes the bundle independent of the order the directory walk yields files.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

base::Result<Bundle> make_bundle(const fs::path& folder) {
    auto listed = list_folder(folder);
    if (!listed) return std::unexpected(listed.error());
    Bundle bundle;
    bundle.files = std::move(*listed);

    // Distinct contents get a stream each, numbered by their first file.
    std::vector<std::string> contents;
    // Keys are views into file_bytes, which is filled completely before the next loop and never
    // changed afterwards, so the views stay valid.
    std::map<std::string_view, std::uint32_t> stream_of;
    std::vector<std::string> file_bytes;
    for (auto& file : bundle.files) {
        auto bytes = base::read_file(file.path);
        if (!bytes) return base::fail("read ", file.path.string(), ": ", bytes.error());
        file_bytes.push_back(std::move(*bytes));
    }
    for (std::size_t i = 0; i < bundle.files.size(); ++i) {
        // A new content's stream number is the count of distinct contents so far; e.g. files a, b,
        // c where c equals a get streams 0, 1, 0, and contents holds two strings.
        auto [it, fresh] = stream_of.emplace(file_bytes[i], std::uint32_t(stream_of.size()));
        bundle.files[i].stream = it->second;
        if (fresh) contents.push_back(file_bytes[i]);
    }
    std::vector<const std::string*> distinct;
    for (auto& content : contents) distinct.push_back(&content);
    auto streams = compress_all(distinct);
    if (!streams) return std::unexpected(streams.error());
    for (std::size_t i = 0; i < streams->size(); ++i) {
        const auto& stream = (*streams)[i];
        // The offset is the blob size before appending, so the streams lie back to back in content
        // order.
        bundle.streams.push_back({.offset = bundle.blob.size(), .size = stream.size(), .decoded_size = contents[i].size()});
        bundle.blob.insert(bundle.blob.end(), stream.begin(), stream.end());
    }

    for (std::size_t i = 0; i < bundle.files.size(); ++i) {
        const std::string& key = bundle.files[i].key;
        if (has_extension(key, ".js")) {
            auto hash = sha256_source(file_bytes[i]);
            if (!hash) return std::unexpected(hash.error());
            bundle.script_hashes.push_back(std::move(*hash));
        } else if (has_extension(key, ".html")) {
            BundleDocument document{.key = key};
            for (auto& script : inline_scripts(file_bytes[i])) {
                auto hash = sha256_source(script);
                if (!hash) return std::unexpected(hash.error());
                document.hashes.push_back(std::move(*hash));
            }
            // An HTML file with no inline script adds no document entry.
            if (!document.hashes.empty()) bundle.documents.push_back(std::move(document));
        }
    }

    std::vector<std::string> keys;
    for (auto& file : bundle.files) keys.push_back(file.key);
    // Keys are passed in file order, so the slots of the perfect hash index directly into files
    // and the entries made from them.
    auto lookup = build_perfect_hash(keys);
    if (!lookup) return std::unexpected(lookup.error());
    bundle.lookup = std::move(*lookup);
    return bundle;
}

// Each vector in keep is refilled from scratch. document_hashes is complete before documents take
// views of its elements, so no later growth moves what those views refer to.
void view_bundle(const Bundle& bundle, BundleView& keep) {
    keep.entries.clear();
    for (auto& file : bundle.files) keep.entries.push_back({file.key, file.stream});
    keep.script_hashes.assign(bundle.script_hashes.begin(), bundle.script_hashes.end());
    keep.document_hashes.clear();
    for (auto& document : bundle.documents)
        keep.document_hashes.emplace_back(document.hashes.begin(), document.hashes.end());
    keep.documents.clear();
    for (std::size_t i = 0; i < bundle.documents.size(); ++i)
        keep.documents.push_back({bundle.documents[i].key, keep.document_hashes[i]});
    keep.table = TableData{.entries = keep.entries,
                           .streams = bundle.streams,
                           .blob = bundle.blob.data(),
                           .blob_size = bundle.blob.size(),
                           .displacements = bundle.lookup.displacements,
                           .slots = bundle.lookup.slots,
                           .script_hashes = keep.script_hashes,
                           .documents = keep.documents};
}

}  // namespace assets
