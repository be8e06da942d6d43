/*
 * Fuzzes how dispatch rows read command arguments. argument_corpus builds seed JSON documents, one
 * per dispatch row from sample values plus a few generic ones. run_argument_fuzz mutates these
 * seeds, parses each result, and hands every parsed payload to check_command_arguments. That runs
 * each row's prepare on the payload, and wherever prepare accepts, checks every argument against
 * its declared kind with kind_admits. Thrown exceptions and mismatched kinds become findings,
 * while the report counts inputs, parsed documents and accepted calls.
 */
#include "support/argument_fuzz.h"

#include <exception>
#include <set>

#include "base/json/parse.h"
#include "dispatch/table.h"
#include "support/dispatch_fixture.h"

namespace testing_fuzz {
namespace json = base::json;

namespace {

using dispatch::Kind;

// A value each kind reads, for the seed payloads. Records get the documents their readers take.
std::string sample(const dispatch::ArgSpec& spec) {
    // Numeric samples sit on a range bound (U32 maximum, I32 minimum, U64 maximum), so mutations
    // start next to the edges. Record keys other than "scope" all get the audio-options-shaped
    // document.
    switch (spec.kind) {
        case Kind::Text: case Kind::OptText: return R"("/tmp/mivor-1.mov")";
        case Kind::Bool: case Kind::OptBool: return "true";
        case Kind::U32: case Kind::OptU32: return "4294967295";
        case Kind::I32: return "-2147483648";
        case Kind::U64: return "18446744073709551615";
        case Kind::F64List: return "[0,0.5,1e3]";
        case Kind::TextList: return R"(["a","\u00e9"])";
        case Kind::Bytes: return "[0,1,255]";
        case Kind::TextMap: return R"({"content-type":"video/mp4"})";
        case Kind::Record: case Kind::OptRecord:
            if (spec.key == "scope") return R"({"kind":"region","x":-10,"y":20,"w":300,"h":200})";
            return R"({"microphone":true,"computer":false,"micDeviceId":"42","segmentOnly":false})";
        case Kind::App: case Kind::State: return "";
    }
    // Reached only if the kind holds a value outside the listed enumerators.
    return "null";
}

bool is_integer_in(const json::Value& value, json::i128 low, json::i128 high) {
    const auto* n = std::get_if<json::Integer>(&value.data);
    if (n == nullptr) return false;
    // The bound is high plus the size of low: for I32 that is 2^31-1 + 2^31 = 2^32-1. Rejecting
    // larger magnitudes first keeps the signed conversion below in range.
    if (n->magnitude > json::u128(high) + json::u128(-low)) return false;  // beyond either bound
    const json::i128 v = n->negative ? -json::i128(n->magnitude) : json::i128(n->magnitude);
    return v >= low && v <= high;
}

// A non-array fails, but an empty array passes, since there is no item to reject.
bool all_of(const json::Value& value, bool (*ok)(const json::Value&)) {
    const auto* array = value.array();
    if (array == nullptr) return false;
    for (const auto& item : *array)
        if (!ok(item)) return false;
    return true;
}

bool is_text(const json::Value& v) { return v.string() != nullptr; }
bool is_bool(const json::Value& v) { return std::holds_alternative<bool>(v.data); }
bool is_number(const json::Value& v) {
    return std::holds_alternative<double>(v.data) || std::holds_alternative<json::Integer>(v.data);
}
bool is_byte(const json::Value& v) { return is_integer_in(v, 0, 255); }

}  // namespace

// Absent covers both a missing key and JSON null. Optional kinds admit it; plain kinds need a
// present value of the right type, so null for Text fails because is_text rejects it.
bool kind_admits(Kind kind, const json::Value* value) {
    const bool absent = value == nullptr || value->is_null();
    switch (kind) {
        case Kind::Text: return value != nullptr && is_text(*value);
        case Kind::OptText: return absent || is_text(*value);
        case Kind::Bool: return value != nullptr && is_bool(*value);
        case Kind::OptBool: return absent || is_bool(*value);
        case Kind::U32: return value != nullptr && is_integer_in(*value, 0, 0xffffffffLL);
        case Kind::OptU32: return absent || is_integer_in(*value, 0, 0xffffffffLL);
        case Kind::I32: return value != nullptr && is_integer_in(*value, INT32_MIN, INT32_MAX);
        case Kind::U64: return value != nullptr && is_integer_in(*value, 0, json::i128(UINT64_MAX));
        case Kind::F64List: return value != nullptr && all_of(*value, is_number);
        case Kind::TextList: return value != nullptr && all_of(*value, is_text);
        case Kind::Bytes: return value != nullptr && all_of(*value, is_byte);
        // Needs an object whose members are all strings; an empty object passes, and null does
        // not.
        case Kind::TextMap: {
            const auto* object = value == nullptr ? nullptr : value->object();
            if (object == nullptr) return false;
            for (const auto& member : *object)
                if (!is_text(member.value)) return false;
            return true;
        }
        case Kind::Record: return value != nullptr && value->object() != nullptr;
        case Kind::OptRecord: return absent || value->object() != nullptr;
        case Kind::App: case Kind::State: return true;
    }
    return false;
}

std::vector<std::string> argument_corpus() {
    // The set drops duplicate documents when two rows take the same arguments, and the corpus
    // comes out in sorted order.
    std::set<std::string> documents{"{}", "[]", "null", R"({"":0})"};
    for (const auto& row : dispatch::rows()) {
        std::string document = "{";
        for (const auto& spec : row.args) {
            const std::string value = sample(spec);
            // Empty samples (App and State) add no member to the document.
            if (value.empty()) continue;
            // A size above 1 means a member already follows the opening brace, so a comma is
            // needed.
            if (document.size() > 1) document += ",";
            document += "\"" + std::string(spec.key) + "\":" + value;
        }
        documents.insert(document + "}");
    }
    return {documents.begin(), documents.end()};
}

// accepted is a reference so the count accumulates across every payload run.
std::vector<std::string> check_command_arguments(const json::Value& payload, uint64_t& accepted) {
    std::vector<std::string> problems;
    testing_dispatch::TestHost host;
    const auto* object = payload.object();
    for (const auto& row : dispatch::rows()) {
        auto call = testing_dispatch::invocation(std::string(row.name), payload,
                                                 std::make_shared<testing_dispatch::Answered>());
        try {
            auto body = row.prepare(dispatch::Call{call, host});
            // A row that rejects the payload is expected; only accepted calls are checked.
            if (!body) continue;
            ++accepted;
            for (const auto& spec : row.args) {
                // When the payload is not an object, every argument reads as absent, so only
                // optional kinds, App and State can pass.
                const json::Value* value = object == nullptr ? nullptr : json::find(*object, spec.key);
                if (!kind_admits(spec.kind, value))
                    problems.push_back(std::string(row.name) + " took `" + std::string(spec.key) +
                                       "` against its kind");
            }
        } catch (const std::exception& e) {
            problems.push_back(std::string(row.name) + " threw: " + e.what());
        } catch (...) {
            problems.push_back(std::string(row.name) + " threw a non-standard exception");
        }
        // The unanswered invocation is dropped here; its resolver answers the dropped call.
    }
    return problems;
}

ArgumentFuzzReport run_argument_fuzz(uint64_t seed, uint64_t count, size_t max_findings) {
    ArgumentFuzzReport report;
    Mutator mutator(seed, argument_corpus());
    // inputs counts every mutated input, including those that fail to parse; parsed counts only
    // valid JSON.
    for (; report.inputs < count; ++report.inputs) {
        const std::string input = mutator.next();
        auto payload = json::parse(input);
        if (!payload) continue;
        ++report.parsed;
        for (auto& problem : check_command_arguments(*payload, report.accepted))
            if (report.findings.size() < max_findings) report.findings.push_back({input, std::move(problem)});
    }
    return report;
}

}  // namespace testing_fuzz
