// kqctl config: the unit's configuration as text, to and from configuration files,
// and made the unit's default, for scripts and production lines.

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "KqctlCommands.h"
#include "config/ConfigChecks.h"
#include "config/ConfigFields.h"
#include "config/FieldWords.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"
#include "config/Utf8.h"
#include "text/Json.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;
using kq::ConfigRecord;

constexpr int kRestartWaitMs = 30000;

// The layout a file's name announces.
std::optional<uint8_t> ModelOfFile(const fs::path& path) {
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        if (kq::WithExtension(path, kq::ConfigFileExtension(model)) == path) {
            return model;
        }
    }
    return std::nullopt;
}

std::string Hex(uint8_t model) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", model);
    return text;
}

// Reads a configuration file that must hold one complete block of model.
std::optional<std::vector<uint8_t>> ReadBlockFile(const fs::path& path, uint8_t model) {
    const kq::FileReadResult file = kq::ReadWholeFile(path, kq::kConfigBlockSize);
    switch (file.status) {
        case kq::FileReadStatus::Ok:
            break;
        case kq::FileReadStatus::CannotOpen:
            Fail(1, file.error.empty() ? "cannot open " + path.string() : file.error);
            return std::nullopt;
        case kq::FileReadStatus::TooLarge:
            Fail(1, path.string() + " is larger than a configuration block (" +
                        std::to_string(kq::kConfigBlockSize) + " bytes)");
            return std::nullopt;
        case kq::FileReadStatus::ReadError:
            Fail(1, file.error.empty() ? "cannot read " + path.string() : file.error);
            return std::nullopt;
    }
    if (!kq::ConfigBlockComplete(file.bytes, model)) {
        Fail(1, path.string() + " is not a complete configuration block of model " + Hex(model));
        return std::nullopt;
    }
    return file.bytes;
}

// The unit's configuration into record; false after saying why.
bool ReadUnitRecord(kq::CXmit& link, ConfigRecord& record) {
    const kq::ConfigReadResult read = kq::ReadUnitConfigBlock(link);
    if (read.outcome != kq::ConfigReadOutcome::Read) {
        Fail(1, WithLinkTrouble(kq::DescribeConfigRead(read.outcome), link));
        return false;
    }
    kq::DecodeConfigBlock(read.block, link.ModelCode, record);
    return true;
}

// The unit's session with its configuration read into record; null after saying why.
std::unique_ptr<UnitSession> ConnectAndRead(const CommonOptions& options, ConfigRecord& record) {
    auto session = UnitSession::Connect(options);
    if (!session || !ReadUnitRecord(session->Link(), record)) {
        return nullptr;
    }
    return session;
}

// Encodes record for the unit's model, correcting it as the unit needs. std::nullopt
// after saying why when it does not fit in a block.
std::optional<uint16_t> Encode(const kq::CXmit& link, ConfigRecord& record,
                               std::span<uint8_t> block) {
    const auto length = kq::EncodeConfigBlock(record, link.ModelCode, block);
    if (!length) {
        Fail(1, "the configuration does not fit in a block");
    }
    return length;
}

struct ShowOptions {
    bool all = false;   // the reserved fields too
    bool json = false;  // one JSON document instead of the lines
};

// One line per field, with the page's word for its value: a diff of two listings
// shows one line per differing field.
void PrintRecord(const ConfigRecord& record, uint8_t model, bool all) {
    for (const kq::ConfigField& field : kq::ConfigFieldsOf(model)) {
        if (all || !kq::IsReservedField(field)) {
            std::printf("%s\n", kq::DescribeConfigField(field, record, model).c_str());
        }
    }
}

// {"source": ..., "model": "0x82", "fields": {name: value}, "words": {name: word}}; unit
// is the identified unit's JSON, or null for a file.
void PrintRecordJson(const ConfigRecord& record, uint8_t model, bool all, const std::string& source,
                     const kq::Json& unit) {
    kq::Json fields = kq::Json::object();
    kq::Json words = kq::Json::object();
    for (const kq::ConfigField& field : kq::ConfigFieldsOf(model)) {
        if (!all && kq::IsReservedField(field)) {
            continue;
        }
        if (!field.number) {
            fields[field.name] = kq::ToUtf8(record.*field.text);
            continue;
        }
        const int32_t value = record.*field.number;
        fields[field.name] = value;
        if (const auto word = kq::FieldWord(field.name, value, model)) {
            words[field.name] = *word;
        }
    }
    kq::Json document = {{"source", source}, {"model", Hex(model)}};
    if (!unit.is_null()) {
        document["unit"] = unit;
    }
    document["fields"] = fields;
    document["words"] = words;
    PrintJson(document);
}

