// How long the window goes without answering while the unit is busy: the real window,
// the unit's session and its thread, wired as kqiface wires them, against kqsim
// processes pacing the line at 115200 baud on pseudo-terminals (KQIFACE_PORTS).
//
// A probe timer fires every 2 ms on the window's thread; the longest gap between two of
// its firings is the longest time the window could not have answered a user or the
// window manager. Each flow prints that gap, its duration, and the slowest single
// event delivery on the window's thread (what held it, when something did).
//
// A machine can stall any thread by itself: a busy neighbour, a virtual CPU its host
// leaves waiting. A bare thread that only sleeps 2 ms at a time runs beside the window;
// its longest gap is printed too, and "own" is the window's longest gap once the bare
// thread's stalls in the same moments are taken out (a stall of only the window's CPU
// stays in: the figure errs on the window's side; --pin puts both threads on one CPU
// so that the bare thread meets that stall too).
//
// Message boxes are told on stderr and closed at once, file choosers are cancelled.
//
// Run by hand: build/bin/window_bench [--verbose] [--pin]
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; under a real X server:
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/bin/window_bench

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KqsimProcess.h"
#include "SimFirmware.h"
#include "app/AppSettings.h"
#include "app/CKQ300IfaceDlg.h"
#include "app/QuietMessages.h"
#include "app/WindowSession.h"
#include "config/ConfigCodec.h"
#include "page/CIqList.h"
#include "platform/AsyncBeeper.h"
#include "platform/SystemPorts.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kProbeMs = 2;
constexpr double kSlowMs = 5;  // deliveries and gaps longer than this are told with --verbose
constexpr double kAnswerMs = 50;
constexpr size_t kLogoSize = 64 * 1024;
constexpr size_t kImageSize = 256 * 1024;
constexpr size_t kModuleSize = 64 * 1024;

double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// What the window's thread did with its time, from the scheduler's figures for it: time
// on a CPU, and time ready to run but waiting for one (the rest it slept or was blocked).
// In a virtual machine, time its host took from a virtual CPU may count as either, or
// as neither.
struct ThreadTimes {
    double cpuMs = 0;
    double waitMs = 0;
    ThreadTimes operator-(const ThreadTimes& other) const {
        return {cpuMs - other.cpuMs, waitMs - other.waitMs};
    }
};

class ThreadClock {
  public:
    // Of the calling thread.
    ThreadClock() : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadClock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;

    // Also of the calling thread, which must be the one that made the clock.
    ThreadTimes Now() const {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        char text[128] = {};
        unsigned long long running = 0, wait = 0;
        if (fd_ < 0 || pread(fd_, text, sizeof text - 1, 0) <= 0 ||
            std::sscanf(text, "%llu %llu", &running, &wait) != 2) {
            wait = 0;
        }
        return {static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6,
                static_cast<double>(wait) / 1e6};
    }

  private:
    int fd_;
};

constexpr std::array<const char*, std::variant_size_v<kq::SessionEvent>> kEventNames = {
    "status", "progress", "window enabled", "message box", "connected", "disconnected",
    "record", "IQ table", "pull",           "busy",        "ended",
};

// Times every event delivery on the window's thread (the outermost ones: nested
// deliveries are part of them). The slowest tells what held the window.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    struct Delivery {
        double ms = 0;
        ThreadTimes spent;
        std::string what;
    };

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        sessionEvent_ = nullptr;
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        const Steady::time_point start = Steady::now();
        const ThreadTimes before = clock_.Now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = Ms(Steady::now() - start);
        --depth_;
        if (ms > slowest.ms || (onSlow && ms > kSlowMs)) {
            const ThreadTimes spent = clock_.Now() - before;
            const std::string what =
                sessionEvent_ != nullptr
                    ? std::string("session event \"") + sessionEvent_ + "\""
                    : "event " + std::to_string(static_cast<int>(type)) + " to " + className;
            if (onSlow && ms > kSlowMs) {
                onSlow(what, ms, spent);
            }
            if (ms > slowest.ms) {
                slowest = {ms, spent, what};
            }
        }
        if (sessionEvent_ != nullptr) {
            Kind& kind = kinds[sessionEvent_];
            ++kind.count;
            kind.totalMs += ms;
            kind.longestMs = std::max(kind.longestMs, ms);
        }
        return result;
    }
    // Called by the observer: the delivery under way shows this session event.
    void NameSessionEvent(const char* name) { sessionEvent_ = name; }

    Delivery slowest;
    // The deliveries of session events, by kind.
    struct Kind {
        int count = 0;
        double totalMs = 0, longestMs = 0;
    };
    std::map<std::string, Kind> kinds;
    // Told of every delivery longer than kSlowMs.
    std::function<void(const std::string&, double, ThreadTimes)> onSlow;

  private:
    ThreadClock clock_;
    int depth_ = 0;
    const char* sessionEvent_ = nullptr;
};

