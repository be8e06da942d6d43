// The updater against a loopback update service, with packages signed by a throw-away minisign
// key: a valid package is installed in one swap; a tampered byte, a wrong key, a downgrade, an
// equal version and a non-https package URL are refused with nothing on disk changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_context/version.h"
#include "base/base64.h"
#include "base/process.h"
#include "commands/relaunch.h"
#include "support/loopback_agent.h"
#include "support/loopback_http.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"
#include "updater/minisign.h"
#include "updater/updater.h"

namespace {

namespace http = platform::http;

// Reads the whole file as bytes. A file that is not there yet reads as an empty string, and the
// wait for the relaunched program in the self-update test depends on that.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is truncated and written in binary mode, so the text lands byte for byte. The version
// and list files are compared exactly.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A throw-away signing key, a release package and the service that offers it.
class UpdaterFixture : public ::testing::Test {
protected:
    // Every request to the loopback service goes through answer(). A test can change offered_,
    // package_url_, signature_ or package_ between calls, and the next request sees the new value.
    UpdaterFixture()
        : server_([this](const testing_http::Request& r) { return answer(r); }) {}

    // The key must exist before make_release(), because pack_release() signs the package with it.
    void SetUp() override {
        make_key(dir_ / "key", key_text_);
        install_old_program();
        make_release();
    }

    // The installed program in a folder of its own.
    void install_old_program() {
        // The folder is removed first so that tests which call this once per case always start
        // from the same two files.
        std::filesystem::remove_all(install_dir());
        std::filesystem::create_directories(install_dir());
        write(install_dir() / "mivor", "old program");
        // The list of what the folder holds. The install refuses a folder without it, or one that
        // holds files it does not name.
        write(install_dir() / "mivor.install", "mivor\n");
    }

    // The release's package of a new one.
    void make_release() {
        std::filesystem::remove_all(dir_ / "release");
        std::filesystem::create_directories(dir_ / "release");
        write(dir_ / "release" / "mivor", "new program");
        // 0755 makes the packaged mivor executable. One case in
        // OnlyAFolderOfTheProgramsOwnIsReplaced packs it again as 0644 to get a package with no
        // executable.
        std::filesystem::permissions(dir_ / "release" / "mivor", std::filesystem::perms(0755));
        write(dir_ / "release" / "VERSION", "0.0.700");
        // The package's list names exactly the two files of the release folder. Writing "extra"
        // next to them makes the list fall short.
        write(dir_ / "release" / "mivor.install", "mivor\nVERSION\n");
        pack_release();
    }

    void pack_release() {
        // ASSERT_TRUE in a void helper returns only from this helper. The calling test keeps
        // running with the package it had before.
        ASSERT_TRUE(testing_release::pack(dir_ / "release", dir_ / "package.tar.gz"));
        package_ = read(dir_ / "package.tar.gz");
        // The trusted comment is tab-separated. The file and version it names must match the
        // manifest's package name and offered version, so 0.0.700 here matches offered_ and
        // VERSION.
        signature_ = sign(dir_ / "key", dir_ / "package.tar.gz", "timestamp:1765000000\tfile:package.tar.gz\tversion:0.0.700");
    }

    // The new key is kept in its own folder so that it can sign later. Its public key text goes
    // into key_text, which callers use as the config's public_key or as a second, wrong key.
    void make_key(const std::filesystem::path& folder, std::string& key_text) {
        auto made = testing_release::make_key(folder);
        ASSERT_TRUE(made) << made.error();
        key_text = *made;
    }

    std::string sign(const std::filesystem::path& key_folder, const std::filesystem::path& file,
                     const std::string& trusted_comment) {
        // EXPECT rather than ASSERT because a value is returned. On failure the signature is
        // empty, and the test goes on to fail on that.
        auto signature = testing_release::sign(key_folder, file, trusted_comment);
        EXPECT_TRUE(signature) << signature.error();
        return signature.value_or("");
    }

