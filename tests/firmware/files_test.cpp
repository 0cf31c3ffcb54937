// Firmware files that are not files: firmware.cfg, extension.bin, a module file or the
// newest image as a folder, a named pipe, a device or a dangling link. None is waited
// on, none reaches the unit, and the reason names the file.

#include <string>

#include "FileKinds.h"
#include "FirmwareDesk.h"
#include "SimFirmware.h"
#include "firmware/FirmwarePackage.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Scans the problem texts for one that contains words anywhere in it; an empty list gives false.
bool Mentions(const std::vector<std::string>& problems, const std::string& words) {
    for (const auto& p : problems) {
        if (p.find(words) != std::string::npos)
            return true;
    }
    return false;
}

using FirmwareFiles = FirmwareDesk;

// Every package file in turn (the list, its digest file and a module file) is replaced by each
// file kind: readable kinds must let the upgrade finish with no problems, while the others must
// leave the encoder at version 1, give one 880 Hz beep of 500 ms and name the file with the kind's
// reason.
TEST_F(FirmwareFiles, PackageFilesThatAreNotFilesAreRefusedByName) {
    const Bytes encoder = ModuleFile(13, 300, 1);
    const Bytes modulator = ModuleFile(13, 100, 2);
    for (const char* placed : {"firmware.cfg", "extension.bin", "enc.bin"}) {
        // FileKinds({}) serves only for the count and the name; the maker comes from
        // FileKinds(content) at the same index k, so both calls have to list the kinds in the same
        // order.
        for (size_t k = 0; k < FileKinds({}).size(); ++k) {
            const FileKind kind = FileKinds({})[k];
            const std::string name = std::string(placed) + " as " + kind.name;
            fs::remove_all(folder);
            const fs::path hw =
                WritePackage(folder, 3,
                             {{"700 0 2 19281 2 13 - encoder", "enc.bin", encoder},
                              {"701 0 2 19281 2 13 - modulator", "mod.bin", modulator}});
            // The placed file's content, for the kinds that are files after all.
            const Bytes content = ReadBytes(hw / placed);
            fs::remove(hw / placed);
            FileKinds(content)[k].make(hw / placed);

            // Both blocks start at version 1, below the package's 13, so each module is due and
            // only the broken file can stop it.
            sim::SimUnit unit({.model = 0x78, .hardware = 3});
            unit.blocks[700] = ModuleFile(1, 300, 0);
            unit.blocks[701] = ModuleFile(1, 100, 0);
            // Slot 0 is emptied first so that this iteration's unit is the one the link finds.
            line.Unplug(0);
            Connect(unit);
            FirmwareContext context = Context();
            // The check must return instead of waiting on the placed path, whatever kind it has
            // become.
            ASSERT_TRUE(ReturnsWithoutBlocking(hw / placed, [&] { CheckFirmwareUpgrade(context); }))
                << name << ": blocked";
            // Only a broken module file spares the other module; a broken firmware.cfg or
            // extension.bin leaves the modulator at version 1 as well.
            const bool moduleFile = std::string(placed) == "enc.bin";
            if (kind.readable) {
                EXPECT_EQ(unit.blocks[700], encoder) << name;
                EXPECT_TRUE(context.problems.empty()) << name;
            } else {
                EXPECT_EQ(unit.blocks[700], ModuleFile(1, 300, 0)) << name;
                EXPECT_EQ(unit.blocks[701], moduleFile ? modulator : ModuleFile(1, 100, 0))
                    << name << ": the other module goes on";
                // The reason is expected straight after the full path, separated by one space.
                EXPECT_TRUE(Mentions(context.problems, (hw / placed).string() + " " + kind.reason))
                    << name << ": " << (context.problems.empty() ? "" : context.problems[0]);
                EXPECT_EQ(report.beeps, (std::vector<std::pair<int, int>>{{880, 500}})) << name;
            }
            link.ClosePort();
        }
    }
}

// The newest image, version 14, is made each file kind while a proper version 13 lies beside it: a
// readable kind is sent and committed, any other stops the check before a single request and is
// not replaced by the older image.
TEST_F(FirmwareFiles, TheNewestImageNotAFileIsReportedNotDigested) {
    const Bytes older = sim::MakeImage(13, 3000);
    const Bytes newer = sim::MakeImage(14, 3000);
    for (const FileKind& kind : FileKinds(newer)) {
        // With no file at all, version 13 would simply be the newest image, which is a different
        // case.
        if (std::string(kind.name) == "missing")
            continue;  // no newest image then
        fs::remove_all(folder);
        fs::create_directories(folder);
        AddImage(older, "13");
        // The name carries the digest of the version 14 bytes, so a readable kind passes the
        // digest check and ends up committed.
        const fs::path path = folder / ("KQ350SD_14_" + BytesDigestHex(newer) + ".bin");
        kind.make(path);
        sim::SimUnit unit({.model = 0x82, .software = 12});
        line.Unplug(0);
        Connect(unit);
        FirmwareContext context = Context();
        bool transferred = false;
        ASSERT_TRUE(
            ReturnsWithoutBlocking(path, [&] { transferred = CheckFirmwareUpgrade(context); }))
            << kind.name << ": blocked";
        // A file that cannot be read must not show up as a digest mismatch box.
        EXPECT_TRUE(report.boxes.empty()) << kind.name << ": not an MD5 Error";
        if (kind.readable) {
            EXPECT_TRUE(transferred) << kind.name;
            EXPECT_EQ(unit.committedImage, newer) << kind.name;
            continue;
        }
        EXPECT_FALSE(transferred) << kind.name << ": not the older image instead";
        EXPECT_TRUE(unit.Requests().empty()) << kind.name;
        ASSERT_EQ(context.problems.size(), 1u) << kind.name;
        // rfind at position 0 tests that the single problem begins with the path, a space and the
        // kind's reason.
        EXPECT_EQ(context.problems[0].rfind(path.string() + " " + kind.reason, 0), 0u)
            << kind.name << ": " << context.problems[0];
        link.ClosePort();
    }
}

}  // namespace
}  // namespace kq::test
