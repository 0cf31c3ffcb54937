// The firmware folder: which image is chosen and loaded, how firmware.cfg reads, and
// what the probe asks the unit and concludes from its answer.

#include <filesystem>
#include <string>

#include "FirmwareDesk.h"
#include "firmware/FirmwarePackage.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Builds an entry field by field, in the order of a firmware.cfg line; NeedsUpgrade keeps its
// default.
ModuleEntry Entry(int32_t id, int32_t identityOffset, uint8_t identityLength, int32_t identityValue,
                  int32_t versionOffset, uint8_t version, bool lengthPrefix = false,
                  std::string name = "", std::string file = "", std::string digest = "") {
    ModuleEntry e;
    e.ModuleId = id;
    e.IdentityOffset = identityOffset;
    e.IdentityLength = identityLength;
    e.IdentityValue = identityValue;
    e.VersionOffset = versionOffset;
    e.Version = version;
    e.LengthPrefix = lengthPrefix;
    e.DisplayName = std::move(name);
    e.FileName = std::move(file);
    e.Digest = std::move(digest);
    return e;
}

class ImageSelection : public FirmwareDesk {
  protected:
    // Searches the fixture's folder for images with kImageLabel and reports into the recording
    // report.
    FirmwareImage Find() { return FindFirmwareImage(folder, kImageLabel, report); }
};

TEST_F(ImageSelection, NewestImageForTheLabelIsCheckedAndLoaded) {
    const Bytes v12 = Pattern(100, 1), v13 = Pattern(3000, 2), other = Pattern(50, 3);
    // "label case differs" selects version 12 over 15, so the label is matched case-sensitively.
    // Versions are read from leading digits ("05" gives 5, "5_x" gives 5), and a version of 0 or
    // none means no image.
    const struct Case {
        const char* name;
        std::vector<std::pair<Bytes, std::string>> images;  // content, version text
        std::vector<std::string> labels;                    // one per image; default KQ350SD
        int version;
        int chosen;  // index into images, -1: none
    } cases[] = {
        {"newest of two", {{v12, "12"}, {v13, "13"}}, {}, 13, 1},
        {"label case differs", {{v12, "12"}, {v13, "15"}}, {"KQ350SD", "kq350sd"}, 12, 0},
        {"other label only", {{v13, "13"}}, {"KQ350S"}, 0, -1},
        {"version 05", {{v12, "05"}}, {}, 5, 0},
        {"version 5 then _", {{v12, "5_x"}}, {}, 5, 0},
        {"version 00", {{v12, "00"}}, {}, 0, -1},
        {"version without digits", {{v12, "ab"}}, {}, 0, -1},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<fs::path> files;
        for (size_t i = 0; i < c.images.size(); ++i) {
            // Images beyond the labels list get the default label.
            const std::string label = i < c.labels.size() ? c.labels[i] : "KQ350SD";
            files.push_back(AddImage(c.images[i].first, c.images[i].second, label));
        }
        report.Clear();
        const FirmwareImage image = Find();
        EXPECT_EQ(image.version, c.version) << c.name;
        if (c.chosen >= 0) {
            EXPECT_EQ(image.file, files[static_cast<size_t>(c.chosen)]) << c.name;
            EXPECT_EQ(image.bytes, c.images[static_cast<size_t>(c.chosen)].first) << c.name;
            const int size = static_cast<int>(image.bytes.size());
            // A loaded image reports progress once: range equal to its size, position 0.
            EXPECT_EQ(report.progress, (std::vector<std::pair<int, int>>{{size, 0}})) << c.name;
        } else {
            EXPECT_TRUE(image.bytes.empty()) << c.name;
            EXPECT_TRUE(report.progress.empty()) << c.name;
        }
        EXPECT_TRUE(report.boxes.empty()) << c.name;
    }
}

// With equal versions, the winner is the first entry in directory iteration order. The expected
// file is read from that same order instead of being assumed.
TEST_F(ImageSelection, OfTwoEqualVersionsTheFirstEnumeratedWins) {
    AddImage(Pattern(10, 1), "13");
    AddImage(Pattern(20, 2), "13");
    fs::path first;
    for (const auto& entry : fs::directory_iterator(folder)) {
        first = entry.path();
        break;
    }
    EXPECT_EQ(Find().file, first);
}

