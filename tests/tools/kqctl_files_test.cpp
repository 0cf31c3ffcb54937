// kqctl config load and iq load given names that are not files: each ends at once with
// exit code 1 and the file's name, and sends nothing to the unit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileKinds.h"
#include "KqsimProcess.h"
#include "RunCommand.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

TEST(KqctlFiles, NamesThatAreNotFilesEndTheLoadAtOnce) {
    // The process id keeps the folder apart from other test processes that may run at the same
    // time, and remove_all first clears anything an earlier run with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("kqctl-files-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    // The %d pattern places every numbered port inside the temporary folder, so kqctl can only
    // find the kqsim that serves COM2 there and never touches a real device.
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    KqsimProcess sim(dir / "COM2",
                     {"--model", "0x78", "--hw", "3", "--state", (dir / "state").string()});
    // Each load command is run against every kind of name that is not a readable file.
    for (const char* command : {"config load", "iq load"}) {
        // iq load is given a .iqc name and config load a .kqc name, so each command sees the
        // extension it takes.
        const std::string ext = std::string(command) == "iq load" ? ".iqc" : ".kqc";
        for (const FileKind& kind : FileKinds({})) {
            // Readable kinds are skipped because they are real files; only names that cannot be
            // read are expected to fail at once.
            if (kind.readable)
                continue;
            const fs::path path = dir / (std::string("given") + ext);
            // The same name is reused for every kind, so whatever the previous kind made there (a
            // folder, a pipe, a link) is removed before the next one is made.
            fs::remove_all(path);
            kind.make(path);
            const std::string what = std::string(command) + " of a " + kind.name;
            CommandResult result;
            ASSERT_TRUE(ReturnsWithoutBlocking(path,
                                               [&] {
                                                   result = RunCommand("cd '" + dir.string() +
                                                                       "' && " + KQCTL_PATH + " " +
                                                                       command + " given" + ext);
                                               }))
                << what << ": blocked";
            // Exit code 1 is expected for every non-file kind; the name check below ensures the
            // message names the file rather than some other failure.
            EXPECT_EQ(result.exitCode, 1) << what << "\n" << result.output;
            EXPECT_NE(result.output.find("given" + ext), std::string::npos) << what << "\n"
                                                                            << result.output;
        }
    }
    unsetenv("KQIFACE_PORTS");
    fs::remove_all(dir);
}

// KQIFACE_TRACE naming what cannot be a trace file: one warning, never a wait, and the
// command does its work; a regular file (or a free name) gets the trace.
TEST(KqctlFiles, ATraceThatIsNotAFileIsToldAndTheCommandGoesOn) {
    const fs::path dir = fs::temp_directory_path() / ("kqctl-trace-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    KqsimProcess sim(dir / "COM2", {"--model", "0x82"});
    std::vector<FileKind> kinds = FileKinds({});
    // An extra kind whose make does nothing and whose parent folder is never created; it is not
    // readable, and its expected warning reason is "does not exist".
    kinds.push_back({"name in a missing folder", [](const fs::path&) {}, false, "does not exist"});
    for (const FileKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool inMissingFolder = std::string(kind.name) == "name in a missing folder";
        // Only the missing-folder kind uses dir/none/trace.txt; "none" is never made, so the trace
        // cannot be created there.
        const fs::path path = inMissingFolder ? dir / "none" / "trace.txt" : dir / "trace.txt";
        fs::remove_all(path);
        kind.make(path);
        // A name that is free (or a link to a free name) can be created.
        const bool traced = kind.readable || std::string(kind.name) == "missing" ||
                            std::string(kind.name) == "dangling link";
        // The variable is set for this one command and unset right after, so no later kind and no
        // later test inherits a trace path.
        setenv("KQIFACE_TRACE", path.c_str(), 1);
        CommandResult result;
        // The trace path can be a pipe or a folder, so the command is run inside
        // ReturnsWithoutBlocking and the test stops with "blocked" if that check fails.
        ASSERT_TRUE(ReturnsWithoutBlocking(path, [&] {
            result = RunCommand(std::string(KQCTL_PATH) + " --port 2 identify");
        })) << "blocked";
        unsetenv("KQIFACE_TRACE");
        // Whether or not tracing works, identify must succeed and print the simulated model.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("model 0x82"), std::string::npos) << result.output;
        // The warning is the prefix plus the kind's reason, for example "kqctl: warning:
        // KQIFACE_TRACE: <path> does not exist" for the missing-folder kind.
        const std::string warning = "kqctl: warning: KQIFACE_TRACE: " + path.string() + " ";
        if (traced) {
            EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
            // A traced run must have written something, so an empty file counts as a failure even
            // when no warning appears.
            EXPECT_NE(ReadBytes(path).size(), 0u) << "the frames are in the trace";
        } else {
            EXPECT_NE(result.output.find(warning + kind.reason), std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find("; nothing is traced\n"), std::string::npos);
        }
        fs::remove_all(dir / "trace.txt.real");
        fs::remove_all(dir / "trace.txt.d");
        fs::remove_all(dir / "trace.txt.gone");
    }
    unsetenv("KQIFACE_PORTS");
    fs::remove_all(dir);
}

// config save and iq save replace only a regular file, or write through a link to one;
// a named pipe or a folder at the name is refused by its name and left as it is.
TEST(KqctlFiles, SavesReplaceOnlyARegularFile) {
    const fs::path dir = fs::temp_directory_path() / ("kqctl-save-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    KqsimProcess sim(dir / "COM2", {"--model", "0x78", "--hw", "3"});
    for (const char* command : {"config save", "iq save"}) {
        const std::string ext = std::string(command) == "iq save" ? ".iqc" : ".kqc";
        // Each case gives the thing to put at the output name, the reason expected in the message,
        // and the file type that must still be there afterwards.
        const struct {
            const char* name;
            std::function<void(const fs::path&)> make;
            const char* reason;
            fs::file_type stays;
        } cases[] = {
            {"named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
             "is a named pipe, not a file", fs::file_type::fifo},
            {"folder", [](const fs::path& p) { fs::create_directories(p); },
             "is a folder, not a file", fs::file_type::directory},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " onto a " + c.name);
            const fs::path path = dir / ("out" + ext);
            fs::remove_all(path);
            c.make(path);
            CommandResult result;
            // Opening a named pipe for writing blocks until a reader appears, so a save that tried
            // to write into the pipe would hang instead of returning.
            ASSERT_TRUE(ReturnsWithoutBlocking(path, [&] {
                result = RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " " + command +
                                    " out" + ext);
            }));
            EXPECT_EQ(result.exitCode, 1) << result.output;
            // The expected message is the bare file name followed by the reason, for example
            // "out.iqc is a folder, not a file".
            EXPECT_NE(
                result.output.find((dir / ("out" + ext)).filename().string() + " " + c.reason),
                std::string::npos)
                << result.output;
            // The pipe or folder must still have its type, which shows the save neither replaced
            // nor removed it.
            EXPECT_EQ(fs::status(path).type(), c.stays);
        }
    }
    unsetenv("KQIFACE_PORTS");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kq::test
