// Serving the program's own origin from the compiled-in fixture table: the path fallbacks, the
// content type by signature then extension, and the policy header on documents only.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "asset_fixture.h"
#include "assets/embedded_table.h"
#include "assets/serving.h"
#include "base/files.h"

namespace {

// The fixture folder on disk. Expected bytes are read from here, so the compiled-in table has to
// hold exactly these files for the byte comparisons to pass.
const std::filesystem::path kSite = std::filesystem::path(MIVOR_SOURCE_DIR) / "tests/fixtures/assets/site";

// A function-local static, so the table over the compiled-in data is built on the first call and
// then shared by every test below.
const assets::EmbeddedTable& fixture() {
    static const assets::EmbeddedTable table(assets::embedded::asset_fixture());
    return table;
}

// "name a b c; name2 d" -> {name: [a, b, c], …}
std::map<std::string, std::vector<std::string>> directives_of(const std::string& header) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream parts(header);
    std::string part;
    // Each ';'-separated part gives its first word as the directive name and the rest as its
    // sources. Because out[name] is touched only when a source word follows, an empty part (for
    // example after a trailing ';') adds no entry, and neither does a directive that is named with
    // no sources after it.
    while (std::getline(parts, part, ';')) {
        std::istringstream words(part);
        std::string name, word;
        words >> name;
        while (words >> word) out[name].push_back(word);
    }
    return out;
}

// The query string and the fragment are dropped before lookup. Each served body is compared with
// the file on disk that its key names, so a wrong fallback shows up as wrong bytes and not only as
// a wrong key.
TEST(AssetServing, EachRequestPathFindsItsEntry) {
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings", "/index.html"},            // no entry, no ".html", no folder: the document
        {"/?overlay=region&monitorX=0", "/index.html"},
        {"/index.html#/camera-overlay", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/app.js?v=3#top", "/app.js"},
        {"/brand/mark.svg#x", "/brand/mark.svg"},
        {"/assets/missing.js", "/index.html"},
    };
    // serve takes a policy even though this test checks only keys and bodies.
    const auto policy = app_context::production_policy({});
    for (auto& c : cases) {
        auto served = assets::serve(fixture(), c.path, policy);
        ASSERT_TRUE(served.has_value()) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        // Every key starts with '/', so substr(1) makes it relative. Joining an absolute path onto
        // kSite would replace kSite altogether.
        const auto file = base::read_file(kSite / std::string_view(c.key).substr(1)).value();
        EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), file) << c.path;
    }
}

// Every case is served from the fixture table first. The calls to content_type_of below then
// separate the two rules by giving a name and bytes that disagree.
TEST(AssetServing, ContentTypesComeFromTheSignatureThenTheExtension) {
    const auto policy = app_context::production_policy({});
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/app.js", "text/javascript"},
        {"/assets/main.css", "text/css"},
        {"/brand/icon-dark.png", "image/png"},
        {"/brand/icon.webp", "image/webp"},
        {"/brand/picture", "image/png"},  // no extension: the signature says it
        {"/brand/mark.svg", "image/svg+xml"},
        {"/data.bin", "application/octet-stream"},
    };
    for (auto& [path, type] : cases) {
        auto served = assets::serve(fixture(), path, policy);
        ASSERT_TRUE(served.has_value()) << path;
        EXPECT_EQ(served->content_type, type) << path;
    }
    // An eight-byte PNG signature followed by other bytes. It is used to show that the signature
    // beats the .js extension but not the .svg one.
    const std::string png = "\x89PNG\r\n\x1a\n rest";
    const std::span<const uint8_t> png_bytes(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    EXPECT_EQ(assets::content_type_of("/x.svg", png_bytes), "image/svg+xml") << "an .svg is never judged by content";
    EXPECT_EQ(assets::content_type_of("/x.js", png_bytes), "image/png") << "the signature comes first";
    // With no bytes, a .webp name alone falls back to octet-stream, so the image/webp answer for
    // /brand/icon.webp above comes from its content.
    EXPECT_EQ(assets::content_type_of("/x.webp", {}), "application/octet-stream");
    // The extension is taken from the last path segment only. A '.js' in a folder name does not
    // make readme a script.
    EXPECT_EQ(assets::content_type_of("/dir.js/readme", {}), "application/octet-stream");
    const std::string riff_wave = "RIFF\x10\0\0\0WAVEfmt ";
    // A name with no extension and bytes that match no known signature fall back to
    // application/octet-stream.
    EXPECT_EQ(assets::content_type_of("/a", {reinterpret_cast<const uint8_t*>(riff_wave.data()), riff_wave.size()}),
              "application/octet-stream");
}

