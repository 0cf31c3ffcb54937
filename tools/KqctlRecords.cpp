// kqctl records: the production line's records file as a table, or as CSV for a
// spreadsheet.

#include <cstdio>
#include <string>
#include <vector>

#include "KqctlCommands.h"
#include "config/LocalFiles.h"
#include "provision/UnitRecord.h"

namespace kqctl {
namespace {

// A member as text: strings as they are, numbers and other values as JSON, null empty.
std::string Field(const kq::Json& record, const char* key) {
    // A member that is missing or null gives an empty string, so both the table and the CSV show
    // blanks for it.
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return "";
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    // The backup list is joined with ";". Items that are not strings leave empty entries, so the
    // positions stay countable.
    if (it->is_array() && std::string(key) == "backup") {
        std::string list;
        for (const kq::Json& item : *it) {
            list += (list.empty() ? "" : ";") + (item.is_string() ? item.get<std::string>() : "");
        }
        return list;
    }
    // For example, steps [{"name":"logo","outcome":"pass"},{"name":"iq","outcome":"fail"}] gives
    // "logo=pass;iq=fail". Items that are not objects are dropped.
    if (it->is_array() && std::string(key) == "steps") {
        std::string list;
        for (const kq::Json& step : *it) {
            if (step.is_object()) {
                list +=
                    (list.empty() ? "" : ";") + Field(step, "name") + "=" + Field(step, "outcome");
            }
        }
        return list;
    }
    // Given as "vendorId:productId serial", each part through Field, so a missing part is empty.
    if (it->is_object() && std::string(key) == "usb") {
        return Field(*it, "vendorId") + ":" + Field(*it, "productId") + " " + Field(*it, "serial");
    }
    return kq::JsonLine(*it);
}

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes
// doubled.
std::string Csv(const std::string& text) {
    // Text with none of the four characters is returned unchanged. For example, a"b,c becomes
    // "a""b,c" with the outer quotes added.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string Software(const kq::Json& record, const char* key) {
    const auto it = record.find(key);
    // A value that is missing or not an integer shows as "-", so the table cell reads for example
    // "- -> 3.10".
    if (it == record.end() || !it->is_number_integer()) {
        return "-";
    }
    return kq::SoftwareText(it->get<int>());
}

// This order is the CSV column order, and the header row lists the same keys.
constexpr const char* kCsvKeys[] = {"run",       "station",         "operator",       "tool",
                                    "recipe",    "recipe_sha256",   "slot",           "port",
                                    "usb",       "started",         "ended",          "model",
                                    "hardware",  "software_before", "software_after", "reference",
                                    "backup",    "config_sha256",   "default_sha256", "logo_md5",
                                    "iq_sha256", "steps",           "verdict",        "reason"};

void PrintCsv(const std::vector<kq::Json>& records) {
    std::string line;
    for (const char* key : kCsvKeys) {
        line += (line.empty() ? "" : ",") + std::string(key);
    }
    // Each CSV line ends with CRLF, the line ending RFC 4180 uses.
    std::printf("%s\r\n", line.c_str());
    for (const kq::Json& record : records) {
        line.clear();
        bool first = true;
        for (const char* key : kCsvKeys) {
            // Every key is written for every record, so each row has the same number of fields as
            // the header.
            line += (first ? "" : ",") + Csv(Field(record, key));
            first = false;
        }
        std::printf("%s\r\n", line.c_str());
    }
}

void PrintTable(const std::vector<kq::Json>& records) {
    // The header row is included before the widths are measured, so each column is at least as
    // wide as its heading.
    std::vector<std::vector<std::string>> rows = {
        {"ended", "slot", "port", "reference", "unit", "software", "verdict", "reason"}};
    for (const kq::Json& record : records) {
        const std::string hardware = Field(record, "hardware");
        rows.push_back(
            {Field(record, "ended"), Field(record, "slot"), Field(record, "port"),
             Field(record, "reference"),
             Field(record, "model") + (hardware.empty() ? "" : " H" + hardware),
             Software(record, "software_before") + " -> " + Software(record, "software_after"),
             Field(record, "verdict"), Field(record, "reason")});
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            // Each column is padded to its widest cell plus two spaces. For example, "ab" in a
            // 5-wide column gets 5 spaces. The last column gets no padding, so no line ends in
            // spaces.
            line += last ? row[c] : row[c] + std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

// The records file is read locally, and the common unit options are ignored.
int RunRecords(Args args, const CommonOptions&) {
    const bool csv = TakeFlag(args, "--csv");
    if (args.size() != 1) {
        return Fail(2, "usage: kqctl records FILE [--csv]");
    }
    const kq::FileReadResult file = kq::ReadWholeFile(args[0], kq::kRecordsMaxSize);
    if (file.status != kq::FileReadStatus::Ok) {
        return Fail(1, file.error.empty() ? "cannot read " + args[0] : file.error);
    }
    const kq::PastRecords past =
        kq::ParseRecords({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()});
    if (csv) {
        PrintCsv(past.records);
    } else {
        PrintTable(past.records);
    }
    // The table or CSV goes out first, with the records that did parse. Each problem is reported
    // afterwards, and any problem makes the exit code 1.
    for (const std::string& problem : past.problems) {
        Fail(1, args[0] + ", " + problem);
    }
    return past.problems.empty() ? 0 : 1;
}

}  // namespace kqctl
