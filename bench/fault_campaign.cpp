// The failure paths of the flows that write the unit, tried one fault at a time
// against the simulated unit, as `kqctl config load` and `kqctl iq load` run them:
//
//   build/bin/fault_campaign
//
//  - refusals: the k-th request of a load refused, for every k;
//  - ignored steps: the k-th request acknowledged but not done, for every k;
//  - single-bit flips of a valid configuration file and of a valid .iqc file, every bit;
//  - firmware folders whose newest image is empty, cut short or altered.
// After each run the unit is restarted (uncommitted blocks lost, open files dropped)
// and looked at. Counted as faults of the tool:
//  - data destroyed: a configuration, default, IQ table or logo that is neither what
//    the unit held nor what was written (an empty or partly written one), or a
//    firmware image committed that is not the one in the folder;
//  - a default replaced by a write that did not take: the default changed while the
//    current configuration does not hold what was written;
//  - a coded value outside its list on the unit (a file's flip that was sent);
//  - a false success: the flow said done while the unit does not hold it all.
// Prints the runs and these counts per campaign; every count should be 0.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "FactoryConfig.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "config/ConfigApply.h"
#include "config/ConfigChecks.h"
#include "config/ConfigCodec.h"
#include "config/UnitIqTable.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/Md5.h"
#include "firmware/UpgradeCheck.h"
#include "link/CXmit.h"
#include "platform/Clock.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Tally {
    int runs = 0, done = 0, destroyed = 0, defaultReplaced = 0, outsideList = 0, falseSuccess = 0;
    std::vector<std::string> where;  // the runs that counted a fault
    void Print(const char* name) const {
        std::printf("%-52s %6d %6d %9d %9d %8d %8d\n", name, runs, done, destroyed, defaultReplaced,
                    outsideList, falseSuccess);
        for (const std::string& w : where) {
            std::printf("    %s\n", w.c_str());
        }
    }
};

// What happens to the k-th request (from 1): refused, or acknowledged without reaching
// the unit.
enum class Fault { None, Refuse, Ignore };

void Strike(kq::sim::SimUnit& unit, Fault fault, int k) {
    if (fault == Fault::Refuse) {
        unit.faults.refusedRequests = {k};
    } else if (fault == Fault::Ignore) {
        unit.faults.ignoredRequests = {k};
    }
}

// Which request the fault struck, for the lines under the table: "iq load: request 4
// (B0 00) ignored".
std::string Where(const char* flow, const kq::sim::SimUnit& unit, Fault fault, int k) {
    const kq::sim::SimRequest& r = unit.Requests()[static_cast<size_t>(k - 1)];
    char where[96];
    std::snprintf(where, sizeof where, "%s: request %d (%02X %02X) %s", flow, k, r.command,
                  r.data.empty() ? 0 : r.data[0], fault == Fault::Ignore ? "ignored" : "refused");
    return where;
}

const Bytes kOldLogo = {1, 2, 3};
const Bytes kNewLogo(450, 'L');

struct Desk {
    fs::path app;
    Desk() {
        app = fs::temp_directory_path() / ("kqfaults-" + std::to_string(::getpid()));
        fs::create_directories(app / "logos");
        std::ofstream(app / "logos" / "kq.dg1", std::ios::binary)
            .write(reinterpret_cast<const char*>(kNewLogo.data()),
                   static_cast<long>(kNewLogo.size()));
    }
    ~Desk() { fs::remove_all(app); }
};

Bytes Encode(kq::ConfigRecord record, uint8_t model) {
    Bytes block(kq::kConfigBlockSize);
    block.resize(*kq::EncodeConfigBlock(record, model, block));
    return block;
}

// The file kqctl config load would send: the factory configuration on another channel.
Bytes WantedFile(uint8_t model) {
    kq::ConfigRecord record = kq::sim::FactoryRecord(model);
    record.frequencyKHz = 650000;
    record.bandwidth = 1;
    return Encode(record, model);
}

bool CodedOutsideList(const Bytes& block, uint8_t model) {
    if (block.empty()) {
        return false;
    }
    kq::ConfigRecord record;
    kq::DecodeConfigBlock(block, model, record);
    return kq::FirstCodedFieldProblem(record, model).has_value();
}

