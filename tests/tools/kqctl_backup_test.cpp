// kqctl backup and kqctl config diff against kqsim units on pseudo-terminals: a fleet's
// configurations kept in git, one commit per run that changed something, and what
// changed read as the settings page words it.

#include <git2.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "KqsimProcess.h"
#include "RunCommand.h"
#include "Ser2netProcess.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The history as git keeps it: the commits from HEAD back, newest first, by message.
std::vector<std::string> CommitMessages(const fs::path& repository) {
    // Opens the repository and walks the commits from HEAD, collecting each message. If the
    // repository cannot be opened or has no HEAD, the result is an empty list. The library is
    // initialised and shut down within each call.
    std::vector<std::string> messages;
    git_libgit2_init();
    git_repository* repo = nullptr;
    git_revwalk* walk = nullptr;
    if (git_repository_open(&repo, repository.c_str()) == 0 && git_revwalk_new(&walk, repo) == 0 &&
        git_revwalk_push_head(walk) == 0) {
        git_oid id;
        while (git_revwalk_next(&id, walk) == 0) {
            git_commit* commit = nullptr;
            if (git_commit_lookup(&commit, repo, &id) == 0) {
                messages.emplace_back(git_commit_message(commit));
                git_commit_free(commit);
            }
        }
    }
    git_revwalk_free(walk);
    git_repository_free(repo);
    git_libgit2_shutdown();
    return messages;
}

class KqctlBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        // Uses a folder unique to the process id, and removes what an earlier run may have left
        // there.
        dir = fs::temp_directory_path() / ("kqctl-backup-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "state82");
        // kqctl reads this pattern, so "--port 1" means dir/COM1, which is where unit A's
        // pseudo-terminal is.
        setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir);
    }
    CommandResult Kqctl(const std::string& arguments) const {
        // The command runs in dir, so relative paths such as backups/ and sites.txt resolve there.
        // Arguments are not quoted, so the shell splits them.
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " " + arguments);
    }
    static bool Says(const CommandResult& result, const std::string& text) {
        return result.output.find(text) != std::string::npos;
    }
    fs::path dir;
};

