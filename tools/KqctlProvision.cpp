// kqctl provision: a batch of units readied at once, one slot per port, each on a
// thread of its own, with a record per unit.

#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "KqctlCommands.h"
#include "ProvisionSlot.h"
#include "ProvisionView.h"
#include "config/LocalFiles.h"
#include "config/Utf8.h"
#include "platform/Host.h"
#include "platform/Interrupt.h"
#include "platform/LocalFile.h"
#include "platform/SystemPorts.h"
#include "platform/Terminal.h"

namespace kqctl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: kqctl provision RECIPE (--port PATH [--port PATH ...] | --ports usb)\n"
    "       [--records FILE] [--check] [--continuous] [--json] [--operator NAME]";
// The exit code returned when the run was stopped by an interrupt. It takes precedence over any
// failures.
constexpr int kInterruptedExit = 130;

struct ProvisionOptions {
    fs::path recipe;
    std::vector<std::string> ports;
    // When unset, RunProvision uses records/<recipe name>.jsonl.
    std::optional<fs::path> records;
    bool check = false;
    bool continuous = false;
    bool json = false;
    // When empty after parsing, it is replaced by kq::UserName().
    std::string operatorName;
};

// The device a --port value names: a path as given, a number as the scan numbers it.
bool PortPath(const std::string& value, kq::PortOpener& opener, std::string& path,
              std::string& error) {
    // The value is parsed as a standalone "--port VALUE" through TakeCommonOptions, so each extra
    // --port is read exactly as the global one is. A number maps through PathOf, and a path is
    // taken as written.
    CommonOptions one;
    Args args = {"--port", value};
    if (!TakeCommonOptions(args, one, error)) {
        return false;
    }
    path = one.port ? opener.PathOf(*one.port) : one.portPath;
    if (path.empty()) {
        error = "no serial device has the number " + value + " ('kqctl ports' lists them)";
        return false;
    }
    return true;
}

// Every USB serial device 'kqctl ports' lists; never a console, which is no USB device.
std::vector<std::string> UsbPorts() {
    std::vector<std::string> ports;
    for (const kq::SerialDevice& device : kq::ListSerialDevices({})) {
        if (device.IsUsb()) {
            ports.push_back(device.path);
        }
    }
    return ports;
}

// Fills o from args: 0, or after telling what is wrong the exit code.
int TakeProvisionOptions(Args args, const CommonOptions& common, ProvisionOptions& o) {
    auto opener = kq::MakeSystemPortOpener();
    std::string error;
    // kqctl took the first --port for every command; the others are here.
    if (common.port || !common.portPath.empty()) {
        o.ports.push_back(common.port ? opener->PathOf(*common.port) : common.portPath);
        if (o.ports.back().empty()) {
            Fail(2, "no serial device has the number " + std::to_string(*common.port) +
                        " ('kqctl ports' lists them)");
            return 2;
        }
    }
    bool missing = false;
    // Every remaining --port is taken in order, and each one becomes the next slot.
    while (const auto value = TakeValueOption(args, "--port", missing)) {
        std::string path;
        if (!PortPath(*value, *opener, path, error)) {
            Fail(2, error);
            return 2;
        }
        o.ports.push_back(path);
    }
    const auto which = TakeValueOption(args, "--ports", missing);
    if (missing || (which && *which != "usb")) {
        Fail(2, "--ports takes usb: every USB serial device 'kqctl ports' lists");
        return 2;
    }
    // An explicit port list and --ports usb cannot be combined. With --ports usb, the slot order
    // is the order of the device list.
    if (which && !o.ports.empty()) {
        Fail(2, "give --port or --ports usb, not both");
        return 2;
    }
    if (which) {
        o.ports = UsbPorts();
        if (o.ports.empty()) {
            // Finding no USB device is a condition of this machine rather than a usage mistake, so
            // it exits 1 instead of 2.
            return Fail(1, "no USB serial device found ('kqctl ports' lists the serial devices)");
        }
    }
    if (const auto records = TakeValueOption(args, "--records", missing)) {
        o.records = *records;
    }
    if (const auto name = TakeValueOption(args, "--operator", missing)) {
        o.operatorName = *name;
    }
    if (missing) {
        Fail(2, "--records, --operator and --port need a value");
        return 2;
    }
    o.check = TakeFlag(args, "--check");
    o.continuous = TakeFlag(args, "--continuous");
    o.json = TakeFlag(args, "--json");
    // Once the options and flags are removed, exactly one argument must remain, and it must not
    // start with "--": that is the recipe. When more than one remains, the message names the
    // second.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        Fail(2, args.empty()
                    ? std::string(kUsage)
                    : "unexpected argument \"" + args[args.size() > 1 ? 1 : 0] + "\"\n" + kUsage);
        return 2;
    }
    o.recipe = args[0];
    if (o.ports.empty()) {
        Fail(2, std::string("provision needs the ports of its units\n") + kUsage);
        return 2;
    }
    // The check is pairwise over all earlier entries. Two names for one device, as judged by
    // SameDevice, count as the same port.
    for (size_t i = 0; i < o.ports.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (o.ports[i] == o.ports[j] || kq::SameDevice(o.ports[i], o.ports[j])) {
                Fail(2, o.ports[i] + " is given twice (as " + o.ports[j] + ")");
                return 2;
            }
        }
    }
    if (o.operatorName.empty()) {
        o.operatorName = kq::UserName();
    }
    return 0;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The content of a file the run holds open (and so made, when it was not there).
