// Making the table at build time: every file of a folder keyed "/" + its relative path, each
// distinct content compressed once with Brotli, the hash source of every ".js" file and of each
// inline script of each ".html" file, and the perfect hash over the keys. The same bundle is
// written out as source (emit.h) and can be viewed as a table directly (tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/perfect_hash.h"
#include "assets/table_data.h"
#include "base/result.h"

namespace assets {

struct BundleFile {
    std::string key;
    std::filesystem::path path;
    std::uint32_t stream = 0;
};

struct BundleDocument {
    std::string key;
    std::vector<std::string> hashes;
};

struct Bundle {
    std::vector<BundleFile> files;  // in byte order of their keys
    std::vector<StreamData> streams;
    std::vector<unsigned char> blob;  // every stream, one after another
    PerfectHash lookup;
    std::vector<std::string> script_hashes;
    std::vector<BundleDocument> documents;
};

// The regular files under `folder` (links to files followed, links to folders not), as keys.
base::Result<std::vector<BundleFile>> list_folder(const std::filesystem::path& folder);

// Reads, hashes and compresses every file (distinct contents in parallel, the result the same
// whatever the order they finish in).
base::Result<Bundle> make_bundle(const std::filesystem::path& folder);

// A view of the bundle in the form the program carries; valid while the bundle and `keep` live.
struct BundleView {
    std::vector<EntryData> entries;
    std::vector<std::string_view> script_hashes;
    std::vector<std::vector<std::string_view>> document_hashes;
    std::vector<DocumentHashes> documents;
    TableData table;
};
void view_bundle(const Bundle& bundle, BundleView& keep);

}  // namespace assets
