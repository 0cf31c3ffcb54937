#pragma once
// What the production line writes down for each unit: one JSON object a line in the
// records file, appended and on the disk before the unit's result is shown.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/Json.h"

namespace kq {

// How a step ended, as the records name it.
enum class StepVerdict {
    Ok,           // the unit already held it: nothing was written
    Changed,      // written, and read back as asked
    Skipped,      // the recipe does not ask for it, or it does not apply to the unit
    Failed,       // refused, unanswered, or read back otherwise
    WouldChange,  // with --check: it would be written
};
const char* StepVerdictName(StepVerdict verdict);

struct StepRecord {
    std::string name;  // identify, backup, firmware, configuration, default, iq, verify
    StepVerdict outcome = StepVerdict::Skipped;
    int attempts = 0;
    int64_t ms = 0;
    std::string message;
};

enum class UnitVerdict { Pass, Fail, Aborted, Check };
const char* UnitVerdictName(UnitVerdict verdict);

struct UnitRecord {
    std::string run;
    std::string station;
    std::string operatorName;
    std::string tool;
    std::string recipe;
    std::string recipeSha256;
    int slot = 0;
    std::string port;
    Json usb;  // the USB adapter's identity, or null
    std::string started;
    std::string ended;
    std::optional<uint8_t> model;
    std::optional<int> hardware;
    std::optional<int> softwareBefore;
    std::optional<int> softwareAfter;
    std::optional<std::string> reference;
    std::vector<std::string> backup;  // file names, relative to the records file's folder
    std::optional<std::string> configSha256;
    std::optional<std::string> defaultSha256;
    std::optional<std::string> logoMd5;
    std::optional<std::string> iqSha256;
    std::vector<StepRecord> steps;
    UnitVerdict verdict = UnitVerdict::Fail;
    std::optional<std::string> reason;  // null for PASS
};

// The record as its line's object, keys in the documented order.
Json RecordJson(const UnitRecord& record);

// "S2.1" for a version byte, as the records' software numbers are shown.
std::string SoftwareText(int version);

// "2026-05-10T10:15:03Z": the time now, UTC.
std::string UtcNow();

// A records file of a long-running line: thousands of units.
constexpr std::size_t kRecordsMaxSize = 256u << 20;

// What earlier runs left in a records file.
struct PastRecords {
    std::vector<Json> records;            // every line that holds an object, in order
    std::vector<std::string> problems;    // "line 7: not a JSON object" and the like
    std::set<std::u16string> references;  // every reference a record names
};
PastRecords ParseRecords(std::string_view text);

// A default made on a model-0x82 unit by an earlier run, which nothing can read back:
// the run, the digest of the configuration it was made from and the logo's digest.
struct MadeDefault {
    std::string run;
    std::string configSha256;
    std::string logoMd5;  // empty without a logo
};
// The last default each reference was given by a passing run, from the records.
std::map<std::u16string, MadeDefault> DefaultsMade(const PastRecords& past);

}  // namespace kq
