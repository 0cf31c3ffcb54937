// firmware.cfg, extension.bin and the stored module headers the probe reads, from
// arbitrary bytes: the input up to its first 0x00 is firmware.cfg, the rest is both
// extension.bin and the content of every storage block the list names. The package is
// read against an in-process simulated unit; nothing may be read outside the reply or
// past the 512-byte header block, and the verdicts must agree with the header.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "SimLine.h"
#include "SimUnit.h"
#include "firmware/FirmwarePackage.h"
#include "link/CXmit.h"

namespace {

namespace fs = std::filesystem;

// The package files live here for the run and go with it.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("kqfuzz-package-" + std::to_string(getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& Folder() {
    static const TempFolder folder;
    return folder.path;
}

void Write(const fs::path& file, std::span<const uint8_t> bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const auto zero = std::find(input.begin(), input.end(), uint8_t{0});
    const std::span<const uint8_t> cfg(input.begin(), zero);
    const std::span<const uint8_t> rest =
        zero == input.end() ? std::span<const uint8_t>{} : std::span(zero + 1, input.end());

    // The parser alone, and each entry's header checks against the rest as a header.
    const kq::ModulePackage parsed =
        kq::ParseModuleList({reinterpret_cast<const char*>(cfg.data()), cfg.size()});
    Require(parsed.count >= 0 && parsed.count <= kq::kMaxModules);
    for (int i = 0; i < parsed.count; ++i) {
        const kq::ModuleEntry& e = parsed.entries[static_cast<size_t>(i)];
        const int needed = kq::HeaderBytesNeeded(e);
        Require(needed >= 0 && needed <= kq::kModuleHeaderSize);
        const auto verdict = kq::JudgeModuleHeader(e, rest);
        Require(verdict == kq::HeaderVerdict::Unreadable ||
                (needed > 0 && rest.size() >= static_cast<size_t>(needed)));
    }

    // The whole package read against a unit whose blocks hold the rest.
    const fs::path& folder = Folder();
    Write(folder / "firmware.cfg", cfg);
    Write(folder / "extension.bin", rest);
    kq::ManualClock clock;
    kq::sim::SimLine line(clock);
    kq::sim::SimUnit unit({.model = 0x78});
    for (int i = 0; i < parsed.count; ++i) {
        const auto id = static_cast<uint16_t>(parsed.entries[static_cast<size_t>(i)].ModuleId);
        unit.blocks[id] = std::vector<uint8_t>(rest.begin(), rest.end());
    }
    line.Plug(0, unit);
    kq::CXmit link(line, clock);
    link.PortHandle = line.Open(0);
    kq::QuietUpgradeReport report;
    const bool bypass = size % 2 == 1;  // otherwise the digests stop nearly every input
    const kq::ModulePackage package = kq::ReadModulePackage(
        link, folder / "firmware.cfg", folder / "extension.bin", bypass, 0, report);
    Require(package.count <= parsed.count);
    for (const auto& request : unit.Requests()) {
        if (request.command == 0xC0 && request.data.size() == 3 && request.data[0] == 0x03) {
            Require(request.data[1] + request.data[2] * 256 <= kq::kModuleHeaderSize);
        }
    }
    for (int i = 0; i < package.count; ++i) {
        const kq::ModuleEntry& e = package.entries[static_cast<size_t>(i)];
        if (e.InstalledVersion) {
            Require(static_cast<size_t>(e.VersionOffset) < rest.size());
            Require(*e.InstalledVersion == rest[static_cast<size_t>(e.VersionOffset)]);
        }
    }
    return 0;
}
