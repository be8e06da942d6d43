/*
 * Checks the defaults record end to end. It parses JSON text in object or positional array form,
 * with one set of defaults for a missing section and another for a section given empty, and
 * refuses bad input with exact reader texts. It writes the pretty file text and the compact
 * command answer. It loads from a config folder and falls back silently, saves through the set
 * commands and quotes paths. The helper records below are the expected values. ConfigDir supplies
 * a temporary config folder whose resolved result is passed to both load and save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "commands/mivo_defaults.h"
#include "mivo_defaults/record.h"
#include "mivo_defaults/store.h"
#include "../support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mivo_defaults::MivoDefaults;

// Creates or truncates the file and writes the bytes unchanged in binary mode, so planted text
// reaches the reader exactly as written.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string slurp(const fs::path& path) {
    auto bytes = base::read_file(path);
    // On a failed read this returns a marker holding the error text rather than throwing, so a
    // mismatch shows why the file could not be read.
    return bytes ? *bytes : "<unreadable: " + bytes.error() + ">";
}

// The record with a video section given but empty.
MivoDefaults with_video_section() {
    MivoDefaults d;
    // A missing section keeps the record default (source ""), as the file text of MivoDefaults{}
    // shows. A section that is present but empty, in object or array form, reads as source
    // "full_screen". That gap is the second level of defaults these tests tell apart.
    d.video.source = "full_screen";
    return d;
}

MivoDefaults everything_set() {
    MivoDefaults d;
    // Brace order follows the positional field order: video is source, camera, mic; audio is mic,
    // include_system_audio, mic_on_start; overlay is shape, visible_on_start, device.
    d.video = {"window", "cam-1", "mic \"A\""};
    d.audio = {"mic-2", true, false};
    d.overlay = {"square", true, "cam-3"};
    // The main window default is true, so false is the only way to show that this field was read.
    d.main_window.visible_on_start = false;
    return d;
}

TEST(MivoDefaultsReader, ReadsObjectsAndPositionalFormsWithTheirTwoLevelsOfDefaults) {
    // The input gives audio.capture with only mic_on_start null. That equals the record's default
    // audio section, so only the video section's source differs from MivoDefaults{}.
    MivoDefaults mic_on_start_null = with_video_section();
    MivoDefaults hidden_main;
    hidden_main.main_window.visible_on_start = false;
    MivoDefaults partial_audio;
    partial_audio.audio.mic_device_id = "m";
    MivoDefaults video_and_hidden_main = with_video_section();
    video_and_hidden_main.main_window.visible_on_start = false;
    MivoDefaults no_main = everything_set();
    // With main.window absent, visible_on_start reads back as its default true while every other
    // field stays set.
    no_main.main_window.visible_on_start = true;
    struct Case {
        const char* name;
        const char* text;
        MivoDefaults expected;
    };
    // In the positional form the outer array lists the sections in the order video, audio,
    // overlay, main window. A section may itself be an object or an array. Unknown keys are
    // skipped at any depth, and "main.window":{} leaves visible_on_start true.
    const Case cases[] = {
        {"empty object reads like no file", "{}", MivoDefaults{}},
        {"empty video section: the key's source", R"({"video.capture":{}})", with_video_section()},
        {"empty positional record", "[]", MivoDefaults{}},
        {"empty positional video section", "[[]]", with_video_section()},
        {"video section as an empty array", R"({"video.capture":[]})", with_video_section()},
        {"nulls where optional", R"({"video.capture":{"camera_device_id":null},"audio.capture":{"mic_on_start":null}})",
         mic_on_start_null},
        {"other keys skipped at every level",
         R"({"x":[1,{"y":null}],"audio.capture":{"mic_device_id":"m","z":true},"main.window":{}})", partial_audio},
        {"positional record of sections in both forms", R"([[], {}, {}, [false]])", video_and_hidden_main},
        {"main window alone", R"({"main.window":{"visible_on_start":false}})", hidden_main},
        {"every field",
         R"({"video.capture":{"source":"window","camera_device_id":"cam-1","mic_device_id":"mic \"A\""},)"
         R"("audio.capture":["mic-2",true,false],"camera.overlay":{"shape":"square","visible_on_start":true,"device_id":"cam-3"},)"
         R"("main.window":[false]})",
         everything_set()},
        {"without the main window section",
         R"({"video.capture":["window","cam-1","mic \"A\""],"audio.capture":["mic-2",true,false],)"
         R"("camera.overlay":["square",true,"cam-3"]})",
         no_main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parse_defaults returns either the record or an error string, and the string is printed
        // when a case fails.
        const auto read = mivo_defaults::parse_defaults(c.text);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(MivoDefaultsReader, RefusesWithTheReadersTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Null is accepted only for the optional ids and mic_on_start. For source,
    // include_system_audio, shape and visible_on_start it is refused. A repeated key is refused at
    // both the top level and the section level. An array with more entries than fields is refused:
    // for example, four entries in the three-field video section.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct MivoDefaults"},
        {"\"full_screen\"", "invalid type: string \"full_screen\", expected struct MivoDefaults"},
        {R"({"video.capture":"window"})", "invalid type: string \"window\", expected struct VideoCaptureDefaults"},
        {R"({"audio.capture":null})", "invalid type: null, expected struct AudioCaptureDefaults"},
        {R"({"camera.overlay":true})", "invalid type: boolean `true`, expected struct CameraOverlayDefaults"},
        {R"({"main.window":1})", "invalid type: integer `1`, expected struct MainWindowDefaults"},
        {R"({"video.capture":{"source":null}})", "invalid type: null, expected a string"},
        {R"({"audio.capture":{"include_system_audio":null}})", "invalid type: null, expected a boolean"},
        {R"({"camera.overlay":{"shape":null}})", "invalid type: null, expected a string"},
        {R"({"main.window":{"visible_on_start":null}})", "invalid type: null, expected a boolean"},
        {R"({"audio.capture":{"mic_on_start":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"camera.overlay":{"shape":"circle","shape":"square"}})", "duplicate field `shape`"},
        {R"({"main.window":{},"main.window":{}})", "duplicate field `main.window`"},
        {"[{},{},{},{},{}]", "invalid length 5, expected struct MivoDefaults with 4 elements"},
        {R"([["a",null,null,null]])", "invalid length 4, expected struct VideoCaptureDefaults with 3 elements"},
        {R"({"main.window":[true,false]})", "invalid length 2, expected struct MainWindowDefaults with 1 element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = mivo_defaults::parse_defaults(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.error);
    }
    // Empty text, a second top-level value and trailing commas are refused. Only the refusal is
    // checked here, not the text.
    for (const char* text : {"", "{} {}", R"({"main.window":{"visible_on_start":true},})", "[1,]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(mivo_defaults::parse_defaults(text).has_value());
    }
}

TEST(MivoDefaultsWriter, FileIsPrettyAndTheAnswerCompactWithEveryField) {
    // Every field is written, nulls included, in a fixed order with two-space indents and no
    // trailing newline. The record defaults show here as source "" and shape "circle".
    EXPECT_EQ(mivo_defaults::file_text(MivoDefaults{}),
              "{\n"
              "  \"video.capture\": {\n"
              "    \"source\": \"\",\n"
              "    \"camera_device_id\": null,\n"
              "    \"mic_device_id\": null\n"
              "  },\n"
              "  \"audio.capture\": {\n"
              "    \"mic_device_id\": null,\n"
              "    \"include_system_audio\": false,\n"
              "    \"mic_on_start\": null\n"
              "  },\n"
              "  \"camera.overlay\": {\n"
              "    \"shape\": \"circle\",\n"
              "    \"visible_on_start\": false,\n"
              "    \"device_id\": null\n"
              "  },\n"
              "  \"main.window\": {\n"
              "    \"visible_on_start\": true\n"
              "  }\n"
              "}");
    mivo_defaults::Store store(everything_set());
    // The command answer is always the object form in compact JSON, with inner quotes escaped,
    // even though positional input is accepted.
    EXPECT_EQ(base::json::to_compact(commands::get_mivo_defaults(store)),
              R"({"video.capture":{"source":"window","camera_device_id":"cam-1","mic_device_id":"mic \"A\""},)"
              R"("audio.capture":{"mic_device_id":"mic-2","include_system_audio":true,"mic_on_start":false},)"
              R"("camera.overlay":{"shape":"square","visible_on_start":true,"device_id":"cam-3"},)"
              R"("main.window":{"visible_on_start":false}})");
    // The written file must parse back to an equal record, both for the two default levels and for
    // a fully set record.
    for (const auto& record : {MivoDefaults{}, with_video_section(), everything_set()}) {
        const auto back = mivo_defaults::parse_defaults(mivo_defaults::file_text(record));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, record);
    }
}

// The temp directory is created, but dir is not. That lets save tests check whether the folder
// gets made.
struct ConfigDir {
    testing_media::TempDir temp;
    fs::path dir = temp / "config";
    fs::path file = dir / "mivo_defaults.json";
    // This is the already resolved config folder. A resolution failure is passed instead as an
    // unexpected value with its text.
    base::Result<fs::path> located = dir;
};

TEST(MivoDefaultsFile, LoadFallsBackSilentlyAndWritesNothing) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& file);
        MivoDefaults expected;
    };
    // Valid text with surrounding spaces is read. Bad content, a FIFO, a folder, a link to a
    // device and a file two bytes over kFileCap all give the plain default record.
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, MivoDefaults{}},
        {"video section", [](const fs::path& f) { put(f, R"( {"video.capture":{}} )"); }, with_video_section()},
        {"null where not allowed",
         [](const fs::path& f) { put(f, R"({"audio.capture":{"include_system_audio":null}})"); }, MivoDefaults{}},
        {"trailing comma", [](const fs::path& f) { put(f, R"({"main.window":{"visible_on_start":false},})"); },
         MivoDefaults{}},
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, MivoDefaults{}},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, MivoDefaults{}},
        {"link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, MivoDefaults{}},
        {"over the cap", [](const fs::path& f) { put(f, "{" + std::string(mivo_defaults::kFileCap, ' ') + "}"); },
         MivoDefaults{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir config;
        fs::create_directories(config.dir);
        c.plant(config.file);
        // The names are sorted because directory_iterator order is unspecified. Comparing the
        // listing before and after load shows that load creates, renames and removes nothing.
        const auto listed = [&] {
            std::vector<fs::path> names;
            for (const auto& entry : fs::directory_iterator(config.dir)) names.push_back(entry.path().filename());
            std::ranges::sort(names);
            return names;
        };
        const auto before = listed();
        // stderr is captured to check that every fallback is silent.
        testing::internal::CaptureStderr();
        EXPECT_EQ(mivo_defaults::load(config.located), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(listed(), before);
    }
    // An unresolved config folder also falls back to the default record.
    EXPECT_EQ(mivo_defaults::load(std::unexpected("no HOME")), MivoDefaults{});
}

TEST(MivoDefaultsFile, SaveWritesThePrettyFileThatLoadReadsBack) {
    ConfigDir config;
    mivo_defaults::Store store;
    // An argument without the main window section stores and writes its default.
    const auto argument = base::json::parse(
        R"({"video.capture":{"source":"region"},"extra":1,"audio.capture":{"include_system_audio":true}})");
    ASSERT_TRUE(argument.has_value());
    // The argument is a parsed JSON value. The unknown "extra" key is dropped, and the answer on
    // success is JSON null.
    const auto answer = commands::set_mivo_defaults(store, config.located, *argument);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(answer->is_null());

    // Naming the video section gives source "full_screen" before the argument overrides it. The
    // audio section being present leaves its other fields at their defaults.
    MivoDefaults expected = with_video_section();
    expected.video.source = "region";
    expected.audio.include_system_audio = true;
    EXPECT_EQ(mivo_defaults::get_mivo_defaults(store), expected);
    // The save creates the missing config folder and writes exactly the pretty file text. Load
    // then reads that text back to the same record.
    EXPECT_EQ(slurp(config.file), mivo_defaults::file_text(expected));
    EXPECT_EQ(mivo_defaults::load(config.located), expected);
    EXPECT_EQ(slurp(config.file).find("extra"), std::string::npos);
}

TEST(MivoDefaultsFile, AMalformedArgumentChangesNothing) {
    ConfigDir config;
    mivo_defaults::Store store(everything_set());
    const auto argument = base::json::parse(R"({"main.window":{"visible_on_start":"no"}})");
    ASSERT_TRUE(argument.has_value());
    const auto answer = commands::set_mivo_defaults(store, config.located, *argument);
    ASSERT_FALSE(answer.has_value());
    // The argument is checked before anything changes: the stored record is untouched and the
    // config folder is never created.
    EXPECT_EQ(answer.error(), "invalid type: string \"no\", expected a boolean");
    EXPECT_EQ(mivo_defaults::get_mivo_defaults(store), everything_set());
    EXPECT_FALSE(fs::exists(config.dir));
}

TEST(MivoDefaultsFile, AFailedSaveAnswersItsTextButKeepsTheNewRecord) {
    ConfigDir config;
    mivo_defaults::Store store;
    const MivoDefaults record = everything_set();

    // The store takes the new record even when the save fails. Each failure stage puts its own
    // prefix on the error: "resolve config dir: ", "create config dir: " and "write \"path\": ".
    auto saved = mivo_defaults::set_mivo_defaults(store, std::unexpected("no HOME"), record);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "resolve config dir: no HOME");
    EXPECT_EQ(mivo_defaults::get_mivo_defaults(store), record);

    // A plain file at this spot makes creating the folder "plain/sub" fail.
    put(config.temp / "plain", "");
    saved = mivo_defaults::set_mivo_defaults(store, config.temp / "plain" / "sub", MivoDefaults{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("create config dir: ")) << saved.error();
    EXPECT_EQ(mivo_defaults::get_mivo_defaults(store), MivoDefaults{});

    // The file's place is taken by a folder with something in it: the rename cannot replace it.
    fs::create_directories(config.file / "keep");
    saved = mivo_defaults::set_mivo_defaults(store, config.located, record);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("write \"" + config.file.string() + "\": ")) << saved.error();
    EXPECT_EQ(mivo_defaults::get_mivo_defaults(store), record);
    // The only entry left is the folder planted at the file's name.
    EXPECT_EQ(std::distance(fs::directory_iterator(config.dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(MivoDefaultsFile, PathsAreQuotedWithTheirSpecialCharactersEscaped) {
    struct Case {
        const char* path;
        const char* quoted;
    };
    const Case cases[] = {
        {"/home/a/mivo_defaults.json", R"("/home/a/mivo_defaults.json")"},
        {"/tmp/say \"hi\"", R"("/tmp/say \"hi\"")"},
        {"/tmp/back\\slash", R"("/tmp/back\\slash")"},
        {"/tmp/line\nfeed\ttab", R"("/tmp/line\nfeed\ttab")"},
        {"/tmp/esc\x1b", R"("/tmp/esc\u{1b}")"},
        {"/tmp/caf\xc3\xa9", "\"/tmp/caf\xc3\xa9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(mivo_defaults::quoted_path(c.path), c.quoted) << c.path;
}

}  // namespace
