/*
 * Serves one SimUnit over a pseudo-terminal. Start opens the master and slave, sets raw mode,
 * loads and rewrites the saved state, publishes a symbolic link to the slave, and installs the
 * unit's callbacks that save state and log changes. Serve then loops on the master, passes each
 * batch of bytes it reads to the unit, and writes the reply back, optionally paced to the line
 * rate or delayed. Request lines go through LogRequest, which collapses runs of identical lines
 * until FlushRequests reports the count. Every other log line flushes first, so that count appears
 * in order. Unplug, called from Serve or the destructor, removes the link and closes both
 * descriptors.
 */
#include "UnitServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "UnitState.h"
#include "platform/Clock.h"

namespace kq::sim {
namespace {

// Lines from several units' threads stay whole.
std::mutex logMutex;

// Writes at most `most` bytes as hex: for 30 bytes and most 24, it gives 24 cells followed by "...
// (30 bytes)". cell holds the three characters plus the terminating null.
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
std::string Describe(const SimRequest& r) {
    const auto& d = r.data;
    // Data is shown as text only when it ends in a null byte: command 0x80 in full, or command
    // 0xA0 whose first byte is 0, with that byte kept as hex.
    const bool text = r.command == 0x80 || (r.command == 0xA0 && !d.empty() && d[0] == 0x00);
    if (!text || d.empty() || d.back() != 0) {
        return Hex(d, 24);
    }
    const size_t from = r.command == 0xA0 ? 1 : 0;
    std::string quoted = r.command == 0xA0 ? "00 \"" : "\"";
    // Stops before the final null and turns any byte outside printable ASCII into '?'. Under 0xA0,
    // data 00 2F 61 00 becomes 00 "/a".
    for (size_t i = from; i + 1 < d.size(); ++i) {
        const char c = static_cast<char>(d[i]);
        quoted += (d[i] >= 0x20 && d[i] < 0x7F) ? c : '?';
    }
    return quoted + "\" ";
}

// 10 bits a byte at 115200 baud.
constexpr long kByteNs = 86806;

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A monotonic clock, so wall-clock changes do not shift the pacing schedule.
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntilNs(long long ns) {
    const timespec until{static_cast<time_t>(ns / 1000000000LL),
                         static_cast<long>(ns % 1000000000LL)};
    // An absolute deadline lets the sleep resume after a signal without getting longer.
    // clock_nanosleep returns the error number rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

UnitServer::UnitServer(ServedUnit served)
    : served_(std::move(served)), unit_(served_.options.identity) {
    // The faults are copied into the unit, where Serve and WriteAll read them.
    unit_.faults = served_.options.faults;
}

UnitServer::~UnitServer() {
    Unplug();
}

void UnitServer::Unplug() {
    if (linked_) {
        // Only our own link: a kqsim started since at the same path keeps its link.
        std::error_code error;
        // A failed read gives an empty path, which never equals the slave name, so the link then
        // stays.
        if (std::filesystem::read_symlink(served_.link, error) == slaveName_) {
            unlink(served_.link.c_str());
        }
        linked_ = false;
    }
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

bool UnitServer::Start(std::string& error) {
    // Non-blocking, so reads in Serve and writes in WriteAll return EAGAIN instead of stalling the
    // thread.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slaveName_ = ptsname(master_);
    // Holding the slave open keeps the master readable while no client is attached.
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    termios tio{};
    tcgetattr(slave_, &tio);
    // Raw mode passes every byte unchanged, with no echo, line editing or character translation
    // between the tool and the unit.
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);

    // The state first: once the link is there, the folder shows what the unit holds.
    if (!served_.state.empty()) {
        // Saving right after loading writes the unit's starting state into the folder, so a fresh
        // folder gets its files at once.
        if (!LoadUnitState(served_.state, unit_, error) ||
            !SaveUnitState(served_.state, unit_, error)) {
            return false;
        }
    }
    // A link left by an earlier run is replaced in one step; anything else at the path
    // is not ours to remove.
    const std::string link = served_.link.string();
    struct stat existing {};
    // lstat does not follow links, so a dangling link left by an earlier run still counts as a
    // link and gets replaced.
    if (lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = link + " exists and is not a link; not replacing it";
        return false;
    }
    // The link's folder is made when missing, as a fresh scratch folder usually is.
    if (const auto folder = served_.link.parent_path(); !folder.empty()) {
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) {
            error = "cannot create the folder " + folder.string() + ": " + made.message();
            return false;
        }
    }
    // The temporary name carries the process id, so two kqsim processes linking at once do not
    // clash. rename then puts it over the old link.
    const std::string fresh = link + ".kqsim-" + std::to_string(getpid());
    if (symlink(slaveName_.c_str(), fresh.c_str()) != 0 ||
        rename(fresh.c_str(), link.c_str()) != 0) {
        error = "cannot create the link " + link + ": " + std::strerror(errno);
        // Removes the temporary link when the rename failed, so nothing is left behind.
        unlink(fresh.c_str());
        return false;
    }
    linked_ = true;

    // The first descriptions are kept so that onStoredChange logs only what differs from them.
    unit_.clock = &SystemClock();
    unit_.restartSilenceMs = served_.options.bootMs;
    shownCurrent_ = DescribeConfiguration(unit_);
    shownDefault_ = DescribeBlock(unit_.DefaultConfiguration(), unit_.identity.model);
    shownIq_ = DescribeIqTable(unit_);
    // Runs when the unit's stored data changes. The state is saved even when quiet, and a failed
    // save is reported without stopping the unit.
    unit_.onStoredChange = [this] {
        if (!served_.state.empty()) {
            std::string saveError;
            if (!SaveUnitState(served_.state, unit_, saveError)) {
                std::fprintf(stderr, "kqsim: %s\n", saveError.c_str());
            }
        }
        if (served_.quiet) {
            return;
        }
        // Only what changed: a file written or a block rewritten with the same content
        // says nothing new.
        const std::string current = DescribeConfiguration(unit_);
        const std::string byDefault =
            DescribeBlock(unit_.DefaultConfiguration(), unit_.identity.model);
        // Emits any pending repeat count before the change lines, so the log stays in order.
        FlushRequests();
        if (current != shownCurrent_) {
            Log("configuration now " + current);
            shownCurrent_ = current;
        }
        if (byDefault != shownDefault_) {
            Log("default configuration now " + byDefault);
            shownDefault_ = byDefault;
        }
        if (const std::string iq = DescribeIqTable(unit_); iq != shownIq_) {
            Log("IQ table now " + iq);
            shownIq_ = iq;
        }
    };
    unit_.onEvent = [this](const std::string& event) {
        if (!served_.quiet) {
            FlushRequests();
            Log(event);
        }
    };
    if (!served_.quiet) {
        // kq::sim:: is needed because, inside a member, the name Describe finds
        // UnitServer::Describe first, and that takes no arguments.
        unit_.observer = [this](const SimRequest& r, std::optional<bool> accepted) {
            // An empty accepted means the unit sent no answer; otherwise it tells whether the
            // request was accepted or refused.
            char line[400];
            std::snprintf(line, sizeof line, "request %02X %s-> %s", r.command,
                          kq::sim::Describe(r).c_str(),
                          !accepted   ? "no answer"
                          : *accepted ? "accepted"
                                      : "refused");
            LogRequest(line);
        };
        Log("configuration " + shownCurrent_);
        Log("default configuration " + shownDefault_);
        // The IQ table line is left out only for model 0x82.
        if (unit_.identity.model != 0x82) {
            Log("IQ table " + shownIq_);
        }
    }
    return true;
}

std::string UnitServer::Describe() const {
    char text[64];
    // Software is shown as tens and units, so 21 prints as S2.1.
    std::snprintf(text, sizeof text, "model 0x%02X S%d.%d H%d on ", unit_.identity.model,
                  unit_.identity.software / 10, unit_.identity.software % 10,
                  unit_.identity.hardware);
    return text + served_.link.string() + " (" + slaveName_ + ")";
}

void UnitServer::Log(const std::string& line) {
    // One mutex is shared by every server. The fflush makes each line appear at once even when
    // stdout is a pipe.
    const std::lock_guard lock(logMutex);
    if (served_.name.empty()) {
        std::printf("kqsim: %s\n", line.c_str());
    } else {
        std::printf("kqsim: %s: %s\n", served_.name.c_str(), line.c_str());
    }
    std::fflush(stdout);
}

void UnitServer::LogRequest(const std::string& line) {
    // A line identical to the previous one is only counted; FlushRequests reports the count later.
    if (line == lastRequest_) {
        ++repeats_;
        return;
    }
    FlushRequests();
    Log(line);
    lastRequest_ = line;
}

void UnitServer::FlushRequests() {
    if (repeats_ > 0) {
        Log("(the same " + std::to_string(repeats_) + " more times)");
    }
    repeats_ = 0;
    lastRequest_.clear();
}

// A paced line delivers what the tool wrote a byte every 86.8 us: the unit answers a
// request only once its last byte would have arrived.
void UnitServer::PaceArrival(size_t bytes) {
    // Bytes queue behind those still arriving. On an idle line, 10 bytes are due 868060 ns from
    // now, and a batch read before then is due after them.
    lineFreeNs_ = std::max(lineFreeNs_, NowNs()) + static_cast<long long>(bytes) * kByteNs;
    SleepUntilNs(lineFreeNs_);
}

void UnitServer::WriteAll(const std::vector<uint8_t>& bytes) {
    const bool paced = unit_.faults.paced;
    long long next = NowNs();
    for (size_t done = 0; done < bytes.size();) {
        // When paced, each write sends one byte, scheduled one byte time after the previous one;
        // otherwise the whole remainder goes at once.
        const size_t chunk = paced ? 1 : bytes.size() - done;
        if (paced) {
            next += kByteNs;
            SleepUntilNs(next);
        }
        const ssize_t put = write(master_, bytes.data() + done, chunk);
        if (put < 0) {
            // The master is non-blocking, so a full buffer waits up to 100 ms for room and
            // retries. Any other error drops the rest of the reply.
            if (errno == EINTR || errno == EAGAIN) {
                pollfd pfd{master_, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return;
        }
        done += static_cast<size_t>(put);
    }
}

void UnitServer::Serve(const ServerSignals& signals) {
    std::vector<uint8_t> buffer(4096);
    int frontPanelSeen = signals.frontPanel;
    while (!signals.stop && master_ >= 0) {
        // The counter is compared, not counted: each time it differs from the value last seen, one
        // channel step is taken.
        if (const int asked = signals.frontPanel; asked != frontPanelSeen) {
            frontPanelSeen = asked;
            FlushRequests();
            FrontPanelNextChannel(unit_);
            Log("front panel: channel changed, status 2 raised");
        }
        // Read before polling: the read also pushes input the kernel still holds.
        const ssize_t got = read(master_, buffer.data(), buffer.size());
        if (got <= 0) {
            // EINTR, EAGAIN and EIO wait for input like an empty read does; any other error ends
            // serving.
            if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EIO) {
                break;
            }
            pollfd pfd{master_, POLLIN, 0};
            // The 200 ms timeout also wakes the loop to check stop and the front-panel counter. A
            // quiet line reports any pending repeat count.
            if (poll(&pfd, 1, 200) == 0) {
                FlushRequests();
            }
            continue;
        }
        if (unit_.faults.paced) {
            // Before the unit sees the batch, sleeps until it would have finished arriving at the
            // line rate.
            PaceArrival(static_cast<size_t>(got));
        }
        const std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(got));
        const auto reply = unit_.Receive(bytes);
        // kqsim keeps no record of the requests: a long session must not grow.
        requests_ += static_cast<int>(unit_.Requests().size());
        unit_.ClearRecords();
        // With unplugAt 50, the batch that brings the 50th request gets no reply: the link is
        // removed and both descriptors are closed.
        if (served_.options.unplugAt > 0 && requests_ >= served_.options.unplugAt) {
            FlushRequests();
            Log("unplugged at request " + std::to_string(requests_) + " (" + served_.link.string() +
                " is gone)");
            Unplug();
            return;
        }
        if (!reply.empty() && unit_.faults.replyDelayMs > 0) {
            // A slow unit: the reply leaves a while after the request came in.
            const timespec delay{unit_.faults.replyDelayMs / 1000,
                                 unit_.faults.replyDelayMs % 1000 * 1000000L};
            // A delay of 1500 ms becomes 1 s and 500000000 ns.
            nanosleep(&delay, nullptr);
        }
        if (!reply.empty()) {
            WriteAll(reply);
        }
    }
    // Reports the repeat count of a run still open when serving ends.
    FlushRequests();
}

}  // namespace kq::sim
