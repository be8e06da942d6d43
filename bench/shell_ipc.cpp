// Command-channel round trips against fetch() of the same bytes from a loopback HTTP server, in one
// page of a real shell window (run inside scripts/headless-session):
//   json  a 1 KB JSON object sent and answered back
//   raw   8 MiB of raw bytes sent and answered back
// Prints the mean milliseconds per round trip of each and the ratio channel / fetch (goal <= 1.0).
//
//   bench_shell_ipc [ROUNDS_JSON] [ROUNDS_RAW]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json/write.h"
#include "support/loopback_http.h"
#include "support/shell_fixture.h"

namespace shell = platform::shell;

int main(int argc, char** argv) {
    const int json_rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int raw_rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    // Sends each request's body back with its own content type, or octet-stream when it has none,
    // so fetch gets back the same bytes it sent, as the channel's echo commands do.
    testing_http::LoopbackServer server([](const testing_http::Request& request) {
        return testing_http::Response{200, request.headers.count("content-type") ? request.headers.at("content-type")
                                                                                  : "application/octet-stream",
                                      request.body};
    });
    testing_shell::ShellHarness harness;
    base::json::Value report;
    // Answers with the arguments as received, so the timed trip includes both decoding and
    // encoding the JSON.
    harness.commands["echo_json"] = [](shell::App&, shell::Invocation& call) { call.resolver.json(call.args()); };
    harness.commands["echo_raw"] = [](shell::App&, shell::Invocation& call) {
        // A payload that is not Bytes is answered with no bytes; the page's length check then
        // throws 'short'.
        auto* bytes = std::get_if<shell::Bytes>(&call.payload);
        call.resolver.bytes(bytes ? std::move(bytes->data) : std::string());
    };
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        // Stored for main to print after run returns; the call is answered before the app is asked
        // to exit with 0.
        report = call.args();
        call.resolver.json(nullptr);
        app.exit(0);
    };
    // The server's origin and both round counts are spliced into the script's text. The script
    // times the four loops in turn, each after three warm-up calls, and hands every mean to
    // 'report'.
    harness.page("/index.html", testing_shell::script_page(R"JS(
      const server = ')JS" + server.origin() + R"JS(';
      // Mean over the rounds: pages see a coarse clock, too coarse to time one small call.
      async function time(rounds, once) {
        for (let i = 0; i < 3; i++) await once();  // warm up: connections, caches, code paths
        const t = performance.now();
        for (let i = 0; i < rounds; i++) await once();
        return (performance.now() - t) / rounds;
      }
      const item = {id: 'a1b2c3d4', title: 'Recording of the weekly meeting', duration: 123.25, tags: ['x', 'y']};
      const doc = {items: []};
      while (JSON.stringify(doc).length < 1000) doc.items.push(item);
      const text = JSON.stringify(doc);
      const bytes = new Uint8Array(8 * 1024 * 1024);
      for (let i = 0; i < bytes.length; i++) bytes[i] = i & 255;
      const r = {jsonBytes: text.length};
      r.ipcJson = await time()JS" + std::to_string(json_rounds) + R"JS(, async () => {
        await ipc.invoke('echo_json', doc); });
      r.fetchJson = await time()JS" + std::to_string(json_rounds) + R"JS(, async () => {
        const res = await fetch(server + '/echo', {method: 'POST', headers: {'content-type': 'application/json'}, body: JSON.stringify(doc)});
        await res.json(); });
      r.ipcRaw = await time()JS" + std::to_string(raw_rounds) + R"JS(, async () => {
        const back = await ipc.invoke('echo_raw', bytes); if (back.byteLength !== bytes.length) throw 'short'; });
      r.fetchRaw = await time()JS" + std::to_string(raw_rounds) + R"JS(, async () => {
        const res = await fetch(server + '/echo', {method: 'POST', headers: {'content-type': 'application/octet-stream'}, body: bytes});
        const back = await res.arrayBuffer(); if (back.byteLength !== bytes.length) throw 'short'; });
      await ipc.invoke('report', r);
    )JS"));
    // One 400 by 300 window labelled "main"; failing to create it fails the setup with the
    // window's error.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "main", .inner_size = shell::LogicalSize{400, 300}});
        if (!made) return base::fail(made.error());
        return {};
    });
    // Returns nonzero on failure or past 300 seconds; report is printed whole, whatever the page
    // managed to send.
    if (harness.run(std::chrono::seconds(300)) != 0) {
        std::fprintf(stderr, "bench run failed: %s\n", base::json::to_compact(report).c_str());
        return 1;
    }
    // Prints the value as compact JSON and parses that text with strtod, so 0.25 becomes "0.25"
    // and then 0.25. A missing key gives -1.
    auto number = [&](std::string_view name) {
        const auto* value = base::json::find(*report.object(), name);
        return value ? std::strtod(base::json::to_compact(*value).c_str(), nullptr) : -1.0;
    };
    // A report with an "exception" key counts as a failed page even though the run itself ended
    // well.
    if (base::json::find(*report.object(), "exception")) {
        std::fprintf(stderr, "page failed: %s\n", base::json::to_compact(report).c_str());
        return 1;
    }
    std::printf("ipc round trip, mean ms per call (channel vs fetch from a loopback server)\n");
    // Ratio is channel over fetch: for example channel 0.300 ms and fetch 0.600 ms print 0.50.
    std::printf("  json %4.0f B   channel %8.3f   fetch %8.3f   ratio %.2f\n", number("jsonBytes"), number("ipcJson"),
                number("fetchJson"), number("ipcJson") / number("fetchJson"));
    // The size is written out by hand; it matches the page's 8 * 1024 * 1024 byte array.
    std::printf("  raw  8 MiB    channel %8.3f   fetch %8.3f   ratio %.2f\n", number("ipcRaw"), number("fetchRaw"),
                number("ipcRaw") / number("fetchRaw"));
    return 0;
}
