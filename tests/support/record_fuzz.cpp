/*
 * Fuzzes the JSON parser and writers, the persisted-record decoders and the text parsers with
 * inputs mutated from a corpus. Mutator takes a corpus document and makes one to four random edits
 * to it. check_input runs every check on each input and turns exceptions into problems. A parsed
 * value must survive compact and pretty writing, and a decoded record must survive encoding and
 * decoding again. run_fuzz keeps the first max_findings problems together with their inputs.
 */
#include "support/record_fuzz.h"

#include <cstdio>
#include <exception>
#include <functional>

#include "app_context/asset_scope.h"
#include "app_context/http_url.h"
#include "app_context/version.h"
#include "audio_only/macos/persisted_state.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "video/audio_options.h"
#include "video/macos/persisted_state.h"
#include "video/scope.h"
#include "video/unrecoverable_notice.h"

namespace testing_fuzz {
namespace json = base::json;

namespace {

// Valid documents of every record and of JSON's corners; the mutations start from these.
const char* const kCorpus[] = {
    R"({"kind":"fullscreen","display_id":1})",
    R"({"kind":"fullscreen","display_id":null})",
    R"({"x":-10,"kind":"region","y":20,"w":300,"h":200})",
    R"({"kind":"window","window_id":4294967295})",
    R"({"microphone":true,"computer":false,"mic_device_id":"42","segment_only":true})",
    R"({"microphone":false,"computer":true,"micDeviceId":null,"segmentOnly":false})",
    R"({"backend":"screencapturekit","path":"/d/recordings/mivor-1.mov","pid":null,"started_at_ms":1700000000000,"with_audio":true,"share_id":"abc"})",
    R"({"backend":null,"path":"/d/r/m\u00e9.mov","pid":4242,"started_at_ms":340282366920938463463374607431768211455,"with_audio":false,"share_id":null})",
    R"({"path":"/d/recordings/mivor-audio-1.mov","started_at_ms":1700000000001})",
    R"({"path":"/d/recordings/mivor-1.mov.unrecoverable","started_at_ms":5,"draft_share_id":"s"})",
    R"([1,-1,0,-0,1.5,-2.25e-3,1e308,4.9e-324,18446744073709551616,-170141183460469231731687303715884105728])",
    R"({"a":{"b":[{"c":[]},{}]},"a":"dup","\u0000":"\ud83d\ude00","esc":"\"\\\/\b\f\n\r\t"})",
    R"(["text",true,false,null,"",[[[]]],{"":0}])",
    "asset://localhost/$HOME/**",
    "$APPDATA/recordings/*.mov",
    "http://localhost:1420/",
    "0.0.673",
    "1.2.3-beta.1+build.5",
};

// Bytes that break things: NUL, bytes that never start UTF-8, overlong and surrogate forms,
// a code point past U+10FFFF, cut sequences, and the JSON's own punctuation.
constexpr std::string_view kHostile[] = {
    std::string_view("\0", 1), "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xf0\x9f",
    "\\ud800", "\\udc00\\ud800", "\\u00", "\\x41", "\\", "\"", "{", "}", "[", "]", ",", ":", "-", "e", ".", "+",
    "1e99999", "-1e-99999", "340282366920938463463374607431768211456", "-170141183460469231731687303715884105729",
    "4294967296", "2147483648", "-2147483649", "18446744073709551615", "0.1e-400", "00", "-0", "1.", ".5",
    "null", "true", "NaN", "Infinity", "\t", "\r\n",
};

std::string digits(uint64_t count, char digit) { return std::string(count, digit); }

}  // namespace

Mutator::Mutator(uint64_t seed) : random_(seed), corpus_(std::begin(kCorpus), std::end(kCorpus)) {}
// Uses the caller's documents in place of kCorpus.
Mutator::Mutator(uint64_t seed, std::vector<std::string> corpus) : random_(seed), corpus_(std::move(corpus)) {}