TEST_F(ImageSelection, DigestInTheNameDecides) {
    const Bytes content = Pattern(5000, 9);
    const fs::path good = AddImage(content, "13");
    const std::string digest = FileDigestHex(good);

    // Lower case in the name is the same digest.
    std::string lower = good.filename().string();
    // The whole name is lower-cased, then its first seven characters are put back to the
    // upper-case label, so only the digest part differs in case.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower.replace(0, 7, "KQ350SD");
    fs::rename(good, folder / lower);
    EXPECT_EQ(Find().version, 13);
    EXPECT_TRUE(report.boxes.empty());

    // A wrong digest: the box with the file's digest, then the expected one, each on a
    // line of its own; nothing loaded.
    const std::string wrong(32, 'A');
    fs::rename(folder / lower, folder / ("KQ350SD_13_" + wrong + ".bin"));
    report.Clear();
    const FirmwareImage refused = Find();
    EXPECT_EQ(refused.version, 0);
    EXPECT_TRUE(refused.bytes.empty());
    // The box holds four lines: the title, the file name, the digest computed from the content,
    // then the digest from the name.
    EXPECT_EQ(report.boxes, std::vector<std::string>{"MD5 Error\nKQ350SD_13_" + wrong +
                                                     ".bin\ndigest of the file: " + digest +
                                                     "\ndigest in the name: " + wrong});
    EXPECT_NE(refused.problem.find("differs from the digest in its name"), std::string::npos);
    EXPECT_TRUE(report.progress.empty());

    // Version 99 goes unchecked.
    fs::rename(folder / ("KQ350SD_13_" + wrong + ".bin"),
               folder / ("KQ350SD_99_" + wrong + ".bin"));
    report.Clear();
    const FirmwareImage unchecked = Find();
    EXPECT_EQ(unchecked.version, 99);
    EXPECT_EQ(unchecked.bytes, content);
    EXPECT_TRUE(report.boxes.empty());
}

TEST_F(ImageSelection, ImagesBeyondTheBlockAddressRangeAreRefusedWithAReason) {
    // Sizes 0, 2^24 and 2^24 + 1 bracket the limit: an image up to exactly 16 MiB is accepted.
    for (const uintmax_t size : {uintmax_t{0}, (uintmax_t{1} << 24), (uintmax_t{1} << 24) + 1}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / ("KQ350SD_13_" + std::string(32, '0') + ".bin");
        WriteBytes(file, {});
        fs::resize_file(file, size);  // sparse: costs no disk
        // The file is renamed after its real digest so the digest check passes and only the size
        // decides.
        const auto named = folder / ("KQ350SD_13_" + FileDigestHex(file) + ".bin");
        fs::rename(file, named);
        report.Clear();
        const FirmwareImage image = Find();
        if (size == 0) {
            // Its name carries the digest of nothing (D41D8CD9...): still nothing to send.
            EXPECT_EQ(image.version, 0);
            ASSERT_EQ(report.statuses.size(), 1u);
            EXPECT_NE(report.statuses[0].text.find("the image is empty (0 bytes)"),
                      std::string::npos);
            EXPECT_TRUE(report.statuses[0].wait);
        } else if (size <= (uintmax_t{1} << 24)) {
            EXPECT_EQ(image.version, 13) << "16 MiB exactly still fits";
            EXPECT_EQ(image.bytes.size(), size);
            EXPECT_TRUE(report.statuses.empty());
        } else {
            EXPECT_EQ(image.version, 0);
            ASSERT_EQ(report.statuses.size(), 1u);
            EXPECT_NE(report.statuses[0].text.find("larger than 16 MiB"), std::string::npos);
            EXPECT_TRUE(report.statuses[0].wait);
            EXPECT_TRUE(report.boxes.empty()) << "refused before its digest is taken";
        }
    }
}

