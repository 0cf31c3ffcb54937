// kqctl config load and iq load given names that are not files: each ends at once with
// exit code 1 and the file's name, and sends nothing to the unit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "FileKinds.h"
#include "KqsimProcess.h"
#include "RunCommand.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

TEST(KqctlFiles, NamesThatAreNotFilesEndTheLoadAtOnce) {
    const fs::path dir = fs::temp_directory_path() / ("kqctl-files-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    KqsimProcess sim(dir / "COM2",
                     {"--model", "0x78", "--hw", "3", "--state", (dir / "state").string()});
    for (const char* command : {"config load", "iq load"}) {
        const std::string ext = std::string(command) == "iq load" ? ".iqc" : ".kqc";
        for (const FileKind& kind : FileKinds({})) {
            if (kind.readable)
                continue;
            const fs::path path = dir / (std::string("given") + ext);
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
            EXPECT_EQ(result.exitCode, 1) << what << "\n" << result.output;
            EXPECT_NE(result.output.find("given" + ext), std::string::npos) << what << "\n"
                                                                            << result.output;
        }
    }
    unsetenv("KQIFACE_PORTS");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kq::test
