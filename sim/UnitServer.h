#pragma once
// One simulated unit served on a pseudo-terminal published as a link, as kqsim runs it:
// one per unit, each on a thread of its own when there are several.

#include <atomic>
#include <filesystem>
#include <string>

#include "KqsimOptions.h"
#include "SimUnit.h"

namespace kq::sim {

struct ServedUnit {
    std::string name;  // "COM2" in the log of several units; empty for a single one
    std::filesystem::path link;
    std::filesystem::path state;  // empty: nothing kept
    UnitOptions options;
    bool quiet = false;
};

// What the signal handlers tell every unit.
struct ServerSignals {
    std::atomic<bool> stop = false;
    std::atomic<int> frontPanel = 0;  // raised once per front-panel change asked for
};

class UnitServer {
  public:
    explicit UnitServer(ServedUnit served);
    ~UnitServer();  // closes the pseudo-terminal and removes its link
    UnitServer(const UnitServer&) = delete;
    UnitServer& operator=(const UnitServer&) = delete;

    // Creates the pseudo-terminal, publishes the link (its folder made when missing; a
    // link left by an earlier run is replaced, anything else is not) and loads the
    // state. False with the reason in error; nothing is then left behind.
    bool Start(std::string& error);
    // "model 0x82 S2.1 H3 on /tmp/kq/COM3 (/dev/pts/4)": the identity the unit answers
    // with, which a remembered upgrade may have changed.
    std::string Describe() const;
    // Answers requests until signals.stop is set or the unit is unplugged.
    void Serve(const ServerSignals& signals);

  private:
    void Log(const std::string& line);
    void LogRequest(const std::string& line);
    void FlushRequests();
    void Unplug();
    void PaceArrival(size_t bytes);
    void WriteAll(const std::vector<uint8_t>& bytes);

    ServedUnit served_;
    SimUnit unit_;
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
    bool linked_ = false;
    int requests_ = 0;  // every request that arrived
    // The paced line: when the last byte the tool sent has arrived.
    long long lineFreeNs_ = 0;
    // The tool polls five times a second: a run of identical requests is logged once,
    // and its count when the run ends.
    std::string lastRequest_;
    int repeats_ = 0;
    std::string shownCurrent_, shownDefault_, shownIq_;
};

}  // namespace kq::sim
