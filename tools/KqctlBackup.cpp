// kqctl backup --to DIR: the configuration and IQ table of every unit it can reach,
// as readable text and exact blocks, committed into a git repository at DIR; one
// commit per run that changed something.

#include <algorithm>
#include <filesystem>
#include <set>

#include "KqctlCommands.h"
#include "backup/BackupHistory.h"
#include "backup/UnitBackup.h"
#include "config/LocalFiles.h"
#include "link/PortList.h"
#include "platform/SystemPorts.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;

// Inventories are small text files; a larger one is not one.
constexpr size_t kInventoryLimit = 1 << 20;

// One port to try: number is set for a port chosen by number, otherwise path names the device, and
// Where gives "port 3" or the path for messages and as the fallback backup name.
struct Target {
    std::optional<int> number;
    std::string path;
    std::string name;  // the inventory's name for it; may be empty
    std::string Where() const { return number ? "port " + std::to_string(*number) : path; }
};

// One unit whose backup was written; files holds the paths WriteUnitBackup returned, matched
// against the history's changed list to decide whether the unit counts as changed.
struct BackedUp {
    std::string name;
    std::string where;
    std::string unit;  // "model 0x82 S2.1 H3"
    std::vector<std::string> files;
};

// The ports of an inventory file; false after saying why.
bool ReadInventory(const fs::path& file, std::vector<Target>& targets) {
    // Reading is capped at kInventoryLimit; on any status but Ok the reader's own error is shown,
    // or a generic one when it gives none.
    const kq::FileReadResult read = kq::ReadWholeFile(file, kInventoryLimit);
    if (read.status != kq::FileReadStatus::Ok) {
        Fail(1, read.error.empty() ? "cannot read the inventory " + file.string() : read.error);
        return false;
    }
    const std::string text(read.bytes.begin(), read.bytes.end());
    for (const kq::ListedPort& port : kq::ParsePortList(text)) {
        // Inventory entries are always taken by path, and keep the inventory's name so the backup
        // files are named after it rather than after the device.
        targets.push_back({std::nullopt, port.path, port.name});
    }
    if (targets.empty()) {
        Fail(1, "the inventory " + file.string() + " names no port");
        return false;
    }
    return true;
}

// Whether any of unit's files is among the changed ones.
bool Changed(const BackedUp& unit, const std::vector<std::string>& changed) {
    // Each of the unit's files is searched for in changed, so one changed file is enough to count
    // the whole unit as changed.
    return std::any_of(unit.files.begin(), unit.files.end(), [&](const auto& f) {
        return std::find(changed.begin(), changed.end(), f) != changed.end();
    });
}

// Builds the commit text from the changed list that Record computes: for units rack1 and rack2
// with changed files the subject is "backup: rack1, rack2 changed", the body has one line per
// changed unit and then one "not reached:" line per failed target.
std::string CommitMessage(const std::vector<BackedUp>& units,
                          const std::vector<std::string>& changed,
                          const std::vector<std::string>& unreached) {
    std::vector<const BackedUp*> changedUnits;
    for (const BackedUp& unit : units) {
        if (Changed(unit, changed)) {
            changedUnits.push_back(&unit);
        }
    }
    std::string subject = "backup: ";
    std::string body;
    for (const BackedUp* unit : changedUnits) {
        // Only the first changed unit, found by pointer, goes in without a leading comma.
        subject += (unit == changedUnits.front() ? "" : ", ") + unit->name;
        body += unit->name + ": " + unit->unit + " on " + unit->where + "\n";
    }
    for (const std::string& line : unreached) {
        body += "not reached: " + line + "\n";
    }
    return subject + " changed\n\n" + body;
}

}  // namespace

