#include "firmware/FirmwarePackage.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <system_error>

#include "config/LocalFiles.h"
#include "firmware/Md5.h"
#include "text/MessageTable.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr int kPackageErrorBeepHz = 880, kPackageErrorBeepMs = 500;
constexpr int kPackageErrorShowMs = 3000;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal as the C library reads it: blanks, an optional sign, digits up to the first
// other character; no digits read as 0. The value is kept to its low 32 bits, so an
// identity of four bytes can be written as an unsigned number.
int32_t DecimalField(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;  // wraps: beyond 32 bits only the low ones survive
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// One line of a text file as the tool reads it: without its line end (LF or CR LF).
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool EndsWithBin(std::string_view name) {
    return name.size() >= 4 && Upper(name.substr(name.size() - 4)) == ".BIN";
}

std::string Message(int row, int language) {
    return GetMessageText(row, language);
}

}  // namespace

ImageName ParseImageName(std::string_view name) {
    ImageName parsed;
    const size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) {
        return parsed;  // empty label: never chosen
    }
    parsed.label = std::string(name.substr(0, underscore));
    parsed.version = DecimalField(name.substr(underscore + 1, 2));
    if (name.size() >= 4) {
        const size_t end = name.size() - 4;
        const size_t begin = end >= 32 ? end - 32 : 0;
        parsed.digest = Upper(name.substr(begin, end - begin));
    }
    return parsed;
}

fs::path HardwareFolderPath(const fs::path& firmwareFolder, uint8_t hardwareVersion) {
    return firmwareFolder / ("H" + std::to_string(hardwareVersion));
}

FirmwareImage FindFirmwareImage(const fs::path& folder, std::string_view label,
                                UpgradeReport& report) {
    FirmwareImage image;
    int best = 0;
    fs::path chosen;
    ImageName chosenName;
    std::string chosenFile;
    std::error_code error;
    // Error codes throughout: a folder that changes under us ends the search, never the
    // tool. Every name counts, whatever it is: the newest one that is not a file is
    // reported, not passed over for an older image.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::u8string utf8 = it->path().filename().u8string();
        const std::string name(utf8.begin(), utf8.end());
        if (!EndsWithBin(name)) {
            continue;
        }
        const ImageName parsed = ParseImageName(name);
        if (parsed.label == label && parsed.version > best) {
            best = parsed.version;
            chosen = it->path();
            chosenName = parsed;
            chosenFile = name;
        }
    }
    if (best == 0) {
        return image;
    }
    FileReadResult file = ReadWholeFile(chosen, kMaxImageSize);
    if (file.status != FileReadStatus::Ok) {
        // Nothing goes to the unit; the reason is the file's, not a digest's.
        image.problem = file.status == FileReadStatus::TooLarge
                            ? chosenFile + ": image larger than 16 MiB, not loaded"
                            : file.error + "; the image is not loaded";
        report.Beep(kPackageErrorBeepHz, kPackageErrorBeepMs);
        report.ShowStatus(image.problem, kPackageErrorShowMs, true);
        return image;
    }
    if (file.bytes.empty()) {
        // Committing an image of nothing would leave the unit without firmware.
        image.problem = chosenFile + ": the image is empty (0 bytes); nothing is sent";
        report.Beep(kPackageErrorBeepHz, kPackageErrorBeepMs);
        report.ShowStatus(image.problem, kPackageErrorShowMs, true);
        return image;
    }
    const std::string computed = BytesDigestHex(file.bytes);
    if (computed != chosenName.digest && best != 99) {
        image.problem =
            chosenFile + ": its content's MD5 " + computed + " differs from the digest in its name";
        // The two digests on lines of their own, each saying which it is.
        report.ShowMessageBox("MD5 Error\n" + chosenFile + "\ndigest of the file: " + computed +
                              "\ndigest in the name: " + chosenName.digest);
        return image;
    }
    report.SetProgress(static_cast<int>(file.bytes.size()), 0);
    image.version = best;
    image.bytes = std::move(file.bytes);
    image.file = chosen;
    return image;
}

