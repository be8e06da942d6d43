// The bundle written out for the compiler: a C++ source with the table's arrays (the lookup, keys,
// stream offsets, hashes), an assembly file that pulls the stream blob in with `.incbin` (no byte
// array in the source), and a header declaring the table's accessor. The same bundle always
// gives the same text.
#pragma once

#include <string>
#include <string_view>

#include "assets/bundle.h"
#include "base/result.h"

namespace assets {

struct EmittedSources {
    std::string header;    // <name>.h: declares assets::embedded::<name>()
    std::string source;    // <name>.cpp
    std::string assembly;  // <name>.S: `.incbin "<name>.streams"`, found through the assembler's -I
};

// `name` must be a C identifier; it names the accessor, the files and the blob's symbol.
base::Result<EmittedSources> emit_sources(const Bundle& bundle, std::string_view name);

// The blob's symbol: "mivor_assets_" + name.
std::string blob_symbol(std::string_view name);

// A C++ string literal holding exactly these bytes.
std::string cpp_literal(std::string_view bytes);

}  // namespace assets