// With --pin, the window's thread and the bare thread share one CPU, so that the bare
// thread meets every stall of that CPU and "own" is what the window itself took. Threads
// and processes started later are left free (Unpinned), as without --pin.
class CpuPin {
  public:
    explicit CpuPin(bool on) : on_(on) {
        CPU_ZERO(&all_);
        CPU_ZERO(&one_);
        if (on_ && sched_getaffinity(0, sizeof all_, &all_) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &all_)) {
                    cpu_ = cpu;  // the last one
                }
            }
            CPU_SET(cpu_, &one_);
        } else {
            on_ = false;
        }
    }
    bool On() const { return on_; }
    int Cpu() const { return cpu_; }
    // The calling thread runs on the pinned CPU only.
    void Pin() const {
        if (on_) {
            sched_setaffinity(0, sizeof one_, &one_);
        }
    }
    // The calling thread may run anywhere again.
    void Free() const {
        if (on_) {
            sched_setaffinity(0, sizeof all_, &all_);
        }
    }

  private:
    bool on_;
    int cpu_ = 0;
    cpu_set_t all_;
    cpu_set_t one_;
};

// Starts threads and processes from a pinned thread without handing them its CPU.
class Unpinned {
  public:
    explicit Unpinned(const CpuPin& pin) : pin_(pin) { pin_.Free(); }
    ~Unpinned() { pin_.Pin(); }
    Unpinned(const Unpinned&) = delete;
    Unpinned& operator=(const Unpinned&) = delete;

  private:
    const CpuPin& pin_;
};

struct Interval {
    Steady::time_point from, to;
};

// The machine's share: a bare thread that only sleeps 2 ms at a time, beside the
// window. Its longest gap is what the machine (scheduler, other processes, a virtual
// CPU left waiting by its host) does to any thread, with no window involved.
class BareThreadProbe {
  public:
    explicit BareThreadProbe(const CpuPin& pin)
        : thread_([this, &pin] {
              pin.Pin();
              Steady::time_point last = Steady::now();
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
                  const Steady::time_point now = Steady::now();
                  const double gap = Ms(now - last);
                  std::lock_guard lock(mutex_);
                  longest_ = std::max(longest_, gap);
                  if (gap > kSlowMs) {
                      // Beyond the sleep it asked for.
                      stalls_.push_back({last + std::chrono::milliseconds(kProbeMs), now});
                  }
                  last = now;
              }
          }) {}
    ~BareThreadProbe() {
        stop_ = true;
        thread_.join();
    }
    BareThreadProbe(const BareThreadProbe&) = delete;
    BareThreadProbe& operator=(const BareThreadProbe&) = delete;

    void Reset() {
        std::lock_guard lock(mutex_);
        longest_ = 0;
        stalls_.clear();
    }
    double Longest() const {
        std::lock_guard lock(mutex_);
        return longest_;
    }
    // How much of span the bare thread was stalled, in ms.
    double Overlap(const Interval& span) const {
        std::lock_guard lock(mutex_);
        double ms = 0;
        for (const Interval& stall : stalls_) {
            const Steady::time_point from = std::max(span.from, stall.from);
            const Steady::time_point to = std::min(span.to, stall.to);
            ms += from < to ? Ms(to - from) : 0;
        }
        return ms;
    }

  private:
    mutable std::mutex mutex_;
    double longest_ = 0;
    std::vector<Interval> stalls_;  // beyond the sleep, of the gaps longer than kSlowMs
    std::atomic<bool> stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