// Encodes record (correcting it as the unit needs), writes it as the unit's current
// configuration and reads it back into readBack. False after saying why; a write the
// unit did not take leaves readBack as it was.
bool ApplyCurrent(kq::CXmit& link, ConfigRecord& record, ConfigRecord& readBack) {
    std::array<uint8_t, kq::kConfigBlockSize> block{};
    const auto length = Encode(link, record, block);
    if (!length) {
        return false;
    }
    const kq::FlowReport written =
        kq::WriteUnitConfigBlock(link, {block.data(), *length}, kq::ConfigTarget::Current);
    if (!written.AllAccepted()) {
        Fail(1, "the configuration was not written: " + written.DescribeFailure());
        return false;
    }
    readBack = record;
    return ReadUnitRecord(link, readBack);
}

// The default step after ApplyCurrent: model 0x82 copies the configuration, uploads the
// logo and restarts; other models write block 595, check it, and read the
// configuration again. False after naming the step that failed.
bool MakeDefault(UnitSession& session, ConfigRecord& record, ConfigRecord& readBack) {
    kq::CXmit& link = session.Link();
    if (link.ModelCode != kq::kModel82) {
        std::array<uint8_t, kq::kConfigBlockSize> block{};
        const auto length = Encode(link, record, block);
        if (!length) {
            return false;
        }
        const kq::FlowReport made = kq::MakeDefault78(link, {block.data(), *length});
        if (!made.AllAccepted()) {
            Fail(1, "not made the unit's default configuration: " + made.DescribeFailure());
            return false;
        }
        std::printf("made it the unit's default configuration\n");
        return ReadUnitRecord(link, readBack);
    }
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    const kq::DefaultStepReport report =
        kq::MakeCurrentConfigDefault82(link, folder, record.logoName);
    bool ok = report.steps.AllAccepted();
    if (ok) {
        std::printf("made it the unit's default configuration\n");
    } else {
        Fail(1, "not made the unit's default configuration: " + report.steps.DescribeFailure());
    }
    if (report.logo == kq::LogoOutcome::Sent) {
        std::printf("logo %s sent to the unit\n", kq::ToUtf8(record.logoName).c_str());
    } else {
        Fail(1, kq::DescribeLogoOutcome(report.logo, record.logoName) + " (logos are taken from " +
                    (folder / "logos").string() + ")");
        ok = false;
    }
    const kq::FlowStep& restart = report.steps.Steps().back();
    if (restart.outcome != kq::StepOutcome::Accepted) {
        return false;  // a unit that did not take the restart is not waited for
    }
    std::printf("the unit restarts...\n");
    std::fflush(stdout);
    if (!session.WaitForRestart(kRestartWaitMs)) {
        const std::string trouble = session.LinkTrouble();
        Fail(1, !trouble.empty() ? trouble
                                 : "the unit did not answer again within " +
                                       std::to_string(kRestartWaitMs / 1000) + " s of its restart");
        return false;
    }
    std::printf("the unit is back: %s\n", DescribeUnit(link).c_str());
    return ok;
}

int ReportDifferences(const ConfigRecord& written, const ConfigRecord& readBack, uint8_t model) {
    const auto differing = kq::DifferingFields(written, readBack, model);
    for (const kq::ConfigField& field : differing) {
        std::printf("differs: written %s, the unit has %s\n",
                    kq::FormatConfigField(field, written).c_str(),
                    kq::FormatConfigField(field, readBack).c_str());
    }
    if (!differing.empty()) {
        return Fail(1, std::to_string(differing.size()) +
                           " field(s) read back differ from what was written");
    }
    return 0;
}

