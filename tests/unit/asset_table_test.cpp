// The build step that makes the asset table and the table the program carries: determinism, one
// stream per distinct content, script hashes over the exact bytes, the perfect hash, and a
// damaged stream reading as a missing entry. The compiled-in fixture table (asset_fixture.h, made
// by the build from tests/fixtures/assets/site) must be the very table the bundle describes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "asset_fixture.h"
#include "assets/bundle.h"
#include "assets/embedded_table.h"
#include "assets/emit.h"
#include "assets/script_hash.h"
#include "assets/serving.h"
#include "base/files.h"
#include "support/temp_dir.h"

namespace {

const std::filesystem::path kSite = std::filesystem::path(MIVOR_SOURCE_DIR) / "tests/fixtures/assets/site";

// Reads a whole fixture file as text, for byte comparisons with what the table returns.
std::string read(const std::filesystem::path& path) { return base::read_file(path).value(); }

std::vector<std::string> keys_of(const assets::Bundle& bundle) {
    std::vector<std::string> keys;
    for (auto& file : bundle.files) keys.push_back(file.key);
    return keys;
}

// A linear search that throws on an unknown key, so a mistyped key fails the test loudly instead
// of comparing against a default.
const assets::BundleFile& file_of(const assets::Bundle& bundle, std::string_view key) {
    for (auto& file : bundle.files)
        if (file.key == key) return file;
    throw std::runtime_error("no file " + std::string(key));
}

TEST(AssetBundle, KeysEveryFileOnceAndGivesTheSameSourcesEachRun) {
    auto first = assets::make_bundle(kSite);
    auto second = assets::make_bundle(kSite);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // The expected list is in ascending byte order ('/ab' before '/ap', '/docs' before '/index').
    // The bundle must produce that order on both runs.
    EXPECT_EQ(keys_of(*first),
              (std::vector<std::string>{"/about.html", "/app.js", "/assets/copy-of-app.js", "/assets/main.css",
                                        "/assets/main.js", "/brand/icon-dark.png", "/brand/icon-light.png",
                                        "/brand/icon.webp", "/brand/mark.svg", "/brand/picture", "/data.bin",
                                        "/docs/index.html", "/index.html"}));
    auto a = assets::emit_sources(*first, "site");
    auto b = assets::emit_sources(*second, "site");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->source, b->source);
    EXPECT_EQ(a->assembly, b->assembly);
    EXPECT_EQ(a->header, b->header);
    EXPECT_EQ(first->blob, second->blob);
    // A name that starts with a digit, or one that holds a hyphen, is refused and no sources are
    // emitted.
    EXPECT_FALSE(assets::emit_sources(*first, "9site").has_value());
    EXPECT_FALSE(assets::emit_sources(*first, "si-te").has_value());
}

TEST(AssetBundle, IdenticalFilesShareOneStreamAndEveryStreamDecodesToItsFile) {
    auto bundle = assets::make_bundle(kSite);
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_EQ(file_of(*bundle, "/brand/icon-dark.png").stream, file_of(*bundle, "/brand/icon-light.png").stream);
    EXPECT_EQ(file_of(*bundle, "/app.js").stream, file_of(*bundle, "/assets/copy-of-app.js").stream);
    EXPECT_NE(file_of(*bundle, "/app.js").stream, file_of(*bundle, "/assets/main.js").stream);
    std::set<std::string> distinct;
    // Keyed by content, the set counts distinct files. There must be exactly one stream for each.
    for (auto& file : bundle->files) distinct.insert(read(file.path));
    EXPECT_EQ(bundle->streams.size(), distinct.size());
    std::uint64_t offset = 0;
    for (auto& stream : bundle->streams) {
        EXPECT_EQ(stream.offset, offset) << "streams lie one after another";
        offset += stream.size;
    }
    // The streams are contiguous from zero, and the last one ends at the blob's end, so there are
    // no gaps and no trailing bytes.
    EXPECT_EQ(offset, bundle->blob.size());

    assets::BundleView view;
    assets::view_bundle(*bundle, view);
    const assets::EmbeddedTable table(view.table);
    // Every key is looked up through a table over this in-memory bundle and must give back its
    // file's exact bytes, which checks that each stream decodes.
    for (auto& file : bundle->files) {
        auto bytes = table.get(file.key);
        ASSERT_TRUE(bytes.has_value()) << file.key;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read(file.path)) << file.key;
    }
}