// One `kqctl config load` of file against a unit of model, with fault on request k.
void LoadConfiguration(uint8_t model, const Bytes& file, Fault fault, int k, const Desk& desk,
                       Tally& tally) {
    kq::ManualClock clock;
    kq::sim::SimLine line(clock);
    kq::sim::SimUnit unit({.model = model});
    unit.fileSystem.cardFiles["/logo.dg1"] = kOldLogo;
    const Bytes oldCurrent = unit.Configuration();
    const Bytes oldDefault = unit.DefaultConfiguration();
    Strike(unit, fault, k);
    line.Plug(0, unit);
    kq::CXmit link(line, clock);
    link.PortHandle = line.Open(0);
    link.ModelCode = model;
    ++tally.runs;
    // What kqctl does with the file before the flow: its own checks.
    kq::ConfigRecord record;
    if (!kq::ConfigBlockComplete(file, model) ||
        kq::DecodeConfigBlock(file, model, record) == kq::DecodeOutcome::Unrecognised ||
        kq::FirstFieldProblem(record, model)) {
        return;  // refused: nothing sent
    }
    kq::ConfigApplyRequest request;
    request.record = record;
    request.makeDefault = true;
    request.endBlockAccessFirst = true;
    request.appFolder = desk.app;
    const kq::ConfigApplyResult result = kq::RunConfigApply(link, request);
    unit.PowerCycle();
    const Bytes written = result.block;
    const Bytes current = unit.Configuration(), byDefault = unit.DefaultConfiguration();
    const Bytes logo = unit.fileSystem.cardFiles["/logo.dg1"];
    tally.done += result.Done();
    const bool whole = (current == oldCurrent || current == written) &&
                       (byDefault == oldDefault || byDefault == written) &&
                       (logo == kOldLogo || logo == kNewLogo);
    tally.destroyed += !whole;
    tally.defaultReplaced += byDefault != oldDefault && current != written;
    tally.outsideList += CodedOutsideList(current, model) || CodedOutsideList(byDefault, model);
    const bool holds =
        current == written && byDefault == written && (model != kq::kModel82 || logo == kNewLogo);
    tally.falseSuccess += result.Done() && !holds;
    if ((result.Done() && !holds) || !whole) {
        char flow[16];
        std::snprintf(flow, sizeof flow, "0x%02X load", model);
        tally.where.push_back(Where(flow, unit, fault, k));
    }
}

// One `kqctl iq load` of table with fault on request k.
void LoadIqTable(const Bytes& file, Fault fault, int k, Tally& tally) {
    kq::ManualClock clock;
    kq::sim::SimLine line(clock);
    kq::sim::SimUnit unit({.model = kq::kModel78, .hardware = 3});
    const Bytes old = unit.blocks[kq::sim::kIqBlockNumber];
    Strike(unit, fault, k);
    line.Plug(0, unit);
    kq::CXmit link(line, clock);
    link.PortHandle = line.Open(0);
    link.ModelCode = kq::kModel78;
    link.HardwareVersion = 3;
    ++tally.runs;
    const auto table = kq::DecodeIqFile(file);
    if (!table || kq::FirstIqRowProblem(*table)) {
        return;
    }
    const kq::IqWriteResult result = kq::WriteUnitIqTable(link, *table);
    unit.PowerCycle();
    const Bytes held = unit.blocks[kq::sim::kIqBlockNumber];
    const Bytes written = kq::EncodeIqBlock(*table);
    tally.done += result.Holds(*table);
    tally.destroyed += held != old && held != written;
    const auto decoded = kq::DecodeIqBlock(held);
    tally.outsideList += decoded && kq::FirstIqRowProblem(*decoded).has_value();
    tally.falseSuccess += result.Holds(*table) && held != written;
    if (fault != Fault::None &&
        ((result.Holds(*table) && held != written) || (held != old && held != written))) {
        tally.where.push_back(Where("iq load", unit, fault, k));
    }
}

void ConfigurationFaults(uint8_t model, Fault fault, const char* name, const Desk& desk) {
    Tally tally;
    // k beyond the last request leaves the run fault-free: the loop ends there.
    for (int k = 1; k <= 200; ++k) {
        LoadConfiguration(model, WantedFile(model), fault, k, desk, tally);
    }
    char label[64];
    std::snprintf(label, sizeof label, "0x%02X config load, %s", model, name);
    tally.Print(label);
}

