// kqsim: simulated units on pseudo-terminals, each published as a link at a path of
// your choice so that the tool's port scan finds it (KQIFACE_PORTS=<folder>/COM%d).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KqsimOptions.h"
#include "SimFirmware.h"
#include "UnitServer.h"

namespace {

using kq::sim::KqsimOptions;

// main passes this one object to every server's Serve. stop is read by main's closing wait loop as
// well, and frontPanel counts SIGUSR1 deliveries.
kq::sim::ServerSignals serverSignals;

// Handler for SIGINT and SIGTERM: it only stores to the flag and does no I/O or allocation.
void OnSignal(int) {
    serverSignals.stop = true;
}
// Adds one per signal instead of setting a flag, so two quick signals count as two presses rather
// than merging into one.
void OnFrontPanel(int) {
    serverSignals.frontPanel.fetch_add(1);
}

// Printed to stdout for --help (exit 0) or to stderr after bad arguments (exit 2). The text is a
// fixed literal, so it does not follow changes to the option parser on its own.
void Usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: kqsim --link PATH [options]\n"
        "       kqsim --units N --link DIR [options] [--unit K options...]\n"
        "       kqsim --make-firmware DIR [--model 0x82|0x78] [--sw N] [--hw N] [--size N]\n"
        "       kqsim --help | --version\n"
        "  --link PATH         where to publish the pseudo-terminal (its folder is\n"
        "                      created when missing); a link left there by an earlier\n"
        "                      run is replaced\n"
        "  --units N           serve N units (1 to 64) at once, on DIR/COM1 to DIR/COMN,\n"
        "                      each on a pseudo-terminal of its own; with --state DIR\n"
        "                      each keeps its state in DIR/COM1 to DIR/COMN\n"
        "  --unit K            the options after it, up to the next --unit, apply to\n"
        "                      unit K only (the identity and fault options below);\n"
        "                      those before the first --unit apply to every unit\n"
        "  --model 0x82|0x78   model code (default 0x82)\n"
        "  --sw N              software version byte, major*10+minor (default 21)\n"
        "  --hw N              hardware version (default 3)\n"
        "  --status N          status byte of the identification reply (default 0)\n"
        "  --no-hw             three-byte identification reply\n"
        "  --state DIR         keep what the unit stores in DIR across restarts: its\n"
        "                      configuration, default configuration, IQ table, files, module\n"
        "                      blocks and the software version an upgrade installed\n"
        "                      (which then overrides --sw), with the image it booted\n"
        "                      (image-0x82.bin)\n"
        "  --boot-ms N         after a restart request (0x20, 0xD0) stay silent for N ms\n"
        "                      while booting (default 1500)\n"
        "firmware:\n"
        "  model 0x82 takes an image (0xC0 sub-commands 0, 1, 2) and boots it at the\n"
        "  next restart when it starts with the simulator's header of 16 bytes:\n"
        "    \"KQSIMIMG\", version byte (major*10+minor), 3 zero bytes,\n"
        "    the image's whole length as 4 bytes little-endian;\n"
        "  it then reports that software version (another image changes nothing).\n"
        "  Model 0x78 keeps firmware modules in storage blocks, each starting with an\n"
        "  8-byte header: identity (4 bytes, most significant first), version byte,\n"
        "  3 zero bytes. Factory modules: block 768 encoder (identity 0x4B510001),\n"
        "  block 769 modulator (0x4B510002, stored behind its 4-byte length), both\n"
        "  version 1.0; module writes replace them, verification reads them back.\n"
        "  --make-firmware DIR  write demo firmware of version --sw for --model into\n"
        "                      DIR (a firmware folder) and exit: 0x82 an image\n"
        "                      KQ350SD_<vv>_<md5>.bin of --size bytes (65536); 0x78 a\n"
        "                      package in DIR/H<hw> (firmware.cfg, extension.bin,\n"
        "                      encoder.bin of --size bytes, modulator.bin of half)\n"
        "model 0x78 keeps its configuration in storage block 590, its default in 595\n"
        "and its IQ calibration table in 600 (from the factory: 8 UHF frequencies)\n"
        "signals: SIGUSR1 changes the channel as the front panel would (8 MHz up)\n"
        "         and raises the changed status\n"
        "faults:\n"
        "  --silent            never answer\n"
        "  --refuse C[,C...]   refuse these command codes (e.g. 0x50,0x70)\n"
        "  --refuse-all        refuse every request\n"
        "  --bad-checksum      damage every reply's checksum\n"
        "  --noise HEX         send these bytes before every reply (e.g. 55AA)\n"
        "  --stop-after N      stop answering after N requests\n"
        "  --unplug-at N       when request N arrives, the adapter is pulled out: no\n"
        "                      answer, the pseudo-terminal closes and its link goes\n"
        "                      away\n"
        "  --paced             the line at the real 115200-baud rate: a request is\n"
        "                      answered once its bytes would have arrived, and the\n"
        "                      reply goes out a byte at a time\n"
        "  --reply-delay MS    a slow unit: each reply goes out MS milliseconds after\n"
        "                      its request came in\n"
        "  --read-only-block N[,N...]  accept writes to these storage blocks but keep\n"
        "                      their old content (e.g. 600)\n"
        "  --refuse-write N[,N...]  refuse the N-th data write (0xC0 sub-command 4 to a\n"
        "                      block, 0xA0 sub-command 4 to a file), counted from 1\n"
        "  --ignore C[,C...]   acknowledge these command codes but do nothing (0x50 keeps\n"
        "                      the configuration, 0x80 runs no line, 0xB0 commits nothing)\n"
        "  --refuse-shell W[,W...]  refuse shell lines whose first word is W (e.g. mount)\n"
        "  --damage-reply N[,N...]  damage the checksum of the N-th reply, counted from 1\n"
        "blocks 590, 595 and 600 keep a write only once the 0xB0 after it commits it:\n"
        "until then the unit holds an uncommitted copy, lost at its next restart\n"
        "  --quiet             do not log requests\n");
}