TEST_F(KqctlBackup, ARunTwiceCommitsOnceAndAChangeIsReadAsThePageShowsIt) {
    // Unit A keeps an IQ table and has a reference; unit B has none and is named by the
    // inventory; a third port is a server that is not there.
    KqsimProcess a(dir / "COM1",
                   {"--model", "0x78", "--hw", "3", "--state", (dir / "stateA").string()});
    // Unit B starts from a factory record with its reference cleared, so the backup must take its
    // name, "mast", from the inventory.
    ConfigRecord nameless = sim::FactoryRecord(0x82);
    nameless.reference.clear();
    Bytes block(kConfigBlockSize);
    // The encoder fills a buffer of kConfigBlockSize and returns the length used, and the block is
    // cut to that length.
    block.resize(EncodeConfigBlock(nameless, 0x82, block).value());
    WriteBytes(dir / "state82" / "configuration-0x82.bin", block);
    KqsimProcess b(dir / "COM2", {"--model", "0x82", "--state", (dir / "state82").string()});
    ASSERT_TRUE(a.Running() && b.Running());
    // A free loopback port with nothing listening, so connecting to it is refused.
    const uint16_t nobody = FreeLoopbackPort();
    const std::string far = "socket://127.0.0.1:" + std::to_string(nobody);
    // The inventory has a comment line, a port alone, a port with a name after two spaces, and a
    // socket address with a name.
    std::ofstream(dir / "sites.txt") << "# the fleet\n"
                                     << (dir / "COM1").string() << "\n"
                                     << (dir / "COM2").string() << "  mast\n"
                                     << far << " far away\n";

    const auto first = Kqctl("backup --to backups --inventory sites.txt");
    // Exit 1 because one inventory entry gave no unit, even though the other two were backed up.
    EXPECT_EQ(first.exitCode, 1) << "a port named gave no unit: " << first.output;
    EXPECT_TRUE(Says(first, "kqctl: no unit backed up from " + far +
                                ": nothing listens on "
                                "127.0.0.1 port " +
                                std::to_string(nobody) + " (connection refused)"))
        << first.output;
    EXPECT_TRUE(
        Says(first, "KQ300-0001: model 0x78 S2.1 H3 on " + (dir / "COM1").string() + ": changed"))
        << first.output;
    EXPECT_TRUE(Says(first, "mast: model 0x82 S2.1 H3 on " + (dir / "COM2").string() + ": changed"))
        << first.output;
    EXPECT_TRUE(Says(first, "2 unit(s) changed")) << first.output;
    const fs::path backups = dir / "backups";
    // Each backup is named by the unit's reference or its inventory name, with the extension of
    // its model. Unit A's file equals the block kqsim stores.
    EXPECT_EQ(ReadBytes(backups / "KQ300-0001.kqc"), ReadBytes(dir / "stateA" / "block-590.bin"));
    EXPECT_EQ(ReadBytes(backups / "KQ300-0001.iqc"), EncodeIqFile(sim::FactoryIqTable()));
    EXPECT_EQ(ReadBytes(backups / "mast.kq350sd"), block);
    EXPECT_FALSE(fs::exists(backups / "mast.iqc")) << "model 0x82 keeps no IQ table";
    std::ifstream text(backups / "KQ300-0001.txt");
    const std::string readable(std::istreambuf_iterator<char>(text), {});
    // The readable text begins with the model line and the reference, and lists decoded values
    // with their words.
    EXPECT_EQ(readable.rfind("model 0x78 S2.1 H3\nreference = \"KQ300-0001\"\n", 0), 0u)
        << readable;
    EXPECT_TRUE(readable.find("\nconstellation = 2 (64-QAM)\n") != std::string::npos &&
                readable.find("\niq 474 ") != std::string::npos)
        << readable;
    auto messages = CommitMessages(backups);
    ASSERT_EQ(messages.size(), 1u);
    // The subject line lists the units that changed, and the body names the address that was not
    // reached.
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "backup: KQ300-0001, mast changed");
    EXPECT_NE(messages[0].find("not reached: " + far), std::string::npos) << messages[0];

    const auto second = Kqctl("backup --to backups --inventory sites.txt");
    // Still exit 1, because the far entry is unreachable. Nothing changed, so no second commit is
    // made.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(Says(second, "nothing changed since the last backup: no commit")) << second.output;
    EXPECT_EQ(CommitMessages(backups).size(), 1u);

    // The front panel moves unit A to the next channel; the server is back in the inventory's
    // place as the unit B's port alone.
    a.Signal(SIGUSR1);
    std::ofstream(dir / "sites.txt") << (dir / "COM1").string() << "\n"
                                     << (dir / "COM2").string() << " mast\n";
    const auto third = Kqctl("backup --to backups --inventory sites.txt");
    // Every entry is reached this time, so the exit code is 0.
    EXPECT_EQ(third.exitCode, 0) << third.output;
    EXPECT_TRUE(
        Says(third, "mast: model 0x82 S2.1 H3 on " + (dir / "COM2").string() + ": unchanged"))
        << third.output;
    messages = CommitMessages(backups);
    ASSERT_EQ(messages.size(), 2u);
    // Only unit A changed, so only it is named in the new commit.
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "backup: KQ300-0001 changed");

    // "@HEAD~1" reads the file as it stood in the previous commit. A difference gives exit 1, and
    // the output is one line per field: 474000 becomes 482000.
    const auto changed = Kqctl("config diff backups/KQ300-0001@HEAD~1 backups/KQ300-0001");
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_EQ(changed.output, "frequencyKHz: 474000 -> 482000\n");
    // "unit" reads the live unit on port 1, which matches its latest backup, so there is no output
    // and the exit code is 0.
    const auto same = Kqctl("--port 1 config diff backups/KQ300-0001 unit");
    EXPECT_EQ(same.exitCode, 0) << same.output;
    EXPECT_EQ(same.output, "");
    // Comparing blocks of two models starts the diff with the model line.
    const auto models = Kqctl("config diff backups/mast.kq350sd backups/KQ300-0001");
    EXPECT_EQ(models.exitCode, 1);
    EXPECT_EQ(models.output.rfind("model: 0x82 -> 0x78\n", 0), 0u) << models.output;
}

// Each kind of input trouble (a missing file, a block that is too short, an unknown layout, a
// folder with no history, or a missing argument) exits 2, not 1, and names the problem.
TEST_F(KqctlBackup, DiffTroubleExitsTwo) {
    WriteBytes(dir / "short.kqc", Bytes(3, 0x01));
    WriteBytes(dir / "odd.cfg", Bytes(64, 0x01));
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"config diff nothing.kqc short.kqc", "cannot find nothing.kqc"},
        {"config diff short.kqc short.kqc", "short.kqc is not a complete configuration block"},
        {"config diff odd.cfg odd.cfg", "cannot tell the layout of odd.cfg"},
        {"config diff backups/x@HEAD short.kqc", "holds no backups"},
        {"config diff short.kqc", "usage: kqctl config diff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = Kqctl(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Says(result, c.says)) << result.output;
    }
}

}  // namespace
}  // namespace kq::test
