// kqsim: a simulated unit on a pseudo-terminal, published as a link at a path of
// your choice so that the tool's port scan finds it (KQIFACE_PORTS=<folder>/COM%d).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimUnit.h"
#include "UnitState.h"
#include "platform/Clock.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t frontPanelRequested = 0;
void OnFrontPanel(int) {
    frontPanelRequested = 1;
}
void OnSignal(int) {
    stopRequested = 1;
}

void Usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: kqsim --link PATH [options]\n"
        "       kqsim --make-firmware DIR [--model 0x82|0x78] [--sw N] [--hw N] [--size N]\n"
        "       kqsim --help | --version\n"
        "  --link PATH         where to publish the pseudo-terminal (its folder is\n"
        "                      created when missing); a link left there by an earlier\n"
        "                      run is replaced\n"
        "  --model 0x82|0x78   model code (default 0x82)\n"
        "  --sw N              software version byte, major*10+minor (default 21)\n"
        "  --hw N              hardware version (default 3)\n"
        "  --status N          status byte of the identification reply (default 0)\n"
        "  --no-hw             three-byte identification reply\n"
        "  --state DIR         keep what the unit stores in DIR across restarts: its\n"
        "                      configuration, default configuration, IQ table, files, module\n"
        "                      blocks and the software version an upgrade installed\n"
        "                      (which then overrides --sw)\n"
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
        "  --paced             the line at the real 115200-baud rate: a request is\n"
        "                      answered once its bytes would have arrived, and the\n"
        "                      reply goes out a byte at a time\n"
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

bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// "N[,N...]", each number from 0 to high handed to add; false at the first bad one.
template <class Add>
bool ParseNumberList(const std::string& list, long high, Add add) {
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        long n = 0;
        if (!ParseNumber(list.substr(start, comma - start).c_str(), 0, high, n)) {
            return false;
        }
        add(n);
        start = comma + 1;
    }
    return true;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t most) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < bytes.size() && i < most; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        text += cell;
    }
    if (bytes.size() > most) {
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

// Shell lines and file names read better as text than as bytes.
std::string Describe(const kq::sim::SimRequest& r) {
    const auto& d = r.data;
    const bool text = r.command == 0x80 || (r.command == 0xA0 && !d.empty() && d[0] == 0x00);
    if (!text || d.empty() || d.back() != 0) {
        return Hex(d, 24);
    }
    const size_t from = r.command == 0xA0 ? 1 : 0;
    std::string quoted = r.command == 0xA0 ? "00 \"" : "\"";
    for (size_t i = from; i + 1 < d.size(); ++i) {
        const char c = static_cast<char>(d[i]);
        quoted += (d[i] >= 0x20 && d[i] < 0x7F) ? c : '?';
    }
    return quoted + "\" ";
}

// The tool polls five times a second: a run of identical requests is logged once, and
// its count when the run ends (another line, or a quiet moment on the line).
struct RequestLog {
    std::string last;
    int repeats = 0;

    void Request(const std::string& line) {
        if (line == last) {
            ++repeats;
            return;
        }
        Flush();
        std::printf("kqsim: %s\n", line.c_str());
        std::fflush(stdout);
        last = line;
    }
    void Flush() {
        if (repeats > 0) {
            std::printf("kqsim: (the same %d more times)\n", repeats);
            std::fflush(stdout);
        }
        repeats = 0;
        last.clear();
    }
} requestLog;

// 10 bits a byte at 115200 baud.
constexpr long kByteNs = 86806;

void WriteAll(int fd, const std::vector<uint8_t>& bytes, bool paced) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (size_t done = 0; done < bytes.size();) {
        const size_t chunk = paced ? 1 : bytes.size() - done;
        if (paced) {
            next.tv_nsec += kByteNs;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        const ssize_t put = write(fd, bytes.data() + done, chunk);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return;
        }
        done += static_cast<size_t>(put);
    }
}

