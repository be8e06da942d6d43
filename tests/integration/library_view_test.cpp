// The library in the built front end, in a real web view with the program's own dispatch: two
// screen recordings made through the main view (each paused for a while), then a second start of
// the page on the same data folder, as after a restart. The library must list what the first run
// made with the movies' own durations, leave out a file deleted in between, play a movie in the
// desktop's player, ask before it deletes, and import a movie chosen in the real dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/json/write.h"
#include "support/front_end_window.h"
#include "support/headless_display.h"
#include "support/media_fixtures.h"
#include "support/movie_checks.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_front_end;

// The built front end's folder, fixed at build time; both tests stop with a hint when its
// index.html is absent, since every page the windows load comes from here.
const fs::path kDist = MIVOR_WEB_DIST;

// Helpers every run's script starts with: waiting, buttons by their text, the listed files.
const std::string kHelpers = R"JS(
const sleep = ms => new Promise(r => setTimeout(r, ms));
const until = async (cond, ms = 60000) => { for (let t = 0; t < ms && !cond(); t += 100) await sleep(100); return !!cond(); };
const button = (text, root = document) => [...root.querySelectorAll('button')].find(b => b.textContent.trim() === text && !b.disabled);
const listed = () => [...document.querySelectorAll('.lib-item')].map(li => ({
  path: li.dataset.path,
  duration: li.querySelector('.lib-duration').textContent,
  badges: [...li.querySelectorAll('.lib-badge')].map(b => b.textContent),
}));
const ready = () => document.querySelector('section.lib[aria-busy="false"]') &&
  [...document.querySelectorAll('.rp-target select option')].some(o => o.textContent.includes('primary'));
const errors = [];
window.addEventListener('error', e => errors.push(String(e.message)));
// The library in view for the screenshot taken once the report is in.
const finish = out => (document.querySelector('section.lib')?.scrollIntoView(), window.__mivorIpc.invoke('report', { ...out, errors, status: document.querySelector('.page-notice')?.textContent ?? '' }));
)JS";

// Two recordings of the primary display: 2 s, a 3 s pause, 1 s more.
const std::string kRecordTwice = kHelpers + R"JS(
window.addEventListener('load', async () => {
  const out = { walls: [] };
  try {
    if (!await until(ready)) throw new Error('the main view did not settle');
    out.before = listed();
    for (let i = 0; i < 2; ++i) {
      const started = Date.now();
      button('Start recording').click();
      if (!await until(() => button('Pause'))) throw new Error('no Pause while recording');
      await sleep(2000);
      button('Pause').click();
      if (!await until(() => button('Resume'))) throw new Error('no Resume while paused');
      await sleep(3000);
      button('Resume').click();
      await until(() => button('Pause'));
      await sleep(1000);
      button('Stop').click();
      if (!await until(() => listed().length === i + 1)) throw new Error('recording ' + i + ' not listed');
      out.walls.push(Date.now() - started);
    }
    await until(() => document.querySelectorAll('.lib-poster img').length === 2, 20000);
    out.after = listed();
  } catch (e) { out.exception = String(e); }
  await finish(out);
});
)JS";

