// kqctl digest and kqctl firmware end to end against kqsim on a pseudo-terminal, as a
// production script runs them: check, upgrade once, then nothing left to do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "KqsimProcess.h"
#include "RunCommand.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Every test of this fixture runs once for each model value given in INSTANTIATE_TEST_SUITE_P:
// 0x82, which takes a single image, and 0x78, whose firmware is rewritten module by module.
class KqctlFirmware : public ::testing::TestWithParam<uint8_t> {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kqctlfw-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Ports resolve to files in the per-test folder, and the tests' kqsim serves COM2 there,
        // so kqctl finds the unit on port 2 without being told.
        setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir);
    }
    // Commands run from inside the folder, so the relative "firmware" folder made by MakeFirmware
    // is the one kqctl reads.
    CommandResult Run(const std::string& program, const std::string& arguments) const {
        return RunCommand("cd '" + dir.string() + "' && " + program + " " + arguments);
    }
    CommandResult Kqctl(const std::string& arguments) const { return Run(KQCTL_PATH, arguments); }
    std::string Model() const { return GetParam() == 0x82 ? "0x82" : "0x78"; }
    // Newer firmware than the simulated unit runs: S2.2 for model 0x82 (it starts at
    // S2.1), modules 1.1 for model 0x78 (its factory modules are 1.0).
    void MakeFirmware() const {
        const std::string version = GetParam() == 0x82 ? "22" : "11";
        // kqsim builds the newer firmware into the "firmware" folder of the test directory;
        // ASSERT_EQ inside a void helper only returns from the helper, so a failed build still
        // lets the test body go on.
        ASSERT_EQ(Run(KQSIM_PATH, "--make-firmware firmware --model " + Model() + " --sw " +
                                      version + " --hw 3 --size 8000")
                      .exitCode,
                  0);
    }
    // SetUp sets this folder, Run uses it as the working directory, and TearDown deletes it.
    fs::path dir;
};

TEST_P(KqctlFirmware, CheckUpgradeOnceThenNothingIsLeft) {
    MakeFirmware();
    // The --state folder keeps the unit's firmware on disk, so what the upgrade wrote is still
    // there after the Stop and Start further down.
    KqsimProcess sim(dir / "COM2",
                     {"--model", Model(), "--boot-ms", "300", "--state", (dir / "state").string()});
    // The expected texts differ by model: 0x82 reports a whole image with its version change,
    // while 0x78 reports each module against the unit's module version.
    const bool image = GetParam() == 0x82;

    // firmware check only reports what an upgrade would do, so it exits 0 and nothing reboots.
    const auto check = Kqctl("firmware check");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find(image ? "would send the image in 4 blocks, S2.1 -> S2.2"
                                      : "Encoder (block 768, encoder.bin): package 1.1, unit "
                                        "1.0 -> would rewrite"),
              std::string::npos)
        << check.output;

    const auto upgrade = Kqctl("firmware upgrade");
    EXPECT_EQ(upgrade.exitCode, 0) << upgrade.output;
    EXPECT_NE(upgrade.output.find("Rebooting..."), std::string::npos) << upgrade.output;
    EXPECT_NE(upgrade.output.find("upgrade done"), std::string::npos) << upgrade.output;
    if (image) {
        EXPECT_NE(upgrade.output.find("port 2: model 0x82 S2.2 H3"), std::string::npos)
            << upgrade.output;
    }

    // The second upgrade finds the unit already current, so it must report nothing to do and must
    // not reboot.
    const auto again = Kqctl("firmware upgrade");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("nothing to upgrade"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("Rebooting..."), std::string::npos) << again.output;

    // The unit remembers its new firmware across a power cycle of the simulator.
    sim.Stop();
    // Start reuses the same state folder, so the check below sees the firmware written before the
    // power cycle.
    sim.Start();
    const auto afterPowerCycle = Kqctl("firmware check");
    EXPECT_NE(
        afterPowerCycle.output.find(image ? "none due (the unit runs S2.2)" : "unit 1.1 -> leave"),
        std::string::npos)
        << afterPowerCycle.output;

    // --force upgrades even though nothing is due, which the reboot message shows.
    const auto forced = Kqctl("firmware upgrade --force");
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_NE(forced.output.find("Rebooting..."), std::string::npos) << forced.output;
}

TEST_P(KqctlFirmware, AUnitThatStopsAnsweringFailsTheUpgrade) {
    MakeFirmware();
    // Identification, then a few requests of the transfer, then silence.
    KqsimProcess sim(dir / "COM2", {"--model", Model(), "--stop-after", "4", "--boot-ms", "300"});
    const auto upgrade = Kqctl("firmware upgrade");
    EXPECT_EQ(upgrade.exitCode, 1) << upgrade.output;
    EXPECT_NE(upgrade.output.find("stopped answering"), std::string::npos) << upgrade.output;
}