int Show(Args args, const CommonOptions& options) {
    ShowOptions show;
    show.all = TakeFlag(args, "--all");
    show.json = TakeFlag(args, "--json");
    if (args.size() > 1) {
        return Fail(2, "config show takes at most one FILE");
    }
    if (args.size() == 1) {
        const fs::path path = args[0];
        const auto model = ModelOfFile(path);
        if (!model) {
            return Fail(2, "cannot tell the layout of " + path.string() +
                               ": configuration files end in .kqc (model 0x78) or .kq350sd "
                               "(model 0x82)");
        }
        const auto block = ReadBlockFile(path, *model);
        if (!block) {
            return 1;
        }
        ConfigRecord record;
        kq::DecodeConfigBlock(*block, *model, record);
        if (show.json) {
            PrintRecordJson(record, *model, show.all, path.string(), nullptr);
        } else {
            PrintRecord(record, *model, show.all);
        }
        return 0;
    }
    ConfigRecord record;
    const auto session = ConnectAndRead(options, record);
    if (!session) {
        return 1;
    }
    const kq::CXmit& link = session->Link();
    if (show.json) {
        PrintRecordJson(record, link.ModelCode, show.all, "unit", UnitJson(link));
    } else {
        PrintRecord(record, link.ModelCode, show.all);
    }
    return 0;
}

int Save(const Args& args, const CommonOptions& options) {
    if (args.size() != 1) {
        return Fail(2, "usage: kqctl config save FILE");
    }
    ConfigRecord record;
    const auto session = ConnectAndRead(options, record);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    const ConfigRecord asRead = record;
    std::array<uint8_t, kq::kConfigBlockSize> block{};
    const auto length = Encode(link, record, block);
    if (!length) {
        return 1;
    }
    for (const kq::ConfigField& field : kq::DifferingFields(asRead, record, link.ModelCode)) {
        std::fprintf(stderr, "kqctl: note: %s corrected to %s, as the unit accepts it\n",
                     kq::FormatConfigField(field, asRead).c_str(),
                     kq::FormatConfigField(field, record).c_str());
    }
    const fs::path path = kq::WithExtension(args[0], kq::ConfigFileExtension(link.ModelCode));
    const kq::FileWriteResult written = kq::WriteFileAtomically(path, {block.data(), *length});
    if (!written.ok) {
        return Fail(1, written.error);
    }
    std::printf("saved the configuration of %s to %s (%u bytes)\n", DescribeUnit(link).c_str(),
                path.string().c_str(), static_cast<unsigned>(*length));
    return 0;
}

int Load(const Args& args, const CommonOptions& options) {
    if (args.size() != 1) {
        return Fail(2, "usage: kqctl config load FILE");
    }
    const auto session = UnitSession::Connect(options);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    const uint8_t model = link.ModelCode;
    const fs::path path = kq::WithExtension(args[0], kq::ConfigFileExtension(model));
    const auto block = ReadBlockFile(path, model);
    if (!block) {
        std::fprintf(stderr, "kqctl: nothing was written to the unit\n");
        return 1;
    }
    ConfigRecord record;
    kq::DecodeConfigBlock(*block, model, record);
    if (const auto problem = kq::FirstFieldProblem(record, model)) {
        Fail(1, path.string() + ": " + problem->field + " " + problem->rule +
                    ", which the unit's page would not accept");
        std::fprintf(stderr, "kqctl: nothing was written to the unit\n");
        return 1;
    }
    kq::DecodeUnitConfig(link, *block, record);  // ends the block access, as the unit expects
    const ConfigRecord written = record;
    ConfigRecord readBack;
    if (!ApplyCurrent(link, record, readBack)) {
        return 1;
    }
    std::printf("wrote %s to the unit as its configuration\n", path.string().c_str());
    const bool madeDefault = MakeDefault(*session, record, readBack);
    const int differences = ReportDifferences(written, readBack, model);
    return madeDefault ? differences : 1;
}

int Default(const Args& args, const CommonOptions& options) {
    if (!args.empty()) {
        return Fail(2, "config default takes no arguments");
    }
    ConfigRecord record;
    const auto session = ConnectAndRead(options, record);
    if (!session) {
        return 1;
    }
    kq::CXmit& link = session->Link();
    const ConfigRecord written = record;
    ConfigRecord readBack;
    if (!ApplyCurrent(link, record, readBack)) {
        return 1;
    }
    const bool madeDefault = MakeDefault(*session, record, readBack);
    const int differences = ReportDifferences(written, readBack, link.ModelCode);
    return madeDefault ? differences : 1;
}

}  // namespace

int RunConfig(Args args, const CommonOptions& options) {
    const std::string verb = args.empty() ? "" : args[0];
    const Args rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (verb == "show") {
        return Show(rest, options);
    }
    if (verb == "save") {
        return Save(rest, options);
    }
    if (verb == "load") {
        return Load(rest, options);
    }
    if (verb == "default") {
        return Default(rest, options);
    }
    return Fail(2, "config needs show, save, load or default (see kqctl --help)");
}

}  // namespace kqctl
