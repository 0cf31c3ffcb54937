/*
 * Turns a unit's record into the JSON object of one records-file line, names the verdicts as the
 * text written there, and formats software versions and the current UTC time. ParseRecords splits
 * a records file into lines, keeps every line that parses as an object together with the
 * references those objects name, and notes the lines that do not parse. DefaultsMade then walks
 * the kept records to find, for each reference, the last passing run whose default step ended ok
 * or changed.
 */
#include "provision/UnitRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "config/ConfigCodec.h"
#include "config/Utf8.h"

namespace kq {
namespace {

// An empty optional becomes JSON null, so the key is still written with no value.
template <class T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// These names are the text stored under "outcome". DefaultsMade compares against "ok" and
// "changed", so renaming them changes what it finds in new records.
const char* StepVerdictName(StepVerdict verdict) {
    switch (verdict) {
        case StepVerdict::Ok:
            return "ok";
        case StepVerdict::Changed:
            return "changed";
        case StepVerdict::Skipped:
            return "skipped";
        case StepVerdict::Failed:
            return "failed";
        case StepVerdict::WouldChange:
            return "would-change";
    }
    // A value outside the enumeration gets an empty name.
    return "";
}

// DefaultsMade takes only records whose verdict is the text "PASS".
const char* UnitVerdictName(UnitVerdict verdict) {
    switch (verdict) {
        case UnitVerdict::Pass:
            return "PASS";
        case UnitVerdict::Fail:
            return "FAIL";
        case UnitVerdict::Aborted:
            return "ABORTED";
        case UnitVerdict::Check:
            return "CHECK";
    }
    return "";
}

// Steps become an array in the order they ran, and the model is written as its code text or as
// null.
Json RecordJson(const UnitRecord& r) {
    Json steps = Json::array();
    for (const StepRecord& step : r.steps) {
        steps.push_back({{"name", step.name},
                         {"outcome", StepVerdictName(step.outcome)},
                         {"attempts", step.attempts},
                         {"ms", step.ms},
                         {"message", step.message}});
    }
    const Json model = r.model ? Json(ModelCodeText(*r.model)) : Json(nullptr);
    return {{"run", r.run},
            {"station", r.station},
            {"operator", r.operatorName},
            {"tool", r.tool},
            {"recipe", r.recipe},
            {"recipe_sha256", r.recipeSha256},
            {"slot", r.slot},
            {"port", r.port},
            {"usb", r.usb},
            {"started", r.started},
            {"ended", r.ended},
            {"model", model},
            {"hardware", OrNull(r.hardware)},
            {"software_before", OrNull(r.softwareBefore)},
            {"software_after", OrNull(r.softwareAfter)},
            {"reference", OrNull(r.reference)},
            {"backup", r.backup},
            {"config_sha256", OrNull(r.configSha256)},
            {"default_sha256", OrNull(r.defaultSha256)},
            {"logo_md5", OrNull(r.logoMd5)},
            {"iq_sha256", OrNull(r.iqSha256)},
            {"steps", steps},
            {"verdict", UnitVerdictName(r.verdict)},
            {"reason", OrNull(r.reason)}};
}

// The tens are the major number and the last digit the minor: 21 gives "S2.1" and 105 gives
// "S10.5".
std::string SoftwareText(int version) {
    return "S" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// Uses the POSIX gmtime_r. The formatted text is 20 characters, which fits the 32-byte buffer with
// its terminator.
std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

PastRecords ParseRecords(std::string_view text) {
    PastRecords past;
    // Blank lines are counted too, so the numbers in problems match the lines of the file.
    int lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        // When no newline is left, find returns npos and min clamps it to the text's end. The last
        // line is still read, and start then passes the size and ends the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        ++lineNumber;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Empty lines and lines of only spaces, tabs or "\r" are skipped without being noted as
        // problems.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        auto parsed = ParseJson(line);
        if (!parsed || !parsed->is_object()) {
            // A line cut short by a power cut is the last one; anything else was edited.
            past.problems.push_back("line " + std::to_string(lineNumber) + ": not a record");
            continue;
        }
        // Only a string reference is collected; a record whose reference was written as null adds
        // none.
        const auto reference = parsed->find("reference");
        if (reference != parsed->end() && reference->is_string()) {
            past.references.insert(FromUtf8(reference->get<std::string>()));
        }
        past.records.push_back(std::move(*parsed));
    }
    return past;
}

std::map<std::u16string, MadeDefault> DefaultsMade(const PastRecords& past) {
    std::map<std::u16string, MadeDefault> made;
    // A missing key or a non-string value gives an empty string, so null fields count as empty
    // below.
    const auto text = [](const Json& record, const char* key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Only a default step that ended ok or changed made one.
    const auto defaultMade = [&text](const Json& record) {
        const auto steps = record.find("steps");
        if (steps == record.end() || !steps->is_array()) {
            return false;
        }
        // Only the first step named "default" decides the answer; any later one is not looked at.
        for (const Json& step : *steps) {
            if (step.is_object() && text(step, "name") == "default") {
                const std::string outcome = text(step, "outcome");
                return outcome == "ok" || outcome == "changed";
            }
        }
        return false;
    };
    // Records are taken in file order, so a later passing run overwrites an earlier one for the
    // same reference. A null logo_md5 leaves logoMd5 empty.
    for (const Json& record : past.records) {
        if (text(record, "verdict") != "PASS" || text(record, "reference").empty() ||
            text(record, "config_sha256").empty() || !defaultMade(record)) {
            continue;
        }
        made[FromUtf8(text(record, "reference"))] = {
            text(record, "run"), text(record, "config_sha256"), text(record, "logo_md5")};
    }
    return made;
}

}  // namespace kq
