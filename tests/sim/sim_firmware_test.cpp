// The simulated unit takes firmware like a unit: model 0x82 boots a committed image with
// the simulator's header at its next restart and remembers the version with its state;
// model 0x78 keeps module blocks that the demo package's list describes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "LinkFixture.h"
#include "SimFirmware.h"
#include "UnitState.h"
#include "firmware/FirmwarePackage.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using SimFirmware = LinkFixture;

// Sends an image as a unit's transfer runs: opens it with 0xC0 {0x00}, writes it in 2048-byte
// blocks at their offsets, then closes it with 0xC0 {0x02}. A failed ASSERT here returns only from
// Load, so the caller's next checks still run.
void Load(CXmit& link, const Bytes& image) {
    const uint8_t begin[] = {0x00}, end[] = {0x02};
    ASSERT_TRUE(link.Transact(1, 0xC0, begin, 1000));
    for (size_t at = 0; at < image.size(); at += 2048) {
        // The last block is whatever remains; a 5000-byte image goes as 2048 at 0, 2048 at 2048
        // and 904 at 4096.
        const auto n = static_cast<uint16_t>(std::min<size_t>(2048, image.size() - at));
        ASSERT_TRUE(link.WriteImageBlock(static_cast<uint32_t>(at), image.data() + at, n));
    }
    ASSERT_TRUE(link.Transact(1, 0xC0, end, 50000));
}

TEST_F(SimFirmware, Model82BootsAWholeImageWithItsHeaderAtTheNextRestart) {
    const Bytes good = sim::MakeImage(22, 5000);
    const Bytes cut(good.begin(), good.end() - 1);  // its length field no longer matches
    Bytes foreign = good;
    foreign[0] = 'X';
    const struct Case {
        const char* name;
        Bytes image;
        uint8_t software;
    } cases[] = {
        {"whole image", good, 22}, {"one byte short", cut, 21}, {"other magic", foreign, 21}};
    for (const Case& c : cases) {
        sim::SimUnit unit({.model = 0x82, .software = 21});
        unit.clock = &clock;
        Connect(unit);
        Load(link, c.image);
        // A committed image does not run until the unit restarts, so identification still reports
        // the old version.
        EXPECT_EQ(link.Identify(), 21) << c.name << ": not before the restart";
        EXPECT_TRUE(link.Transact(0, 0x20, nullptr, 500));
        // During restartSilenceMs the unit answers nothing, which Identify reports as 0.
        EXPECT_EQ(link.Identify(), 0) << c.name << ": silent while booting";
        clock.Advance(unit.restartSilenceMs);
        EXPECT_EQ(link.Identify(), c.software) << c.name;
        EXPECT_TRUE(link.Transact(0, 0x20, nullptr, 500));
        clock.Advance(unit.restartSilenceMs);
        EXPECT_EQ(link.Identify(), c.software) << c.name << ": a second restart changes nothing";
        link.ClosePort();
        // Each case plugs a fresh unit on slot 0, so the previous one must be unplugged and the
        // port closed first.
        line.Unplug(0);
    }
}

TEST_F(SimFirmware, StateRemembersTheInstalledVersionOverTheCommandLine) {
    const fs::path state = fs::temp_directory_path() / ("kqsimfw-" + std::to_string(getpid()));
    // Clears state left by an earlier run under the same process id, so the first load starts from
    // nothing.
    fs::remove_all(state);
    std::string error;
    {
        sim::SimUnit unit({.model = 0x82, .software = 21});
        ASSERT_TRUE(sim::LoadUnitState(state, unit, error)) << error;
        // Saving on each stored change puts the installed version on disk before this unit goes
        // out of scope.
        unit.onStoredChange = [&] { ASSERT_TRUE(sim::SaveUnitState(state, unit, error)) << error; };
        Connect(unit);
        Load(link, sim::MakeImage(23, 100));
        EXPECT_TRUE(link.Transact(0, 0x20, nullptr, 500));
        link.ClosePort();
        line.Unplug(0);
    }
    sim::SimUnit again({.model = 0x82, .software = 21});
    ASSERT_TRUE(sim::LoadUnitState(state, again, error)) << error;
    EXPECT_EQ(again.identity.software, 23);
    sim::SimUnit fresh({.model = 0x82, .software = 21});
    // With the state folder gone, LoadUnitState still succeeds and leaves the identity given at
    // construction.
    fs::remove_all(state);
    ASSERT_TRUE(sim::LoadUnitState(state, fresh, error)) << error;
    EXPECT_EQ(fresh.identity.software, 21) << "nothing installed: --sw holds";
    fs::remove_all(state);
}

TEST_F(SimFirmware, DemoPackageDescribesTheFactoryModulesAsOlder) {
    const fs::path folder = fs::temp_directory_path() / ("kqsimpkg-" + std::to_string(getpid()));
    std::string error;
    ASSERT_EQ(sim::WriteDemoFirmware(folder, 0x78, 11, 3, 1000, error).size(), 4u) << error;
    std::string text;
    {
        std::ifstream in(folder / "H3" / "firmware.cfg", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }  // closed: Windows removes no open file
    const ModulePackage package = ParseModuleList(text);
    ASSERT_EQ(package.count, 2);
    sim::SimUnit unit({.model = 0x78});
    for (int i = 0; i < 2; ++i) {
        const ModuleEntry& e = package.entries[static_cast<size_t>(i)];
        // The simulated 0x78 unit holds each factory module in the block numbered by the entry's
        // ModuleId.
        const Bytes& stored = unit.blocks.at(static_cast<uint16_t>(e.ModuleId));
        EXPECT_EQ(JudgeModuleHeader(e, stored), HeaderVerdict::Outdated) << e.DisplayName;
        ModuleEntry same = e;
        // With only the version changed to the factory one the verdict turns Current, so Outdated
        // above comes from the version alone.
        same.Version = sim::kFactoryModuleVersion;
        EXPECT_EQ(JudgeModuleHeader(same, stored), HeaderVerdict::Current) << e.DisplayName;
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kq::test
