// The three custom schemes: the app-content origin (the program's pages from its asset table),
// `asset` (files inside the asset scope) and `ipc` (the command channel).
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "platform/shell/gtk_internal.h"
#include "platform/shell/gtk_request_body.h"
#include "platform/shell/scheme_paths.h"

namespace platform::shell {
namespace {

constexpr int kErrorStatus = 400;
// The largest JSON argument text a command takes.
constexpr std::size_t kMaxJsonArguments = std::size_t(16) << 20;

// Response bytes owned by the response stream, with no copy of the string.
GInputStream* stream_of(std::string bytes) {
    auto* owned = new std::string(std::move(bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    return stream;
}

struct ResponseSpec {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};

void respond(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, const ResponseSpec& spec) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, guint(spec.status), nullptr);
    if (!spec.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, spec.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : spec.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!spec.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", spec.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

void respond_bytes(WebKitURISchemeRequest* request, std::string bytes, ResponseSpec spec) {
    const auto length = gint64(bytes.size());
    respond(request, stream_of(std::move(bytes)), length, spec);
}

void respond_status(WebKitURISchemeRequest* request, int status, std::string text,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    respond_bytes(request, std::move(text), {.status = status, .content_type = "text/plain", .headers = std::move(headers)});
}

std::shared_ptr<Core> core_of(gpointer data) { return static_cast<std::weak_ptr<Core>*>(data)->lock(); }

// --- app content ------------------------------------------------------------------------------

void serve_app_content(WebKitURISchemeRequest* request, gpointer data) {
    auto core = core_of(data);
    if (!core || !core->config.assets) return respond_status(request, 404, "not found");
    const std::string key = app_content_key(webkit_uri_scheme_request_get_path(request));
    auto asset = core->config.assets(key);
    if (!asset) return respond_status(request, 404, "not found");
    ResponseSpec spec{.content_type = asset->content_type};
    if (asset->content_type.starts_with("text/html")) {
        const std::string& policy = asset->content_security_policy ? *asset->content_security_policy
                                                                   : core->config.content_security_policy;
        if (!policy.empty()) spec.headers.emplace_back("Content-Security-Policy", policy);
    }
    respond_bytes(request, std::move(asset->bytes), std::move(spec));
}

// --- asset ------------------------------------------------------------------------------------

// Our pages read assets with fetch() too, so every answer (a refusal included) names our origin.
// A served file is data, never a page: should anything open it as a document, it runs sandboxed
// (no script, an origin of its own), and its type is never sniffed into something else.
std::vector<std::pair<std::string, std::string>> asset_headers() {
    return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
            {"Content-Security-Policy", "sandbox; default-src 'none'"},
            {"X-Content-Type-Options", "nosniff"}};
}

// Types a web view would open as a document are served as a download it refuses.
bool document_type(std::string_view type) {
    return type == "text/html" || type == "image/svg+xml" || type.ends_with("/xml") || type.ends_with("+xml");
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto core = core_of(data);
    auto path = canonical_asset_path(webkit_uri_scheme_request_get_path(request));
    if (!core || !path || !core->config.asset_scope) return respond_status(request, 403, "forbidden", asset_headers());
    // Opened without blocking: a FIFO or a stalled file system in the scope must not hold the
    // main thread (every window, the tray and the command channel live on it).
    auto opened = core->config.asset_scope(*path);
    if (!opened) {
        if (opened.error() == AssetRefusal::Outside) return respond_status(request, 403, "forbidden", asset_headers());
        return respond_status(request, 404, "not found", asset_headers());
    }
    ResponseSpec spec{.content_type = std::string(content_type_for(*path)), .headers = asset_headers()};
    if (document_type(spec.content_type)) {
        spec.content_type = "application/octet-stream";
        spec.headers.emplace_back("Content-Disposition", "attachment");
    }
    GInputStream* stream = g_unix_input_stream_new(opened->fd.release(), TRUE);
    respond(request, stream, gint64(opened->size), spec);
}

// --- ipc --------------------------------------------------------------------------------------

struct PendingCall {
    std::weak_ptr<Core> core;
    WebKitURISchemeRequest* request = nullptr;  // one reference, released on the main thread
    std::string origin;
    std::string command;
    std::vector<Header> headers;
    Caller caller;
    bool raw = false;
};

std::vector<std::pair<std::string, std::string>> cors_headers(const std::string& origin) {
    return {{"Access-Control-Allow-Origin", origin.empty() ? "*" : origin}};
}

// A JSON answer written to a file goes to the page from the file as the engine reads it.
void finish_from_file(WebKitURISchemeRequest* request, ResponseSpec spec, base::Fd file) {
    struct stat facts {};
    if (!file || ::fstat(file.get(), &facts) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) {
        spec.status = kErrorStatus;
        return respond_bytes(request, base::json::to_compact("read answer file: " + base::last_os_error()),
                             std::move(spec));
    }
    respond(request, g_unix_input_stream_new(file.release(), TRUE), gint64(facts.st_size), spec);
}

void finish_call(WebKitURISchemeRequest* request, const std::string& origin, Answer answer) {
    ResponseSpec spec{.headers = cors_headers(origin)};
    std::string body;
    if (auto* file = std::get_if<JsonFile>(&answer)) {
        spec.content_type = "application/json";
        return finish_from_file(request, std::move(spec), file->file ? std::move(*file->file) : base::Fd());
    }
    if (auto* json = std::get_if<JsonAnswer>(&answer)) {
        spec.content_type = "application/json";
        body = std::move(json->text);
    } else if (auto* bytes = std::get_if<Bytes>(&answer)) {
        spec.content_type = "application/octet-stream";
        body = std::move(bytes->data);
    } else {
        spec.status = kErrorStatus;
        spec.content_type = "application/json";
        body = base::json::to_compact(std::get<ErrorAnswer>(answer).message);
    }
    respond_bytes(request, std::move(body), std::move(spec));
}

// The resolver's end: hands the answer to the main thread, which finishes the request and lets go
// of it. When the loop has already ended the request is left alone (WebKit is gone with it).
Resolver::Finish finisher(const std::shared_ptr<Core>& core, WebKitURISchemeRequest* request, std::string origin) {
    return [weak = std::weak_ptr<Core>(core), request, origin = std::move(origin)](Answer answer) {
        auto core = weak.lock();
        if (!core) return;
        (void)core->post(
            [request, origin, answer = std::move(answer)]() mutable {
                finish_call(request, origin, std::move(answer));
                g_object_unref(request);
            },
            true);
    };
}

std::string not_allowed(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

void route(const std::shared_ptr<Core>& core, Invocation invocation) {
    const std::string key = invocation.command;
    if (!invocation.caller.local) return invocation.resolver.error(not_allowed(key));
    if (key.starts_with("plugin:")) {
        AccessRequest access{key, invocation.caller};
        if (!core->config.access || !core->config.access(access)) return invocation.resolver.error(not_allowed(key));
        const auto bar = key.find('|');
        if (bar != std::string::npos) {
            const std::string_view space = std::string_view(key).substr(7, bar - 7);
            const std::string_view name = std::string_view(key).substr(bar + 1);
            if (run_shell_command(*core, core, key, invocation)) return;
            App app(core);
            for (auto& add_on : core->add_ons)
                if (add_on.name == space && add_on.command && add_on.command(app, name, invocation)) return;
        }
    } else if (core->config.dispatch && core->config.dispatch(invocation)) {
        return;
    }
    invocation.resolver.error("Command " + key + " not found");
}

// JSON arguments are parsed on the main thread, so their size is capped: past it they are refused
// as soon as the body shows it, holding at most the cap and one byte, and the error names only the
// command (the input is never echoed back). Raw bodies are capped at kMaxRawBody the same way.
std::string too_large(const PendingCall& call) {
    if (call.raw) return raw_body_too_large(call.command);
    return "the arguments of command " + call.command + " are larger than " +
           std::to_string(kMaxJsonArguments >> 20) + " MiB";
}

void dispatch_call(const std::shared_ptr<Core>& core, PendingCall& call, Payload payload, Resolver resolver) {
    if (!call.raw) {
        auto parsed = base::json::parse(std::get<Bytes>(payload).data.empty() ? "{}" : std::get<Bytes>(payload).data);
        if (!parsed) return resolver.error("invalid args for command " + call.command + ": " + parsed.error());
        payload = std::move(*parsed);
    }
    route(core, Invocation{.command = std::move(call.command),
                           .payload = std::move(payload),
                           .headers = std::move(call.headers),
                           .caller = std::move(call.caller),
                           .resolver = std::move(resolver)});
}

// A request body read whole, in chunks straight into `body`. The engine's body stream is pollable,
// so GIO copies each chunk on the main thread: only bodies under a cap are read this way, and a
// command that takes large raw bodies streams them instead (ShellConfig::streams_body).
struct BodyReading {
    std::unique_ptr<PendingCall> call;
    GInputStream* stream = nullptr;  // owned
    std::string body;
    std::size_t filled = 0;
    std::size_t limit = 0;  // the most bytes kept: the cap and one byte

    ~BodyReading() { g_object_unref(stream); }
};

// The first read's size; the buffer then doubles whenever a read fills it, never past the limit.
constexpr std::size_t kFirstRead = std::size_t(16) << 10;

void read_next_chunk(std::unique_ptr<BodyReading> reading);

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyReading> reading(static_cast<BodyReading*>(data));
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    auto core = reading->call->core.lock();
    auto finish = [&] {
        return Resolver(reading->call->command, finisher(core, reading->call->request, reading->call->origin));
    };
    if (got < 0) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        if (core) finish().error("read request body: " + message);
        else finish();
        return;
    }
    reading->filled += std::size_t(got);
    if (!core) return (void)finish();
    if (reading->filled >= reading->limit) return finish().error(too_large(*reading->call));
    if (got > 0) return read_next_chunk(std::move(reading));
    reading->body.resize(reading->filled);
    dispatch_call(core, *reading->call, Bytes{std::move(reading->body)}, finish());
}

void read_next_chunk(std::unique_ptr<BodyReading> reading) {
    std::string& body = reading->body;
    if (reading->filled == body.size()) {
        const std::size_t grown = std::min(reading->limit, std::max(kFirstRead, body.size() * 2));
        // The new bytes are left as they are: the read fills them before anything looks at them.
        body.resize_and_overwrite(grown, [](char*, std::size_t size) { return size; });
    }
    auto* raw = reading.release();
    g_input_stream_read_async(raw->stream, raw->body.data() + raw->filled, raw->body.size() - raw->filled,
                              G_PRIORITY_DEFAULT, nullptr, chunk_read, raw);
}

std::string origin_of_uri(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return "";
    std::string origin = std::string(g_uri_get_scheme(parsed)) + "://" + (g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
    g_uri_unref(parsed);
    return origin;
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    auto core = core_of(data);
    if (!core) return respond_status(request, 503, "closed");
    auto call = std::make_unique<PendingCall>();
    call->core = core;
    call->command = ipc_command(webkit_uri_scheme_request_get_path(request));
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            std::string lower(name);
            for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            call->headers.push_back({std::move(lower), value});
        }
    }
    Invocation probe{.headers = call->headers};
    call->origin = probe.header("origin") ? *probe.header("origin") : "";
    const std::string method = webkit_uri_scheme_request_get_http_method(request);
    if (method == "OPTIONS") {
        auto cors = cors_headers(call->origin);
        cors.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
        const std::string* asked = probe.header("access-control-request-headers");
        cors.emplace_back("Access-Control-Allow-Headers", asked ? *asked : "*");
        cors.emplace_back("Access-Control-Max-Age", "600");
        return respond_bytes(request, "", {.status = 204, .content_type = "text/plain", .headers = std::move(cors)});
    }
    const std::string* type = probe.header("content-type");
    call->raw = !(type && type->starts_with("application/json"));

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    ShellWindow* window = view ? core->find_by_web_view(view) : nullptr;
    if (window) {
        call->caller.window_label = window->label;
        call->caller.webview_label = window->label;
        // Ours only when both the request's origin and the top frame's page are the app origin: a
        // frame of another origin inside our page sends its own origin.
        call->caller.local =
            call->origin == kAppOrigin && origin_of_uri(webkit_web_view_get_uri(view)) == kAppOrigin;
    }
    call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    auto body = request_body(request, call->command);
    if (!body) return Resolver(call->command, finisher(core, call->request, call->origin)).error(body.error());
    GInputStream* stream = *body ? *body : g_memory_input_stream_new();
    // A command that streams its raw body gets the call now and reads the body itself, off the
    // main thread; the program never holds such a body whole.
    if (call->raw && core->config.streams_body && core->config.streams_body(call->command)) {
        Resolver resolver(call->command, finisher(core, call->request, call->origin));
        auto source = streamed_body(stream, core, call->command);
        return dispatch_call(core, *call, BodyStream{std::move(source)}, std::move(resolver));
    }
    auto reading = std::make_unique<BodyReading>();
    reading->limit = (call->raw ? kMaxRawBody : kMaxJsonArguments) + 1;
    reading->call = std::move(call);
    reading->stream = stream;
    read_next_chunk(std::move(reading));
}

void register_one(const std::shared_ptr<Core>& core, std::string_view scheme, WebKitURISchemeRequestCallback serve) {
    WebKitWebContext* context = core->web_context.get();
    const std::string name(scheme);
    webkit_web_context_register_uri_scheme(context, name.c_str(), serve, new std::weak_ptr<Core>(core),
                                           [](gpointer d) { delete static_cast<std::weak_ptr<Core>*>(d); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace

void register_schemes(const std::shared_ptr<Core>& core) {
    register_one(core, kAppScheme, serve_app_content);
    register_one(core, kAssetScheme, serve_asset);
    register_one(core, kIpcScheme, serve_ipc);
}

}  // namespace platform::shell