// The second start: what is listed, then a delete that is first kept and then confirmed.
const std::string kRestartAndDelete = kHelpers + R"JS(
const actions = () => [...document.querySelectorAll('.lib-item .lib-actions button')].map(b => b.textContent.trim());
window.addEventListener('load', async () => {
  const out = {};
  try {
    if (!await until(ready)) throw new Error('the main view did not settle');
    out.listed = listed();
    button('Play', document.querySelector('.lib-item')).click();
    await sleep(500);
    // A display recording made without sound offers nothing to do with its sound.
    out.recordedButtons = actions();
    button('Delete', document.querySelector('.lib-item')).click();
    await until(() => document.querySelector('.lib-confirm'));
    out.asked = document.querySelector('.lib-confirm')?.textContent ?? '';
    out.listedWhileAsking = listed().length;
    button('Keep').click();
    await until(() => !document.querySelector('.lib-confirm'));
    out.listedAfterKeep = listed().length;
    button('Delete', document.querySelector('.lib-item')).click();
    await until(() => button('Delete file'));
    button('Delete file').click();
    await until(() => listed().length === 0, 20000);
    out.listedAfterDelete = listed().length;
    out.empty = document.querySelector('.lib-empty')?.textContent ?? '';
    // Import: the dialog is answered from the keyboard by the test.
    button('Import…').click();
    await until(() => listed().length === 1, 120000);
    out.imported = listed();
    out.importedPoster = await until(() => document.querySelector('.lib-poster img'), 20000);
    // An imported movie's sound is not known until looked at: the check is offered, asks first
    // (it may replace the movie), says the movie has no sound, and from then on is not offered.
    out.importedButtons = actions();
    button('Repair quiet audio', document.querySelector('.lib-item')).click();
    if (!await until(() => button('Check and replace'))) throw new Error('the repair did not ask first');
    out.repairAsked = document.querySelector('.lib-confirm')?.textContent ?? '';
    const notes = () => [...document.querySelectorAll('.lib-notes li')].map(li => li.textContent);
    const before = notes();
    button('Check and replace').click();
    await until(() => notes().some(n => !before.includes(n)), 30000);
    out.repairNotes = notes().filter(n => !before.includes(n));
    await until(() => !actions().includes('Repair quiet audio'));
    out.checkedButtons = actions();
  } catch (e) { out.exception = String(e); }
  await finish(out);
});
)JS";

// A full-screen screenshot through the capture the shortcuts use; then a broken picture record
// and an index entry for it, as a damaged store would leave them.
const std::string kScreenshot = kHelpers + R"JS(
const pictures = mode => new Promise((resolve, reject) => {
  const open = indexedDB.open('mivor-library');
  open.onerror = () => reject(open.error);
  open.onsuccess = () => resolve(open.result.transaction('pictures', mode).objectStore('pictures'));
});
const shotFacts = () => [...document.querySelectorAll('.lib-item')].map(li => ({
  path: li.dataset.path,
  size: li.querySelector('.lib-duration').textContent,
  badges: [...li.querySelectorAll('.lib-badge')].map(b => b.textContent),
  thumbnail: !!li.querySelector('.lib-poster img'),
  buttons: [...li.querySelectorAll('.lib-actions button')].map(b => b.textContent.trim()),
}));
window.addEventListener('load', async () => {
  const out = {};
  try {
    if (!await until(() => document.querySelector('section.lib[aria-busy="false"]'))) throw new Error('the library did not load');
    if (restarted) {
      // The thumbnail comes from the stored picture, read after the list is shown.
      await until(() => document.querySelector('.lib-item .lib-poster img'));
      out.listed = shotFacts();
      const store = await pictures('readonly');
      out.stored = await new Promise(r => { const q = store.getAllKeys(); q.onsuccess = () => r(q.result); });
      // Deleted after the confirmation: gone from the list and from the store.
      button('Delete', document.querySelector('.lib-item')).click();
      if (!await until(() => button('Delete picture'))) throw new Error('no confirmation for the delete');
      out.asked = document.querySelector('.lib-confirm').textContent;
      button('Delete picture').click();
      await until(() => listed().length === 0);
      out.listedAfterDelete = listed().length;
      const after = await pictures('readonly');
      out.storedAfterDelete = await new Promise(r => { const q = after.count(); q.onsuccess = () => r(q.result); });
    } else {
      window.__mivorHotkeyCapture('image.capture.full_screen');
      if (!await until(() => document.querySelector('.lib-item .lib-poster img'))) throw new Error('the screenshot was not listed');
      out.listed = shotFacts();
      const store = await pictures('readwrite');
      await new Promise(r => { store.put({ id: 'screenshot-broken.png', bytes: 'not a picture' }).onsuccess = r; });
      const index = JSON.parse(localStorage.getItem('mivor.library'));
      index.push({ ...index[0], path: 'screenshot-broken.png', addedAt: 1 });
      localStorage.setItem('mivor.library', JSON.stringify(index));
    }
  } catch (e) { out.exception = String(e); }
  await finish(out);
});
)JS";