int RunBackup(Args args, const CommonOptions& options) {
    bool missing = false;
    const auto to = TakeValueOption(args, "--to", missing);
    const auto inventory = TakeValueOption(args, "--inventory", missing);
    std::vector<Target> targets;
    // A --port that TakeCommonOptions already took becomes the first target; each further --port
    // word adds one more below.
    if (options.port || !options.portPath.empty()) {
        targets.push_back({options.port, options.portPath, {}});
    }
    std::string error;
    // Each call removes the first remaining "--port VALUE", so the loop ends once none is left; a
    // malformed value stops the command with usage status 2.
    while (const auto more = TakeValueOption(args, "--port", missing)) {
        const auto choice = kq::ParsePortChoice(*more, error);
        if (!choice) {
            return Fail(2, error);
        }
        targets.push_back({choice->number, choice->path, {}});
    }
    // Any word left over after the options were taken is a usage error.
    if (missing || !to || !args.empty()) {
        return Fail(2, "usage: kqctl backup --to DIR [--port PORT ...] [--inventory FILE]");
    }
    if (inventory && !ReadInventory(*inventory, targets)) {
        return 1;
    }
    auto opener = kq::MakeSystemPortOpener();
    // Without ports named, every local port is tried: only those with a unit count.
    const bool everyLocalPort = targets.empty();
    // The sweep tries numbers 0 to 255 after refreshing the device list, adding only numbers that
    // have a device path.
    if (everyLocalPort) {
        opener->Refresh();
        for (int number = 0; number < 256; ++number) {
            if (!opener->PathOf(number).empty()) {
                targets.push_back({number, {}, {}});
            }
        }
    }
    // The history at DIR is opened before any port is touched, so an unusable DIR fails before a
    // unit is contacted.
    const auto history = kq::OpenBackupHistory(*to, error);
    if (!history) {
        return Fail(1, error);
    }

    kq::CXmit link(*opener, kq::SystemClock());
    InstallTrace(link);
    std::vector<BackedUp> units;
    std::vector<std::string> unreached;
    std::vector<std::string> files;
    std::set<std::string> names;
    for (const Target& target : targets) {
        const std::string where = target.Where();
        const kq::PortReport report = target.number
                                          ? link.ConnectPort(static_cast<uint8_t>(*target.number))
                                          : link.ConnectPath(target.path);
        if (report.state != kq::PortState::Unit) {
            // During a sweep, ports without a unit are skipped silently; only named targets are
            // reported and listed as unreached.
            if (!everyLocalPort) {
                const std::string why = report.state == kq::PortState::Missing
                                            ? "no such device"
                                            : kq::DescribePort(report);
                unreached.push_back(where + ": " + why);
                Fail(1, "no unit backed up from " + where + ": " + why);
            }
            continue;
        }
        const kq::UnitBackupRead read = kq::ReadUnitBackup(link);
        if (!read.backup) {
            unreached.push_back(where + ": " + read.error);
            Fail(1, WithLinkTrouble("no unit backed up from " + where + ": " + read.error, link));
            // The port is closed here because this path skips the close that follows a good read.
            link.ClosePort();
            continue;
        }
        // Two units of one reference each get files of their own.
        const std::string base =
            kq::BackupName(*read.backup, target.name.empty() ? where : target.name);
        std::string name = base;
        // A taken name gets a number: a second "rack" becomes "rack-2", a third "rack-3".
        for (int n = 2; names.count(name) != 0; ++n) {
            name = base + "-" + std::to_string(n);
        }
        names.insert(name);
        // The unit's description is taken from the link before its port is closed below.
        BackedUp unit{name, where, DescribeUnit(link), {}};
        link.ClosePort();
        unit.files = kq::WriteUnitBackup(*to, name, *read.backup, error);
        // An empty file list means nothing was written; error then says why and the unit is
        // counted as unreached.
        if (unit.files.empty()) {
            unreached.push_back(where + ": " + error);
            Fail(1, "the backup of " + where + " was not written: " + error);
            continue;
        }
        files.insert(files.end(), unit.files.begin(), unit.files.end());
        units.push_back(std::move(unit));
    }
    // Only a sweep that found no unit at all is an error here; with named targets each failure was
    // already reported.
    if (units.empty() && everyLocalPort) {
        return Fail(1, "no unit answered on any local port; nothing was backed up");
    }

    // The message is built lazily from the files Record finds changed, so it names only units
    // whose files differ.
    const auto recorded = history->Record(files, [&](const std::vector<std::string>& changed) {
        return CommitMessage(units, changed, unreached);
    });
    if (!recorded.error.empty()) {
        return Fail(1,
                    "the backups were written to " + *to + " but not committed: " + recorded.error);
    }
    int changedUnits = 0;
    for (const BackedUp& unit : units) {
        const bool changed = Changed(unit, recorded.changed);
        changedUnits += changed;
        std::printf("%s: %s on %s: %s\n", unit.name.c_str(), unit.unit.c_str(), unit.where.c_str(),
                    changed ? "changed" : "unchanged");
    }
    if (recorded.commit.empty()) {
        std::printf("nothing changed since the last backup: no commit\n");
    } else {
        std::printf("committed %s in %s: %d unit(s) changed\n", recorded.commit.c_str(),
                    to->c_str(), changedUnits);
    }
    // The exit status is 1 when any target failed, even after a successful commit.
    return unreached.empty() ? 0 : 1;
}

}  // namespace kqctl
