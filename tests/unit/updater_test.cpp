// The updater against a loopback update service, with packages signed by a throw-away minisign
// key: a valid package is installed in one swap; a tampered byte, a wrong key, a downgrade, an
// equal version and a non-https package URL are refused with nothing on disk changed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_context/version.h"
#include "base/base64.h"
#include "base/process.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "updater/minisign.h"
#include "updater/updater.h"

namespace {

namespace http = platform::http;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void run(const std::string& program, std::vector<std::string> args) {
    auto out = base::run({.program = program, .args = std::move(args)});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->success()) << program << ": " << out->stderr_bytes;
}

// The service speaks plain http on loopback; the updater insists on https URLs. This agent sends
// each request to the same address over http, so everything but TLS (tested with the transport)
// runs for real.
class LoopbackAgent final : public http::Agent {
public:
    explicit LoopbackAgent(std::shared_ptr<http::Agent> real) : real_(std::move(real)) {}
    http::Outcome<http::Response> send(const http::Request& r) override { return real_->send(plain(r)); }
    http::Outcome<http::Response> send(const http::Request& r, const http::BodySink& sink) override {
        return real_->send(plain(r), sink);
    }

private:
    static http::Request plain(http::Request r) {
        if (r.url.starts_with("https://")) r.url.replace(0, 5, "http");
        return r;
    }
    std::shared_ptr<http::Agent> real_;
};

// A throw-away signing key, a release package and the service that offers it.
class UpdaterFixture : public ::testing::Test {
protected:
    UpdaterFixture()
        : server_([this](const testing_http::Request& r) { return answer(r); }) {}

    void SetUp() override {
        make_key(dir_ / "key", key_text_);
        // The installed program, and the release's package of a new one.
        std::filesystem::create_directories(install_dir());
        write(install_dir() / "mivor", "old program");
        std::filesystem::create_directories(dir_ / "release");
        write(dir_ / "release" / "mivor", "new program");
        write(dir_ / "release" / "VERSION", "0.0.700");
        run("/usr/bin/tar", {"-c", "-z", "-f", (dir_ / "package.tar.gz").string(), "-C", (dir_ / "release").string(), "."});
        package_ = read(dir_ / "package.tar.gz");
        signature_ = sign(dir_ / "key", dir_ / "package.tar.gz");
    }

    void make_key(const std::filesystem::path& folder, std::string& key_text) {
        std::filesystem::create_directories(folder);
        run("minisign", {"-G", "-W", "-p", (folder / "k.pub").string(), "-s", (folder / "k.key").string()});
        const std::string pub = read(folder / "k.pub");
        key_text = base::base64::encode(std::span(reinterpret_cast<const uint8_t*>(pub.data()), pub.size()));
    }

    std::string sign(const std::filesystem::path& key_folder, const std::filesystem::path& file) {
        run("minisign", {"-S", "-s", (key_folder / "k.key").string(), "-m", file.string(), "-x",
                         (dir_ / "sig").string(), "-t", "mivor 0.0.700"});
        return read(dir_ / "sig");
    }

    testing_http::Response answer(const testing_http::Request& r) {
        if (r.path == "/updater/linux/x86_64/0.0.673") {
            if (offered_.empty()) return {204, "text/plain", ""};
            std::string manifest = R"({"version":")" + offered_ + R"(","notes":"Faster.","pub_date":null,"url":")" +
                                   package_url_ + R"(","signature":)";
            std::string escaped;
            for (char c : signature_) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            return {200, "application/json", manifest + "\"" + escaped + "\"}"};
        }
        if (r.path == "/package.tar.gz") return {200, "application/gzip", package_};
        return {404, "text/plain", "no"};
    }

    std::filesystem::path install_dir() const { return dir_ / "opt" / "mivor"; }

    updater::Config config() {
        return updater::Config{
            .endpoint = "https://127.0.0.1:" + std::to_string(server_.port()) +
                        "/updater/{{target}}/{{arch}}/{{current_version}}",
            .public_key = key_text_,
            .current_version = "0.0.673",
            .install_dir = install_dir(),
            .agent = std::make_shared<LoopbackAgent>(http::make_curl_agent()),
        };
    }

    // Every entry of the folder that holds the installed program: nothing left behind.
    std::vector<std::string> beside_install() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(install_dir().parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    testing_media::TempDir dir_;
    std::string key_text_, package_, signature_;
    std::string offered_ = "0.0.700";
    std::string package_url_;
    testing_http::LoopbackServer server_;
};