// A timer on the window's thread that remembers the longest gap between its firings.
class GapProbe {
  public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Steady::time_point now = Steady::now();
            const ThreadTimes times = clock_.Now();
            if (onGap && Ms(now - last_) > kSlowMs) {
                onGap(Ms(now - last_), times - lastTimes_);
            }
            const double gap = Ms(now - last_);
            if (gap > longest_) {
                longest_ = gap;
                longestSpent_ = times - lastTimes_;
            }
            if (gap > kSlowMs) {
                gaps_.push_back({last_, now});
            } else {
                longestShort_ = std::max(longestShort_, gap);
            }
            last_ = now;
            lastTimes_ = times;
            if (onFire) {
                onFire();
            }
        });
        last_ = Steady::now();
        lastTimes_ = clock_.Now();
        timer_.start(kProbeMs);
    }
    // A new flow: a gap under way counts for it, since the flow's first step runs in it.
    void Reset() {
        longest_ = 0;
        longestSpent_ = {};
        longestShort_ = 0;
        gaps_.clear();
    }
    // A new flow after the bench itself held the thread (starting a kqsim process).
    void Restart() {
        Reset();
        last_ = Steady::now();
        lastTimes_ = clock_.Now();
    }
    double Longest() const { return longest_; }
    // How the window's thread spent the longest gap.
    ThreadTimes LongestSpent() const { return longestSpent_; }
    // The longest gap once what stalled the bare thread meanwhile is taken out of each.
    double LongestOwn(const BareThreadProbe& bare) const {
        double own = longestShort_;
        for (const Interval& gap : gaps_) {
            own = std::max(own, Ms(gap.to - gap.from) - bare.Overlap(gap));
        }
        return own;
    }

    std::function<void()> onFire;
    std::function<void(double, ThreadTimes)> onGap;  // every gap longer than kSlowMs

  private:
    ThreadClock clock_;
    QTimer timer_;
    Steady::time_point last_;
    ThreadTimes lastTimes_;
    double longest_ = 0;
    ThreadTimes longestSpent_;
    double longestShort_ = 0;     // of the gaps up to kSlowMs
    std::vector<Interval> gaps_;  // the longer ones
};

// Message boxes are told on stderr and closed at once; file choosers are cancelled.
class BenchDialogs : public kq::UserDialogs {
  public:
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "window_bench: message box: %s\n", text.c_str());
    }
    fs::path ChooseFile(const kq::FileChoice&) override { return {}; }
    bool Confirm(const std::string&) override { return false; }
};

// What the window has been shown so far.
struct Seen {
    int connected = 0, disconnected = 0, records = 0, iqTables = 0, pulls = 0, busyEnds = 0;
    int transferSteps = 0;  // progress of a transfer (a bar longer than one step)
    uint8_t software = 0;
    bool busy = false;
    std::vector<std::string> statuses;
};

// CPU time of this process (window, session and their threads), and of the whole
// machine (every CPU, every process: kqsim, and whatever else runs), in ms.
struct CpuUse {
    double processMs = 0;
    double machineMs = 0;
    static CpuUse Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        CpuUse use;
        use.processMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        std::ifstream stat("/proc/stat");
        std::string cpu;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0,
                           softirq = 0, steal = 0;
        if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) {
            const double tick = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
            use.machineMs =
                static_cast<double>(user + nice + system + irq + softirq + steal) * tick;
        }
        return use;
    }
};

struct Result {
    std::string name;
    double gapMs = 0;
    ThreadTimes gapSpent;
    double processCpu = 0, machineCpu = 0;  // in CPUs: 1.0 is one CPU all the time
    double bareGapMs = 0;                   // the bare thread's longest gap meanwhile
    double ownGapMs = 0;  // the longest gap less what stalled the bare thread meanwhile
    double durationMs = 0;
    TimedApplication::Delivery slowest;
    bool ended = false;
};

class Bench {
  public:
    Bench(TimedApplication& app, const CpuPin& pin, bool verbose)
        : app_(app), verbose_(verbose), bare_(pin) {
        if (verbose_) {
            app_.onSlow = [this](const std::string& what, double ms, ThreadTimes spent) {
                std::printf("   %7.0f ms   delivery %.1f ms (ran %.1f, waited %.1f): %s\n",
                            Ms(Steady::now() - flowStart_), ms, spent.cpuMs, spent.waitMs,
                            what.c_str());
            };
            probe_.onGap = [this](double ms, ThreadTimes spent) {
                std::printf("   %7.0f ms   gap %.1f ms (ran %.1f, waited %.1f)\n",
                            Ms(Steady::now() - flowStart_), ms, spent.cpuMs, spent.waitMs);
            };
        }
    }