void ConfigurationFlips(uint8_t model, const Desk& desk) {
    Tally tally;
    const Bytes good = WantedFile(model);
    int refused = 0, codedOnly = 0;
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes file = good;
        file[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        LoadConfiguration(model, file, Fault::None, 0, desk, tally);
        kq::ConfigRecord record;
        const bool unusable =
            !kq::ConfigBlockComplete(file, model) ||
            kq::DecodeConfigBlock(file, model, record) == kq::DecodeOutcome::Unrecognised;
        const auto problem = unusable ? std::nullopt : kq::FirstFieldProblem(record, model);
        refused += unusable || problem.has_value();
        // Refused only for a coded value outside its list: what went to the unit while
        // only ranges and lengths were checked.
        codedOnly += problem && kq::FirstCodedFieldProblem(record, model) &&
                     std::string(problem->rule).find("not one of") != std::string::npos;
    }
    char label[80];
    std::snprintf(label, sizeof label, "0x%02X config load, file bit flips (%d refused, %d coded)",
                  model, refused, codedOnly);
    tally.Print(label);
}

// The .iqc file kqctl iq load would send: three rows.
Bytes WantedIqFile() {
    kq::IqTable table;
    table.rowCount = 3;
    table.rows[0] = {482, 15, -4};
    table.rows[1] = {650, -30, 7};
    table.rows[2] = {842, 0, 3};
    return kq::EncodeIqFile(table);
}

void IqFaults(Fault fault, const char* name) {
    Tally tally;
    for (int k = 1; k <= 40; ++k) {
        LoadIqTable(WantedIqFile(), fault, k, tally);
    }
    char label[64];
    std::snprintf(label, sizeof label, "0x78 iq load, %s", name);
    tally.Print(label);
}

void IqFlips() {
    Tally tally;
    const Bytes good = WantedIqFile();
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes file = good;
        file[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        LoadIqTable(file, Fault::None, 0, tally);
    }
    tally.Print("0x78 iq load, file bit flips");
}

// Model 0x82 against a folder whose newest image is made by make: a committed image
// must be the folder's image, whole.
void FirmwareFolders() {
    Tally tally;
    const fs::path folder =
        fs::temp_directory_path() / ("kqfaults-fw-" + std::to_string(::getpid()));
    const Bytes image(5000, 0x5A);
    const struct {
        const char* name;
        std::function<Bytes()> content;
        bool digestOfContent;  // the name carries the digest of what the file holds
    } cases[] = {
        {"empty image", [] { return Bytes{}; }, true},
        {"one byte", [] { return Bytes{0x5A}; }, true},
        {"cut short", [&] { return Bytes(image.begin(), image.begin() + 4000); }, false},
        {"one byte altered",
         [&] {
             Bytes b = image;
             b[100] ^= 1;
             return b;
         },
         false},
    };
    for (const auto& c : cases) {
        for (const bool forced : {false, true}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            const Bytes content = c.content();
            const std::string digest = kq::BytesDigestHex(c.digestOfContent ? content : image);
            const fs::path file = folder / ("KQ350SD_23_" + digest + ".bin");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(content.data()),
                       static_cast<long>(content.size()));
            kq::ManualClock clock;
            kq::sim::SimLine line(clock);
            kq::sim::SimUnit unit({.model = kq::kModel82, .software = 21});
            line.Plug(0, unit);
            kq::CXmit link(line, clock);
            link.ScanPorts();
            kq::UpgradeRequest request{.ForcedReload = forced, .ChecksumBypass = forced};
            kq::QuietUpgradeReport report;
            kq::FirmwareContext context{link, request, folder, 0, report};
            kq::CheckFirmwareUpgrade(context);
            ++tally.runs;
            bool committed = false;
            for (const auto& r : unit.Requests()) {
                committed = committed || (r.command == 0xC0 && r.data == Bytes{0x02});
            }
            tally.done += committed;
            // Committing nothing, or anything but the folder's whole image, destroys the
            // unit's firmware.
            tally.destroyed += committed && (content.empty() || unit.committedImage != content);
        }
    }
    fs::remove_all(folder);
    tally.Print("0x82 firmware folders (image cases)");
}

}  // namespace

int main() {
    const Desk desk;
    std::printf("%-52s %6s %6s %9s %9s %8s %8s\n", "campaign", "runs", "done", "DESTROYED",
                "DEFAULT", "OUTSIDE", "FALSE");
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        ConfigurationFaults(model, Fault::Refuse, "k-th request refused", desk);
        ConfigurationFaults(model, Fault::Ignore, "k-th request ignored", desk);
        ConfigurationFlips(model, desk);
    }
    IqFaults(Fault::Refuse, "k-th request refused");
    IqFaults(Fault::Ignore, "k-th request ignored");
    IqFlips();
    FirmwareFolders();
    return 0;
}