struct Options {
    std::string link;
    std::string state;
    kq::sim::SimIdentity identity;
    kq::sim::SimFaults faults;
    bool quiet = false;
    int bootMs = 1500;
    std::string makeFirmware;  // write demo firmware here and exit
    long firmwareSize = 65536;
};

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto number = [&](long low, long high) {
            if (!value || !ParseNumber(value, low, high, n)) {
                std::fprintf(stderr, "kqsim: %s needs a number from %ld to %ld\n", arg.c_str(), low,
                             high);
                return false;
            }
            ++i;
            return true;
        };
        if (arg == "--link" && value) {
            o.link = value;
            ++i;
        } else if (arg == "--make-firmware" && value) {
            o.makeFirmware = value;
            ++i;
        } else if (arg == "--size") {
            if (!number(16, 1L << 24))
                return false;
            o.firmwareSize = n;
        } else if (arg == "--boot-ms") {
            if (!number(0, 600000))
                return false;
            o.bootMs = static_cast<int>(n);
        } else if (arg == "--state" && value) {
            o.state = value;
            ++i;
        } else if (arg == "--model") {
            if (!number(0, 255))
                return false;
            o.identity.model = static_cast<uint8_t>(n);
        } else if (arg == "--sw") {
            if (!number(0, 255))
                return false;
            o.identity.software = static_cast<uint8_t>(n);
        } else if (arg == "--hw") {
            if (!number(0, 255))
                return false;
            o.identity.hardware = static_cast<uint8_t>(n);
        } else if (arg == "--status") {
            if (!number(0, 255))
                return false;
            o.identity.status = static_cast<uint8_t>(n);
        } else if (arg == "--no-hw") {
            o.identity.reportsHardware = false;
        } else if (arg == "--silent") {
            o.faults.silent = true;
        } else if (arg == "--refuse-all") {
            o.faults.refuseAll = true;
        } else if (arg == "--refuse" && value) {
            ++i;
            if (!ParseNumberList(value, 255, [&o](long c) {
                    o.faults.refused.insert(static_cast<uint8_t>(c));
                })) {
                std::fprintf(stderr, "kqsim: bad command code in --refuse %s\n", value);
                return false;
            }
        } else if (arg == "--read-only-block" && value) {
            ++i;
            if (!ParseNumberList(value, 0xFFFF, [&o](long b) {
                    o.faults.readOnlyBlocks.insert(static_cast<uint16_t>(b));
                })) {
                std::fprintf(stderr, "kqsim: bad block number in --read-only-block %s\n", value);
                return false;
            }
        } else if (arg == "--refuse-write" && value) {
            ++i;
            if (!ParseNumberList(value, 1000000000, [&o](long w) {
                    o.faults.refusedWrites.insert(static_cast<int>(w));
                })) {
                std::fprintf(stderr, "kqsim: bad count in --refuse-write %s\n", value);
                return false;
            }
        } else if (arg == "--damage-reply" && value) {
            ++i;
            if (!ParseNumberList(value, 1000000000, [&o](long r) {
                    o.faults.damagedReplies.insert(static_cast<int>(r));
                })) {
                std::fprintf(stderr, "kqsim: bad count in --damage-reply %s\n", value);
                return false;
            }
        } else if (arg == "--ignore" && value) {
            ++i;
            if (!ParseNumberList(value, 255, [&o](long c) {
                    o.faults.ignored.insert(static_cast<uint8_t>(c));
                })) {
                std::fprintf(stderr, "kqsim: bad command code in --ignore %s\n", value);
                return false;
            }
        } else if (arg == "--refuse-shell" && value) {
            ++i;
            const std::string list = value;
            for (size_t start = 0; start <= list.size();) {
                const size_t comma = std::min(list.find(',', start), list.size());
                o.faults.refusedShell.insert(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (arg == "--bad-checksum") {
            o.faults.badChecksum = true;
        } else if (arg == "--noise" && value) {
            const std::string hex = value;
            ++i;
            for (size_t k = 0; k + 1 < hex.size(); k += 2) {
                if (!ParseNumber(("0x" + hex.substr(k, 2)).c_str(), 0, 255, n)) {
                    std::fprintf(stderr, "kqsim: --noise takes hexadecimal bytes\n");
                    return false;
                }
                o.faults.noise.push_back(static_cast<uint8_t>(n));
            }
        } else if (arg == "--stop-after") {
            if (!number(0, 1000000000))
                return false;
            o.faults.answerLimit = static_cast<int>(n);
        } else if (arg == "--paced") {
            o.faults.paced = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--help") {
            Usage(stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("kqsim %s\n", KQ_VERSION);
            std::exit(0);
        } else {
            return false;
        }
    }
    return !o.link.empty() || !o.makeFirmware.empty();
}

int MakeFirmware(const Options& o) {
    std::string error;
    const auto files =
        kq::sim::WriteDemoFirmware(o.makeFirmware, o.identity.model, o.identity.software,
                                   o.identity.hardware, static_cast<size_t>(o.firmwareSize), error);
    if (files.empty()) {
        std::fprintf(stderr, "kqsim: %s\n", error.c_str());
        return 1;
    }
    for (const auto& file : files) {
        std::printf("kqsim: wrote %s\n", file.c_str());
    }
    return 0;
}

// A paced line delivers what the tool wrote a byte every 86.8 us: the unit answers a
// request only once its last byte would have arrived.
timespec AddNs(timespec t, long ns) {
    t.tv_nsec += ns;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return t;
}
bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
void PaceArrival(size_t bytes) {
    static timespec lineFree{};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    lineFree = AddNs(Before(lineFree, now) ? now : lineFree, static_cast<long>(bytes) * kByteNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lineFree, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }
    if (!options.makeFirmware.empty()) {
        return MakeFirmware(options);
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("kqsim: cannot create a pseudo-terminal");
        return 1;
    }
    const char* slaveName = ptsname(master);
    // Holding the slave open keeps the master readable while no client is attached.
    const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("kqsim: cannot open the pseudo-terminal");
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);

    // A link left by an earlier run is replaced in one step; anything else at the path is
    // not ours to remove.
    struct stat existing {};
    if (lstat(options.link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::fprintf(stderr, "kqsim: %s exists and is not a link; not replacing it\n",
                     options.link.c_str());
        return 1;
    }
    // The link's folder is made when missing, as a fresh scratch folder usually is.
    if (const auto folder = std::filesystem::path(options.link).parent_path(); !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "kqsim: cannot create the folder %s: %s\n", folder.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    const std::string fresh = options.link + ".kqsim-" + std::to_string(getpid());
    if (symlink(slaveName, fresh.c_str()) != 0 ||
        rename(fresh.c_str(), options.link.c_str()) != 0) {
        std::fprintf(stderr, "kqsim: cannot create the link %s: %s\n", options.link.c_str(),
                     std::strerror(errno));
        unlink(fresh.c_str());
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction panel {};
    panel.sa_handler = OnFrontPanel;
    sigaction(SIGUSR1, &panel, nullptr);
    signal(SIGPIPE, SIG_IGN);

    kq::sim::SimUnit unit(options.identity);
    unit.faults = options.faults;
    if (!options.state.empty()) {
        std::string error;
        // Written back at once, so that the folder shows what the unit holds from the start.
        if (!kq::sim::LoadUnitState(options.state, unit, error) ||
            !kq::sim::SaveUnitState(options.state, unit, error)) {
            std::fprintf(stderr, "kqsim: %s\n", error.c_str());
            return 1;
        }
    }
    unit.clock = &kq::SystemClock();
    unit.restartSilenceMs = options.bootMs;
    std::string shownCurrent = kq::sim::DescribeConfiguration(unit);
    std::string shownDefault =
        kq::sim::DescribeBlock(unit.DefaultConfiguration(), unit.identity.model);
    std::string shownIq = kq::sim::DescribeIqTable(unit);
    unit.onStoredChange = [&unit, &options, &shownCurrent, &shownDefault, &shownIq] {
        if (!options.state.empty()) {
            std::string saveError;
            if (!kq::sim::SaveUnitState(options.state, unit, saveError)) {
                std::fprintf(stderr, "kqsim: %s\n", saveError.c_str());
            }
        }
        if (options.quiet) {
            return;
        }
        // Only what changed: a file written or a block rewritten with the same content
        // says nothing new.
        const std::string current = kq::sim::DescribeConfiguration(unit);
        const std::string byDefault =
            kq::sim::DescribeBlock(unit.DefaultConfiguration(), unit.identity.model);
        requestLog.Flush();
        if (current != shownCurrent) {
            std::printf("kqsim: configuration now %s\n", current.c_str());
            shownCurrent = current;
        }
        if (byDefault != shownDefault) {
            std::printf("kqsim: default configuration now %s\n", byDefault.c_str());
            shownDefault = byDefault;
        }
        if (const std::string iq = kq::sim::DescribeIqTable(unit); iq != shownIq) {
            std::printf("kqsim: IQ table now %s\n", iq.c_str());
            shownIq = iq;
        }
        std::fflush(stdout);
    };
    unit.onEvent = [&options](const std::string& event) {
        if (!options.quiet) {
            requestLog.Flush();
            std::printf("kqsim: %s\n", event.c_str());
            std::fflush(stdout);
        }
    };
    if (!options.quiet) {
        unit.observer = [](const kq::sim::SimRequest& r, std::optional<bool> accepted) {
            char line[400];
            std::snprintf(line, sizeof line, "request %02X %s-> %s", r.command, Describe(r).c_str(),
                          !accepted   ? "no answer"
                          : *accepted ? "accepted"
                                      : "refused");
            requestLog.Request(line);
        };
    }
    if (!options.quiet) {
        std::printf("kqsim: configuration %s\n", kq::sim::DescribeConfiguration(unit).c_str());
        std::printf(
            "kqsim: default configuration %s\n",
            kq::sim::DescribeBlock(unit.DefaultConfiguration(), unit.identity.model).c_str());
        if (unit.identity.model != 0x82) {
            std::printf("kqsim: IQ table %s\n", kq::sim::DescribeIqTable(unit).c_str());
        }
    }
    // The identity the unit answers with: --state may hold a version an upgrade installed.
    std::printf("kqsim: model 0x%02X S%d.%d H%d on %s (%s)\n", unit.identity.model,
                unit.identity.software / 10, unit.identity.software % 10, unit.identity.hardware,
                options.link.c_str(), slaveName);
    std::fflush(stdout);

    std::vector<uint8_t> buffer(4096);
    while (!stopRequested) {
        if (frontPanelRequested) {
            frontPanelRequested = 0;
            requestLog.Flush();
            kq::sim::FrontPanelNextChannel(unit);
            std::printf("kqsim: front panel: channel changed, status 2 raised\n");
            std::fflush(stdout);
        }
        // Read before polling: the read also pushes input the kernel still holds.
        const ssize_t got = read(master, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EIO) {
                break;
            }
            pollfd pfd{master, POLLIN, 0};
            if (poll(&pfd, 1, 200) == 0) {
                requestLog.Flush();
            }
            continue;
        }
        if (unit.faults.paced) {
            PaceArrival(static_cast<size_t>(got));
        }
        const auto reply = unit.Receive({buffer.data(), static_cast<size_t>(got)});
        if (!reply.empty()) {
            WriteAll(master, reply, unit.faults.paced);
        }
    }
    requestLog.Flush();
    unlink(options.link.c_str());
    close(slave);
    close(master);
    return 0;
}