    // Runs the event loop from start() until done() (checked at each probe firing) or
    // timeoutMs, and prints the flow's figures.
    Result Flow(const std::string& name, const std::function<void()>& start,
                const std::function<bool()>& done, int timeoutMs, bool restart = false) {
        if (restart) {
            probe_.Restart();
        } else {
            probe_.Reset();
        }
        app_.slowest = {};
        app_.kinds.clear();
        bare_.Reset();
        flowStart_ = Steady::now();
        const CpuUse cpuAtStart = CpuUse::Now();
        if (verbose_) {
            std::printf("-- %s\n", name.c_str());
        }
        if (start) {
            start();
        }
        Result result;
        result.name = name;
        result.ended = RunUntil(done, timeoutMs);
        result.durationMs = Ms(Steady::now() - flowStart_);
        result.gapMs = probe_.Longest();
        result.gapSpent = probe_.LongestSpent();
        result.slowest = app_.slowest;
        result.bareGapMs = bare_.Longest();
        result.ownGapMs = probe_.LongestOwn(bare_);
        const CpuUse cpuAtEnd = CpuUse::Now();
        result.processCpu = (cpuAtEnd.processMs - cpuAtStart.processMs) / result.durationMs;
        result.machineCpu = (cpuAtEnd.machineMs - cpuAtStart.machineMs) / result.durationMs;
        std::printf(
            "%-50s %6.1f %6.1f %6.1f %8.0f   %5.1f %5.1f   %4.2f %4.2f   %s %.1f (%.1f "
            "%.1f)%s\n",
            name.c_str(), result.gapMs, result.ownGapMs, result.bareGapMs, result.durationMs,
            result.gapSpent.cpuMs, result.gapSpent.waitMs, result.processCpu, result.machineCpu,
            result.slowest.what.c_str(), result.slowest.ms, result.slowest.spent.cpuMs,
            result.slowest.spent.waitMs, result.ended ? "" : "   DID NOT END");
        if (verbose_) {
            for (const auto& [kind, figures] : app_.kinds) {
                std::printf("   session event \"%s\": %d, %.2f ms each, longest %.1f ms\n",
                            kind.c_str(), figures.count, figures.totalMs / figures.count,
                            figures.longestMs);
            }
        }
        std::fflush(stdout);
        results_.push_back(result);
        return result;
    }

    // The event loop until done() or timeoutMs, outside any flow.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        const Steady::time_point until = Steady::now() + std::chrono::milliseconds(timeoutMs);
        bool ended = done();
        if (!ended) {
            QEventLoop loop;
            probe_.onFire = [&] {
                ended = done();
                if (ended || Steady::now() >= until) {
                    loop.quit();
                }
            };
            loop.exec();
            probe_.onFire = nullptr;
        }
        return ended;
    }

    void Observe(const kq::SessionEvent& event) {
        const char* name = kEventNames[event.index()];
        app_.NameSessionEvent(name);
        std::visit(
            [this](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, kq::ConnectedEvent>) {
                    ++seen.connected;
                    seen.software = e.software;
                } else if constexpr (std::is_same_v<T, kq::DisconnectedEvent>) {
                    ++seen.disconnected;
                } else if constexpr (std::is_same_v<T, kq::RecordEvent>) {
                    ++seen.records;
                } else if constexpr (std::is_same_v<T, kq::IqTableEvent>) {
                    ++seen.iqTables;
                } else if constexpr (std::is_same_v<T, kq::PullEvent>) {
                    ++seen.pulls;
                    if (onPull) {
                        std::exchange(onPull, nullptr)();
                    }
                } else if constexpr (std::is_same_v<T, kq::BusyEvent>) {
                    seen.busy = e.busy;
                    seen.busyEnds += e.busy ? 0 : 1;
                } else if constexpr (std::is_same_v<T, kq::ProgressEvent>) {
                    seen.transferSteps += e.range > 1 ? 1 : 0;
                } else if constexpr (std::is_same_v<T, kq::StatusEvent>) {
                    seen.statuses.push_back(e.text);
                }
                if (verbose_) {
                    Tell(e);
                }
            },
            event);
    }

    bool AllWithin(double Result::*gap) const {
        return std::all_of(results_.begin(), results_.end(),
                           [gap](const Result& r) { return r.ended && r.*gap <= kAnswerMs; });
    }
    bool AllEnded() const {
        return std::all_of(results_.begin(), results_.end(),
                           [](const Result& r) { return r.ended; });
    }

    Seen seen;
    // Called once, when the next pull reaches the window (after the page answered it).
    std::function<void()> onPull;

  private:
    template <class T>
    void Tell(const T& e) {
        const double at = Ms(Steady::now() - flowStart_);
        if constexpr (std::is_same_v<T, kq::StatusEvent>) {
            std::printf("   %7.0f ms status \"%s\"\n", at, e.text.c_str());
        } else if constexpr (std::is_same_v<T, kq::ConnectedEvent>) {
            std::printf("   %7.0f ms connected model 0x%02X S%d H%d\n", at, e.model, e.software,
                        e.hardware);
        } else if constexpr (std::is_same_v<T, kq::ProgressEvent>) {
            if (e.range > 1 && (e.position == 0 || e.position == e.range)) {
                std::printf("   %7.0f ms progress %d/%d\n", at, e.position, e.range);
            }
        } else if constexpr (std::is_same_v<T, kq::BusyEvent>) {
            std::printf("   %7.0f ms busy %d\n", at, e.busy ? 1 : 0);
        } else {
            std::printf("   %7.0f ms %s\n", at, kEventNames[kq::SessionEvent(e).index()]);
        }
    }

    TimedApplication& app_;
    bool verbose_;
    GapProbe probe_;
    BareThreadProbe bare_;
    Steady::time_point flowStart_ = Steady::now();
    std::vector<Result> results_;
};

