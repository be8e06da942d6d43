// Content-Security-Policy hash sources: "'sha256-" + Base64 of the SHA-256 digest + "'".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace assets {

base::Result<std::string> sha256_source(std::string_view bytes);

// Standard Base64 with padding.
std::string base64(std::span<const unsigned char> bytes);

// The inline scripts of an HTML document, in document order, as the browser hashes them: the text
// between a `<script>` without a "src" attribute and its `</script>`, with line ends made "\n"
// (the browser reads CR LF and lone CR as LF before it hashes). Comments and empty scripts are
// skipped.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace assets