// The folder's newest image cannot be used: the upgrade says why and fails, and the
// unit keeps its firmware.
TEST(KqctlFirmwareImage, AnUnusableNewestImageFailsTheUpgradeWithItsReason) {
    const fs::path dir = fs::temp_directory_path() / ("kqctlimg-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "firmware");
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    KqsimProcess sim(dir / "COM2", {"--model", "0x82"});
    // Both names are .bin files in the firmware folder; only the case being run creates one of
    // them.
    const fs::path newest = dir / "firmware" / ("KQ350SD_23_" + std::string(32, 'A') + ".bin");
    // The empty case uses this second name, which its label says carries the digest of nothing, so
    // that case fails on the empty size rather than on the digest.
    const fs::path empty = dir / "firmware" / "KQ350SD_23_D41D8CD98F00B204E9800998ECF8427E.bin";
    const struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"digest differs", [&] { std::ofstream(newest) << "not the image named"; }, "MD5 Error"},
        {"over 16 MiB",
         [&] {
             std::ofstream(newest).put('x');
             // One byte is written, then the file is grown to 2^24 + 1 = 16,777,217 bytes, exactly
             // one byte over 16 MiB.
             fs::resize_file(newest, (uintmax_t{1} << 24) + 1);
         },
         "image larger than 16 MiB"},
        {"named pipe", [&] { ::mkfifo(newest.c_str(), 0600); }, "is a named pipe, not a file"},
        {"folder", [&] { fs::create_directories(newest); }, "is a folder, not a file"},
        {"empty, named with the digest of nothing", [&] { std::ofstream(empty).flush(); },
         "the image is empty (0 bytes); nothing is sent"},
    };
    for (const Case& c : cases) {
        // A folder or pipe left by the previous case would still occupy the name, so both names
        // are cleared before each make.
        fs::remove_all(newest);
        fs::remove_all(empty);
        c.make();
        const auto upgrade =
            RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " firmware upgrade");
        EXPECT_EQ(upgrade.exitCode, 1) << c.name << "\n" << upgrade.output;
        EXPECT_NE(upgrade.output.find(c.says), std::string::npos) << c.name << "\n"
                                                                  << upgrade.output;
        // A failed upgrade must not be reported as having nothing to do, and must not reboot the
        // unit.
        EXPECT_EQ(upgrade.output.find("nothing to upgrade"), std::string::npos) << c.name;
        EXPECT_EQ(upgrade.output.find("Rebooting..."), std::string::npos) << c.name;
        const auto check =
            RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " firmware check");
        // The check also exits 1 while the unusable image is the newest one, and it must still
        // show the unit on S2.1.
        EXPECT_EQ(check.exitCode, 1) << c.name << "\n" << check.output;
        EXPECT_NE(check.output.find("port 2: model 0x82 S2.1"), std::string::npos)
            << c.name << ": the unit keeps its firmware\n"
            << check.output;
    }
    unsetenv("KQIFACE_PORTS");
    fs::remove_all(dir);
}

// The adapter pulled while the unit restarts: kqctl says so at once instead of waiting
// out its minute (and tries no other device meanwhile).
TEST_P(KqctlFirmware, AnAdapterPulledDuringTheRestartIsToldAtOnce) {
    MakeFirmware();
    // With a 30-second boot the unit is still restarting when the simulator is stopped, so a
    // finish within the 5 s bound below can only come from kqctl noticing the lost device, not
    // from the unit coming back.
    KqsimProcess sim(dir / "COM2", {"--model", Model(), "--boot-ms", "30000"});
    // popen with 2>&1 delivers both streams through one pipe line by line, so the test can react
    // while kqctl is still running.
    FILE* out = popen(
        ("cd '" + dir.string() + "' && " + KQCTL_PATH + " firmware upgrade 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string output;
    // Set once before the loop and reset when the simulator is stopped, so the bound below
    // measures from the pull to the end of kqctl's output.
    auto pulled = std::chrono::steady_clock::now();
    char line[512];
    // fgets stops at 511 characters, so a longer line arrives in pieces; each piece is appended,
    // and the search runs on each piece alone.
    while (std::fgets(line, sizeof line, out)) {
        output += line;
        if (std::string(line).find("waiting for the unit to come back") != std::string::npos) {
            sim.Stop();  // its pseudo-terminal and link go with it
            pulled = std::chrono::steady_clock::now();
        }
    }
    const int status = pclose(out);
    EXPECT_LT(std::chrono::steady_clock::now() - pulled, std::chrono::seconds(5));
    // pclose returns the child's wait status, and WEXITSTATUS extracts kqctl's exit code from it.
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("kqctl: " + (dir / "COM2").string() + " disappeared (unplugged?)\n"),
              std::string::npos)
        << output;
}

// A --folder that is not there is an error naming it, before any unit is asked.
TEST(KqctlFirmwareFolder, AMissingFolderIsAnError) {
    // No simulator and no KQIFACE_PORTS setting here: the folder must be rejected before any port
    // is looked at, in each of the three forms.
    for (const char* verb : {"check", "check --json", "upgrade"}) {
        const auto run = RunCommand(std::string(KQCTL_PATH) + " firmware " + verb +
                                    " --folder /nonexistent/firmware");
        EXPECT_EQ(run.exitCode, 1) << verb << "\n" << run.output;
        EXPECT_NE(run.output.find("the firmware folder /nonexistent/firmware does not exist"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("nothing to upgrade"), std::string::npos) << run.output;
    }
}

// The name generator turns the model byte into a readable suffix such as Model82.
INSTANTIATE_TEST_SUITE_P(Models, KqctlFirmware, ::testing::Values(uint8_t{0x82}, uint8_t{0x78}),
                         [](const auto& p) { return p.param == 0x82 ? "Model82" : "Model78"; });

TEST(KqctlDigest, PrintsTheFilesDigestOrSaysWhyNot) {
    const fs::path file = fs::temp_directory_path() / ("kqctl-digest-" + std::to_string(getpid()));
    // The temporary stream closes at the end of the statement, so "abc" is on disk before kqctl
    // reads it.
    std::ofstream(file) << "abc";
    const auto digest = RunCommand(std::string(KQCTL_PATH) + " digest " + file.string());
    EXPECT_EQ(digest.exitCode, 0);
    // The expected output is the uppercase hex digest of the three bytes "abc" followed by a
    // single newline, and nothing else.
    EXPECT_EQ(digest.output, "900150983CD24FB0D6963F7D28E17F72\n");
    fs::remove(file);
    // The same name is run again after removal, so the failure comes only from the file being
    // missing.
    const auto missing = RunCommand(std::string(KQCTL_PATH) + " digest " + file.string());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace kq::test