bool ReadHeld(const fs::path& path, std::string& text, std::string& error) {
    // The read is capped at kRecordsMaxSize. It is used for both the records file and its ".given"
    // journal once both are held open.
    const kq::FileReadResult file = kq::ReadWholeFile(path, kq::kRecordsMaxSize);
    if (file.status != kq::FileReadStatus::Ok) {
        error = file.error;
        return false;
    }
    text = Text(file.bytes);
    return true;
}

std::string RunId() {
    std::random_device random;
    char suffix[8];
    // The suffix is the low 16 bits of a random value as four hex digits. The 8-byte buffer holds
    // those four digits and the terminator.
    std::snprintf(suffix, sizeof suffix, "%04x", static_cast<unsigned>(random() & 0xFFFF));
    return kq::UtcNow() + "-" + suffix;
}

}  // namespace

int RunProvision(Args args, const CommonOptions& common) {
    ProvisionOptions o;
    if (const int code = TakeProvisionOptions(args, common, o); code != 0) {
        return code;
    }
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    const kq::RecipeLoad loaded = kq::LoadRecipe(o.recipe, folder);
    if (!loaded.recipe) {
        return Fail(2, loaded.error + "\nno unit was touched");
    }
    const kq::Recipe& recipe = *loaded.recipe;
    // For example, a recipe named "line1" with no --records writes to records/line1.jsonl, and the
    // folder is created below when needed.
    const fs::path records =
        o.records ? *o.records : fs::path("records") / (recipe.name + ".jsonl");
    if (records.has_parent_path()) {
        fs::create_directories(records.parent_path(), error);
        if (error) {
            return Fail(1,
                        "cannot create " + records.parent_path().string() + ": " + error.message());
        }
    }
    // Held for the whole run: another run given the same records must not interleave
    // its records, nor hand out the same references.
    // Each record and each reference given is on the disk before the run goes on.
    constexpr kq::AppendMode kHeld{.exclusive = true, .durable = true};
    kq::AppendableFile recordFile = kq::AppendableFile::Open(records, kHeld);
    if (!recordFile.IsOpen()) {
        return Fail(1, records.string() + " " + recordFile.ErrorText());
    }
    fs::path givenPath = records;
    givenPath += ".given";
    // Both files are opened and held before either is read, so what is read cannot change under
    // another run that uses the same records.
    kq::AppendableFile givenFile = kq::AppendableFile::Open(givenPath, kHeld);
    if (!givenFile.IsOpen()) {
        return Fail(1, givenPath.string() + " " + givenFile.ErrorText());
    }
    std::string recordsText, givenText, why;
    if (!ReadHeld(records, recordsText, why) || !ReadHeld(givenPath, givenText, why)) {
        return Fail(1, why);
    }
    const kq::PastRecords past = kq::ParseRecords(recordsText);
    // A reference counts as already given if either an earlier record holds it or the ".given"
    // journal lists it, even when no record was ever written for it.
    std::set<std::u16string> given = past.references;
    std::vector<std::u16string> journal;
    if (!kq::ParseReferenceList(givenText, journal, why)) {
        return Fail(1, givenPath.string() + ": " + why);
    }
    given.insert(journal.begin(), journal.end());
    // The IQ files named in the recipe are checked against the given set before any slot exists. A
    // problem exits 2 with no unit touched.
    if (const std::string iq = kq::CheckIqFiles(recipe, given); !iq.empty()) {
        return Fail(2, o.recipe.string() + ": " + iq + "\nno unit was touched");
    }

    std::unique_ptr<kq::ReferencePool> pool;
    // A pool exists only when the recipe lists references; otherwise run.references is null. The
    // callback appends each handed-out reference to the journal as one UTF-8 line. On a failed
    // append it puts the path and the fault into e and returns false.
    if (!recipe.referenceList.empty()) {
        pool = std::make_unique<kq::ReferencePool>(
            recipe.referenceList, given,
            [&givenFile, &givenPath](const std::u16string& reference, std::string& e) {
                const std::string line = kq::ToUtf8(reference) + "\n";
                std::string fault;
                if (givenFile.Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()},
                                     &fault)) {
                    return true;
                }
                e = givenPath.string() + " " + fault;
                return false;
            });
    }
    RunSetup run;
    run.recipe = &recipe;
    run.references = pool.get();
    run.defaultsMade = kq::DefaultsMade(past);
    run.workingFolder = folder;
    run.recordsFolder = records.has_parent_path() ? records.parent_path() : fs::path(".");
    run.check = o.check;
    run.continuous = o.continuous;
    run.run = RunId();
    run.station = kq::StationName();
    run.operatorName = o.operatorName;
    run.tool = std::string("kqctl ") + KQ_VERSION;
    run.recipeName = o.recipe.string();

    // The first choice that applies wins: --json, then live redraw, then plain lines.
    // EnableTerminalRedraw is called only when the output is a terminal.
    const ViewKind kind = o.json                                                 ? ViewKind::Json
                          : kq::OutputIsTerminal() && kq::EnableTerminalRedraw() ? ViewKind::Live
                                                                                 : ViewKind::Lines;
    const auto view = MakeProvisionView(kind);
    for (const std::string& problem : past.problems) {
        view->Note("note: " + records.string() + ", " + problem + ": left as it is");
    }
    Board board;
    board.recipe = recipe.name + (o.check ? " (check: nothing is written)" : "");
    board.continuous = o.continuous;
    // The five characters starting at offset 11 of the UtcNow text, followed by " UTC".
    board.since = kq::UtcNow().substr(11, 5) + " UTC";
    EventQueue events;
    std::vector<std::unique_ptr<Slot>> slots;
    for (const std::string& port : o.ports) {
        // Slots are numbered from 1 in the order the ports were given, and the board gets one
        // entry per slot in that same order.
        const int number = static_cast<int>(slots.size()) + 1;
        slots.push_back(std::make_unique<Slot>(number, port, run, events));
        board.slots.push_back({.number = number, .port = port});
    }
    // Interrupts are caught before any slot thread starts, so an interrupt during start-up still
    // leads to an orderly stop.
    kq::CatchInterrupts();
    for (auto& slot : slots) {
        slot->Start();
    }
    bool recordLost = false;
    // The loop ends only after every slot has sent Ended. Take waits at most 250 ms, so Tick and
    // the interrupt check run even when no events arrive.
    for (size_t ended = 0; ended < slots.size();) {
        for (const SlotEvent& event : events.Take(std::chrono::milliseconds(250))) {
            board.Apply(event);
            if (event.kind == SlotEvent::Kind::Ended) {
                ++ended;
            }
            if (event.kind == SlotEvent::Kind::Done) {
                // On the disk before the result is shown.
                const std::string line = kq::JsonLine(kq::RecordJson(event.record)) + "\n";
                std::string fault;
                // A failed append does not stop the run. The record is reported as lost, and
                // recordLost makes the exit code 1 at the end.
                if (!recordFile.Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()},
                                       &fault)) {
                    recordLost = true;
                    view->Note("the record of slot " + std::to_string(event.slot) +
                               " was NOT written: " + records.string() + " " + fault);
                }
            }
            view->Event(event, board);
        }
        // Only the first interrupt acts. It sets run.stop, which the slots share through the run,
        // and the loop keeps draining events until every slot has ended.
        if (kq::Interrupted() && !run.stop) {
            run.stop = true;
            board.stopping = true;
            view->Note(
                "stopping: the steps under way end first (a firmware transfer or a "
                "default step is never cut)");
        }
        view->Tick(board);
    }
    view->Finish(board, records.string());
    if (run.stop) {
        return kInterruptedExit;
    }
    // With no interrupt, the run exits 1 if any unit failed (including a slot with no unit) or any
    // record was lost, and 0 otherwise.
    return board.failed > 0 || recordLost ? 1 : 0;
}

}  // namespace kqctl