// The program's own data and config folders for one test, the built pages with their policy, and
// where the screenshots of the windows go.
struct Sandbox {
    // Declared first on purpose: members are built in declaration order, so the temporary folder
    // exists before the two environment entries and made_pages use its path, and it is destroyed
    // after them.
    testing_media::TempDir dir;
    // Sends the program's data into the sandbox; the test later finds the recordings under
    // data/com.tarnwick.mivor/recordings and the page's .localstorage file somewhere under data,
    // and the second window reads what the first left there.
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
    // The config home must point here for the mimeapps.list written by the first test to choose
    // the test player for Play.
    testing_support::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    // Unpacked by each test as [pages, csp, shots] through a structured binding, so the member
    // order is part of how the tests read it.
    struct Pages {
        std::map<std::string, platform::shell::Asset> pages;
        std::string csp;
        fs::path shots;
    } page = made_pages(dir.path());

    // Static because it runs in a default member initializer; it takes the sandbox root instead of
    // reading dir, and the policy is built from the pages and that root.
    static Pages made_pages(const fs::path& root) {
        auto pages = testing_front_end::dist_pages(kDist);
        std::string csp = policy_for(pages, root);
        // Under the build folder rather than the sandbox, and shared by every test;
        // create_directories leaves an existing folder as it is.
        const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
        fs::create_directories(shots);
        return {std::move(pages), std::move(csp), shots};
    }
};

// Only the folder's own entries with the exact extension ".mov" are taken, in the order the
// directory gives them, which is why the caller sorts before choosing one to delete.
std::vector<fs::path> movies(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code form turns a missing or unreadable folder into an empty list instead of an
    // exception, so a run that made nothing fails on the count check rather than throwing.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov") found.push_back(entry.path());
    return found;
}