void Mutator::mutate_once(std::string& text) {
    // A position from 0 to the text's size inclusive, shared by the cases that insert, erase,
    // splice, repeat or cut there.
    const uint64_t at = below(text.size() + 1);
    switch (below(9)) {
        case 0:  // flip a bit or a few
            for (uint64_t i = 0, n = 1 + below(4); i < n && !text.empty(); ++i)
                text[below(text.size())] ^= char(1u << below(8));
            break;
        case 1:  // insert a random byte
            text.insert(at, 1, char(below(256)));
            break;
        case 2:  // delete a run of bytes
            // erase takes fewer bytes when the run passes the end, and none when at is the end.
            text.erase(at, 1 + below(8));
            break;
        case 3: {  // splice: the head of this one, the tail of another
            const std::string& other = any_document();
            // The point in the other document is drawn the same way, so either part may be empty.
            text = text.substr(0, at) + other.substr(below(other.size() + 1));
            break;
        }
        case 4: {  // nest it: near the 128-level limit, or far past it
            // One nest in 16 goes 1000 to 100999 levels deep, the rest 120 to 135; one in eight of
            // them leaves off the closers.
            const uint64_t depth = below(16) == 0 ? 1000 + below(100000) : 120 + below(16);
            const bool objects = below(2) == 0;
            std::string open, close;
            for (uint64_t i = 0; i < depth; ++i) {
                open += objects ? "{\"k\":" : "[";
                close += objects ? "}" : "]";
            }
            text = open + text + (below(8) == 0 ? "" : close);
            break;
        }
        case 5: {  // a huge number
            // Adds a sign half the time and a leading 1 to 9, then one repeated digit, 1 to 5000
            // long one time in four and 1 to 45 otherwise. A third of these numbers also get a .5e
            // exponent from 0 to 699.
            std::string number = (below(2) ? "-" : "") + std::string(1, char('1' + below(9))) +
                                 digits(below(4) == 0 ? 1 + below(5000) : 1 + below(45), char('0' + below(10)));
            if (below(3) == 0) number += ".5e" + std::to_string(below(700));
            text.insert(at, number);
            break;
        }
        case 6: {  // a hostile byte sequence
            text.insert(at, kHostile[below(std::size(kHostile))]);
            break;
        }
        case 7: {  // repeat a chunk (duplicate members, long strings)
            // The chunk runs from at to some point no further than the end, so it may be empty; it
            // is then inserted one to three more times.
            const uint64_t length = below(text.size() - std::min<uint64_t>(at, text.size()) + 1);
            const std::string chunk = text.substr(at, length);
            for (uint64_t i = 0, n = 1 + below(3); i < n; ++i) text.insert(at, chunk);
            break;
        }
        default:  // cut it short
            text.resize(at);
            break;
    }
}

std::string Mutator::next() {
    std::string text = any_document();
    for (uint64_t i = 0, n = 1 + below(4); i < n; ++i) mutate_once(text);
    return text;
}