    // The check path is the endpoint template filled in for this platform and for current_version
    // 0.0.673. An empty offered_ answers 204 with no body, meaning no release. Any other path
    // answers 404.
    testing_http::Response answer(const testing_http::Request& r) {
        if (r.path == "/updater/linux/x86_64/0.0.673") {
            if (offered_.empty()) return {204, "text/plain", ""};
            return {200, "application/json", testing_release::manifest(offered_, package_url_, signature_)};
        }
        if (r.path == "/package.tar.gz") return {200, "application/gzip", package_};
        return {404, "text/plain", "no"};
    }

    // The install folder sits under dir_/opt, so its parent, which beside_install() lists, holds
    // nothing else unless a test puts it there.
    std::filesystem::path install_dir() const { return dir_ / "opt" / "mivor"; }

    // A fresh Config is built on every call. A case that changes its copy, such as a different
    // public_key, does not carry into the next case.
    updater::Config config() {
        return updater::Config{
            .endpoint = "https://127.0.0.1:" + std::to_string(server_.port()) +
                        "/updater/{{target}}/{{arch}}/{{current_version}}",
            .public_key = key_text_,
            .current_version = "0.0.673",
            .install_dir = install_dir(),
            .agent = std::make_shared<testing_http::LoopbackAgent>(http::make_curl_agent()),
        };
    }

    // Every entry of the folder that holds the installed program: nothing left behind.
    std::vector<std::string> beside_install() const {
        // Lists the install folder's parent. When a test expects only "mivor" here, the swap left
        // no unpacked or replaced folder beside it, whether it succeeded or failed.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(install_dir().parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    testing_media::TempDir dir_;
    std::string key_text_, package_, signature_;
    // The default offer matches the release's VERSION file, so the plain fixture offers a newer
    // version than 0.0.673.
    std::string offered_ = "0.0.700";
    // Empty until each test sets it, because the URL needs the server's port.
    std::string package_url_;
    // Declared last, so it is built after the strings that answer() reads.
    testing_http::LoopbackServer server_;
};

TEST_F(UpdaterFixture, AValidReleaseIsOfferedAndInstalledInOneSwap) {
    // Set before check() because the manifest that check() fetches carries this URL.
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    auto found = updater::check(config());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->release.version, "0.0.700");
    EXPECT_EQ((*found)->release.notes, "Faster.");
    EXPECT_EQ((*found)->current_version, "0.0.673");

    // The Update returned by check() is handed back unchanged.
    auto installed = updater::download_and_install(config(), **found);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read(install_dir() / "mivor"), "new program");
    EXPECT_EQ(read(install_dir() / "VERSION"), "0.0.700");
    // A single entry means the old folder was replaced in place rather than left beside the new
    // one.
    EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"});
}

TEST_F(UpdaterFixture, NoReleaseAndReleasesThatAreNotNewerAreNotOffered) {
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    // "" makes the service answer 204. The others are equal to or older than 0.0.673;
    // "0.0.673-rc.1" is a pre-release, so it ranks below 0.0.673 itself.
    for (const std::string version : {"", "0.0.673", "0.0.672", "0.0.673-rc.1"}) {
        offered_ = version;
        // Genuinely signed for what the manifest says: still not newer.
        signature_ = sign(dir_ / "key", dir_ / "package.tar.gz", "file:package.tar.gz\tversion:" + version);
        auto found = updater::check(config());
        ASSERT_TRUE(found) << version << ": " << found.error();
        // check() succeeds but holds no update, which is different from an error.
        EXPECT_FALSE(found->has_value()) << version;
    }
}

