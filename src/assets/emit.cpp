#include "assets/emit.h"

#include <cctype>

namespace assets {
namespace {

bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string str(std::uint64_t n) { return std::to_string(n); }

// "constexpr TYPE NAME[] = {…};", or nothing for no items (C++ has no empty arrays; the table then
// holds an empty span).
template <class T, class Format>
std::string array(std::string_view type, std::string_view name, const std::vector<T>& items, Format format) {
    if (items.empty()) return "";
    std::string out = "constexpr " + std::string(type) + " " + std::string(name) + "[] = {\n";
    for (const auto& item : items) out += "    " + format(item) + ",\n";
    return out + "};\n";
}

std::string span_of(bool empty, std::string_view name) { return empty ? "{}" : std::string(name); }

}  // namespace

std::string blob_symbol(std::string_view name) { return "mivor_assets_" + std::string(name); }

std::string cpp_literal(std::string_view bytes) {
    static constexpr char kOctal[] = "01234567";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += char(c);
        } else {
            // Three octal digits: an escape never runs into the character after it.
            out += '\\';
            out += kOctal[(c >> 6) & 7];
            out += kOctal[(c >> 3) & 7];
            out += kOctal[c & 7];
        }
    }
    return out + "\"";
}

base::Result<EmittedSources> emit_sources(const Bundle& bundle, std::string_view name_view) {
    if (!is_identifier(name_view)) return base::fail("table name ", name_view, " is not an identifier");
    const std::string name(name_view);
    const std::string symbol = blob_symbol(name);
    EmittedSources out;
    out.header = "// Made by embed-assets: do not edit.\n#pragma once\n\n#include \"assets/table_data.h\"\n\n"
                 "namespace assets::embedded {\nconst TableData& " +
                 name + "();\n}  // namespace assets::embedded\n";

    std::string& s = out.source;
    s = "// Made by embed-assets: do not edit.\n#include \"" + name + ".h\"\n\n";
    s += "extern \"C\" const unsigned char " + symbol + "[];\n\nnamespace assets::embedded {\nnamespace {\n\n";
    s += array(std::string_view("EntryData"), "kEntries", bundle.files, [](const BundleFile& file) {
        return "{std::string_view(" + cpp_literal(file.key) + ", " + str(file.key.size()) + "), " + str(file.stream) +
               "}";
    });
    s += array(std::string_view("StreamData"), "kStreams", bundle.streams, [](const StreamData& stream) {
        return "{" + str(stream.offset) + ", " + str(stream.size) + ", " + str(stream.decoded_size) + "}";
    });
    s += array(std::string_view("std::uint32_t"), "kDisplacements", bundle.lookup.displacements,
               [](std::uint32_t d) { return str(d); });
    s += array(std::string_view("std::int32_t"), "kSlots", bundle.lookup.slots,
               [](std::int32_t slot) { return std::to_string(slot); });
    auto hash_literal = [](const std::string& hash) { return cpp_literal(hash); };
    s += array(std::string_view("std::string_view"), "kScriptHashes", bundle.script_hashes, hash_literal);
    for (std::size_t i = 0; i < bundle.documents.size(); ++i)
        s += array(std::string_view("std::string_view"), "kDocument" + str(i), bundle.documents[i].hashes,
                   hash_literal);
    if (!bundle.documents.empty()) {
        s += "constexpr DocumentHashes kDocuments[] = {\n";
        for (std::size_t i = 0; i < bundle.documents.size(); ++i)
            s += "    {" + cpp_literal(bundle.documents[i].key) + ", kDocument" + str(i) + "},\n";
        s += "};\n";
    }
    s += "\n}  // namespace\n\nconst TableData& " + name + "() {\n    static const TableData table{\n";
    s += "        .entries = " + span_of(bundle.files.empty(), "kEntries") + ",\n";
    s += "        .streams = " + span_of(bundle.streams.empty(), "kStreams") + ",\n";
    s += "        .blob = " + symbol + ",\n";
    s += "        .blob_size = " + str(bundle.blob.size()) + ",\n";
    s += "        .displacements = " + span_of(bundle.lookup.displacements.empty(), "kDisplacements") + ",\n";
    s += "        .slots = " + span_of(bundle.lookup.slots.empty(), "kSlots") + ",\n";
    s += "        .script_hashes = " + span_of(bundle.script_hashes.empty(), "kScriptHashes") + ",\n";
    s += "        .documents = " + span_of(bundle.documents.empty(), "kDocuments") + ",\n";
    s += "    };\n    return table;\n}\n\n}  // namespace assets::embedded\n";

    out.assembly = "/* Made by embed-assets: do not edit. The table's Brotli streams, as they are on disk. */\n"
                   "    .section .rodata." + symbol + ",\"a\"\n"
                   "    .balign 16\n"
                   "    .globl " + symbol + "\n"
                   "    .type " + symbol + ", @object\n" +
                   symbol + ":\n"
                   "    .incbin \"" + name + ".streams\"\n"
                   "    .byte 0\n"  // the symbol has a byte even for an empty blob
                   "    .size " + symbol + ", . - " + symbol + "\n"
                   "    .section .note.GNU-stack,\"\",@progbits\n";
    return out;
}

}  // namespace assets
