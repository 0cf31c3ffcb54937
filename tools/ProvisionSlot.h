#pragma once
// One slot of kqctl provision: a port, its own thread and link, and the units that come
// to it one after the other (one, without --continuous).

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "ProvisionEvents.h"
#include "provision/ProvisionFlow.h"

namespace kqctl {

// What every slot of a run shares; read only while the slots run, but for the pool
// (which locks) and stop.
struct RunSetup {
    const kq::Recipe* recipe = nullptr;
    kq::ReferencePool* references = nullptr;
    std::map<std::u16string, kq::MadeDefault> defaultsMade;
    std::filesystem::path workingFolder;
    std::filesystem::path recordsFolder;
    bool check = false;
    bool continuous = false;
    std::atomic<bool> stop = false;
    // The record's fields that are the run's.
    std::string run, station, operatorName, tool, recipeName;
};

class Slot {
  public:
    Slot(int number, std::string port, RunSetup& run, EventQueue& events);
    ~Slot();  // waits for the thread
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    void Start();
    int Number() const { return number_; }
    const std::string& Port() const { return port_; }

  private:
    void Run();
    void Post(SlotEvent event);
    int number_;
    std::string port_;
    RunSetup& run_;
    EventQueue& events_;
    std::thread thread_;
};

}  // namespace kqctl
