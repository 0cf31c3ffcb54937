// kqctl config diff A B: what differs between two configurations, each a configuration
// file, the unit ("unit") or a backup (DIR/NAME, or DIR/NAME@REVISION from its history),
// a field a line in the settings page's words. Exit codes as diff(1): 0 the same, 1
// different, 2 trouble.

#include <filesystem>
#include <optional>

#include "KqctlCommands.h"
#include "backup/BackupHistory.h"
#include "config/ConfigCodec.h"
#include "config/ConfigDiff.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;

// Exit code for trouble, as diff(1) uses it: every usage error and every side that cannot be read
// ends with 2, so scripts can tell trouble apart from "different" (1).
constexpr int kTrouble = 2;

// One side of the comparison: the decoded record and the model whose layout decoded it. Both go to
// DiffConfigs, so a 0x82 file can be compared with a 0x78 one.
struct Side {
    kq::ConfigRecord record;
    uint8_t model = 0;
};

// The layout a file's name announces.
std::optional<uint8_t> ModelOfFile(const fs::path& path) {
    // Model 0x82 is tried before 0x78. A model matches only when adding its extension leaves the
    // path unchanged, so a name with neither extension gives std::nullopt.
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        if (kq::WithExtension(path, kq::ConfigFileExtension(model)) == path) {
            return model;
        }
    }
    return std::nullopt;
}

// A whole block of model from bytes; std::nullopt with error naming what.
std::optional<Side> Decode(const std::vector<uint8_t>& bytes, uint8_t model,
                           const std::string& what, std::string& error) {
    // Completeness is checked before decoding, so a short block or one of the other model is
    // reported instead of being read as fields.
    if (!kq::ConfigBlockComplete(bytes, model)) {
        error =
            what + " is not a complete configuration block of model " + kq::ModelCodeText(model);
        return std::nullopt;
    }
    Side side;
    side.model = model;
    kq::DecodeConfigBlock(bytes, model, side.record);
    return side;
}

std::optional<Side> FromFile(const fs::path& path, uint8_t model, std::string& error) {
    // Reading stops at one block's size, so a larger file ends as TooLarge rather than being cut
    // short.
    const kq::FileReadResult file = kq::ReadWholeFile(path, kq::kConfigBlockSize);
    if (file.status != kq::FileReadStatus::Ok) {
        error = file.status == kq::FileReadStatus::TooLarge
                    ? path.string() + " is larger than a configuration block"
                    : (file.error.empty() ? "cannot read " + path.string() : file.error);
        return std::nullopt;
    }
    return Decode(file.bytes, model, path.string(), error);
}

// DIR/NAME@REVISION: the unit's block as the backup's history held it then.
std::optional<Side> FromHistory(const fs::path& entry, const std::string& revision,
                                std::string& error) {
    // A bare NAME@REVISION has no folder part and is looked up in the current folder.
    const fs::path folder = entry.has_parent_path() ? entry.parent_path() : fs::path(".");
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        const std::string file = entry.filename().string() + kq::ConfigFileExtension(model);
        std::string missing;
        // The first model whose file the history holds at that revision is decoded. Its bytes are
        // then checked against that model alone.
        if (const auto bytes = kq::ReadBackupAt(folder, revision, file, missing)) {
            return Decode(*bytes, model, file + " at " + revision, error);
        }
        // Each miss overwrites error, so when neither file is found the message is the one for the
        // 0x78 name.
        error = missing;
    }
    return std::nullopt;
}

// Reads what text names; std::nullopt after saying why. session is the unit's, made on
// first use.
std::optional<Side> Load(const std::string& text, const CommonOptions& options,
                         std::unique_ptr<UnitSession>& session) {
    std::string error;
    const fs::path path = text;
    std::error_code ec;
    std::optional<Side> side;
    // Names are tried in this order: "unit", an existing file, NAME@REVISION, then NAME with each
    // extension added. A file named just "unit" is therefore never read as a file.
    if (text == "unit") {
        // The session is connected only the first time "unit" is named, so "diff unit unit" uses
        // one connection for both reads.
        if (!session && !(session = UnitSession::Connect(options))) {
            return std::nullopt;
        }
        const kq::ConfigReadResult read = kq::ReadUnitConfigBlock(session->Link());
        if (read.outcome != kq::ConfigReadOutcome::Read) {
            Fail(kTrouble, WithLinkTrouble(kq::DescribeConfigRead(read.outcome), session->Link()));
            return std::nullopt;
        }
        side = Decode(read.block, session->Link().ModelCode, "the unit's configuration", error);
    } else if (fs::is_regular_file(path, ec)) {
        const auto model = ModelOfFile(path);
        if (!model) {
            Fail(kTrouble, "cannot tell the layout of " + text +
                               ": configuration files end in .kqc (model 0x78) or .kq350sd "
                               "(model 0x82)");
            return std::nullopt;
        }
        side = FromFile(path, *model, error);
    } else if (const size_t at = text.rfind('@'); at != std::string::npos && at + 1 < text.size()) {
        side = FromHistory(text.substr(0, at), text.substr(at + 1), error);
    } else {
        // Set first, so it stands if neither extension names a file. FromFile replaces it with its
        // own message when the file it finds cannot be used.
        error = "cannot find " + text +
                ": name a configuration file, unit, or a backup as DIR/NAME or "
                "DIR/NAME@REVISION";
        for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
            const fs::path entry = text + kq::ConfigFileExtension(model);
            if (fs::is_regular_file(entry, ec)) {
                side = FromFile(entry, model, error);
                break;
            }
        }
    }
    // Every branch that only set error is reported here. The unit branch has already returned when
    // it failed.
    if (!side) {
        Fail(kTrouble, error);
    }
    return side;
}

}  // namespace

int RunConfigDiff(Args args, const CommonOptions& options) {
    // --all is removed before the arguments are counted, so it may stand before, between or after
    // A and B.
    const bool all = TakeFlag(args, "--all");
    if (args.size() != 2) {
        return Fail(kTrouble, "usage: kqctl config diff [--all] A B");
    }
    std::unique_ptr<UnitSession> session;
    const auto from = Load(args[0], options, session);
    if (!from) {
        return kTrouble;
    }
    const auto to = Load(args[1], options, session);
    if (!to) {
        return kTrouble;
    }
    const auto lines = kq::DiffConfigs({from->record, from->model}, {to->record, to->model}, all);
    for (const std::string& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    // Each line printed is one differing field, so an empty list means the two sides are the same.
    return lines.empty() ? 0 : 1;
}

}  // namespace kqctl
