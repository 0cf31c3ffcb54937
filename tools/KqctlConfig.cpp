// kqctl config: the unit's configuration as text, to and from configuration files,
// and made the unit's default, for scripts and production lines.

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "KqctlCommands.h"
#include "config/ConfigApply.h"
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

// Reads a configuration file that must hold one complete block of model. given is the
// name as the user gave it, which the messages start with when the extension was added.
std::optional<std::vector<uint8_t>> ReadBlockFile(const fs::path& path, uint8_t model,
                                                  const fs::path& given) {
    const kq::FileReadResult file = kq::ReadWholeFile(path, kq::kConfigBlockSize);
    const std::string asGiven = given == path ? "" : "cannot use " + given.string() + ": ";
    switch (file.status) {
        case kq::FileReadStatus::Ok:
            break;
        case kq::FileReadStatus::CannotOpen:
            Fail(1, asGiven + (file.error.empty() ? "cannot open " + path.string() : file.error));
            return std::nullopt;
        case kq::FileReadStatus::TooLarge:
            Fail(1, asGiven + path.string() + " is larger than a configuration block (" +
                        std::to_string(kq::kConfigBlockSize) + " bytes)");
            return std::nullopt;
        case kq::FileReadStatus::ReadError:
            Fail(1, asGiven + (file.error.empty() ? "cannot read " + path.string() : file.error));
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

// Runs the shared flow with record as the unit's configuration, made its default,
// and tells what happened: each step that failed, what the unit now holds, the fields
// it reads back otherwise. On model 0x82 a restart that was taken is waited for.
// 0 when everything holds, else 1.
int ApplyAsDefault(UnitSession& session, const ConfigRecord& record, bool endBlockAccessFirst,
                   const std::string& source) {
    kq::CXmit& link = session.Link();
    std::error_code error;
    kq::ConfigApplyRequest request;
    request.record = record;
    request.makeDefault = true;
    request.endBlockAccessFirst = endBlockAccessFirst;
    request.appFolder = fs::current_path(error);
    const kq::ConfigApplyResult result = kq::RunConfigApply(link, request);
    bool ok = true;
    switch (result.current) {
        case kq::CurrentOutcome::Written:
        case kq::CurrentOutcome::Held:
            std::printf("wrote %s to the unit as its configuration\n", source.c_str());
            break;
        case kq::CurrentOutcome::Differs:
            for (const std::string& line : kq::DescribeDifferences(result)) {
                std::printf("differs: %s\n", line.c_str());
            }
            Fail(1, std::to_string(result.differing.size()) +
                        " field(s) read back differ from what was written");
            ok = false;
            break;
        case kq::CurrentOutcome::Rejected:
        case kq::CurrentOutcome::NotWritten:
        case kq::CurrentOutcome::NotReadBack:
            Fail(1, "the configuration was not written: " +
                        WithLinkTrouble(kq::DescribeCurrentProblem(result), link));
            ok = false;
            break;
    }
    if (result.defaultOutcome == kq::DefaultOutcome::Made) {
        std::printf("made it the unit's default configuration\n");
    }
    if (const std::string problem = kq::DescribeDefaultProblem(result); !problem.empty()) {
        Fail(1, problem);
        ok = false;
    }
    if (result.logo == kq::LogoOutcome::Sent) {
        std::printf("logo %s sent to the unit\n", kq::ToUtf8(result.expected.logoName).c_str());
    } else if (result.logo == kq::LogoOutcome::LocalMissing ||
               result.logo == kq::LogoOutcome::NameRefused ||
               result.logo == kq::LogoOutcome::NoLogoChosen ||
               result.logo == kq::LogoOutcome::Empty) {
        Fail(1, "logos are taken from " + (request.appFolder / "logos").string());
    }
    if (ok && !result.Done()) {
        // Nothing above said what went wrong (the unit stopped answering at the end).
        std::string holds;
        for (const std::string& line : result.unitHolds) {
            holds += "\n  " + line;
        }
        Fail(1, "what the unit holds now:" + holds);
    }
    if (result.restart != kq::RestartOutcome::Taken &&
        result.restart != kq::RestartOutcome::MaybeTaken) {
        return ok && result.Done() ? 0
                                   : 1;  // a unit that did not take the restart is not waited for
    }
    std::printf("the unit restarts...\n");
    std::fflush(stdout);
    if (!session.WaitForRestart(kRestartWaitMs)) {
        const std::string trouble = session.LinkTrouble();
        return Fail(1, !trouble.empty()
                           ? trouble
                           : "the unit did not answer again within " +
                                 std::to_string(kRestartWaitMs / 1000) + " s of its restart");
    }
    std::printf("the unit is back: %s\n", DescribeUnit(link).c_str());
    return ok && result.Done() ? 0 : 1;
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
        const auto block = ReadBlockFile(path, *model, path);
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
    const auto block = ReadBlockFile(path, model, args[0]);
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
    // A decoded block of model 0x78 is followed by the close the unit expects.
    return ApplyAsDefault(*session, record, true, path.string());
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
    return ApplyAsDefault(*session, record, false, "its own configuration");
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
    if (verb == "diff") {
        return RunConfigDiff(rest, options);
    }
    return Fail(2, "config needs show, save, load, default or diff (see kqctl --help)");
}

}  // namespace kqctl