int UnitFrequency(const fs::path& state) {
    std::ifstream in(state / "configuration-0x82.bin", std::ios::binary);
    const std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), {});
    kq::ConfigRecord record;
    kq::DecodeConfigBlock(block, 0x82, record);
    return record.frequencyKHz;
}

bool WriteBytes(const fs::path& file, size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
    }
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false, pinned = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--pin") {
            pinned = true;
        } else {
            std::fprintf(stderr, "usage: window_bench [--verbose] [--pin]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const fs::path dir = fs::temp_directory_path() / ("kqwindow-" + std::to_string(getpid()));
    fs::remove_all(dir);
    for (const char* folder : {"firmware", "logos", "state82", "state78", "runtime"}) {
        fs::create_directories(dir / folder);
    }
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str());
    }
    // Manufacturer mode: the IQ list and the reference; a logo for the default step.
    std::ofstream(dir / "firmware" / "manufacturer.txt").put('\n');
    if (!WriteBytes(dir / "logos" / "bench.dg1", kLogoSize)) {
        std::fprintf(stderr, "window_bench: could not write the logo\n");
        return 1;
    }
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    const fs::path unitLink = dir / "COM3";

    kq::InstallQuietMessageHandler();
    TimedApplication app(argc, argv);
    QApplication::setApplicationName("KQIface");
    std::printf(
        "window_bench on Qt's %s platform: the longest gap of a %d ms timer on the "
        "window's thread, per flow\n",
        qPrintable(QApplication::platformName()), kProbeMs);
    std::printf(
        "gap: the longest gap of the probe, in ms; own: the same less what stalled a bare\n"
        "thread (one that only sleeps %d ms at a time) meanwhile; bare: that thread's longest\n"
        "gap, the machine's share; ran, wait: of the longest gap, ms the window's thread ran\n"
        "and ms it was ready to run but waited for a CPU; CPUs used during the flow by this\n"
        "process (tool) and by the whole machine (all, %ld CPUs); the slowest event delivery\n"
        "on the window's thread, ms (ran, wait).\n",
        kProbeMs, sysconf(_SC_NPROCESSORS_ONLN));
    const CpuPin pin(pinned);
    pin.Pin();
    if (pin.On()) {
        std::printf("--pin: the window's thread and the bare thread run on CPU %d only\n",
                    pin.Cpu());
    }
    std::printf("%-50s %6s %6s %6s %8s   %5s %5s   %4s %4s   %s\n", "flow", "gap", "own", "bare",
                "duration", "ran", "wait", "tool", "all", "slowest delivery");

    Bench bench(app, pin, verbose);
    Seen& seen = bench.seen;
    // What the machine alone does to a timer: no window, no session, no kqsim yet.
    const Steady::time_point idleFrom = Steady::now();
    bench.Flow(
        "baseline: the probe alone (4 s)", {},
        [&] { return Steady::now() - idleFrom >= std::chrono::seconds(4); }, 5000);

    // Three ports that never answer, before the unit's.
    std::vector<std::unique_ptr<kq::test::KqsimProcess>> silent;
    for (int port = 0; port < 3; ++port) {
        const Unpinned unpinned(pin);
        silent.push_back(std::make_unique<kq::test::KqsimProcess>(
            dir / ("COM" + std::to_string(port)), std::vector<std::string>{"--silent"}));
    }

    const kq::AppSettings settings = kq::LoadAppSettings(dir);
    auto opener = kq::MakeSystemPortOpener();
    kq::CXmit link(*opener, kq::SystemClock());
    BenchDialogs dialogs;
    std::unique_ptr<kq::AsyncBeeper> windowBeeper;
    {
        const Unpinned unpinned(pin);  // its thread
        windowBeeper = std::make_unique<kq::AsyncBeeper>(kq::SystemBeeper());
    }
    // kqsim on the unit's port.
    const auto startUnit = [&pin](const fs::path& at, const std::vector<std::string>& args) {
        const Unpinned unpinned(pin);
        return std::make_unique<kq::test::KqsimProcess>(at, args);
    };
    int status = 0;
    {
        kq::CKQ300IfaceDlg dialog({kq::SystemClock(), *windowBeeper, dialogs, settings});
        kq::WindowSession session(
            dialog, link, kq::SystemClock(), kq::SystemBeeper(), settings,
            [&bench](const kq::SessionEvent& event) { bench.Observe(event); });
        dialog.OnInitDialog();
        dialog.show();
        kq::CSetting& page = dialog.Page();
        auto* frequency = qobject_cast<QLineEdit*>(page.Control(1007));
        auto* setAsDefault = qobject_cast<QPushButton*>(page.Control(1071));

        const Steady::time_point started = Steady::now();
        bench.Flow(
            "scan: three silent ports, no unit (4 s)",
            [&] {
                const Unpinned unpinned(pin);
                session.Start();
            },
            [&] { return Steady::now() - started >= std::chrono::seconds(4); }, 5000, true);

        const std::vector<std::string> unit82 = {"--paced", "--model", "0x82",
                                                 "--sw",    "21",      "--hw",
                                                 "3",       "--state", (dir / "state82").string()};
        auto unit = startUnit(unitLink, unit82);
        int records = seen.records;
        bench.Flow(
            "connect: the unit behind them, until shown", {},
            [&] { return seen.connected == 1 && seen.records > records; }, 15000, true);

        int pulls = seen.pulls;
        bench.Flow(
            "apply an edit, until read back",
            [&] {
                pulls = seen.pulls;
                frequency->setText("522000");
            },
            [&] {
                if (seen.pulls == pulls) {
                    records = seen.records;  // the read-back comes after the pull
                    return false;
                }
                return seen.records > records;
            },
            10000);
        if (UnitFrequency(dir / "state82") != 522000) {
            std::fprintf(stderr, "window_bench: the edit did not reach the unit\n");
            status = 1;
        }

        int busyEnds = seen.busyEnds;
        const size_t statuses = seen.statuses.size();
        bench.Flow(
            "default step with a 64 KiB logo",
            [&] {
                page.SetLogoText("bench.dg1");
                setAsDefault->click();
            },
            [&] {
                // The outcome is told after the step.
                const auto told = [&](const std::string& text) {
                    return text == "Default parameters set" || text.starts_with("Not made") ||
                           text.starts_with("Logo not");
                };
                return seen.busyEnds > busyEnds && !seen.busy &&
                       std::any_of(seen.statuses.begin() + static_cast<std::ptrdiff_t>(statuses),
                                   seen.statuses.end(), told);
            },
            60000);
        if (std::find(seen.statuses.begin() + static_cast<std::ptrdiff_t>(statuses),
                      seen.statuses.end(), "Default parameters set") == seen.statuses.end()) {
            std::fprintf(stderr, "window_bench: the default step did not end well\n");
            status = 1;
        }
        // The step ends with the unit's restart: the page takes edits again once it is back.
        const int backAfterDefault = seen.connected;
        bench.Flow(
            "the restart after the default step, until shown", {},
            [&] { return seen.connected > backAfterDefault; }, 15000);

        int disconnected = seen.disconnected;
        bench.Flow(
            "dead line: unit stops answering during an apply",
            [&] {
                bench.onPull = [&] { unit->Signal(SIGSTOP); };
                frequency->setText("530000");
            },
            [&] { return seen.disconnected > disconnected; }, 60000);
        unit->Signal(SIGCONT);
        unit->Stop();
        fs::remove(unitLink);

        unit = startUnit(unitLink, unit82);
        const int connected = seen.connected;
        records = seen.records;
        // Connected and shown: the read-back is not to land on the next edit.
        bench.RunUntil([&] { return seen.connected > connected && seen.records > records; }, 15000);
        disconnected = seen.disconnected;
        bench.Flow(
            "dead line: kqsim killed during an apply",
            [&] {
                bench.onPull = [&] { unit->Signal(SIGKILL); };
                frequency->setText("538000");
            },
            [&] { return seen.disconnected > disconnected; }, 60000);
        unit->Stop();
        unit.reset();
        fs::remove(unitLink);
        silent.clear();

        const std::vector<std::string> unit78 = {
            "--paced", "--model", "0x78", "--hw", "3", "--state", (dir / "state78").string()};
        unit = startUnit(unitLink, unit78);
        int iqTables = seen.iqTables;
        records = seen.records;
        const int connected78 = seen.connected;
        bench.Flow(
            "connect a 0x78 unit, with its IQ table", {},
            [&] {
                return seen.connected > connected78 && seen.iqTables > iqTables &&
                       seen.records > records;
            },
            15000, true);

        iqTables = seen.iqTables;
        bench.Flow(
            "IQ table write after a cell edit, until read back",
            [&] { page.OnIqEndLabelEdit(0, kq::CIqList::kAmplitudeColumn, QString("5")); },
            [&] { return seen.iqTables > iqTables; }, 10000);
        if (page.iqTable.rowCount < 1 || page.iqTable.rows[0].dAmp != 5) {
            std::fprintf(stderr, "window_bench: the IQ table did not take the edit\n");
            status = 1;
        }

        disconnected = seen.disconnected;
        unit->Stop();
        fs::remove(unitLink);
        bench.RunUntil([&] { return seen.disconnected > disconnected; }, 5000);
        std::string error;
        if (kq::sim::WriteDemoFirmware(settings.FirmwareFolder, 0x82, 22, 3, kImageSize, error)
                .empty()) {
            std::fprintf(stderr, "window_bench: %s\n", error.c_str());
            return 1;
        }
        unit = startUnit(unitLink, unit82);
        int steps = seen.transferSteps;
        const int connectedBefore = seen.connected;
        records = seen.records;
        bench.Flow(
            "image upgrade, 256 KiB, until back and shown", {},
            [&] {
                return seen.connected > connectedBefore && seen.software == 22 &&
                       seen.records > records;
            },
            120000, true);
        if (seen.transferSteps == steps) {
            std::fprintf(stderr, "window_bench: no image was transferred\n");
            status = 1;
        }

        disconnected = seen.disconnected;
        unit->Stop();
        fs::remove(unitLink);
        bench.RunUntil([&] { return seen.disconnected > disconnected; }, 5000);
        if (kq::sim::WriteDemoFirmware(settings.FirmwareFolder, 0x78, 11, 3, kModuleSize, error)
                .empty()) {
            std::fprintf(stderr, "window_bench: %s\n", error.c_str());
            return 1;
        }
        unit = startUnit(unitLink, unit78);
        steps = seen.transferSteps;
        const int connectedBefore78 = seen.connected;
        records = seen.records;
        bench.Flow(
            "module upgrade, until back and shown", {},
            [&] { return seen.connected > connectedBefore78 && seen.records > records; }, 120000,
            true);
        if (seen.transferSteps == steps) {
            std::fprintf(stderr, "window_bench: no module was transferred\n");
            status = 1;
        }
        unit->Stop();
    }
    std::printf("every longest gap within %.0f ms: %s; less the machine's stalls: %s\n", kAnswerMs,
                bench.AllWithin(&Result::gapMs) ? "yes" : "NO",
                bench.AllWithin(&Result::ownGapMs) ? "yes" : "NO");
    fs::remove_all(dir);
    return bench.AllEnded() ? status : 1;
}
