// Commands of storage uploads, upload staging files, file reads and the refresh token.
#include "commands/bytes_upload.h"
#include "commands/file_reading.h"
#include "commands/keychain.h"
#include "commands/storage_upload.h"
#include "commands/upload_staging.h"
#include "dispatch/row_groups.h"

namespace dispatch {

namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;
namespace shell = platform::shell;

// The raw-body command: the body and the "x-mivor-extension" header (a JSON payload is refused with
// "write_upload_temp_file: expected raw body"). The body is streamed: the shell hands it over
// unread, and it is copied to the file a piece at a time on the blocking pool, so a page's body of
// hundreds of megabytes is never held by the program (the web engine holds its own copy) and the
// windows stay live meanwhile.
Row write_upload_temp_file_row() {
    Row made{"write_upload_temp_file", M::Blocking, A::Json, {}, "write upload temp file task: ", {}, {}, true};
    made.prepare = [](const Call& call) -> base::Result<Body> {
        auto source = body_source(call);
        if (!source) return std::unexpected(std::move(source.error()));
        const std::string* extension = header(call, "x-mivor-extension");
        return Body([source = std::move(*source), extension = extension ? std::optional(*extension) : std::nullopt] {
            const commands::ReadSome read = [&source](std::span<char> into) { return source->read(into); };
            return to_answer<A::Json>(
                commands::write_upload_temp_file(read, extension ? &*extension : nullptr));
        });
    };
    return made;
}

// fs_read_bytes answers JSON text its body encodes as it reads, into a file the page's answer is
// sent from: never a document of numbers, nor the whole text at once. A whole file is read, so it
// runs on the blocking pool.
Row fs_read_bytes_row() {
    return row<A::JsonFile>("fs_read_bytes", M::Blocking, "fs_read_bytes task: ", commands::fs_read_bytes,
                            Text{"path"});
}

}  // namespace

std::vector<Row> uploads_rows() {
    std::vector<Row> rows;
    rows.push_back(row<A::Null>("cleanup_legacy_device_token", M::Sync, "",
                                [](Host*) { return commands::cleanup_legacy_device_token(); }, App{}));
    // The keychain commands may wait on the desktop's unlock prompt: off the main thread, so the
    // windows, the tray and a recording's stop stay live meanwhile.
    rows.push_back(row<A::Null>("clear_refresh_token", M::Blocking, "clear refresh token task: ",
                                commands::clear_refresh_token));
    rows.push_back(row<A::Null>("csp_selftest_report", M::Sync, "", commands::csp_selftest_report, Text{"json"}));
    rows.push_back(row<A::Null>("delete_upload_temp_file", M::Sync, "", commands::delete_upload_temp_file,
                                Text{"filePath"}));
    rows.push_back(row<A::Json>("file_metadata", M::Sync, "", commands::file_metadata, Text{"path"}));
    rows.push_back(fs_read_bytes_row());
    rows.push_back(row<A::Json>("load_refresh_token", M::Blocking, "load refresh token task: ",
                                commands::load_refresh_token));
    rows.push_back(row<A::Null>("save_refresh_token", M::Blocking, "save refresh token task: ",
                                commands::save_refresh_token, Text{"token"}));
    rows.push_back(row<A::Json>(
        "upload_file_to_storage", M::Blocking, "upload task: ",
        [](Host* app, const std::string& url, const std::string& file, const std::map<std::string, std::string>& headers,
           const std::optional<std::string>& temp_id, const std::optional<bool>& resumable) {
            return commands::upload_file_to_storage(app->events(), url, file, headers, temp_id, resumable.value_or(false));
        },
        App{}, Text{"url"}, Text{"filePath"}, TextMap{"headers"}, OptText{"tempId"}, OptBool{"resumable"}));
    // One whole PUT: off the main thread, so windows stay live while it runs.
    rows.push_back(row<A::Json>("upload_to_storage", M::Blocking, "upload task: ", commands::upload_to_storage,
                                Text{"url"}, TextMap{"headers"}, Bytes{"bytes"}, OptText{"tempId"}));
    rows.push_back(write_upload_temp_file_row());
    return rows;
}

}  // namespace dispatch