TEST_F(UpdaterFixture, RefusalsLeaveTheInstalledProgramAlone) {
    const std::string url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    package_url_ = url;
    auto found = updater::check(config());
    ASSERT_TRUE(found && found->has_value());
    // Every case starts from its own copy of this good update.
    const updater::Update good = **found;

    struct Case {
        const char* what;
        std::function<void(updater::Update&, updater::Config&)> spoil;
        const char* error_start;
    };
    // A second key whose public part matches no signature the fixture makes.
    std::string other_key;
    make_key(dir_ / "other", other_key);
    // Each case spoils one thing. The tampered byte changes what the service serves through
    // package_; the others change the Update or the Config copy.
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
             // The trusted comment is carried inside the signature text. 15 is the length of
             // "version:0.0.700", and the replacement has the same length, so only the signed text
             // differs.
             const auto at = u.release.signature.find("version:0.0.700");
             u.release.signature.replace(at, 15, "version:9.9.999");
         },
         "update signature: the trusted comment does not match its signature"},
    };
    for (const auto& c : cases) {
        // Saved so the served package can be restored right after the install, before any
        // assertion ends the test.
        const std::string original_package = package_;
        updater::Update update = good;
        updater::Config cfg = config();
        c.spoil(update, cfg);
        auto installed = updater::download_and_install(cfg, update);
        package_ = original_package;
        ASSERT_FALSE(installed) << c.what;
        // rfind(prefix, 0) == 0 is a prefix test. Some messages go on past the expected start,
        // such as the key named after "made with key ".
        EXPECT_EQ(installed.error().rfind(c.error_start, 0), 0u) << c.what << ": " << installed.error();
        // The old program and the single folder entry show that each refusal happened before
        // anything on disk was changed.
        EXPECT_EQ(read(install_dir() / "mivor"), "old program") << c.what;
        EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"}) << c.what;
    }
}

// What the signer vouched for must be what the manifest offers: a genuinely signed old package
// cannot be passed off as a newer release, nor one release's package as another's.
TEST_F(UpdaterFixture, TheSignatureBindsTheReleaseVersionAndFile) {
    // The manifest still offers 0.0.700 at this URL; only the trusted comment differs from case to
    // case.
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    struct Case {
        const char* what;
        std::string trusted_comment;
        std::string error;
    };
    // A version or file that differs from the manifest, one that is missing, or a version named
    // twice is each refused with its own message.
    const Case cases[] = {
        {"an old package signed as 0.0.600", "timestamp:1\tfile:package.tar.gz\tversion:0.0.600",
         "update signature: signed for version 0.0.600, but the manifest offers 0.0.700"},
        {"another file of the release", "timestamp:1\tfile:mivor-0.0.700-debug.tar.gz\tversion:0.0.700",
         "update signature: signed for the file mivor-0.0.700-debug.tar.gz, but the manifest's package is package.tar.gz"},
        {"no version named", "timestamp:1\tfile:package.tar.gz",
         "update signature: the trusted comment names no release version"},
        {"a free-form comment", "mivor 0.0.700", "update signature: the trusted comment names no release version"},
        {"no file named", "version:0.0.700", "update signature: the trusted comment names no package file"},
        {"a version named twice", "version:0.0.700\tfile:package.tar.gz\tversion:0.0.600",
         "update signature: the trusted comment names its version twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same package is signed again with this case's trusted comment, and the service then
        // offers that signature.
        signature_ = sign(dir_ / "key", dir_ / "package.tar.gz", c.trusted_comment);
        auto found = updater::check(config());
        // check() itself rejects the release, so a caller never gets an Update built from it.
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), c.error);
        // An install handed the same release directly refuses it before downloading anything.
        const updater::Update update{.release = {.version = "0.0.700", .url = package_url_, .signature = signature_},
                                     .current_version = "0.0.673"};
        auto installed = updater::download_and_install(config(), update);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        // The refusal leaves the installed program as it was.
        EXPECT_EQ(read(install_dir() / "mivor"), "old program");
        EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"});
    }
}

