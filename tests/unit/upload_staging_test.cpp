// Upload staging files, the self-test report, file reads confined to the program's folders, and
// the one-PUT upload of bytes the front end holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>

#include "base/files.h"
#include "base/json/write.h"
#include "commands/bytes_upload.h"
#include "commands/file_reading.h"
#include "commands/upload_staging.h"
#include "support/scoped_env.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

// Reads the whole file as bytes. A missing file reads as empty.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, so a test can place a file anywhere under root_.
void spit(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// lstat reports a link itself rather than its target. The mask keeps the permission and special
// bits, so tests compare against values like 0600.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Returns the resolved path, so it compares equal to the resolved paths the staging code gives
// back.
fs::path made_folder(const fs::path& path) {
    fs::create_directories(path);
    return fs::canonical(path);
}

// The shared temporary, runtime and data folders of the test's own; staging files live in the
// program's private folder inside the runtime folder.
class StagingFolders : public testing::Test {
protected:
    testing_media::TempDir root_;
    // Members start in declaration order, so root_ exists before these folders are made inside it.
    fs::path temp_ = made_folder(root_ / "tmp");
    fs::path run_ = made_folder(root_ / "run");
    // The three variables point the program's temporary, runtime and data folders at this test's
    // own folders for as long as the fixture lives.
    ScopedEnv tmpdir_{"TMPDIR", temp_.string()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", run_.string()};
    ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    // The program's private staging folder inside the runtime folder. The tests check what is made
    // there and with which modes.
    fs::path staging_ = run_ / "mivor";
    // Not created here. The tests that need it create it with spit() or create_directories.
    fs::path recordings_ = root_ / "data" / "com.tarnwick.mivor" / "recordings";
};

TEST_F(StagingFolders, WritesPrivateFilesNamedByExtensionInThePrivateFolder) {
    const std::string mp4 = "MP4";
    // The second argument is the extension header. The written file keeps its case, as ".MP4"
    // below shows.
    auto path = commands::write_upload_temp_file("movie bytes", &mp4);
    ASSERT_TRUE(path) << path.error();
    const fs::path written(*path);
    EXPECT_EQ(written.parent_path(), staging_);
    EXPECT_TRUE(written.filename().string().starts_with("mivor-upload-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(written.extension(), ".MP4");
    EXPECT_EQ(slurp(written), "movie bytes");
    // The file is readable by its owner only, and so is the folder that holds it.
    EXPECT_EQ(mode_of(written), 0600u);
    EXPECT_EQ(mode_of(staging_), 0700u);

    struct Case {
        std::optional<std::string> header;
        std::string ext;
    };
    // The expected results are "webmcode" for a header with parameters, "bin" for a bare dot, no
    // header or non-ASCII bytes, and "mp3" for a header that starts with a tab.
    for (const auto& c : {Case{"webm;codecs=vp9", "webmcode"}, Case{".", "bin"}, Case{std::nullopt, "bin"},
                          Case{"m\xc3\xa4p4", "bin"}, Case{"\tmp3", "mp3"}})
        EXPECT_EQ(commands::staging_extension(c.header ? &*c.header : nullptr), c.ext) << c.header.value_or("(none)");
}

TEST_F(StagingFolders, NeverWritesThroughAPlantedLinkNorOverAnotherWrite) {
    // Makes the staging folder first, so a link can be planted in it.
    ASSERT_TRUE(commands::open_staging_dir());
    const fs::path victim = root_ / "victim.txt";
    spit(victim, "keep me");
    const std::string taken = "mivor-upload-" + std::to_string(::getpid()) + "-42.bin";
    // The link takes the exact name that staging number 42 would get.
    fs::create_symlink(victim, staging_ / taken);

    // Both writes ask for number 42. The first finds the name taken by the link and takes "-42-1"
    // instead, and the second takes yet another name.
    auto first = commands::write_staging_file(commands::reader_of("one"), nullptr, 42);
    auto second = commands::write_staging_file(commands::reader_of("two"), nullptr, 42);

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    // The link's target keeps its text, so no write went through the link.
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_NE(*first, *second);
    EXPECT_EQ(slurp(*first), "one");
    EXPECT_EQ(slurp(*second), "two");
    EXPECT_EQ(fs::path(*first).filename(), "mivor-upload-" + std::to_string(::getpid()) + "-42-1.bin");
}

// A streamed body is read in pieces of at most 1 MiB and written as it comes; one that fails part
// way (a read error, the cap) is answered with its own text and leaves nothing behind.
TEST_F(StagingFolders, AStreamedBodyIsWrittenInPiecesAndAFailedOneLeavesNoFile) {
    // 5 << 19 is 2.5 MiB, which is two full 1 MiB pieces and half of a third.
    const std::string body(std::size_t(5) << 19, 'b');  // two and a half pieces
    std::size_t largest = 0, given = 0;
    // Builds a reader that hands out the body and records the largest buffer it was given. Once
    // fail_after bytes have been given, every further call fails.
    const auto reader = [&](std::size_t fail_after) -> commands::ReadSome {
        return [&, fail_after](std::span<char> into) -> base::Result<std::size_t> {
            largest = std::max(largest, into.size());
            if (given >= fail_after) return base::fail("the body of command c is larger than 500 MiB");
            const std::size_t n = std::string_view(body).substr(given).copy(into.data(), into.size());
            given += n;
            return n;
        };
    };
    // SIZE_MAX is never reached, so this reader never fails.
    auto whole = commands::write_upload_temp_file(reader(SIZE_MAX), nullptr);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(slurp(*whole) == body);
    // The largest piece asked for equals kStagingPiece, so no single read asks for more.
    EXPECT_EQ(largest, commands::kStagingPiece);
    ASSERT_TRUE(commands::delete_upload_temp_file(*whole));

    given = 0;
    // 2 << 20 is 2 MiB. Two full pieces are read, the third read fails, and its text comes back
    // unchanged.
    EXPECT_EQ(commands::write_upload_temp_file(reader(std::size_t(2) << 20), nullptr).error(),
              "the body of command c is larger than 500 MiB");
    EXPECT_EQ(given, std::size_t(2) << 20) << "two pieces were read before the failure";
    // The first file was deleted above, so an empty folder means the partly written file was
    // removed too.
    EXPECT_TRUE(fs::is_empty(staging_)) << "the part written stayed";
}

TEST_F(StagingFolders, AStagingFolderThatIsALinkOrLooseIsNotUsedAsIs) {
    // A link is never followed: the file goes to a mkdtemp folder of this process.
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", staging_);
    auto written = commands::write_upload_temp_file("x", nullptr);
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    // The file's folder sits directly in the temporary folder, a fresh one made for this process.
    EXPECT_EQ(fs::path(*written).parent_path().parent_path(), temp_) << *written;

    fs::remove(staging_);
    fs::create_directory(staging_);
    // A real folder that anyone can write to.
    fs::permissions(staging_, fs::perms::all);
    ASSERT_TRUE(commands::write_upload_temp_file("x", nullptr));
    // The folder is still used, but only after its mode is tightened to the owner alone.
    EXPECT_EQ(mode_of(staging_), 0700u);
}

// Without a runtime folder the private folder is made with mkdtemp in the temporary folder: one
// per process, made again when it went, never a name another user could have taken first.
TEST_F(StagingFolders, WithoutARuntimeFolderAFreshPrivateFolderIsMade) {
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    // A folder with a name anyone could predict is planted in advance. It must not be chosen.
    fs::create_directory(temp_ / ("mivor-staging-" + std::to_string(::geteuid())));  // planted: unused
    auto first = commands::write_upload_temp_file("one", nullptr);
    ASSERT_TRUE(first) << first.error();
    const fs::path folder = fs::path(*first).parent_path();
    EXPECT_EQ(folder.parent_path(), temp_);
    EXPECT_TRUE(folder.filename().string().starts_with("mivor-")) << folder;
    EXPECT_EQ(mode_of(folder), 0700u);
    auto second = commands::write_upload_temp_file("two", nullptr);
    ASSERT_TRUE(second);
    // Later writes in the same process reuse the folder made the first time.
    EXPECT_EQ(fs::path(*second).parent_path(), folder);
    EXPECT_TRUE(commands::delete_upload_temp_file(*second));
    EXPECT_FALSE(fs::exists(*second));

    // The folder is removed from under the program. The next write makes a new one with a
    // different name and does not fail.
    fs::remove_all(folder);
    auto third = commands::write_upload_temp_file("three", nullptr);
    ASSERT_TRUE(third) << third.error();
    EXPECT_NE(fs::path(*third).parent_path(), folder);
    EXPECT_EQ(slurp(*third), "three");
}

TEST_F(StagingFolders, DeletesOnlyStagingFilesInTheStagingFolder) {
    auto staged = commands::write_upload_temp_file("x", nullptr);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(commands::delete_upload_temp_file(*staged));
    EXPECT_FALSE(fs::exists(*staged));
    // Already gone, or reached through "..": still fine.
    EXPECT_TRUE(commands::delete_upload_temp_file(*staged));
    auto again = commands::write_upload_temp_file("y", nullptr);
    ASSERT_TRUE(again);
    // A path that passes through ".." but resolves into the staging folder is accepted.
    EXPECT_TRUE(commands::delete_upload_temp_file((staging_ / ".." / staging_.filename() / fs::path(*again).filename()).string()));
    EXPECT_FALSE(fs::exists(*again));

    const fs::path outside = root_ / "mivor-upload-1-2.bin";
    spit(outside, "not staged");
    spit(staging_ / "notes.txt", "notes");
    // Refused in turn: a staging-style name outside the folder, a file in the folder without that
    // name, the folder's parent, and a bare relative name. All get the same message.
    for (const fs::path& p : {outside, staging_ / "notes.txt", staging_ / "..", fs::path("mivor-upload-1-2.bin")}) {
        auto refused = commands::delete_upload_temp_file(p.string());
        ASSERT_FALSE(refused) << p;
        EXPECT_EQ(refused.error(), "refusing to delete non-mivor-upload temp file");
    }
    // The refused deletes removed nothing.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(staging_ / "notes.txt"));
}

TEST_F(StagingFolders, TheSelfTestReportReplacesOnePrivateFile) {
    ASSERT_TRUE(commands::csp_selftest_report(R"({"ok":false,"long":"........"})"));
    // The text is stored whether or not it is valid JSON. The second call replaces the first
    // report completely.
    ASSERT_TRUE(commands::csp_selftest_report("{not json"));
    EXPECT_EQ(slurp(staging_ / "mivor-csp-selftest.json"), "{not json");
    EXPECT_EQ(mode_of(staging_ / "mivor-csp-selftest.json"), 0600u);
}

TEST_F(StagingFolders, ReadsReachRecordingsAndStagingFilesOnly) {
    // Three raw bytes, including a zero byte and 0xff, to check how bytes are encoded.
    spit(recordings_ / "a.mp4", std::string("\x00\x01\xff", 3));
    fs::create_directories(recordings_ / "folder");
    spit(root_ / "secret.txt", "secret");
    // One link stays inside the recordings folder and one points out of it. Only the first may be
    // read.
    fs::create_symlink(recordings_ / "a.mp4", recordings_ / "inside-link.mp4");
    fs::create_symlink(root_ / "secret.txt", recordings_ / "outside-link.mp4");
    auto staged = commands::write_upload_temp_file("hi", nullptr);
    ASSERT_TRUE(staged);

    // Turns a result into compact JSON, or "error:" followed by its message.
    auto text = [](const base::Result<base::json::Value>& v) { return v ? base::json::to_compact(*v) : "error:" + v.error(); };
    // The answer file from its start, as the shell sends it.
    auto bytes = [](const base::Result<base::Fd>& v) {
        if (!v) return "error:" + v.error();
        std::string text;
        // UINT64_MAX sets no size limit on this read.
        if (::lseek(v->get(), 0, SEEK_SET) != 0 || !base::read_up_to(v->get(), UINT64_MAX, text)) return std::string("unread");
        return text;
    };
    const std::string a = (recordings_ / "a.mp4").string(), folder = (recordings_ / "folder").string();
    EXPECT_EQ(text(commands::file_metadata(a)), R"({"size_bytes":3})");
    EXPECT_EQ(text(commands::file_metadata((recordings_ / "inside-link.mp4").string())), R"({"size_bytes":3})");
    // The bytes come back as a JSON array of decimal values.
    EXPECT_EQ(bytes(commands::fs_read_bytes(a)), "[0,1,255]");
    EXPECT_EQ(bytes(commands::fs_read_bytes(*staged)), "[104,105]");
    EXPECT_EQ(text(commands::file_metadata(folder)), "error:" + folder + " is not a file");
    EXPECT_EQ(bytes(commands::fs_read_bytes(folder)), "error:" + folder + " is not a file");
    // A FIFO answers at once: it is never opened for a blocking read.
    const std::string fifo = (recordings_ / "pipe.mp4").string();
    // mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(text(commands::file_metadata(fifo)), "error:" + fifo + " is not a file");
    EXPECT_EQ(bytes(commands::fs_read_bytes(fifo)), "error:" + fifo + " is not a file");
    const std::string missing = (recordings_ / "missing.mp4").string();
    // A missing file reports the stat failure together with the OS error text.
    EXPECT_EQ(text(commands::file_metadata(missing)), "error:stat " + missing + ": No such file or directory (os error 2)");
    // "mivor-" names in the shared temporary folder and the shared recordings folder are anyone's.
    spit(temp_ / "mivor-evil/page.html", "<p>planted</p>");
    spit(root_ / "data/recordings/shared.mp4", "shared");
    // The folders checked are a file outside the program's folders, a link out of recordings, a
    // system file, a "mivor-" folder in the shared temporary folder, and the shared recordings
    // folder without the program's own folder. All are refused in the same words.
    for (const fs::path& p : {root_ / "secret.txt", recordings_ / "outside-link.mp4", fs::path("/etc/passwd"),
                              temp_ / "mivor-evil/page.html", root_ / "data/recordings/shared.mp4"}) {
        EXPECT_EQ(bytes(commands::fs_read_bytes(p.string())), "error:stat " + p.string() + ": outside the folders mivor may read");
        EXPECT_EQ(text(commands::file_metadata(p.string())), "error:stat " + p.string() + ": outside the folders mivor may read");
    }
}

TEST_F(StagingFolders, AFileOverTheReadLimitIsRefusedUnread) {
    const fs::path big = recordings_ / "big.mp4";
    spit(big, "");
    // A limit of 524288000 is 500 MiB, and one byte more is refused before anything is read.
    fs::resize_file(big, commands::kReadBytesLimit + 1);  // sparse: nothing is written
    auto refused = commands::fs_read_bytes(big.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "file too large (524288001 bytes) \u2014 limit is 524288000 bytes");

    std::string encoded;
    // The flag is true only for the first chunk. The second call, given false, adds the comma
    // before 128.
    commands::append_json_bytes(encoded, std::string("\x07\x00", 2), true);
    commands::append_json_bytes(encoded, "\x80", false);
    EXPECT_EQ(encoded, "7,0,128");
}

TEST(BytesUpload, OnePutAnswersTheStatusOrFailsOnErrorStatuses) {
    // "*" keeps the HTTP client from sending the loopback request through any proxy set in the
    // environment.
    ScopedEnv no_proxy("no_proxy", "*");
    testing_upload::RecordingSleeper sleeper;
    testing_upload::TestClock clock;
    // Uploads use the test clock and the recording sleeper for as long as env is in scope.
    commands::ScopedUploadEnvironment env(testing_upload::test_environment(clock, sleeper));
    testing_http::StorageServer created({.done_status = 201});
    // The last argument is a cancel id, registered only while this upload runs.
    auto result = commands::upload_to_storage(created.url(), {{"content-type", "image/png"}}, {1, 2, 3}, "tmp-b");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (commands::UploadResult{201, R"({"name":"recording.mp4"})"}));
    // The server received exactly the three bytes that were sent.
    EXPECT_EQ(created.sha256(), testing_http::Sha256::of("\x01\x02\x03"));
    // The cancel id is no longer registered once the upload has finished.
    EXPECT_FALSE(commands::upload_cancel_registered("tmp-b"));

    // Every request is answered with 403.
    testing_http::StorageServer refusing(
        {.plan = [](const testing_http::StorageRequest&) { return testing_http::StorageFault::answer(403); }});
    // With no cancel id, the error status comes back as an error text.
    auto refused = commands::upload_to_storage(refusing.url(), {}, {1}, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PUT failed: HTTP status 403");

    // The guard registers "tmp-b", so the cancel call below finds it.
    commands::UploadCancelGuard running("tmp-b");
    commands::cancel_registered_upload("tmp-b");
    auto cancelled = commands::upload_to_storage(created.url(), {}, {1}, "tmp-b");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "upload cancelled");
    // The cancelled upload sent nothing. Only the first upload's request reached the server.
    EXPECT_EQ(created.requests().size(), 1u);
}

}  // namespace
