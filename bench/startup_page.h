// The page both start-up benches load: some text and styles, and a script that reports once it runs.
#pragma once

#include <string>

namespace bench_startup {

inline std::string page(const std::string& report) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font:14px sans-serif}"
                       ".row{display:flex;gap:8px}</style></head><body><h1>Start-up</h1>";
    for (int i = 0; i < 50; ++i) html += "<div class=\"row\"><span>item " + std::to_string(i) + "</span></div>";
    return html + "<script>" + report + "</script></body></html>";
}

}  // namespace bench_startup
