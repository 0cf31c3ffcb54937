/*
 * Keeps a simulated unit's stored data in a folder between runs and turns that data into the text
 * kqsim logs. For model 0x82, the folder holds the configuration block, the installed software
 * version, the last committed image, and the unit's and card's files as trees. For any other
 * model, it holds one file per committed block, named by block number. LoadUnitState reads
 * whatever is present into the unit and leaves absent parts as they were; SaveUnitState writes
 * through WriteFileAtomically. DescribeBlock and DescribeIqTable decode blocks into one line each,
 * and FrontPanelNextChannel steps the stored frequency.
 */
#include "UnitState.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>

#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "config/LocalFiles.h"

namespace kq::sim {
namespace {

namespace fs = std::filesystem;

fs::path ConfigFile(const fs::path& folder) {
    return folder / "configuration-0x82.bin";
}
// The software version an installed image brought, as decimal text.
fs::path SoftwareFile(const fs::path& folder) {
    return folder / "software-0x82.txt";
}
// The image the unit booted last, byte for byte as it arrived.
fs::path ImageFile(const fs::path& folder) {
    return folder / "image-0x82.bin";
}
fs::path BlockFile(const fs::path& folder, uint16_t number) {
    return folder / ("block-" + std::to_string(number) + ".bin");
}

bool ReadFile(const fs::path& file, std::vector<uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reads the whole file byte for byte. Only a hard read error fails, so an empty file is
    // accepted.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// The unit's own files and its card's files, each under a folder of its own with the
// unit's paths below it. Only plain relative paths are kept, never one that climbs out.
fs::path FilesFolder(const fs::path& folder, bool card) {
    return folder / (card ? "card" : "unit-files");
}

bool LoadFiles(const fs::path& root, FileMap& into, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return true;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        // A write cut short leaves its new file beside the old one ("name.tmp<n>").
        if (!entry.is_regular_file() || entry.path().extension().string().rfind(".tmp", 0) == 0) {
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!ReadFile(entry.path(), bytes)) {
            error = "cannot read " + entry.path().string();
            return false;
        }
        // The key is the path below root with a leading slash, so root/KQ350HD/logo.dg1 becomes
        // "/KQ350HD/logo.dg1", the form Resolve uses.
        into["/" + fs::relative(entry.path(), root, ec).generic_string()] = std::move(bytes);
    }
    return true;
}

bool SaveFiles(const fs::path& root, const FileMap& files, std::string& error) {
    for (const auto& [path, bytes] : files) {
        // relative_path drops the leading slash. "/a/../../x" normalises to "../x" and is skipped,
        // so nothing is written outside root.
        const fs::path relative = fs::path(path).relative_path().lexically_normal();
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        std::error_code ec;
        fs::create_directories((root / relative).parent_path(), ec);
        if (!WriteFileAtomically(root / relative, bytes, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadUnitState(const fs::path& folder, SimUnit& unit, std::string& error) {
    std::error_code ec;
    // The folder is created first, so the saves that follow have somewhere to write.
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    // The two models keep different layouts, and each branch reads only its own.
    if (unit.identity.model == 0x82) {
        // Without a saved file, the unit's configuration block stays as the unit was built.
        if (fs::exists(ConfigFile(folder))) {
            std::vector<uint8_t> block;
            if (!ReadFile(ConfigFile(folder), block)) {
                error = "cannot read " + ConfigFile(folder).string();
                return false;
            }
            unit.configBlock = std::move(block);
        }
        if (std::ifstream in(SoftwareFile(folder)); in) {
            int version = -1;
            // Only 1 to 255 fits the one-byte version. The same number marks the installed image,
            // so a later save writes it back.
            if (!(in >> version) || version < 1 || version > 255) {
                error = "cannot read a software version from " + SoftwareFile(folder).string();
                return false;
            }
            unit.identity.software = static_cast<uint8_t>(version);
            unit.installedImage = static_cast<uint8_t>(version);
        }
        return LoadFiles(FilesFolder(folder, false), unit.fileSystem.files, error) &&
               LoadFiles(FilesFolder(folder, true), unit.fileSystem.cardFiles, error);
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        unsigned number = 0;
        // The round trip rejects names sscanf would accept. "block-007.bin" reads as 7 but
        // rebuilds as "block-7.bin", and "block-5.bin.bak" rebuilds without its suffix, so both
        // are skipped.
        if (std::sscanf(name.c_str(), "block-%u.bin", &number) != 1 || number > 0xFFFF ||
            name != "block-" + std::to_string(number) + ".bin") {
            continue;
        }
        std::vector<uint8_t> block;
        if (!ReadFile(entry.path(), block)) {
            error = "cannot read " + entry.path().string();
            return false;
        }
        unit.blocks[static_cast<uint16_t>(number)] = std::move(block);
    }
    return true;
}

bool SaveUnitState(const fs::path& folder, const SimUnit& unit, std::string& error) {
    if (unit.identity.model == 0x82) {
        // The version and image are written only once an image has been installed, and the image
        // only when its bytes are present.
        if (unit.installedImage) {
            const std::string text = std::to_string(*unit.installedImage) + "\n";
            if (!WriteFileAtomically(SoftwareFile(folder),
                                     std::vector<uint8_t>(text.begin(), text.end()), error)) {
                return false;
            }
            if (!unit.committedImage.empty() &&
                !WriteFileAtomically(ImageFile(folder), unit.committedImage, error)) {
                return false;
            }
        }
        // The configuration block is written even when empty. The chain stops at the first
        // failure, leaving error set by that step.
        return WriteFileAtomically(ConfigFile(folder), unit.configBlock, error) &&
               SaveFiles(FilesFolder(folder, false), unit.fileSystem.files, error) &&
               SaveFiles(FilesFolder(folder, true), unit.fileSystem.cardFiles, error);
    }
    for (const auto& [number, block] : unit.CommittedBlocks()) {
        if (!WriteFileAtomically(BlockFile(folder, number), block, error)) {
            return false;
        }
    }
    return true;
}

namespace {

// A code unit below 0x80 becomes one byte. Any other becomes two bytes, carrying the bits above
// the low six and then the low six, so 0xE9 becomes C3 A9.
std::string Latin1ToUtf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

template <size_t N>
const char* Pick(const std::array<const char*, N>& names, int32_t index) {
    // A negative or too large index gives "?" instead of reading outside the array.
    return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : "?";
}

}  // namespace

std::string DescribeConfiguration(const SimUnit& unit) {
    return DescribeBlock(unit.Configuration(), unit.identity.model);
}

std::string DescribeBlock(const std::vector<uint8_t>& block, uint8_t model) {
    static constexpr std::array<const char*, 3> kBandwidth = {"6 MHz", "7 MHz", "8 MHz"};
    static constexpr std::array<const char*, 2> kMode = {"2K", "8K"};
    static constexpr std::array<const char*, 3> kConstellation = {"QPSK", "16-QAM", "64-QAM"};
    static constexpr std::array<const char*, 5> kRate = {"1/2", "2/3", "3/4", "5/6", "7/8"};
    static constexpr std::array<const char*, 4> kGuard = {"1/32", "1/16", "1/8", "1/4"};
    ConfigRecord r;
    // An empty block is described before any decoding is tried.
    if (block.empty()) {
        return "none";
    }
    // Any outcome other than Unrecognised is still described from the decoded record.
    if (DecodeConfigBlock(block, model, r) == DecodeOutcome::Unrecognised) {
        return "not recognised";
    }
    char line[512];
    // Attenuation is shown as 29 minus levelAtt, so levelAtt 9 prints "attenuation 20 dB".
    std::snprintf(line, sizeof line,
                  "%d kHz %s %s %s %s %s, attenuation %d dB, service %d \"%s\" on network \"%s\"",
                  r.frequencyKHz, Pick(kBandwidth, r.bandwidth), Pick(kMode, r.transmissionMode),
                  Pick(kConstellation, r.constellation), Pick(kRate, r.codeRate),
                  Pick(kGuard, r.guardInterval), 29 - r.levelAtt, r.serviceId,
                  Latin1ToUtf8(r.serviceName).c_str(), Latin1ToUtf8(r.networkName).c_str());
    return line;
}

std::string DescribeIqTable(const SimUnit& unit) {
    constexpr size_t kRowsShown = 12;
    const auto found = unit.blocks.find(kIqBlockNumber);
    if (found == unit.blocks.end()) {
        return "none";
    }
    const std::optional<IqTable> table = DecodeIqBlock(found->second);
    if (!table) {
        return "not recognised";
    }
    const std::span<const IqRow> rows = table->Rows();
    // With 15 rows, the first 12 are listed followed by ", ... (3 more)"; a single row reads "1
    // row".
    std::string text = std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
    for (size_t i = 0; i < rows.size() && i < kRowsShown; ++i) {
        char cell[48];
        std::snprintf(cell, sizeof cell, "%s%d MHz %+d/%+d", i == 0 ? ": " : ", ",
                      rows[i].frequencyMHz, rows[i].dAmp, rows[i].dPhi);
        text += cell;
    }
    if (rows.size() > kRowsShown) {
        text += ", ... (" + std::to_string(rows.size() - kRowsShown) + " more)";
    }
    return text;
}

void FrontPanelNextChannel(SimUnit& unit) {
    const uint8_t model = unit.identity.model;
    const std::vector<uint8_t> current = unit.Configuration();
    ConfigRecord record;
    if (DecodeConfigBlock(current, model, record) == DecodeOutcome::Unrecognised) {
        // An unrecognised block starts again from a default-constructed record.
        record = {};
    }
    // Steps up 8000 kHz and wraps past 858000: 850000 goes to 858000, and 858000 goes to 474000.
    record.frequencyKHz = record.frequencyKHz + 8000 > 858000 ? 474000 : record.frequencyKHz + 8000;
    std::array<uint8_t, kConfigBlockSize> block{};
    // A failed encode gives length 0, so the front-panel change receives an empty block.
    const uint16_t length = EncodeConfigBlock(record, model, block).value_or(0);
    unit.FrontPanelChange({block.begin(), block.begin() + length});
}

}  // namespace kq::sim
