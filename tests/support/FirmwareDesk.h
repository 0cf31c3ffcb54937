#pragma once
// The firmware flow against an in-process simulated unit on a manual clock, with a
// firmware folder of its own and a report that remembers what the user was shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FileBytes.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "firmware/Md5.h"
#include "firmware/UpgradeCheck.h"
#include "firmware/UpgradeReport.h"
#include "link/CXmit.h"
#include "platform/Clock.h"

namespace kq::test {

class RecordingReport : public UpgradeReport {
  public:
    struct Status {
        std::string text;
        int durationMs;
        bool wait;
        bool operator==(const Status&) const = default;
    };
    void ShowStatus(const std::string& text, int durationMs, bool wait) override {
        statuses.push_back({text, durationMs, wait});
        events.push_back("status " + text);
    }
    void SetProgress(int range, int position) override { progress.emplace_back(range, position); }
    void EnableMainWindow(bool enabled) override {
        windowEnabled.push_back(enabled);
        events.push_back(enabled ? "enable" : "disable");
    }
    void ShowMessageBox(const std::string& text) override {
        boxes.push_back(text);
        events.push_back("box " + text);
    }
    void Beep(int frequencyHz, int durationMs) override {
        beeps.emplace_back(frequencyHz, durationMs);
        events.push_back("beep");
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& s : statuses) texts.push_back(s.text);
        return texts;
    }
    void Clear() { *this = RecordingReport(); }

    std::vector<Status> statuses;
    std::vector<std::pair<int, int>> progress;
    std::vector<bool> windowEnabled;
    std::vector<std::string> boxes;
    std::vector<std::pair<int, int>> beeps;
    std::vector<std::string> events;
};

using Bytes = std::vector<uint8_t>;

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

class FirmwareDesk : public ::testing::Test {
  protected:
    FirmwareDesk() {
        folder = std::filesystem::temp_directory_path() /
                 ("kqfw-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~FirmwareDesk() override { std::filesystem::remove_all(folder); }

    // Plugs the unit on port 0 and identifies it, as the connect step does.
    void Connect(sim::SimUnit& unit) {
        line.Plug(0, unit);
        ASSERT_TRUE(link.ScanPorts());
        unit.ClearRecords();
        report.Clear();
    }
    bool Check() {
        FirmwareContext context{link, request, folder, language, report};
        return CheckFirmwareUpgrade(context);
    }
    FirmwareContext Context() { return {link, request, folder, language, report}; }

    // An image file named as the package expects: label, version, digest of its content.
    std::filesystem::path AddImage(const Bytes& content, const std::string& version,
                                   const std::string& label = "KQ350SD") {
        const auto temp = folder / "incoming.tmp";
        WriteBytes(temp, content);
        const auto file = folder / (label + "_" + version + "_" + FileDigestHex(temp) + ".bin");
        std::filesystem::rename(temp, file);
        return file;
    }

    ManualClock clock;
    sim::SimLine line{clock};
    CXmit link{line, clock};
    UpgradeRequest request;
    RecordingReport report;
    int language = 0;
    std::filesystem::path folder;

  private:
    static inline int counter_ = 0;
};

}  // namespace kq::test

namespace kq::test {

// A module package in folder/H<hw>: module files, firmware.cfg listing them with
// their digests, and extension.bin with the digest of firmware.cfg.
struct PackageModule {
    std::string line;  // firmware.cfg fields 1 to 8; file name and digest are appended
    std::string file;
    Bytes content;
};

inline std::filesystem::path WritePackage(const std::filesystem::path& firmwareFolder, int hardware,
                                          const std::vector<PackageModule>& modules) {
    const auto hw = firmwareFolder / ("H" + std::to_string(hardware));
    std::filesystem::create_directories(hw);
    std::string cfg;
    for (const auto& m : modules) {
        WriteBytes(hw / m.file, m.content);
        cfg += m.line + " " + m.file + " " + FileDigestHex(hw / m.file) + "\r\n";
    }
    WriteText(hw / "firmware.cfg", cfg);
    WriteText(hw / "extension.bin", FileDigestHex(hw / "firmware.cfg") + "\r\n");
    return hw;
}

// A module file as the test packages write them: "KQ" (identity 0x4B51), the version
// byte, then content bytes.
inline Bytes ModuleFile(uint8_t version, size_t length, uint8_t seed) {
    Bytes bytes = Pattern(length, seed);
    if (length >= 3) {
        bytes[0] = 'K';
        bytes[1] = 'Q';
        bytes[2] = version;
    }
    return bytes;
}

// What the unit stores for a module written with its length in front.
inline Bytes Prefixed(const Bytes& file) {
    const auto n = static_cast<uint32_t>(file.size());
    Bytes stored = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    stored.insert(stored.end(), file.begin(), file.end());
    return stored;
}

}  // namespace kq::test