namespace {

// Decodes, writes and decodes again: the record must come back as itself.
template <class Record, class Encode, class Decode>
bool round_trip(std::string_view input, Decode decode, Encode encode, const char* what,
                std::vector<std::string>& problems) {
    // Input the decoder refuses is not checked further and reports no record.
    auto record = decode(input);
    if (!record) return false;
    const std::string written = encode(*record);
    auto again = decode(written);
    if (!again) {
        problems.push_back(std::string(what) + " written as " + written + " does not read back: " + again.error());
    } else if (!(*again == *record)) {
        problems.push_back(std::string(what) + " written as " + written + " reads back different");
    }
    // True when the input decoded as this record, whatever the round trip found.
    return true;
}

// The typed argument readers on a value and on each of its direct members.
bool read_arguments(const json::Value& value) {
    bool took = false;
    // Only whether a reader gives a value counts; the two optional readers are called but never
    // change took.
    auto read = [&](const json::Value& v) {
        took |= video::read_video_scope(v).has_value();
        took |= video::read_audio_options(v).has_value();
        took |= video::macos::read_persisted_state(v).has_value();
        (void)video::read_optional_video_scope(&v);
        (void)video::read_optional_audio_options(&v);
    };
    read(value);
    // Direct members and items only; deeper levels are not read.
    if (const auto* object = value.object())
        for (const auto& member : *object) read(member.value);
    if (const auto* array = value.array())
        for (const auto& item : *array) read(item);
    return took;
}

void check_json(std::string_view input, InputOutcome& outcome) {
    auto value = json::parse(input);
    // Unparsable input is no problem here: parsed stays false, and the record and text checks
    // still run.
    if (!value) return;
    outcome.parsed = true;
    for (const auto& written : {json::to_compact(*value), json::to_pretty(*value)}) {
        auto again = json::parse(written);
        if (!again)
            outcome.problems.push_back("written as " + written + " does not parse: " + again.error());
        else if (!(*again == *value))
            outcome.problems.push_back("written as " + written + " parses different");
    }
    outcome.record |= read_arguments(*value);
}

void check_records(std::string_view input, InputOutcome& outcome) {
    using PersistedState = video::macos::PersistedState;
    using PersistedAudioState = audio_only::macos::PersistedAudioState;
    using Notice = video::UnrecoverableRecordingNotice;
    // Every input goes to all three decoders, whether or not it parsed as JSON.
    outcome.record |= round_trip<PersistedState>(
        input, video::macos::decode_persisted_state,
        [](const PersistedState& s) { return video::macos::encode_persisted_state(s); }, "recording state",
        outcome.problems);
    outcome.record |= round_trip<PersistedAudioState>(
        input, audio_only::macos::decode_persisted_audio_state,
        [](const PersistedAudioState& s) { return audio_only::macos::encode_persisted_audio_state(s); },
        "audio recording state", outcome.problems);
    outcome.record |= round_trip<Notice>(
        input, video::decode_unrecoverable_notice,
        [](const Notice& n) { return json::to_compact(video::to_json(n)); }, "unrecoverable notice",
        outcome.problems);
}

// Only that these return is checked; a throw is caught in check_input.
void check_texts(std::string_view input) {
    (void)app_context::parse_scope_glob(input);
    (void)app_context::parse_http_url(input);
    (void)app_context::parse_version(input);
}

}  // namespace

InputOutcome check_input(std::string_view input) {
    InputOutcome outcome;
    // An exception ends this input's remaining checks, but the problems already found are kept.
    try {
        check_json(input, outcome);
        check_records(input, outcome);
        check_texts(input);
    } catch (const std::exception& e) {
        outcome.problems.push_back(std::string("threw: ") + e.what());
    } catch (...) {
        outcome.problems.push_back("threw a non-standard exception");
    }
    return outcome;
}

std::string printable(const std::string& input) {
    std::string out;
    // Keeps printable ASCII and writes every other byte, and the backslash, as \xNN; e.g. a NUL
    // gives \x00. Only the first 300 bytes are written, and a longer input ends with its full
    // size.
    for (size_t i = 0; i < input.size() && i < 300; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (input.size() > 300) out += "… (" + std::to_string(input.size()) + " bytes)";
    return out;
}

FuzzReport run_fuzz(uint64_t seed, uint64_t count, size_t max_findings) {
    FuzzReport report;
    Mutator mutator(seed);
    // inputs equals count at the end; parsed and records add one per input that parsed, or that
    // decoded as a record.
    for (; report.inputs < count; ++report.inputs) {
        const std::string input = mutator.next();
        auto outcome = check_input(input);
        report.parsed += outcome.parsed;
        report.records += outcome.record;
        // Problems past max_findings are dropped, while every input is still checked and counted.
        for (auto& problem : outcome.problems)
            if (report.findings.size() < max_findings) report.findings.push_back({input, std::move(problem)});
    }
    return report;
}

}  // namespace testing_fuzz