// List text: an empty line ends the list ("empty second line" gives 1, and the Windows case stops
// at the blank line after two), at most five entries are kept ("seven lines" gives 5), and CRLF
// line ends are accepted.
TEST(ModuleList, LinesAndFieldsReadAsTheUnitsPackagesWriteThem) {
    const std::string a = "700 4 2 19281 6 13 L encoder enc.bin 0123456789abcdef0123456789ABCDEF";
    const struct Case {
        const char* name;
        std::string text;
        int count;
    } cases[] = {
        {"one line", a + "\n", 1},
        {"no final line end", a, 1},
        {"empty second line", a + "\n\n" + a + "\n", 1},
        {"seven lines", a + "\n" + a + "\n" + a + "\n" + a + "\n" + a + "\n" + a + "\n" + a + "\n",
         5},
        {"windows line ends", a + "\r\n" + a + "\r\n\r\n" + a, 2},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        const ModulePackage p = ParseModuleList(c.text);
        EXPECT_EQ(p.count, c.count) << c.name;
        for (int i = 0; i < p.count; ++i) {
            const ModuleEntry& e = p.entries[static_cast<size_t>(i)];
            EXPECT_EQ(e.ModuleId, 700) << c.name;
            EXPECT_EQ(e.FileName, "enc.bin") << c.name;
            // Digests are stored upper-cased whatever case the file uses.
            EXPECT_EQ(e.Digest, "0123456789ABCDEF0123456789ABCDEF") << c.name << ": upper-cased";
        }
    }

    const struct Line {
        const char* text;
        ModuleEntry expected;
    } lines[] = {
        {"700 4 2 19281 6 13 L encoder enc.bin d",
         Entry(700, 4, 2, 19281, 6, 13, true, "encoder", "enc.bin", "D")},
        {"  701    0   0  0  4   25   xLy    modulator   mod.bin   e  extra words",
         Entry(701, 0, 0, 0, 4, 25, true, "modulator", "mod.bin", "E")},
        {"702 0 0 0 4 25 l m m.bin f", Entry(702, 0, 0, 0, 4, 25, false, "m", "m.bin", "F")},
        {"702\t0\t0\t0\t4\tL\tm", Entry(702, 0, 0, 0, 0, 0, false, "", "", "")},  // one field
        {"-3 +7 258 4294967295 x 300", Entry(-3, 7, 2, -1, 0, 44, false, "", "", "")},
        {"12abc 5", Entry(12, 5, 0, 0, 0, 0, false, "", "", "")},
    };
    for (const Line& l : lines) {
        const ModuleEntry e = ParseModuleLine(l.text);
        const ModuleEntry& x = l.expected;
        EXPECT_EQ(e.ModuleId, x.ModuleId) << l.text;
        EXPECT_EQ(e.IdentityOffset, x.IdentityOffset) << l.text;
        EXPECT_EQ(e.IdentityLength, x.IdentityLength) << l.text;
        EXPECT_EQ(e.IdentityValue, x.IdentityValue) << l.text;
        EXPECT_EQ(e.VersionOffset, x.VersionOffset) << l.text;
        EXPECT_EQ(e.Version, x.Version) << l.text;
        EXPECT_EQ(e.LengthPrefix, x.LengthPrefix) << l.text;
        EXPECT_EQ(e.DisplayName, x.DisplayName) << l.text;
        EXPECT_EQ(e.FileName, x.FileName) << l.text;
        EXPECT_EQ(e.Digest, x.Digest) << l.text;
        // Parsing never marks an entry as needing an upgrade.
        EXPECT_FALSE(e.NeedsUpgrade);
    }
}

TEST(ModuleHeader, IdentityAndVersionDecideWithinTheHeaderBlock) {
    // The bytes read from the unit. Identity values are compared big-endian: bytes 4 and 5 give
    // 0x4B51. Byte 6 holds version 13.
    const Bytes header = {0xAA, 0xBB, 0xCC, 0xDD, 0x4B, 0x51, 13, 0x00};
    const struct Case {
        const char* name;
        ModuleEntry entry;
        size_t headerBytes;
        HeaderVerdict verdict;
    } cases[] = {
        {"no identity, same version", Entry(700, 0, 0, 0, 6, 13), 8, HeaderVerdict::Current},
        {"no identity, one newer", Entry(700, 0, 0, 0, 6, 14), 8, HeaderVerdict::Outdated},
        {"no identity, older", Entry(700, 0, 0, 0, 6, 12), 8, HeaderVerdict::Current},
        {"identity 2 at 4 matches", Entry(700, 4, 2, 0x4B51, 6, 13), 8, HeaderVerdict::Current},
        {"identity 2 at 4 differs", Entry(700, 4, 2, 0x514B, 6, 13), 8, HeaderVerdict::Outdated},
        {"identity 4 unsigned", Entry(700, 0, 4, static_cast<int32_t>(0xAABBCCDDu), 6, 13), 8,
         HeaderVerdict::Current},
        {"identity 6 keeps the low 32 bits",
         Entry(700, 0, 6, static_cast<int32_t>(0xCCDD4B51u), 6, 13), 8, HeaderVerdict::Current},
        {"header one byte short", Entry(700, 4, 2, 0x4B51, 6, 13), 6, HeaderVerdict::Unreadable},
        {"empty header", Entry(700, 0, 0, 0, 0, 1), 0, HeaderVerdict::Unreadable},
        {"version beyond 512", Entry(700, 0, 0, 0, 512, 1), 8, HeaderVerdict::Unreadable},
        {"negative version offset", Entry(700, 0, 0, 0, -1, 1), 8, HeaderVerdict::Unreadable},
        {"negative identity offset", Entry(700, -2, 2, 0, 6, 1), 8, HeaderVerdict::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeModuleHeader(c.entry, {header.data(), c.headerBytes}), c.verdict) << c.name;
    }
    // The result covers both the identity and the version byte and never exceeds 512. 0 marks an
    // entry whose identity reaches too far. An identity of length 0 does not count, whatever its
    // offset.
    EXPECT_EQ(HeaderBytesNeeded(Entry(700, 4, 2, 0, 6, 1)), 7);
    EXPECT_EQ(HeaderBytesNeeded(Entry(700, 500, 11, 0, 6, 1)), 512);
    EXPECT_EQ(HeaderBytesNeeded(Entry(700, 500, 12, 0, 6, 1)), 0);
    EXPECT_EQ(HeaderBytesNeeded(Entry(700, -5, 0, 0, 6, 1)), 7) << "an unused identity offset";
}

}  // namespace
}  // namespace kq::test