// The install swaps a whole folder: it does so only for a folder that holds the program alone,
// and only with a package that says what it holds.
TEST_F(UpdaterFixture, OnlyAFolderOfTheProgramsOwnIsReplaced) {
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    // The error texts quote the install folder exactly as this string.
    const std::string shown = install_dir().string();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error;
    };
    // The first two cases break the installed folder; the last three break the package and repack
    // it.
    const Case cases[] = {
        {"a folder without the list", [&] { std::filesystem::remove(install_dir() / "mivor.install"); },
         "update install: " + shown + " is not a folder of mivor's own (mivor.install: No such file or directory (os "
         "error 2)); mivor updates itself only where its release package installed it"},
        {"a folder shared with another program", [&] { write(install_dir() / "other-tool", "someone else's"); },
         "update install: " + shown + " also holds other-tool, which is not part of mivor; an update replaces the "
         "whole folder, so mivor does not update itself there"},
        {"a package without its list",
         [&] {
             std::filesystem::remove(dir_ / "release" / "mivor.install");
             pack_release();
         },
         "update unpack: the package has no valid mivor.install: No such file or directory (os error 2)"},
        {"a package holding more than it lists",
         [&] {
             write(dir_ / "release" / "extra", "x");
             pack_release();
         },
         "update unpack: the package's mivor.install does not list what it holds"},
        {"a package without the executable",
         [&] {
             std::filesystem::permissions(dir_ / "release" / "mivor", std::filesystem::perms(0644));
             pack_release();
         },
         "update unpack: the package holds no executable mivor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are rebuilt for each case because the previous case's arrange left its change
        // behind.
        install_old_program();
        make_release();
        c.arrange();
        // check() still offers the release. Each of these faults is found only during
        // download_and_install.
        auto found = updater::check(config());
        ASSERT_TRUE(found && found->has_value());
        auto installed = updater::download_and_install(config(), **found);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(read(install_dir() / "mivor"), "old program");
        EXPECT_EQ(beside_install(), std::vector<std::string>{"mivor"});
        // Only the shared-folder case creates other-tool. The other program's file must survive
        // the refused update unchanged.
        if (std::filesystem::exists(install_dir() / "other-tool")) {
            EXPECT_EQ(read(install_dir() / "other-tool"), "someone else's");
        }
    }
}

// A program installed in a folder of its own updates itself as the update gate does: after the
// swap its running image is the deleted old copy, so the relaunch must start the new executable by
// its path. The new version runs and answers --version; nothing beside the folder is touched.
TEST_F(UpdaterFixture, AnInstalledProgramUpdatesItselfAndRunsTheNewVersion) {
    package_url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    // A helper program from the build folder is installed as mivor, so the update runs inside a
    // real separate process.
    const std::filesystem::path program = std::string(MIVOR_BUILD_DIR) + "/update-self";
    // Builds an install-style folder: the helper as mivor, a VERSION file, and the list naming
    // both.
    auto release = [&](const std::filesystem::path& folder, const std::string& version) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(program, folder / "mivor");
        write(folder / "VERSION", version);
        write(folder / "mivor.install", "mivor\nVERSION\n");
    };
    // The installed version equals the config's current_version, and the release matches offered_,
    // so the helper is offered 0.0.700.
    release(install_dir(), "0.0.673");
    release(dir_ / "release", "0.0.700");
    pack_release();
    // A file next to the install folder that the swap must not touch.
    write(install_dir().parent_path() / "neighbour", "kept");
    // The path where the relaunched program reports itself; it reaches the helper through
    // UPDATE_SELF_STARTED.
    const auto started = dir_ / "started";

    // The helper is started by its installed path and gets the endpoint, public key and report
    // path through its environment. Its stderr is piped so a failure can show it.
    auto updating = base::Child::spawn({.program = (install_dir() / "mivor").string(),
                                        .env_set = {{"UPDATE_SELF_ENDPOINT", config().endpoint},
                                                    {"UPDATE_SELF_KEY", key_text_},
                                                    {"UPDATE_SELF_STARTED", started.string()}}},
                                       {.err = base::StdioMode::Pipe});
    ASSERT_TRUE(updating) << updating.error();
    // The pid of the process that updates. The relaunched one reports it as "after <pid>".
    const pid_t old_pid = updating->pid();
    auto status = updating->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(status && status->has_value());
    EXPECT_EQ(base::status_text(**status), "exit status: 0") << updating->take_stderr();
    // The relaunched program may still be starting after the old process has exited, so the file
    // is polled for up to 200 × 50 ms = 10 s.
    for (int i = 0; i < 200 && read(started).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The report line gives the path that was started, the version it found, and the pid it
    // followed.
    EXPECT_EQ(read(started), (install_dir() / "mivor").string() + " 0.0.700 after " + std::to_string(old_pid) + "\n");
    // Running the installed path now reaches the new executable.
    auto version = base::run({.program = (install_dir() / "mivor").string(), .args = {"--version"}});
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(version->stdout_bytes, "mivor 0.0.700\n");
    EXPECT_EQ(read(install_dir().parent_path() / "neighbour"), "kept");
    auto beside = beside_install();
    // Sorted because directory_iterator gives no fixed order.
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"mivor", "neighbour"}));

    // The running image itself is never started as "the new version".
    std::error_code error;
    // The test process's own executable, which no update has replaced.
    const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    // Asked for a replaced executable at the path of an image that is still running, the call
    // refuses instead of starting the same copy again.
    auto same = commands::replaced_executable(running);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), "current_exe: " + running.string() + " is still the running copy");
}

