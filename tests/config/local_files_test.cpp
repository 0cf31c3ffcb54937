// Reading and replacing files on the PC: what is not a regular file is refused with
// its reason and never waited on; a saved file replaces the old one whole, keeps a
// link at its name a link, and never writes through a name someone else prepared.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FileBytes.h"
#include "FileKinds.h"
#include "config/LocalFiles.h"
#include "firmware/Md5.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class LocalFilesTest : public ::testing::Test {
  protected:
    LocalFilesTest() {
        dir = fs::temp_directory_path() / ("kqfiles-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LocalFilesTest() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LocalFilesTest, OnlyRegularFilesAreReadAndTheRestIsNamedWithItsReason) {
    const Bytes content = {'P', 'F', 'Z', 'J', 0x02, 0x00};
    const std::string digest = BytesDigestHex(content);
    for (const FileKind& kind : FileKinds(content)) {
        const fs::path path = dir / (std::string("case ") + kind.name + ".kqc");
        kind.make(path);
        FileReadResult read;
        std::string why;
        std::string digested;
        ASSERT_TRUE(ReturnsWithoutBlocking(path,
                                           [&] {
                                               read = ReadWholeFile(path, 4096);
                                               digested = FileDigestHex(path, &why);
                                           }))
            << kind.name << ": blocked";
        if (kind.readable) {
            EXPECT_EQ(read.status, FileReadStatus::Ok) << kind.name;
            EXPECT_EQ(read.bytes, content) << kind.name;
            EXPECT_EQ(digested, digest) << kind.name;
            continue;
        }
        EXPECT_EQ(read.status, FileReadStatus::CannotOpen) << kind.name;
        EXPECT_TRUE(read.bytes.empty()) << kind.name;
        EXPECT_EQ(read.error.rfind(path.string() + " " + kind.reason, 0), 0u)
            << kind.name << ": " << read.error;
        EXPECT_TRUE(digested.empty()) << kind.name;
        EXPECT_EQ(why.rfind(path.string() + " " + kind.reason, 0), 0u) << kind.name << ": " << why;
    }
    // Larger than the limit: refused from its length, nothing kept.
    const fs::path large = dir / "large.kqc";
    WriteBytes(large, Bytes(4097, 1));
    const FileReadResult over = ReadWholeFile(large, 4096);
    EXPECT_EQ(over.status, FileReadStatus::TooLarge);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_EQ(over.error, large.string() + " is larger than 4096 bytes");
}

TEST_F(LocalFilesTest, ALinkAtTheSavedNameStaysALinkAndItsFileTakesTheBytes) {
    fs::create_directories(dir / "kept");
    const fs::path real = dir / "kept" / "real.kqc";
    WriteBytes(real, {1, 2, 3});
    const fs::path link = dir / "chosen.kqc";
    fs::create_symlink(fs::path("kept") / "real.kqc", link);
    // A link to a link, too.
    const fs::path second = dir / "again.kqc";
    fs::create_symlink("chosen.kqc", second);

    ASSERT_TRUE(WriteFileAtomically(second, Bytes{4, 5, 6, 7}).ok);
    EXPECT_TRUE(fs::is_symlink(second));
    EXPECT_EQ(fs::read_symlink(second), fs::path("chosen.kqc"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("kept") / "real.kqc");
    EXPECT_EQ(ReadBytes(real), (Bytes{4, 5, 6, 7}));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "kept")) ++entries;
    EXPECT_EQ(entries, 1u) << "the new file replaced the old one beside it, nothing left over";

    // A dangling link gets its file made where it points.
    const fs::path dangling = dir / "new.kqc";
    fs::create_symlink(fs::path("kept") / "made.kqc", dangling);
    ASSERT_TRUE(WriteFileAtomically(dangling, Bytes{8}).ok);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadBytes(dir / "kept" / "made.kqc"), (Bytes{8}));

    // Links in a circle are refused, and nothing is written.
    fs::create_symlink("loop-b.kqc", dir / "loop-a.kqc");
    fs::create_symlink("loop-a.kqc", dir / "loop-b.kqc");
    const FileWriteResult circle = WriteFileAtomically(dir / "loop-a.kqc", Bytes{9});
    EXPECT_FALSE(circle.ok);
    EXPECT_NE(circle.error.find("loop-a.kqc"), std::string::npos) << circle.error;
}

// Saving onto a name that is there but no regular file refuses it, naming it, and
// leaves it what it was: a pipe stays a pipe, a device node a device node.
TEST_F(LocalFilesTest, OnlyARegularFileIsReplaced) {
    // A device of the test's own when it may make one (as root a failing save would
    // otherwise replace /dev/null itself); else a link to /dev/null.
    const auto makeDevice = [](const fs::path& p) {
        if (::geteuid() != 0 || ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            fs::create_symlink("/dev/null", p);
        }
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
        fs::file_type stays;
    } cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, "is a folder",
         fs::file_type::directory},
        {"named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "is a named pipe",
         fs::file_type::fifo},
        {"device", makeDevice, "is a device", fs::file_type::character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".kqc");
        c.make(path);
        const FileWriteResult written = WriteFileAtomically(path, Bytes{1, 2, 3});
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.error,
                  path.string() + " " + c.reason + ", not a file; nothing was written");
        EXPECT_EQ(fs::status(path).type(), c.stays);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 3u) << "no new file left beside them";
}

TEST_F(LocalFilesTest, TheNewFileIsMadeUnderANameNobodyElseHolds) {
    // Links planted at names a predictable writer would use: none is written through.
    const fs::path victim = dir / "victim";
    WriteBytes(victim, {0xAA});
    const fs::path target = dir / "cfg.kqc";
    WriteBytes(target, {1});
    for (int i = 0; i < 200; ++i) {
        fs::create_symlink(victim, target.string() + ".tmp" + std::to_string(i));
    }
    ASSERT_TRUE(WriteFileAtomically(target, Bytes{2, 3}).ok);
    EXPECT_EQ(ReadBytes(victim), (Bytes{0xAA}));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadBytes(target), (Bytes{2, 3}));

    // The replaced file keeps what it allowed, not what a new file would get.
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(target, Bytes{4}).ok);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace kq::test
