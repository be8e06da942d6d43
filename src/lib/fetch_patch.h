// The main web view's document-start script that keeps the front end's requests working in
// WebKit, which refuses request options the Fetch standard does not define (a `fetcher` member
// some libraries add). It wraps `Request` and `fetch` so only standard options reach the engine;
// a request object's body is read into bytes first so it survives being re-issued.
#pragma once

#include <string_view>

namespace lib {

std::string_view fetch_patch_script();

}  // namespace lib