// Takes model, software and hardware from o.unit.identity and exits without starting any server or
// pseudo-terminal.
int MakeFirmware(const KqsimOptions& o) {
    std::string error;
    const auto files = kq::sim::WriteDemoFirmware(
        o.makeFirmware, o.unit.identity.model, o.unit.identity.software, o.unit.identity.hardware,
        static_cast<size_t>(o.firmwareSize), error);
    // An empty list means failure, with the reason in error. Exit status 1 keeps this apart from
    // the usage error, which exits 2.
    if (files.empty()) {
        std::fprintf(stderr, "kqsim: %s\n", error.c_str());
        return 1;
    }
    // Each written path is printed, because the generated names (such as the image's, which
    // carries its md5) are not known to the caller beforehand.
    for (const auto& file : files) {
        std::printf("kqsim: wrote %s\n", file.c_str());
    }
    return 0;
}

// How kqctl and kqiface reach links: by path, and by port number through a pattern when
// the links end in their number (".../COM3" is port 3 of ".../COM%d").
std::string ReachLine(const std::filesystem::path& first, int count) {
    const std::string name = first.filename().string();
    // digits ends as the index where the trailing run of digits starts. For "COM12" it stops at 3,
    // so the prefix is "COM" and the number is 12. A name with no trailing digit keeps digits
    // equal to its size.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    std::string text = "reach it with --port " + first.string();
    // For several units only the first and last links are named. last is the prefix followed by
    // count, so 4 units give ".../COM4", matching the COM1 to COMN names main creates.
    if (count > 1) {
        const std::string last = name.substr(0, digits) + std::to_string(count);
        text = "reach them with --port " + first.string() + " ... --port " +
               (first.parent_path() / last).string();
    }
    const std::string folder = first.parent_path().string();
    // A pattern is offered only when the name ends in digits with something before them (a name of
    // only digits, like "12", gets none). It also needs no '%' in the name or folder, since
    // another '%' would clash with the %d the pattern adds.
    if (digits < name.size() && digits > 0 && name.find('%') == std::string::npos &&
        folder.find('%') == std::string::npos) {
        // atoi reads only the trailing digits. "COM3" gives 3, so one unit prints "(port 3)", and
        // four units starting at COM1 print "(ports 1 to 4)".
        const int number = std::atoi(name.c_str() + digits);
        const std::filesystem::path pattern = first.parent_path() / (name.substr(0, digits) + "%d");
        text += ", or KQIFACE_PORTS=" + pattern.string() +
                (count == 1 ? " (port " + std::to_string(number) + ")"
                            : " (ports " + std::to_string(number) + " to " +
                                  std::to_string(number + count - 1) + ")");
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    KqsimOptions options;
    // Help and version exit 0, and bad arguments print the usage to stderr and exit 2. Only Run
    // goes on.
    switch (kq::sim::ParseKqsimArgs(argc, argv, options)) {
        case kq::sim::ParseOutcome::Help:
            Usage(stdout);
            return 0;
        case kq::sim::ParseOutcome::Version:
            std::printf("kqsim %s\n", KQ_VERSION);
            return 0;
        case kq::sim::ParseOutcome::Bad:
            Usage(stderr);
            return 2;
        case kq::sim::ParseOutcome::Run:
            break;
    }
    // --make-firmware returns before any signal handler or pseudo-terminal is set up.
    if (!options.makeFirmware.empty()) {
        return MakeFirmware(options);
    }
    // Value-initialised: empty mask and no flags. Without SA_RESTART, a blocking call interrupted
    // by these signals fails with EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction panel {};
    panel.sa_handler = OnFrontPanel;
    sigaction(SIGUSR1, &panel, nullptr);
    // Ignored so that a write to a pipe or socket whose reader has gone fails with EPIPE instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // Only --units makes units positive. Otherwise a single unit is served at the --link path
    // itself, without a COM name.
    const bool several = options.units > 0;
    const int count = several ? options.units : 1;
    std::vector<std::unique_ptr<kq::sim::UnitServer>> servers;
    // k starts at 1, so the names run COM1 to COMN, matching both the --unit K numbering and a
    // COM%d port pattern.
    for (int k = 1; k <= count; ++k) {
        kq::sim::ServedUnit served;
        // A failure to build unit k's options exits 2, as bad arguments do. Servers already
        // started are destroyed with the vector when main returns.
        if (!kq::sim::OptionsOfUnit(options, k, served.options)) {
            return 2;
        }
        const std::string name = "COM" + std::to_string(k);
        served.name = several ? name : "";
        // With several units, both the link and the state folder get a COMk child under the folder
        // given. A single unit uses the paths exactly as given, and state stays empty without
        // --state.
        served.link = several ? std::filesystem::path(options.link) / name
                              : std::filesystem::path(options.link);
        if (!options.state.empty()) {
            served.state = several ? std::filesystem::path(options.state) / name
                                   : std::filesystem::path(options.state);
        }
        served.quiet = options.quiet;
        auto server = std::make_unique<kq::sim::UnitServer>(served);
        std::string error;
        // All units are started one after another before any of them serves. The first failure
        // exits 1, prefixed with "COMk: " when there are several.
        if (!server->Start(error)) {
            std::fprintf(stderr, "kqsim: %s%s\n", several ? (name + ": ").c_str() : "",
                         error.c_str());
            return 1;
        }
        // Kept in COM order, so servers[k - 1] below is unit k.
        servers.push_back(std::move(server));
    }
    // The identity each unit answers with: --state may hold a version an upgrade installed.
    for (int k = 1; k <= count; ++k) {
        // Describe is called only after Start, so it reflects what Start did, including a version
        // loaded from --state.
        std::printf("kqsim: %s%s\n", several ? ("COM" + std::to_string(k) + ": ").c_str() : "",
                    servers[static_cast<size_t>(k - 1)]->Describe().c_str());
    }
    // The first link is COM1, or the single link; ReachLine derives the rest from it.
    const std::filesystem::path first = several ? std::filesystem::path(options.link) / "COM1"
                                                : std::filesystem::path(options.link);
    std::printf("kqsim: %s\n", ReachLine(first, count).c_str());
    // Flushed before serving blocks, so that a script reading stdout through a pipe, where output
    // is fully buffered, sees these lines at once.
    std::fflush(stdout);

    if (!several) {
        // A single unit is served on the main thread, and main returns as soon as Serve does.
        servers.front()->Serve(serverSignals);
        return 0;
    }
    // One thread per unit, all sharing serverSignals. Each lambda holds a reference to its vector
    // element, which stays valid because servers is not changed while the threads run.
    std::vector<std::thread> threads;
    for (auto& server : servers) {
        threads.emplace_back([&server] { server->Serve(serverSignals); });
    }
    // Waits until every Serve has returned.
    for (auto& thread : threads) {
        thread.join();
    }
    // Every unit unplugged: stay, as an empty bench does, until told to stop.
    while (!serverSignals.stop) {
        // 200000 microseconds: the stop flag is checked five times a second.
        usleep(200000);
    }
    return 0;
}