TEST_F(UpdaterFixture, AManifestWithAPlainHttpPackageIsAnError) {
    // The manifest offers the package over plain http, and check() refuses the whole release.
    package_url_ = "http://127.0.0.1:" + std::to_string(server_.port()) + "/package.tar.gz";
    auto found = updater::check(config());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "update package URL is not an https URL");
    auto cfg = config();
    // The error names only the scheme, so the plain endpoint is refused by its URL.
    cfg.endpoint = "http://127.0.0.1:1/updater";
    auto plain = updater::check(cfg);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "update endpoint is not an https URL");
}

TEST(UpdateSignature, MalformedKeysAndSignaturesAreRefused) {
    // Text that is not base64, and valid base64 of zero bytes, are both refused as keys.
    EXPECT_FALSE(updater::parse_public_key("not base64!"));
    EXPECT_FALSE(updater::parse_public_key(base::base64::encode(std::span<const uint8_t>())));
    EXPECT_FALSE(updater::parse_signature(""));
    // A signature text laid out in four lines is still refused when its base64 parts are far too
    // short.
    EXPECT_FALSE(updater::parse_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
}

// The list is in ascending order. Numbers compare as numbers (0.0.9 < 0.0.10, beta.2 < beta.11), a
// pre-release ranks below its release, and numeric identifiers rank below alphanumeric ones
// (alpha.1 < alpha.beta).
TEST(SemanticVersionPrecedence, OrdersAsSemverSays) {
    const char* ascending[] = {"0.0.9",         "0.0.10",         "0.1.0",       "1.0.0-alpha", "1.0.0-alpha.1",
                               "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",         "2.0.0"};
    // Each neighbouring pair is checked in both orders, so the comparison is not just a constant
    // sign.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = app_context::parse_version(ascending[i]).value();
        auto b = app_context::parse_version(ascending[i + 1]).value();
        EXPECT_TRUE(app_context::compare_precedence(a, b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(app_context::compare_precedence(b, a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata after "+" is ignored, so these two compare equal.
    EXPECT_TRUE(app_context::compare_precedence(app_context::parse_version("1.0.0+a").value(),
                                                app_context::parse_version("1.0.0+b").value()) == 0);
}

TEST(Base64, RoundTripsAndRefusesLooseForms) {
    // Strings of 0 to 6 bytes cover every padding length. Each one must decode back to its exact
    // bytes.
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const auto encoded = base::base64::encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        auto decoded = base::base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base::base64::encode(std::span(reinterpret_cast<const uint8_t*>("foobar"), 6)), "Zm9vYmFy");
    // Refused forms: a length that is not a multiple of four, whitespace, padding in mid-text,
    // non-zero unused bits, too much padding, and "=" in the middle.
    for (const char* bad : {"Zm9", "Zm9v\n", "Zg==Zg==", "Zh==", "Z===", "Zm9v YmFy", "Zm=v"})
        EXPECT_FALSE(base::base64::decode(bad)) << bad;
}

}  // namespace