ModuleEntry ParseModuleLine(std::string_view line) {
    std::array<std::string, 10> fields;
    const std::string text = std::string(line) + ' ';
    size_t at = 0;
    for (auto& field : fields) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        const size_t end = std::min(text.find(' ', at), text.size());
        field = text.substr(at, end - at);
        at = end;
    }
    ModuleEntry e;
    e.ModuleId = DecimalField(fields[0]);
    e.IdentityOffset = DecimalField(fields[1]);
    e.IdentityLength = static_cast<uint8_t>(DecimalField(fields[2]));
    e.IdentityValue = DecimalField(fields[3]);
    e.VersionOffset = DecimalField(fields[4]);
    e.Version = static_cast<uint8_t>(DecimalField(fields[5]));
    e.LengthPrefix = fields[6].find('L') != std::string::npos;
    e.DisplayName = fields[7];
    e.FileName = fields[8];
    e.Digest = Upper(fields[9]);
    return e;
}

namespace {

ModulePackage ParseModuleLines(std::istream& in) {
    ModulePackage package;
    std::string line;
    // Nothing after an empty line is read, nor a sixth module.
    while (package.count < kMaxModules && ReadLine(in, line) && !line.empty()) {
        package.entries[static_cast<size_t>(package.count++)] = ParseModuleLine(line);
    }
    return package;
}

}  // namespace

ModulePackage ParseModuleList(std::string_view text) {
    std::istringstream in{std::string(text)};
    return ParseModuleLines(in);
}

int HeaderBytesNeeded(const ModuleEntry& e) {
    const int64_t identityEnd = int64_t{e.IdentityOffset} + e.IdentityLength;
    if (e.VersionOffset < 0 || (e.IdentityLength != 0 && e.IdentityOffset < 0)) {
        return 0;
    }
    const int64_t n = std::max(identityEnd, int64_t{e.VersionOffset}) + 1;
    return n <= kModuleHeaderSize ? static_cast<int>(n) : 0;
}

HeaderVerdict JudgeModuleHeader(const ModuleEntry& e, std::span<const uint8_t> header) {
    const int needed = HeaderBytesNeeded(e);
    if (needed == 0 || header.size() < static_cast<size_t>(needed)) {
        return HeaderVerdict::Unreadable;
    }
    bool outdated = false;
    if (e.IdentityLength != 0) {
        uint32_t identity = 0;
        const auto first = static_cast<size_t>(e.IdentityOffset);
        for (size_t i = 0; i < e.IdentityLength; ++i) {
            identity = identity << 8 | header[first + i];
        }
        outdated = identity != static_cast<uint32_t>(e.IdentityValue);
    }
    if (e.Version > header[static_cast<size_t>(e.VersionOffset)]) {
        outdated = true;
    }
    return outdated ? HeaderVerdict::Outdated : HeaderVerdict::Current;
}

namespace {

bool IsHexDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// A name that stays inside the hardware folder: relative, without a drive, and no
// ".." among its parts, whichever separator a package written on either system uses.
bool StaysInFolder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string_view::npos || fs::path(name).has_root_path()) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Reads the first bytes of the stored module; what came back, at most n bytes, and
// how the unit took the read.
std::vector<uint8_t> ProbeModule(CXmit& link, ModuleEntry& e, int n) {
    link.OpenBlockForReading(static_cast<uint16_t>(e.ModuleId));
    std::vector<uint8_t> header;
    const bool read = link.ReadBlockData(static_cast<uint16_t>(n));
    e.HeaderRead = link.LastStep();
    if (read) {
        const auto got = std::min(static_cast<size_t>(link.ReplyLength), static_cast<size_t>(n));
        header.assign(link.ReplyData.begin(), link.ReplyData.begin() + static_cast<long>(got));
    }
    link.CloseBlock();
    return header;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Checks the entry and its file; false with the entry's Problem set when it fails.
bool CheckEntry(ModuleEntry& e, const fs::path& folder, bool checksumBypass) {
    e.Problem = EntryFault(e);
    if (!e.Problem.empty()) {
        return false;
    }
    FileReadResult file = ReadWholeFile(folder / e.FileName, kMaxModuleSize);
    if (file.status != FileReadStatus::Ok) {
        e.Problem = file.status == FileReadStatus::TooLarge
                        ? e.FileName + " is larger than a module can be (16 MiB)"
                        : file.error;
        return false;
    }
    if (BytesDigestHex(file.bytes) != Upper(e.Digest) && !checksumBypass) {
        e.Problem = e.FileName + " does not have the digest firmware.cfg lists for it";
        return false;
    }
    e.Content = std::move(file.bytes);
    return true;
}

}  // namespace