// "m:ss" of whole seconds, as the list writes a duration.
std::string minutes_seconds(double seconds) {
    // Truncates toward zero, so 3.7 s gives 3 and "0:03", and 125.2 s gives 125, then 125 / 60 = 2
    // and 125 % 60 = 5, written "2:05".
    const int whole = int(seconds);
    char text[16];
    // Seconds are padded to two digits and minutes are not; the buffer of 16 holds any int pair
    // with room to spare.
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

// Null when the value is not an object or has no such member; the tests rely on this null to tell
// that the script set no "exception".
const base::json::Value* member(const base::json::Value& v, std::string_view name) {
    return v.object() ? base::json::find(*v.object(), name) : nullptr;
}

// An empty string for a null or non-string value, so a missing path becomes an empty fs::path and
// the next exists check fails instead of crashing.
std::string text_of(const base::json::Value* v) { return v && v->string() ? *v->string() : ""; }

// Two windows run one after the other on the same Sandbox; the second finds the first run's page
// storage and recordings, as the program would after a restart.
TEST(LibraryView, ARestartListsWhatThePreviousRunMadeWithTheMoviesOwnDurations) {
    // Only an empty answer lets the test run; any other text is printed as the reason it cannot.
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the mivor_web target first";
    Sandbox sandbox;
    const auto& dir = sandbox.dir;
    // The desktop's player for movies: a script that writes down what it was given.
    const fs::path played = dir.path() / "played.txt";
    // Both folders are made first because std::ofstream does not create missing folders and would
    // silently write nothing.
    fs::create_directories(dir.path() / "data/applications");
    fs::create_directories(dir.path() / "config");
    // printf '%s' writes the first argument with no newline, so the file's whole content can be
    // compared with the movie's path as it stands.
    std::ofstream(dir.path() / "player.sh") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << played.string() << "'\n";
    // owner_all replaces the permissions with read, write and execute for the owner alone; without
    // the execute bit the Exec line could not start the script.
    fs::permissions(dir.path() / "player.sh", fs::perms::owner_all);
    // %f passes one local file path as the script's first argument; the MimeType matches the
    // video/quicktime files the recordings use.
    std::ofstream(dir.path() / "data/applications/test-player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test player\nExec=" << (dir.path() / "player.sh").string()
        << " %f\nMimeType=video/quicktime;\n";
    // Makes the test player the default for video/quicktime, so Play ends up in player.sh and
    // writes played.txt.
    std::ofstream(dir.path() / "config/mimeapps.list") << "[Default Applications]\nvideo/quicktime=test-player.desktop\n";
    const fs::path recordings = dir.path() / "data/com.tarnwick.mivor/recordings";
    const auto& [pages, csp, shots] = sandbox.page;

    // The first run: two recordings, each with a pause the movie must not count.
    std::vector<std::string> first_durations;
    {
        // Scoped so this window is gone before the second one starts, which is what makes the
        // second a restart on the same data.
        FrontEndWindow window(pages, csp, kRecordTwice);
        window.screenshot = shots / "library-full.png";
        // A non-zero status or a run past 240 s fails here, printing whatever the page reported.
        ASSERT_EQ(window.harness.run(std::chrono::seconds(240)), 0) << base::json::to_compact(window.report);
        const auto& r = window.report;
        ASSERT_EQ(member(r, "exception"), nullptr) << base::json::to_compact(r);
        // The sandbox starts empty, so nothing may be listed before the first recording.
        EXPECT_EQ(field(r, "before"), "[]");
        EXPECT_EQ(field(r, "errors"), "[]");
        const auto* after = member(r, "after");
        ASSERT_TRUE(after && after->array() && after->array()->size() == 2) << base::json::to_compact(r);
        // The page pushes one wall time per recording in the order they were made, so index 0 is
        // the first recording.
        const auto* walls = member(r, "walls")->array();
        // The list shows the newest first, so after[0] is the second recording and is paired with
        // walls[1], and after[1] with walls[0].
        for (size_t i = 0; i < 2; ++i) {
            const auto& item = (*after->array())[i];
            const fs::path path = text_of(member(item, "path"));
            ASSERT_TRUE(fs::exists(path)) << path;
            auto probed = testing_media::ffprobe(path);
            ASSERT_TRUE(probed) << path;
            const double movie_seconds = probed->duration;
            // Rounding is allowed either way: a movie of 2.6 s may show "0:02" by truncation or
            // "0:03", which minutes_seconds(2.6 + 0.5) gives.
            const std::string shown = text_of(member(item, "duration"));
            // The movie's own length (about 3 s), never the wall clock with the pause (about 6 s).
            EXPECT_TRUE(shown == minutes_seconds(movie_seconds) || shown == minutes_seconds(movie_seconds + 0.5) ||
                        shown == minutes_seconds(movie_seconds - 0.5))
                << shown << " for a movie of " << movie_seconds << " s";
            // The wall time is in milliseconds as a JSON number, parsed from its compact text and
            // divided by 1000.
            const double wall_seconds = std::stod(base::json::to_compact((*walls)[1 - i])) / 1000.0;  // newest first
            // About 3 s of movie against about 6 s of wall clock with the pause; a movie that kept
            // the 3 s pause would be near the wall time and fail the 2 s margin.
            EXPECT_LT(movie_seconds + 2, wall_seconds) << "the pause is not in the movie";
            EXPECT_EQ(base::json::to_compact(*member(item, "badges")), R"(["Verified"])");
            // Kept to check that the second run shows the same text for the surviving movie.
            first_durations.push_back(shown);
        }
    }
    // Two movies on disk, matching the two items listed.
    auto made = movies(recordings);
    ASSERT_EQ(made.size(), 2u);
    // The index lives on disk, where the next start of the program finds it.
    bool stored = false;
    // Any .localstorage file under the data home counts as the page's index having reached the
    // disk.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "data"))
        stored = stored || entry.path().extension() == ".localstorage";
    EXPECT_TRUE(stored) << "no page storage under " << dir.path() / "data";

    // Between the runs one movie goes away, as a user deleting it in the file manager.
    std::ranges::sort(made);
    // After sorting by path, the first movie is removed outside the program; made[1] is the one
    // the second run must list alone.
    fs::remove(made[0]);

    // A movie of the user's, outside the recordings folder, chosen in the import dialog.
    const fs::path clip = dir.path() / "Videos/clip.mov";
    fs::create_directories(clip.parent_path());
    // A 2.4 s clip, which the list is expected to show as "0:02" after import.
    ASSERT_TRUE(testing_media::make_fixture(clip, {.seconds = 2.4}));
    // Plays the user at the file dialog while the second window runs on this thread; it is joined
    // only after the run returns.
    std::thread user([&] {
        constexpr const char* kDialog = "Import to Mivor";
        testing_x11::Keyboard keyboard;
        // The page opens the dialog once the steps before it are done: a loaded machine takes a while.
        for (int waited = 0; waited < 1200 && testing_x11::count_windows(kDialog) == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Typed again while the dialog stays open (keys sent before its widgets took the focus).
        for (int attempt = 0; attempt < 4 && testing_x11::count_windows(kDialog) > 0; ++attempt) {
            // Waits until the dialog is found with a width, meaning it is on screen, before
            // sending keys to it.
            testing_x11::wait_for_window(kDialog, [](const auto& w) { return w.found && w.width > 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the dialog maps its widgets
            keyboard.focus_window(kDialog);
            // Control+L opens the location entry so a full path can be typed instead of browsing.
            keyboard.chord({"Control"}, "l");  // the location entry
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Selects whatever the entry holds so the typed path replaces it.
            keyboard.chord({"Control"}, "a");
            keyboard.type(clip.string());
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            keyboard.press("Return");
            // Gives the dialog up to 5 s (50 × 100 ms) to close; if it is still counted, the outer
            // loop types the path again, at most four times in all.
            for (int waited = 0; waited < 50 && testing_x11::count_windows(kDialog) > 0; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Same pages, policy and sandbox as the first run, with the script that checks the list,
    // deletes and imports.
    FrontEndWindow window(pages, csp, kRestartAndDelete);
    window.screenshot = shots / "library-after-delete.png";
    // The status is kept and the user thread joined before asserting, because an assertion returns
    // from the test and destroying a still joinable std::thread calls std::terminate.
    const int status = window.harness.run(std::chrono::seconds(240));
    user.join();
    ASSERT_EQ(status, 0) << base::json::to_compact(window.report);
    const auto& r = window.report;
    ASSERT_EQ(member(r, "exception"), nullptr) << base::json::to_compact(r);
    const auto* listed = member(r, "listed");
    ASSERT_TRUE(listed && listed->array() && listed->array()->size() == 1) << base::json::to_compact(r);
    const auto& kept = (*listed->array())[0];
    // Only the movie not deleted between runs is listed, and the deleted one is left out.
    EXPECT_EQ(text_of(member(kept, "path")), made[1].string());
    // The surviving movie shows one of the durations the first run displayed.
    EXPECT_NE(std::ranges::find(first_durations, text_of(member(kept, "duration"))), first_durations.end())
        << "the duration survives the restart: " << base::json::to_compact(kept);
    EXPECT_EQ(base::json::to_compact(*member(kept, "badges")), R"(["Verified"])");
    // The confirmation names the file, for example "Delete <name>.mov?".
    EXPECT_NE(text_of(member(r, "asked")).find("Delete " + made[1].filename().string() + "?"), std::string::npos)
        << text_of(member(r, "asked"));
    // A recording made without sound offers neither Extract audio nor Repair quiet audio.
    EXPECT_EQ(field(r, "recordedButtons"), R"(["Play","Show in folder","Delete"])");
    // The item stays listed while the confirmation is open and after Keep; only the confirmed
    // delete empties the list.
    EXPECT_EQ(field(r, "listedWhileAsking"), "1");
    EXPECT_EQ(field(r, "listedAfterKeep"), "1");
    EXPECT_EQ(field(r, "listedAfterDelete"), "0");
    EXPECT_EQ(text_of(member(r, "empty")), "Recordings you make appear here.");
    // The confirmed delete removed the file from disk, not only from the list.
    EXPECT_FALSE(fs::exists(made[1])) << "the confirmed delete removed the file";
    const auto* imported = member(r, "imported");
    ASSERT_TRUE(imported && imported->array() && imported->array()->size() == 1) << base::json::to_compact(r);
    const auto& copy = (*imported->array())[0];
    const fs::path copied = text_of(member(copy, "path"));
    // Import copies into the recordings folder under a name ending in "-clip.mov", and the user's
    // file stays where it was.
    EXPECT_EQ(copied.parent_path(), recordings);
    EXPECT_TRUE(copied.filename().string().ends_with("-clip.mov")) << copied;
    EXPECT_EQ(text_of(member(copy, "duration")), "0:02");
    EXPECT_EQ(base::json::to_compact(*member(copy, "badges")), R"(["Imported"])");
    EXPECT_TRUE(fs::exists(clip)) << "the user's own file stays";
    EXPECT_EQ(field(r, "importedPoster"), "true");
    // Before the check the imported movie's sound is not known, so both sound actions are offered.
    EXPECT_EQ(field(r, "importedButtons"), R"(["Play","Show in folder","Extract audio","Repair quiet audio","Delete"])");
    EXPECT_NE(text_of(member(r, "repairAsked")).find("the original file is deleted"), std::string::npos)
        << text_of(member(r, "repairAsked"));
    // The check finds no sound and says so once; afterwards both sound actions are gone, as for a
    // recording.
    EXPECT_EQ(field(r, "repairNotes"), R"(["This recording has no audio."])");
    EXPECT_EQ(field(r, "checkedButtons"), R"(["Play","Show in folder","Delete"])");
    // The player wrote the path it was given; the script clicked Play on the only listed item,
    // made[1].
    std::ifstream player_saw(played);
    const std::string argument((std::istreambuf_iterator<char>(player_saw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(argument, made[1].string()) << "Play handed the movie to the desktop's player";
}

// The first run captures a full screen picture and plants a broken record with its index entry;
// the second start must list the good picture as before, drop the broken one and delete on
// confirmation.
TEST(LibraryView, AScreenshotIsKeptInThePageAndListedAgainAfterARestart) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the mivor_web target first";
    Sandbox sandbox;
    const auto& [pages, csp, shots] = sandbox.page;

    std::string first_listed;
    {
        // The script tests a global named restarted, so this line chooses its capture branch.
        FrontEndWindow window(pages, csp, "const restarted = false;\n" + kScreenshot);
        window.screenshot = shots / "library-screenshot.png";
        ASSERT_EQ(window.harness.run(std::chrono::seconds(120)), 0) << base::json::to_compact(window.report);
        const auto& r = window.report;
        ASSERT_EQ(member(r, "exception"), nullptr) << base::json::to_compact(r);
        EXPECT_EQ(field(r, "errors"), "[]");
        const auto* listed = member(r, "listed");
        ASSERT_TRUE(listed && listed->array() && listed->array()->size() == 1) << base::json::to_compact(r);
        const auto& shot = (*listed->array())[0];
        EXPECT_EQ(base::json::to_compact(*member(shot, "badges")), R"(["Screenshot"])");
        EXPECT_EQ(field(shot, "thumbnail"), "true");
        // Signed out, a screenshot offers Copy and Delete and no Upload.
        EXPECT_EQ(base::json::to_compact(*member(shot, "buttons")), R"(["Copy","Delete"])") << "no Upload while signed out";
        // For a picture the duration slot holds its size, written with " × " between the two
        // numbers.
        EXPECT_NE(text_of(member(shot, "size")).find(" × "), std::string::npos) << base::json::to_compact(shot);
        // Kept as compact JSON so the second run must match path, size, badge, thumbnail and
        // buttons all at once.
        first_listed = base::json::to_compact(shot);
    }
    FrontEndWindow window(pages, csp, "const restarted = true;\n" + kScreenshot);
    ASSERT_EQ(window.harness.run(std::chrono::seconds(120)), 0) << base::json::to_compact(window.report);
    const auto& r = window.report;
    ASSERT_EQ(member(r, "exception"), nullptr) << base::json::to_compact(r);
    const auto* listed = member(r, "listed");
    ASSERT_TRUE(listed && listed->array() && listed->array()->size() == 1) << base::json::to_compact(r);
    // The picture is listed exactly as before the restart.
    EXPECT_EQ(base::json::to_compact((*listed->array())[0]), first_listed) << "the picture is listed as before the restart";
    // The broken record was met at start and removed with its entry.
    const auto* stored = member(r, "stored");
    // One key stored, equal to the listed path: the planted "screenshot-broken.png" record is gone
    // from the store.
    ASSERT_TRUE(stored && stored->array() && stored->array()->size() == 1) << base::json::to_compact(r);
    EXPECT_EQ(text_of(&(*stored->array())[0]), text_of(member((*listed->array())[0], "path")));
    EXPECT_NE(text_of(member(r, "asked")).find("The picture is removed from the library."), std::string::npos)
        << text_of(member(r, "asked"));
    EXPECT_EQ(field(r, "listedAfterDelete"), "0");
    // The store's count is zero after the confirmed delete, so the picture left the page's storage
    // too.
    EXPECT_EQ(field(r, "storedAfterDelete"), "0") << "the confirmed delete removed the picture";
}

}  // namespace