TEST_F(UpdaterFixture, AValidReleaseIsOfferedAndInstalledInOneSwap) {
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    auto found = updater::check(config());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->release.version, "0.0.700");
    EXPECT_EQ((*found)->release.notes, "Faster.");
    EXPECT_EQ((*found)->current_version, "0.0.673");

    auto installed = updater::download_and_install(config(), **found);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read(install_dir() / "mivor"), "new program");
    EXPECT_EQ(read(install_dir() / "VERSION"), "0.0.700");
    EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"});
}

TEST_F(UpdaterFixture, NoReleaseAndReleasesThatAreNotNewerAreNotOffered) {
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    for (const char* version : {"", "0.0.673", "0.0.672", "0.0.673-rc.1"}) {
        offered_ = version;
        auto found = updater::check(config());
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << version;
    }
}

TEST_F(UpdaterFixture, RefusalsLeaveTheInstalledProgramAlone) {
    const std::string url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    package_url_ = url;
    auto found = updater::check(config());
    ASSERT_TRUE(found && found->has_value());
    const updater::Update good = **found;

    struct Case {
        const char* what;
        std::function<void(updater::Update&, updater::Config&)> spoil;
        const char* error_start;
    };
    std::string other_key;
    make_key(dir_ / "other", other_key);
    const Case cases[] = {
        {"one tampered byte", [&](updater::Update&, updater::Config&) { package_[package_.size() / 2] ^= 1; },
         "update signature: the package does not match its signature"},
        {"a wrong key", [&](updater::Update&, updater::Config& c) { c.public_key = other_key; },
         "update signature: made with key "},
        {"a downgrade", [](updater::Update& u, updater::Config&) { u.release.version = "0.0.600"; },
         "update: version 0.0.600 is not newer than the running 0.0.673"},
        {"an equal version", [](updater::Update& u, updater::Config&) { u.release.version = "0.0.673"; },
         "update: version 0.0.673 is not newer"},
        {"a plain http URL", [&](updater::Update& u, updater::Config&) { u.release.url = "http" + url.substr(5); },
         "update package URL is not an https URL"},
        {"a changed trusted comment",
         [](updater::Update& u, updater::Config&) {
             const auto at = u.release.signature.find("mivor 0.0.700");
             u.release.signature.replace(at, 13, "mivor 9.9.999");
         },
         "update signature: the trusted comment does not match its signature"},
    };
    for (const auto& c : cases) {
        const std::string original_package = package_;
        updater::Update update = good;
        updater::Config cfg = config();
        c.spoil(update, cfg);
        auto installed = updater::download_and_install(cfg, update);
        package_ = original_package;
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error().rfind(c.error_start, 0), 0u) << c.what << ": " << installed.error();
        EXPECT_EQ(read(install_dir() / "mivor"), "old program") << c.what;
        EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"}) << c.what;
    }
}

TEST_F(UpdaterFixture, AManifestWithAPlainHttpPackageIsAnError) {
    package_url_ = "http://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    auto found = updater::check(config());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "update package URL is not an https URL");
    auto cfg = config();
    cfg.endpoint = "http://127.0.0.1:1/updater";
    auto plain = updater::check(cfg);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "update endpoint is not an https URL");
}

TEST(UpdateSignature, MalformedKeysAndSignaturesAreRefused) {
    EXPECT_FALSE(updater::parse_public_key("not base64!"));
    EXPECT_FALSE(updater::parse_public_key(base::base64::encode(std::span<const uint8_t>())));
    EXPECT_FALSE(updater::parse_signature(""));
    EXPECT_FALSE(updater::parse_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
}

TEST(SemanticVersionPrecedence, OrdersAsSemverSays) {
    const char* ascending[] = {"0.0.9",         "0.0.10",         "0.1.0",       "1.0.0-alpha", "1.0.0-alpha.1",
                               "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",         "2.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = app_context::parse_version(ascending[i]).value();
        auto b = app_context::parse_version(ascending[i + 1]).value();
        EXPECT_TRUE(app_context::compare_precedence(a, b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(app_context::compare_precedence(b, a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_TRUE(app_context::compare_precedence(app_context::parse_version("1.0.0+a").value(),
                                                app_context::parse_version("1.0.0+b").value()) == 0);
}

TEST(Base64, RoundTripsAndRefusesLooseForms) {
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const auto encoded = base::base64::encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        auto decoded = base::base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base::base64::encode(std::span(reinterpret_cast<const uint8_t*>("foobar"), 6)), "Zm9vYmFy");
    for (const char* bad : {"Zm9", "Zm9v\n", "Zg==Zg==", "Zh==", "Z===", "Zm9v YmFy", "Zm=v"})
        EXPECT_FALSE(base::base64::decode(bad)) << bad;
}

}  // namespace