// Only HTML documents get a Content-Security-Policy. Its script-src is the production sources
// extended with hashes from the table, and every other directive must be exactly as the policy has
// it.
TEST(AssetServing, DocumentsCarryThePolicyWithEveryScriptHashAndNothingElseDoes) {
    const auto policy = app_context::production_policy({});
    auto served = assets::serve(fixture(), "/", policy);
    ASSERT_TRUE(served.has_value());
    ASSERT_TRUE(served->content_security_policy.has_value());
    auto directives = directives_of(*served->content_security_policy);
    // The bare policy header, parsed the same way, is the reference. Comparing maps makes the
    // check independent of the order in which directives are written.
    auto expected = directives_of(app_context::header_value(policy));
    ASSERT_EQ(directives.size(), 13u);
    const auto hashes = fixture().script_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 5u) << "three scripts and two inline scripts";
    // Recorded before script_src is extended, for the /about check further down.
    const std::size_t policy_sources = expected["script-src"].size();
    auto script_src = expected["script-src"];
    // Vectors compare element by element, so this pins both the set of hashes and their order: the
    // policy's sources first, then the table's hashes for /index.html.
    script_src.insert(script_src.end(), hashes.begin(), hashes.end());
    EXPECT_EQ(directives["script-src"], script_src) << "production sources, then the global hashes, then its own";
    directives.erase("script-src");
    expected.erase("script-src");
    EXPECT_EQ(directives, expected) << "every other directive as the policy has it";

    auto about = assets::serve(fixture(), "/about", policy);
    ASSERT_TRUE(about && about->content_security_policy);
    // The +3 matches the three .js files in the fixture folder. Adding a script there changes this
    // count.
    EXPECT_EQ(directives_of(*about->content_security_policy)["script-src"].size(), policy_sources + 3)
        << "a document without inline scripts adds the global hashes alone";

    // None of these is a document. An SVG can run script, but it still gets no policy header here.
    for (auto* path : {"/app.js", "/brand/icon-dark.png", "/brand/mark.svg", "/assets/main.css"}) {
        auto other = assets::serve(fixture(), path, policy);
        ASSERT_TRUE(other.has_value()) << path;
        EXPECT_FALSE(other->content_security_policy.has_value()) << path;
    }
}

// The lookup holds its own table, built apart from fixture(), and must still give the same answers
// that serve gives on the shared one.
TEST(AssetServing, TheShellLookupServesTheSameAnswers) {
    auto lookup = assets::shell_lookup(std::make_shared<assets::EmbeddedTable>(assets::embedded::asset_fixture()),
                                       app_context::production_policy({}));
    auto page = lookup("/settings");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_EQ(page->bytes, base::read_file(kSite / "index.html").value());
    ASSERT_TRUE(page->content_security_policy.has_value());
    // Hashes for /index.html list the global ones first and the document's own last. Finding
    // back() shows the header was built for the fallback document and not for the requested
    // /settings.
    EXPECT_NE(page->content_security_policy->find(fixture().script_hashes("/index.html").back()), std::string::npos);
    auto light = lookup("/brand/icon-light.png");
    auto dark = lookup("/brand/icon-dark.png");
    ASSERT_TRUE(light && dark);
    // Both icons have the same bytes, and the table keeps one stream for identical content, so
    // both lookups must decode to the same body.
    EXPECT_EQ(light->bytes, dark->bytes);
    EXPECT_FALSE(light->content_security_policy.has_value());
}

// A table with no /index.html: unknown paths and "/" have no document to fall back to, so serve
// returns no value instead of some other entry.
TEST(AssetServing, WithoutTheDocumentAMissingPathFails) {
    // The smallest AssetTable, holding only /app.js and no script hashes.
    struct Table final : app_context::AssetTable {
        std::optional<std::vector<uint8_t>> get(std::string_view key) const override {
            if (key == "/app.js") return std::vector<uint8_t>{'1'};
            return std::nullopt;
        }
        std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
        std::vector<std::string> keys() const override { return {"/app.js"}; }
    } table;
    const auto policy = app_context::production_policy({});
    EXPECT_FALSE(assets::serve(table, "/", policy).has_value());
    EXPECT_FALSE(assets::serve(table, "/settings", policy).has_value());
    // A key that exists is still served directly, so the failures above come from the missing
    // fallback alone.
    EXPECT_TRUE(assets::serve(table, "/app.js", policy).has_value());
}

}  // namespace
