// ipc-table: writes the native side of the page channel as JSON, for the front end's check of
// its own table (web/src/ipc/table.ts):
//   {"commands": [{"name", "answer", "args": [{"key", "kind"}]}],
//    "shell": ["plugin:window|set_size", …],
//    "events": [{"name", "payload"?}]}
// Injected arguments (the application handle, managed state) are not the page's and are left out.
#include <cstdio>
#include <string>

#include "app_context/capabilities.h"
#include "base/json/value.h"
#include "base/json/write.h"
#include "dispatch/event_table.h"
#include "dispatch/table.h"

namespace {

namespace json = base::json;
using dispatch::AnswerKind;
using dispatch::Kind;

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Text: return "Text";
        case Kind::OptText: return "OptText";
        case Kind::Bool: return "Bool";
        case Kind::OptBool: return "OptBool";
        case Kind::U32: return "U32";
        case Kind::OptU32: return "OptU32";
        case Kind::I32: return "I32";
        case Kind::U64: return "U64";
        case Kind::F64List: return "F64List";
        case Kind::TextList: return "TextList";
        case Kind::Bytes: return "Bytes";
        case Kind::TextMap: return "TextMap";
        case Kind::Record: return "Record";
        case Kind::OptRecord: return "OptRecord";
        case Kind::App: return "App";
        case Kind::State: return "State";
    }
    return "?";
}

const char* answer_name(AnswerKind answer) {
    switch (answer) {
        case AnswerKind::Json: return "Json";
        case AnswerKind::Null: return "Null";
        case AnswerKind::Raw: return "Raw";
        case AnswerKind::JsonBytes: return "JsonBytes";
        // Read from a file, but the page receives the same JSON.
        case AnswerKind::JsonFile: return "Json";
    }
    return "?";
}

json::Value command_list() {
    json::Array list;
    for (const auto& row : dispatch::rows()) {
        json::Array args;
        for (const auto& arg : row.args) {
            if (arg.kind == Kind::App || arg.kind == Kind::State) continue;
            args.push_back(json::Object{{"key", json::Value(arg.key)}, {"kind", kind_name(arg.kind)}});
        }
        list.push_back(json::Object{
            {"name", json::Value(row.name)}, {"answer", answer_name(row.answer)}, {"args", std::move(args)}});
    }
    return list;
}

json::Value shell_commands() {
    json::Array list;
    for (const auto& [key, grants] : app_context::builtin_capability_tables().resolved.allowed_commands)
        list.push_back(json::Value(key));
    return list;
}

json::Value event_list() {
    json::Array list;
    for (auto& row : dispatch::event_rows()) {
        json::Object entry{{"name", json::Value(row.name)}};
        if (row.sample) entry.push_back({"payload", std::move(*row.sample)});
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

// ipc-table [path]: to the file at path, or to standard output.
int main(int argc, char** argv) {
    json::Object table;
    table.push_back({"commands", command_list()});
    table.push_back({"shell", shell_commands()});
    table.push_back({"events", event_list()});
    std::string text = json::to_pretty(json::Value(std::move(table))) + "\n";
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::fprintf(stderr, "ipc-table: cannot write %s\n", argv[1]);
        return 1;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out != stdout) written = std::fclose(out) == 0 && written;
    return written ? 0 : 1;
}