TEST(AssetBundle, ScriptHashesAreTheSha256OfTheExactBytes) {
    // A known digest, so the hash itself is checked and not only compared with itself.
    EXPECT_EQ(assets::sha256_source("abc").value(), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(assets::sha256_source("").value(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");

    auto bundle = assets::make_bundle(kSite);
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    std::vector<std::string> expected;
    for (auto& file : bundle->files)
        if (file.key.ends_with(".js")) expected.push_back(assets::sha256_source(read(file.path)).value());
    // copy-of-app.js has the same bytes as app.js, so two of the three hashes are equal. The list
    // keeps one entry per .js file, not one per stream.
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(bundle->script_hashes, expected) << "one hash per .js file, in key order";
    // 53 characters = 2 quotes + 7 for "sha256-" + 44 base64 characters, since a 32-byte digest is
    // 11 groups of 3 bytes at 4 characters each.
    for (auto& hash : bundle->script_hashes) EXPECT_EQ(hash.size(), 53u);

    // Only the index has inline scripts: the theme line and the module, not the commented-out one
    // nor the two with a src.
    ASSERT_EQ(bundle->documents.size(), 1u);
    EXPECT_EQ(bundle->documents[0].key, "/index.html");
    // Each inline hash covers the script text exactly, including the leading newline and
    // indentation of the module script.
    EXPECT_EQ(bundle->documents[0].hashes,
              (std::vector<std::string>{
                  assets::sha256_source("document.documentElement.dataset.theme = \"light\";").value(),
                  assets::sha256_source("\n  window.__second = 2;\n").value()}));
}

// Each case gives an HTML fragment and the exact texts whose hashes a document would need. Tag and
// attribute names match without regard to case, only a real src attribute removes a script, and
// comments are skipped.
TEST(AssetBundle, InlineScriptsAreTheTextTheBrowserHashes) {
    struct Case {
        std::string html;
        std::vector<std::string> scripts;
    };
    const std::vector<Case> cases = {
        {"<script>a()</script><script src=x.js></script>", {"a()"}},
        {"<script data-src=\"x\">b()</script>", {"b()"}},  // data-src is not src
        {"<script title=\"a>b\" SRC='y.js'></script><script>c()</SCRIPT >", {"c()"}},
        {"<!-- <script>no()</script> --><script>\r\nd()\r</script>", {"\nd()\n"}},  // CR LF and CR read as LF
        {"<scripts>no()</scripts><script>e()</script>", {"e()"}},
        {"<script>f('</scr' + 'ipt>')</script>", {"f('</scr' + 'ipt>')"}},
        {"<script></script><script>", {}},  // empty: nothing runs, nothing to hash
        {"<script>unterminated", {"unterminated"}},
    };
    for (auto& c : cases) EXPECT_EQ(assets::inline_scripts(c.html), c.scripts) << c.html;
}

TEST(AssetBundle, ACorruptStreamIsAMissingEntryAndTheRouteFallsBackToTheDocument) {
    auto bundle = assets::make_bundle(kSite);
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    // The index of the stream behind /about.html. Every damage below changes only that stream's
    // bytes or its record.
    const std::uint32_t about = file_of(*bundle, "/about.html").stream;
    const auto policy = app_context::production_policy({});

    struct Damage {
        const char* what;
        std::function<void(assets::Bundle&)> apply;
    };
    const std::vector<Damage> damages = {
        {"flipped bytes", [&](assets::Bundle& b) {
             for (std::uint64_t i = 0; i < b.streams[about].size; ++i) b.blob[b.streams[about].offset + i] ^= 0x5a;
         }},
        {"truncated", [&](assets::Bundle& b) { b.streams[about].size -= 1; }},
        {"size not as recorded", [&](assets::Bundle& b) { b.streams[about].decoded_size += 1; }},
        {"outside the blob", [&](assets::Bundle& b) { b.streams[about].offset = b.blob.size(); }},
    };
    for (auto& damage : damages) {
        // Each damage is applied to a fresh copy, so no damage carries into the next case.
        assets::Bundle damaged = *bundle;
        damage.apply(damaged);
        assets::BundleView view;
        assets::view_bundle(damaged, view);
        const assets::EmbeddedTable table(view.table);
        // The damaged entry must read as absent. A wrong or partial body must never be returned.
        EXPECT_FALSE(table.get("/about.html").has_value()) << damage.what;
        // /about would resolve to /about.html, but with that entry unreadable the route falls back
        // to the document as it would for a missing file.
        auto served = assets::serve(table, "/about", policy);
        ASSERT_TRUE(served.has_value()) << damage.what;
        EXPECT_EQ(served->key, "/index.html") << damage.what;
        EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), read(kSite / "index.html"));
        EXPECT_TRUE(table.get("/docs/index.html").has_value()) << "other entries still decode";
    }
}

TEST(AssetBundle, ThePerfectHashFindsEveryKeyInOneProbeAndNothingElse) {
    std::vector<std::string> keys;
    // Multiplying by 7919 gives 3000 distinct chunk names. "/" and "" are added as extreme keys,
    // so the empty key must be placeable too.
    for (int i = 0; i < 3000; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
    keys.push_back("/");
    keys.push_back("");
    auto lookup = assets::build_perfect_hash(keys);
    ASSERT_TRUE(lookup.has_value()) << lookup.error();
    EXPECT_EQ(lookup->slots.size(), keys.size()) << "minimal: one slot per key";
    // The probe answers with the key's index in input order, which is why one call per key can be
    // compared with i.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(assets::perfect_hash_probe(lookup->displacements, lookup->slots, keys[i]), i) << keys[i];
    // A repeated key cannot be given one slot per key, so building fails instead of producing a
    // table.
    EXPECT_FALSE(assets::build_perfect_hash(std::vector<std::string>{"/a", "/b", "/a"}).has_value());
    // With no displacements and no slots, there is nothing to find.
    EXPECT_FALSE(assets::perfect_hash_probe({}, {}, "/a").has_value());

    auto bundle = assets::make_bundle(kSite);
    ASSERT_TRUE(bundle.has_value());
    assets::BundleView view;
    assets::view_bundle(*bundle, view);
    const assets::EmbeddedTable table(view.table);
    // Near misses: no leading slash, a different case, a cut extension and the empty key. All of
    // them must miss, so a lookup never answers with whatever entry a non-key lands on.
    for (auto& key : {"/missing.js", "/index.htm", "index.html", "/INDEX.HTML", ""})
        EXPECT_FALSE(table.get(key).has_value()) << key;
}

TEST(AssetBundle, TheCompiledInTableIsTheBundleOfItsFolder) {
    auto bundle = assets::make_bundle(kSite);
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    const assets::TableData& compiled = assets::embedded::asset_fixture();
    ASSERT_EQ(compiled.blob_size, bundle->blob.size());
    // compiled.blob is compared for bundle->blob.size() bytes, and that size was asserted equal
    // just above.
    EXPECT_TRUE(std::equal(bundle->blob.begin(), bundle->blob.end(), compiled.blob)) << "the .incbin blob";
    const assets::EmbeddedTable table(compiled);
    EXPECT_EQ(table.keys(), keys_of(*bundle));
    // For /index.html the global .js hashes come first and then its own inline-script hashes.
    // /about.html has no inline scripts, so it gets the global ones alone.
    std::vector<std::string> expected_hashes = bundle->script_hashes;
    expected_hashes.insert(expected_hashes.end(), bundle->documents[0].hashes.begin(),
                           bundle->documents[0].hashes.end());
    EXPECT_EQ(table.script_hashes("/index.html"), expected_hashes);
    EXPECT_EQ(table.script_hashes("/about.html"), bundle->script_hashes);
    for (auto& file : bundle->files) {
        auto bytes = table.get(file.key);
        ASSERT_TRUE(bytes.has_value()) << file.key;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read(file.path)) << file.key;
    }
}

TEST(AssetBundle, KeysWithAnyBytesSurviveTheEmittedSource) {
    // A double quote and a backslash are each escaped with a backslash.
    EXPECT_EQ(assets::cpp_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Other bytes become three-digit octal escapes: '\n' is \012, NUL is \000, and '?' is \077.
    // Three digits keep the following '7' from being read as part of the NUL's escape.
    EXPECT_EQ(assets::cpp_literal(std::string("\n\0" "7?", 4)), "\"\\012\\0007\\077\"");
    testing_media::TempDir dir;
    // A zero-byte file, to check that an empty entry round-trips as an empty vector and not as
    // missing.
    std::ofstream(dir / "empty") << "";
    auto bundle = assets::make_bundle(dir.path());
    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    assets::BundleView view;
    assets::view_bundle(*bundle, view);
    EXPECT_EQ(assets::EmbeddedTable(view.table).get("/empty"), std::vector<uint8_t>{}) << "an empty file is an entry";
    // A folder that does not exist gives an error, not an empty bundle.
    EXPECT_FALSE(assets::make_bundle(dir / "absent").has_value());
}

}  // namespace
