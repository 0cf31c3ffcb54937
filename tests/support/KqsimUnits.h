#pragma once
// kqsim --units N as a child process: N simulated units on DIR/COM1 to DIR/COMN, its
// log (every request each unit received) in a file, for batch tests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace kq::test {

class KqsimUnits {
  public:
    // Starts kqsim --units count --link folder with extra, logging to log, and waits (at
    // most 5 s) for the links to appear.
    KqsimUnits(std::filesystem::path folder, int count, std::vector<std::string> extra,
               std::filesystem::path log)
        : folder_(std::move(folder)), count_(count), log_(std::move(log)) {
        std::vector<std::string> args = {KQSIM_PATH, "--units", std::to_string(count), "--link",
                                         folder_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = SpawnChild(KQSIM_PATH, std::move(args), log_, ChildLog::Append);
        for (int i = 0; i < 500 && !Running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~KqsimUnits() { Stop(); }
    KqsimUnits(const KqsimUnits&) = delete;
    KqsimUnits& operator=(const KqsimUnits&) = delete;

    void Stop() { EndChild(pid_); }
    bool Running() const {
        for (int k = 1; k <= count_; ++k) {
            if (!std::filesystem::is_symlink(Port(k))) {
                return false;
            }
        }
        return pid_ > 0;
    }
    std::filesystem::path Port(int k) const { return folder_ / ("COM" + std::to_string(k)); }
    // What the log holds now.
    std::string Log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    std::filesystem::path folder_;
    int count_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace kq::test