std::string EntryFault(const ModuleEntry& e) {
    const std::string module = "module \"" + e.DisplayName + "\": ";
    if (!IsHexDigest(e.Digest)) {
        return module + "its digest field \"" + e.Digest + "\" is not 32 hexadecimal characters";
    }
    if (e.ModuleId < 0 || e.ModuleId > 0xFFFF) {
        return module + "block " + std::to_string(e.ModuleId) + " does not exist on the unit";
    }
    if (std::find(kUnitDataBlocks.begin(), kUnitDataBlocks.end(), e.ModuleId) !=
        kUnitDataBlocks.end()) {
        return module + "block " + std::to_string(e.ModuleId) +
               " holds the unit's own data, not firmware";
    }
    if (!StaysInFolder(e.FileName)) {
        return module + "file name \"" + e.FileName + "\" leaves the hardware folder";
    }
    if (HeaderBytesNeeded(e) == 0) {
        return module + "its offsets lie outside the 512-byte module header";
    }
    return {};
}

ModulePackage ReadModulePackage(CXmit& link, const fs::path& firmwareCfg,
                                const fs::path& extensionBin, bool checksumBypass, int language,
                                UpgradeReport& report) {
    LinkSequence sequence(link);
    ModulePackage package;
    const fs::path folder = firmwareCfg.parent_path();
    constexpr size_t kListMax = 64 * 1024;  // five lines of ten fields, with room to spare
    const FileReadResult extension = ReadWholeFile(extensionBin, kListMax);
    const FileReadResult cfg = ReadWholeFile(firmwareCfg, kListMax);
    if (extension.status != FileReadStatus::Ok) {
        package.problems.push_back(extension.error);
    } else if (cfg.status != FileReadStatus::Ok) {
        package.problems.push_back(cfg.error);
    } else {
        std::istringstream listed{Text(extension.bytes)};
        std::string line;
        ReadLine(listed, line);  // an empty file lists an empty digest
        // The list is digested from the bytes that are parsed.
        if (Upper(line) != BytesDigestHex(cfg.bytes) && !checksumBypass) {
            package.problems.push_back(extensionBin.filename().string() +
                                       " does not hold the digest of " +
                                       firmwareCfg.filename().string());
        } else {
            std::istringstream lines{Text(cfg.bytes)};
            package = ParseModuleLines(lines);
        }
    }
    for (int i = 0; i < package.count && !sequence.Lost(); ++i) {
        ModuleEntry& e = package.entries[static_cast<size_t>(i)];
        if (!CheckEntry(e, folder, checksumBypass)) {
            package.problems.push_back(e.Problem);
            continue;
        }
        const std::vector<uint8_t> header = ProbeModule(link, e, HeaderBytesNeeded(e));
        const HeaderVerdict verdict = JudgeModuleHeader(e, header);
        if (verdict != HeaderVerdict::Unreadable) {
            e.InstalledVersion = header[static_cast<size_t>(e.VersionOffset)];
        }
        // A stored module that the unit cannot read back, or reads back too short, is
        // what an interrupted write leaves behind: it is rewritten. Without an intact
        // reply nothing is known of it, and it is left alone.
        const bool answered =
            e.HeaderRead == StepOutcome::Accepted || e.HeaderRead == StepOutcome::Refused;
        e.NeedsUpgrade = answered && verdict != HeaderVerdict::Current;
        if (sequence.Lost()) {
            package.unitLost = true;
            package.problems.push_back("the unit stopped answering while module \"" +
                                       e.DisplayName + "\" was probed");
        }
    }
    // A lost unit is not the package's fault: only the package's own problems beep.
    package.errorSeen = package.problems.size() > (package.unitLost ? 1u : 0u);
    if (package.errorSeen) {
        report.Beep(kPackageErrorBeepHz, kPackageErrorBeepMs);
        report.ShowStatus(Message(kMsgConfigurationError, language), kPackageErrorShowMs, true);
    }
    return package;
}

}  // namespace kq
