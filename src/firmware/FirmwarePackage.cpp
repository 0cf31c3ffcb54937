#include "firmware/FirmwarePackage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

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
    // Error codes throughout: a folder that changes under us ends the search, never the tool.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::u8string utf8 = it->path().filename().u8string();
        const std::string name(utf8.begin(), utf8.end());
        std::error_code typeError;
        if (!EndsWithBin(name) || !it->is_regular_file(typeError)) {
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
    const uintmax_t size = fs::file_size(chosen, error);
    if (error) {
        return image;
    }
    if (size > kMaxImageSize) {
        // Its blocks could not be addressed; nothing goes to the unit.
        report.Beep(kPackageErrorBeepHz, kPackageErrorBeepMs);
        report.ShowStatus(chosenFile + ": image larger than 16 MiB, not loaded",
                          kPackageErrorShowMs, true);
        return image;
    }
    const std::string computed = FileDigestHex(chosen);
    if (computed != chosenName.digest && best != 99) {
        report.ShowMessageBox("MD5 Error" + computed + chosenName.digest);
        return image;
    }
    std::ifstream in(chosen, std::ios::binary);
    if (!in) {
        return image;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    report.SetProgress(static_cast<int>(size), 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) {
        return image;  // shorter than its length: not an image to send
    }
    image.version = best;
    image.bytes = std::move(bytes);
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

// Reads the first bytes of the stored module; what came back, at most n bytes.
std::vector<uint8_t> ProbeModule(CXmit& link, const ModuleEntry& e, int n) {
    link.OpenBlockForReading(static_cast<uint16_t>(e.ModuleId));
    std::vector<uint8_t> header;
    if (link.ReadBlockData(static_cast<uint16_t>(n))) {
        const auto got = std::min(static_cast<size_t>(link.ReplyLength), static_cast<size_t>(n));
        header.assign(link.ReplyData.begin(), link.ReplyData.begin() + static_cast<long>(got));
    }
    link.CloseBlock();
    return header;
}

}  // namespace

ModulePackage ReadModulePackage(CXmit& link, const fs::path& firmwareCfg,
                                const fs::path& extensionBin, bool checksumBypass, int language,
                                UpgradeReport& report) {
    ModulePackage package;
    bool errorSeen = true;
    const fs::path folder = firmwareCfg.parent_path();
    do {
        std::ifstream extension(extensionBin, std::ios::binary);
        if (!extension) {
            break;
        }
        std::string listed;
        ReadLine(extension, listed);  // an empty file lists an empty digest
        if (Upper(listed) != FileDigestHex(firmwareCfg) && !checksumBypass) {
            break;
        }
        std::ifstream cfg(firmwareCfg, std::ios::binary);
        if (!cfg) {
            break;
        }
        errorSeen = false;
        package = ParseModuleLines(cfg);
        for (int i = 0; i < package.count; ++i) {
            ModuleEntry& e = package.entries[static_cast<size_t>(i)];
            if (FileDigestHex(folder / e.FileName) != e.Digest && !checksumBypass) {
                errorSeen = true;
                continue;
            }
            const int n = HeaderBytesNeeded(e);
            if (n == 0) {
                errorSeen = true;  // offsets the package format cannot hold
                continue;
            }
            const std::vector<uint8_t> header = ProbeModule(link, e, n);
            const HeaderVerdict verdict = JudgeModuleHeader(e, header);
            if (verdict != HeaderVerdict::Unreadable) {
                e.InstalledVersion = header[static_cast<size_t>(e.VersionOffset)];
            }
            // A stored module that cannot be read back is what an interrupted write
            // leaves behind: it is rewritten.
            e.NeedsUpgrade = verdict != HeaderVerdict::Current;
        }
    } while (false);
    package.errorSeen = errorSeen;
    if (errorSeen) {
        report.Beep(kPackageErrorBeepHz, kPackageErrorBeepMs);
        report.ShowStatus(Message(kMsgConfigurationError, language), kPackageErrorShowMs, true);
    }
    return package;
}

}  // namespace kq
