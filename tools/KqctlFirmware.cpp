// kqctl digest and kqctl firmware: the MD5 of a file, what the firmware folder holds for
// the unit, and the upgrade itself with a progress bar on the terminal.

#include <cstdio>
#include <filesystem>
#include <string>

#include "KqctlCommands.h"
#include "firmware/Md5.h"
#include "firmware/UpgradeCheck.h"
#include "firmware/UpgradePlan.h"
#include "platform/Terminal.h"
#include "text/Json.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;

// A unit reboots in seconds; a minute means it will not come back by itself.
constexpr int kComeBackMs = 60000;

// Versions are counted in tenths: 23 prints "2.3" and 105 prints "10.5".
std::string Version(int v) {
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

// The firmware flow's feedback as terminal lines, and the bar as one line redrawn in
// place when the output is a terminal (a line per tenth otherwise).
class TerminalReport : public kq::UpgradeReport {
  public:
    // Any bar is ended first, so the status starts on a line of its own. Empty text only ends the
    // bar.
    void ShowStatus(const std::string& text, int, bool) override {
        EndBar();
        if (!text.empty()) {
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        }
    }
    void SetProgress(int range, int position) override {
        if (range <= 1 || position == 0) {
            return;  // hidden, or an image loaded but not yet sent
        }
        // The product is computed in 64 bits so that position * 100 cannot overflow an int. For
        // example, 1024 of 4096 bytes gives 25.
        const int percent = static_cast<int>(int64_t{position} * 100 / range);
        if (interactive_) {
            // At 25% that is 10 '#' and 30 '.'. The leading '\r' returns to the start of the line,
            // so each call overwrites the last bar.
            const int filled = percent * kWidth / 100;
            std::printf("\r[%s%s] %3d%% %d/%d bytes",
                        std::string(static_cast<size_t>(filled), '#').c_str(),
                        std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent,
                        position, range);
            barShown_ = true;
        } else if (percent / 10 != lastTenth_) {
            std::printf("progress %3d%% %d/%d bytes\n", percent, position, range);
        }
        // This is updated in both modes, so a later switch of tenth is measured from the last
        // update.
        lastTenth_ = percent / 10;
        std::fflush(stdout);
    }
    // The terminal has no window to enable or disable and makes no sound, so this call and Beep do
    // nothing.
    void EnableMainWindow(bool) override {}
    // The bar is ended before the message so that the stderr text does not land inside the bar's
    // line.
    void ShowMessageBox(const std::string& text) override {
        EndBar();
        std::fprintf(stderr, "kqctl: %s\n", text.c_str());
    }
    void Beep(int, int) override {}

  private:
    void EndBar() {
        if (barShown_) {
            std::printf("\n");
            barShown_ = false;
        }
        // The reset lets the first progress after a status or message print its line again, even
        // within the same tenth.
        lastTenth_ = -1;
    }
    static constexpr int kWidth = 40;
    // The check is made once, when the report is built, and holds for the whole run.
    bool interactive_ = kq::OutputIsTerminal();
    bool barShown_ = false;
    int lastTenth_ = -1;
};

// Prints the plan; returns true when it found the folder usable.
bool PrintPlan(const kq::UpgradePlan& plan, const kq::CXmit& link, const fs::path& folder) {
    // On the image route, an image with a problem makes the folder unusable. No image at all
    // (version 0) only means there is nothing to send.
    if (plan.imageRoute) {
        if (!plan.image.problem.empty()) {
            std::printf("firmware: the newest KQ350SD image cannot be used: %s\n",
                        plan.image.problem.c_str());
            return false;
        }
        if (plan.image.version == 0) {
            std::printf("firmware: no usable KQ350SD image in %s\n", folder.string().c_str());
            return true;
        }
        const size_t bytes = plan.image.bytes.size();
        std::printf("firmware: %s, version %s, %zu bytes\n",
                    plan.image.file.filename().string().c_str(),
                    Version(plan.image.version).c_str(), bytes);
        if (plan.imageDue) {
            // Blocks are 2048 bytes, rounded up: a 5000-byte image is sent in 3 blocks.
            std::printf("upgrade: would send the image in %zu blocks, S%s -> S%s\n",
                        (bytes + 2047) / 2048, Version(link.SoftwareVersion).c_str(),
                        Version(plan.image.version).c_str());
        } else {
            std::printf("upgrade: none due (the unit runs S%s)\n",
                        Version(link.SoftwareVersion).c_str());
        }
        return true;
    }
    // On the module route, the package is the folder for the unit's hardware version inside the
    // firmware folder.
    const fs::path hw = kq::HardwareFolderPath(folder, link.HardwareVersion);
    std::printf("firmware: package %s, %d module%s%s\n", hw.string().c_str(), plan.package.count,
                plan.package.count == 1 ? "" : "s",
                plan.package.errorSeen ? " (the package failed its checks)" : "");
    for (const std::string& problem : plan.package.problems) {
        std::printf("  problem: %s\n", problem.c_str());
    }
    for (int i = 0; i < plan.package.count; ++i) {
        const kq::ModuleEntry& e = plan.package.entries[static_cast<size_t>(i)];
        // An entry that failed the package checks is listed and skipped, with no versions
        // compared.
        if (!e.Problem.empty()) {
            std::printf("  %s (%s): package error, never written\n", e.DisplayName.c_str(),
                        e.FileName.c_str());
            continue;
        }
        // A missing version stays "unreadable" when the header read was accepted or refused. Any
        // other outcome of that read is named instead.
        std::string installed = "unreadable";
        if (e.InstalledVersion) {
            installed = Version(*e.InstalledVersion);
        } else if (e.HeaderRead != kq::StepOutcome::Accepted &&
                   e.HeaderRead != kq::StepOutcome::Refused) {
            installed = std::string("unknown (header read ") + kq::DescribeStep(e.HeaderRead) + ")";
        }
        std::printf("  %s (block %d, %s): package %s, unit %s -> %s\n", e.DisplayName.c_str(),
                    e.ModuleId & 0xFFFF, e.FileName.c_str(), Version(e.Version).c_str(),
                    installed.c_str(), e.NeedsUpgrade ? "would rewrite" : "leave");
    }
    // Due modules do not make the folder unusable; only a broken package or a lost unit does.
    return !plan.package.errorSeen && !plan.package.unitLost;
}

struct FirmwareOptions {
    fs::path folder = "firmware";
    bool folderGiven = false;  // --folder: it must exist
    bool force = false;
};

// A folder given with --folder that is not there is an error, before the unit is
// looked for: "nothing to upgrade" would hide a mistyped path. (Without --folder a
// missing firmware/ is a folder with nothing in it, as for the window.)
bool FolderMissing(const FirmwareOptions& o) {
    std::error_code error;
    // Without --folder nothing counts as missing. The error_code overloads report failure instead
    // of throwing.
    if (!o.folderGiven || fs::is_directory(o.folder, error)) {
        return false;
    }
    Fail(1, "the firmware folder " + o.folder.string() +
                (fs::exists(o.folder, error) ? " is not a folder" : " does not exist"));
    return true;
}

// Takes --folder and, where allowForce holds, --force, and rejects whatever is left with exit 2.
// Without allowForce, a --force stays behind and is reported as an unexpected argument.
bool TakeFirmwareOptions(Args& args, FirmwareOptions& o, bool allowForce) {
    bool missing = false;
    if (const auto folder = TakeValueOption(args, "--folder", missing)) {
        o.folder = *folder;
        o.folderGiven = true;
    }
    // This is set when --folder comes with no value after it.
    if (missing) {
        Fail(2, "--folder needs a folder");
        return false;
    }
    o.force = allowForce && TakeFlag(args, "--force");
    if (!args.empty()) {
        Fail(2, "unexpected argument \"" + args[0] + "\"");
        return false;
    }
    return true;
}

// With --json the flow's texts go to stderr: stdout holds the document alone.
class StderrReport : public kq::UpgradeReport {
  public:
    void ShowStatus(const std::string& text, int, bool) override {
        if (!text.empty()) {
            std::fprintf(stderr, "kqctl: %s\n", text.c_str());
        }
    }
    // Progress is dropped, so no bar or progress lines appear in JSON mode.
    void SetProgress(int, int) override {}
    void EnableMainWindow(bool) override {}
    void ShowMessageBox(const std::string& text) override {
        std::fprintf(stderr, "kqctl: %s\n", text.c_str());
    }
    void Beep(int, int) override {}
};

// The plan as PrintPlan tells it, for scripts: {"unit", "folder", "route", then "image"
// or "package" and "modules", "upgradeDue"}.
kq::Json PlanJson(const kq::UpgradePlan& plan, const kq::CXmit& link, const fs::path& folder) {
    kq::Json document = {{"unit", UnitJson(link)}, {"folder", folder.string()}};
    if (plan.imageRoute) {
        document["route"] = "image";
        // null stands for "no usable image", matching PrintPlan's version-0 case.
        document["image"] = nullptr;
        if (plan.image.version != 0) {
            document["image"] = {{"file", plan.image.file.filename().string()},
                                 {"version", Version(plan.image.version)},
                                 {"bytes", plan.image.bytes.size()},
                                 {"due", plan.imageDue}};
        }
    } else {
        kq::Json modules = kq::Json::array();
        for (int i = 0; i < plan.package.count; ++i) {
            const kq::ModuleEntry& e = plan.package.entries[static_cast<size_t>(i)];
            modules.push_back(
                {{"name", e.DisplayName},
                 {"block", e.ModuleId & 0xFFFF},
                 {"file", e.FileName},
                 {"version", Version(e.Version)},
                 {"unitVersion",
                  e.InstalledVersion ? kq::Json(Version(*e.InstalledVersion)) : kq::Json(nullptr)},
                 {"due", e.NeedsUpgrade}});
        }
        document["route"] = "modules";
        document["package"] = kq::HardwareFolderPath(folder, link.HardwareVersion).string();
        document["packageBroken"] = plan.package.errorSeen;
        document["modules"] = modules;
    }
    document["upgradeDue"] = plan.AnythingDue();
    return document;
}

int CheckJson(const FirmwareOptions& o, const CommonOptions& options) {
    auto session = UnitSession::Connect(options);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    StderrReport report;
    kq::UpgradeRequest request;
    kq::FirmwareContext context{link, request, o.folder, 0, report};
    const kq::UpgradePlan plan = kq::PlanFirmwareUpgrade(context);
    PrintJson(PlanJson(plan, link, o.folder));
    // Only a broken package fails the check. Upgrades that are due still exit 0, as they are shown
    // in upgradeDue.
    return plan.PackageBroken() ? 1 : 0;
}

int Check(Args args, const CommonOptions& options) {
    // --json is taken before TakeFirmwareOptions, which would otherwise reject it as an unexpected
    // argument.
    const bool json = TakeFlag(args, "--json");
    FirmwareOptions o;
    if (!TakeFirmwareOptions(args, o, false)) {
        return 2;
    }
    // The folder is checked before connecting, so a mistyped --folder fails without touching the
    // unit.
    if (FolderMissing(o)) {
        return 1;
    }
    if (json) {
        return CheckJson(o, options);
    }
    auto session = UnitSession::Connect(options);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    std::printf("%s\n", session->DescribeFound().c_str());
    TerminalReport report;
    kq::UpgradeRequest request;
    kq::FirmwareContext context{link, request, o.folder, 0, report};
    const kq::UpgradePlan plan = kq::PlanFirmwareUpgrade(context);
    return PrintPlan(plan, link, o.folder) ? 0 : 1;
}

int Upgrade(Args args, const CommonOptions& options) {
    FirmwareOptions o;
    if (!TakeFirmwareOptions(args, o, true)) {
        return 2;
    }
    if (FolderMissing(o)) {
        return 1;
    }
    auto session = UnitSession::Connect(options);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    std::printf("%s\n", session->DescribeFound().c_str());
    TerminalReport report;
    // --force does what "Firm. Reload" does.
    kq::UpgradeRequest request{.ForcedReload = o.force, .ChecksumBypass = o.force};
    kq::FirmwareContext context{link, request, o.folder, 0, report};
    // The result tells whether the unit restarted. Problems met along the way are collected in
    // context.problems, and context.unitLost records whether the unit stopped answering.
    const bool restarted = kq::CheckFirmwareUpgrade(context);
    if (!context.problems.empty()) {
        // Whatever was begun has ended (the unit restarted, unless it stopped
        // answering); the next upgrade starts over.
        std::string list;
        for (const std::string& problem : context.problems) {
            list += "\n  " + problem;
        }
        // A device that went away, or another program taking the replies, is the cause.
        const std::string trouble = context.unitLost ? session->LinkTrouble() : std::string();
        // A restart decides the wording: "failed" when something was begun, "no upgrade" when
        // nothing was.
        return Fail(1, std::string(restarted ? "the upgrade failed:" : "no upgrade:") + list +
                           (trouble.empty() ? "" : "\n" + trouble) +
                           (context.unitLost ? "\nrun it again once the unit answers" : ""));
    }
    if (restarted) {
        std::printf("waiting for the unit to come back...\n");
        std::fflush(stdout);
        // A unit that does not answer within a minute is reported, with the link's own trouble
        // when it gives one.
        if (!session->WaitForRestart(kComeBackMs)) {
            const std::string trouble = session->LinkTrouble();
            return Fail(1,
                        trouble.empty() ? "the unit did not come back after its restart" : trouble);
        }
        std::printf("%s\n", session->DescribeFound().c_str());
    }
    kq::FirmwareContext after{session->Link(), request, o.folder, 0, report};
    request.ForcedReload = false;
    // The folder is planned again against the unit as it now answers, to check that nothing is
    // left to do.
    const kq::UpgradePlan plan = kq::PlanFirmwareUpgrade(after);
    const bool sound = PrintPlan(plan, session->Link(), o.folder);
    // Either an unusable folder or anything still due counts as failure. The wording depends on
    // whether the unit restarted.
    if (!sound || plan.AnythingDue()) {
        return Fail(1, restarted ? "firmware still outdated after the upgrade"
                                 : "firmware outdated, and the unit did not take the upgrade");
    }
    std::printf(restarted ? "upgrade done\n" : "nothing to upgrade\n");
    return 0;
}

}  // namespace

int RunDigest(Args args, const CommonOptions&) {
    if (args.size() != 1) {
        return Fail(2, "digest takes one file");
    }
    // An empty digest is how an unreadable file shows here. Otherwise the MD5 is printed as hex.
    const std::string digest = kq::FileDigestHex(args[0]);
    if (digest.empty()) {
        return Fail(1, "cannot read " + args[0]);
    }
    std::printf("%s\n", digest.c_str());
    return 0;
}

int RunFirmware(Args args, const CommonOptions& options) {
    // The verb is removed, so Check and Upgrade see only their own options.
    if (!args.empty() && args[0] == "check") {
        return Check(Args(args.begin() + 1, args.end()), options);
    }
    if (!args.empty() && args[0] == "upgrade") {
        return Upgrade(Args(args.begin() + 1, args.end()), options);
    }
    return Fail(2, "firmware needs check or upgrade");
}

}  // namespace kqctl
