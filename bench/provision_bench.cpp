// The production line at the speed of the wire: kqsim --units paces every line at
// 115200 baud, and kqctl provision readies 1, 8 and 32 model-0x82 units at once (a
// 64 KiB firmware image, the configuration, the default with its logo, the read-back).
// Figures: each batch's time against one unit alone; kqctl's processor time (user and
// system, which the machine's other load does not inflate) per slot over the batch;
// kqctl's largest resident memory; and, with one unit of eight going silent in the
// middle of its image, the other seven units' times against the same seven without it.
// Run by hand: build/bin/provision_bench

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "KqsimUnits.h"
#include "config/ConfigCodec.h"
#include "text/Json.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

struct Batch {
    double wall = 0;    // s
    double cpu = 0;     // kqctl's user and system time, s
    double maxRssKb = 0;  // kqctl's
    int passed = 0;
    std::map<int, double> unitSeconds;  // slot -> the unit's steps, summed
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// Runs kqctl provision on count units (options for kqsim beyond pacing and state).
Batch Run(const fs::path& dir, const std::string& name, int count,
          const std::vector<std::string>& unitOptions) {
    const fs::path ports = dir / ("ports-" + name);
    std::vector<std::string> options = {"--paced", "--quiet", "--state",
                                        (dir / ("state-" + name)).string()};
    options.insert(options.end(), unitOptions.begin(), unitOptions.end());
    kq::test::KqsimUnits sim(ports, count, options, dir / ("kqsim-" + name + ".log"));
    Batch batch;
    if (!sim.Running()) {
        std::fprintf(stderr, "provision_bench: kqsim did not start\n");
        return batch;
    }
    std::string command = "cd '" + dir.string() + "' && exec " + KQCTL_PATH +
                          " provision site.toml --records records/" + name + ".jsonl";
    for (int k = 1; k <= count; ++k) {
        command += " --port '" + sim.Port(k).string() + "'";
    }
    command += " > '" + (dir / (name + ".out")).string() + "' 2>&1";
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        return batch;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    batch.wall = Seconds(std::chrono::steady_clock::now() - start).count();
    batch.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    batch.maxRssKb = static_cast<double>(usage.ru_maxrss);
    std::ifstream records(dir / "records" / (name + ".jsonl"));
    for (std::string line; std::getline(records, line);) {
        const auto record = kq::ParseJson(line);
        if (!record) {
            continue;
        }
        batch.passed += (*record)["verdict"] == "PASS";
        double ms = 0;
        for (const kq::Json& step : (*record)["steps"]) {
            ms += step["ms"].get<double>();
        }
        batch.unitSeconds[(*record)["slot"].get<int>()] = ms / 1000.0;
    }
    return batch;
}

double MeanOf(const Batch& batch, int leftOut) {
    double sum = 0;
    int n = 0;
    for (const auto& [slot, seconds] : batch.unitSeconds) {
        if (slot != leftOut) {
            sum += seconds;
            ++n;
        }
    }
    return n ? sum / n : 0;
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("provision_bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "logos");
    fs::create_directories(dir / "config");
    kq::test::WriteBytes(dir / "logos" / "kq.dg1", std::vector<uint8_t>(900, 0x5A));
    kq::ConfigRecord site = kq::sim::FactoryRecord(0x82);
    site.frequencyKHz = 602000;
    site.logoName = u"kq.dg1";
    std::vector<uint8_t> block(kq::kConfigBlockSize);
    block.resize(kq::EncodeConfigBlock(site, 0x82, block).value());
    kq::test::WriteBytes(dir / "config" / "site.kq350sd", block);
    std::string references;
    for (int i = 1; i <= 200; ++i) {
        references += "B-" + std::to_string(i) + "\n";
    }
    std::ofstream(dir / "references.txt") << references;
    std::ofstream(dir / "site.toml")
        << "model = 0x82\nfirmware = \"firmware\"\nconfiguration = \"config/site.kq350sd\"\n"
           "references = \"references.txt\"\n";
    const std::string make = std::string(KQSIM_PATH) + " --make-firmware '" +
                             (dir / "firmware").string() +
                             "' --model 0x82 --sw 22 --size 65536 > /dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "provision_bench: cannot make the firmware\n");
        return 1;
    }
    std::printf("machine: %ld processors, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str());

    const Batch one = Run(dir, "one", 1, {});
    std::printf(
        "1 unit: %.2f s, %d passed; kqctl %.3f s of processor, %.2f%% of a core; "
        "max RSS %.1f MB\n",
        one.wall, one.passed, one.cpu, one.cpu / one.wall * 100, one.maxRssKb / 1024.0);
    std::map<int, Batch> batches;
    for (const int n : {8, 32}) {
        const Batch b = Run(dir, "batch" + std::to_string(n), n, {});
        batches[n] = b;
        std::printf(
            "%d units: %.2f s, %d passed = %.3f x one unit alone; kqctl %.3f s of "
            "processor = %.2f%% of a core per slot; max RSS %.1f MB\n",
            n, b.wall, b.passed, b.wall / one.wall, b.cpu, b.cpu / b.wall / n * 100,
            b.maxRssKb / 1024.0);
    }
    // Unit 3 answers its first 20 requests: silent in the middle of its image.
    const Batch silent = Run(dir, "silent8", 8, {"--unit", "3", "--stop-after", "20"});
    const double base = MeanOf(batches[8], 3);
    const double others = MeanOf(silent, 3);
    std::printf(
        "8 units, unit 3 silent mid-image: %d passed; the other 7 take %.2f s each "
        "against %.2f s beside a sound unit 3 (%+.1f%%)\n",
        silent.passed, others, base, (others / base - 1) * 100);
    std::printf("machine afterwards: load average %s\n", LoadAverage().c_str());
    fs::remove_all(dir);
    return 0;
}
