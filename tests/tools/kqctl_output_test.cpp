// What people and scripts read from kqctl and kqsim: versions, configurations with the
// page's words, --json documents that parse, and kqsim's start-up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "KqsimProcess.h"
#include "RunCommand.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// True only when line occurs as a whole line ending in a newline. The leading "\n" lets the first
// line match. For example, in "a = 1\nb = 2\n" the line "b = 2" is found as "\nb = 2\n", but "b"
// is not, and neither is a last line with no newline.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Pairs a program's path with the name it must print before its version.
struct VersionCase {
    const char* path;
    const char* name;
};

// The program's name, so that test names read "kqctl" rather than a dump of the bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

// Shows gtest's printer picks up the PrintTo overload above.
TEST(ProgramVersionCase, PrintsAsTheProgramName) {
    EXPECT_EQ(::testing::PrintToString(VersionCase{KQSIM_PATH, "kqsim"}), "kqsim");
}

class ProgramVersion : public ::testing::TestWithParam<VersionCase> {};

// Requires the whole output to be exactly "<name> <KQ_VERSION>\n", with nothing before or after,
// and exit code 0.
TEST_P(ProgramVersion, PrintsNameAndVersionAndExitsZero) {
    const auto result = RunCommand(std::string(GetParam().path) + " --version");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, std::string(GetParam().name) + " " + KQ_VERSION + "\n");
}

// The generator gives each instance the program's name as its suffix, e.g.
// ProgramVersion.PrintsNameAndVersionAndExitsZero/kqctl.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion,
                         ::testing::Values(VersionCase{KQCTL_PATH, "kqctl"},
                                           VersionCase{KQSIM_PATH, "kqsim"}),
                         [](const auto& program) { return std::string(program.param.name); });

// The parameter is a model code; each test gets a fresh folder with one kqsim of that model linked
// at COM1.
class KqctlOutput : public ::testing::TestWithParam<uint8_t> {
  protected:
    void SetUp() override {
        // The pid in the folder name keeps test processes apart; remove_all clears anything left
        // by an earlier run that had the same pid.
        dir = fs::temp_directory_path() / ("kqctlout-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Child processes started by RunCommand inherit this pattern, so kqctl's port 1 is
        // dir/COM1 (the identify and ports cases below expect exactly that).
        setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
        char model[8];
        // Formats the model for kqsim's --model: 0x82 becomes "0x82". Eight bytes hold "0x", two
        // hex digits and the terminator.
        std::snprintf(model, sizeof model, "0x%02X", GetParam());
        sim = std::make_unique<KqsimProcess>(dir / "COM1",
                                             std::vector<std::string>{"--model", model});
        // An ASSERT in SetUp ends the test before any kqctl run if the simulator did not start.
        ASSERT_TRUE(sim->Running());
    }
    void TearDown() override {
        // The simulator is released before the variable is unset and its folder removed.
        sim.reset();
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir);
    }
    CommandResult Kqctl(const std::string& arguments) const {
        // Runs kqctl inside dir, so any file it writes relative to its working directory lands
        // there.
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " " + arguments);
    }
    // kqctl's --json output handed to a Python expression over the parsed document d;
    // what the expression prints. Parsing is the point: a broken document fails here.
    // The expression quotes with double quotation marks.
    CommandResult Json(const std::string& arguments, const std::string& expression) const {
        // Because the expression sits inside print(), its commas become separate arguments printed
        // with single spaces. Stderr is dropped so that only the document reaches json.load. The
        // pipeline's exit code is python's, so a kqctl that prints nothing fails as a parse error.
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " " + arguments +
                          " 2>/dev/null | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                          "print(" +
                          expression + ")'");
    }
    // True when python3 runs and exits 0.
    static bool HavePython() { return RunCommand("python3 -c pass").exitCode == 0; }

    fs::path dir;
    std::unique_ptr<KqsimProcess> sim;
};

TEST_P(KqctlOutput, ConfigShowGivesThePagesWords) {
    const auto shown = Kqctl("config show");
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    // The factory configuration: PAL, 192 Kb/s, no attenuation, 8 MHz 8K 64-QAM 2/3 1/4.
    for (const char* line :
         {"videoStandard = 0 (PAL)", "audioBitrate = 1 (192 Kb/s)", "levelAtt = 29 (0dB)",
          "bandwidth = 2 (8 Mhz)", "transmissionMode = 1 (8K)", "constellation = 2 (64-QAM)",
          "codeRate = 1 (2/3)", "guardInterval = 3 (1/4)", "lcnMode = 0 (EACEM)",
          "defaultCountry = 1 (ENGLISH)", "country = 1 (ENGLISH)", "frequencyKHz = 474000",
          "serviceName = \"KQ Live\""}) {
        EXPECT_TRUE(HasLine(shown.output, line)) << line << " missing from:\n" << shown.output;
    }
    // Both models hold value 0 here but name it differently: 16/9 on 0x82 and 4/3 on 0x78.
    const char* format =
        GetParam() == 0x82 ? "pictureFormat = 0 (16/9)" : "pictureFormat = 0 (4/3)";
    EXPECT_TRUE(HasLine(shown.output, format)) << shown.output;
    // Without --all, no reserved "opaque" field may appear at all.
    EXPECT_EQ(shown.output.find("opaque"), std::string::npos) << shown.output;

    const auto all = Kqctl("config show --all");
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_TRUE(HasLine(all.output, "opaqueByte0 = 0")) << all.output;
    // The reserved fields come last: the listing without them is the start of --all's.
    EXPECT_TRUE(all.output.starts_with(shown.output)) << all.output;
}

TEST_P(KqctlOutput, JsonDocumentsParse) {
    if (!HavePython()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Matches the spelling identify uses, which the expected strings below repeat.
    const char* model = GetParam() == 0x82 ? "0x82" : "0x78";
    struct Case {
        std::string arguments, expression, expected;
    };
    // Each expected string is python's print of the expression: values are joined by spaces, and
    // booleans appear as True and False.
    const std::vector<Case> cases = {
        {"identify --json", "d[\"model\"], d[\"port\"], d[\"hardware\"]",
         std::string(model) + " 1 3"},
        {"identify --json", "d[\"device\"] == \"" + (dir / "COM1").string() + "\"", "True"},
        {"config show --json", "d[\"fields\"][\"videoStandard\"], d[\"words\"][\"videoStandard\"]",
         "0 PAL"},
        {"config show --json", "d[\"fields\"][\"serviceName\"], d[\"words\"][\"audioBitrate\"]",
         "KQ Live 192 Kb/s"},
        {"config show --json", "\"opaqueByte0\" in d[\"fields\"], d[\"unit\"][\"port\"]",
         "False 1"},
        {"config show --all --json", "d[\"fields\"][\"opaqueByte0\"]", "0"},
        {"ports --json",
         "len(d[\"ports\"]), d[\"ports\"][0][\"number\"], d[\"ports\"][0][\"open\"]", "1 1 ok"},
        {"ports --json", "d[\"ports\"][0][\"path\"] == \"" + (dir / "COM1").string() + "\"",
         "True"},
        {"firmware check --json", "d[\"unit\"][\"model\"], d[\"route\"], d[\"upgradeDue\"]",
         std::string(model) + (GetParam() == 0x82 ? " image False" : " modules False")},
    };
    for (const Case& c : cases) {
        const auto result = Json(c.arguments, c.expression);
        EXPECT_EQ(result.exitCode, 0) << c.arguments << ": " << result.output;
        EXPECT_EQ(result.output, c.expected + "\n") << c.arguments;
    }
    // On 0x82 kqctl prints nothing, so json.load fails and the pipeline exits nonzero.
    const auto rows =
        Json("iq show --json", "len(d[\"rows\"]), d[\"rows\"][0][\"frequencyMHz\"] > 0");
    if (GetParam() == 0x78) {
        EXPECT_EQ(rows.output, "8 True\n");  // the factory table
    } else {
        EXPECT_NE(rows.exitCode, 0) << "model 0x82 keeps no table, and prints no document";
    }
}

TEST_P(KqctlOutput, JsonFailuresKeepTheirExitCodes) {
    // Nothing exists at port 7 in this folder, which gives exit code 1. Stray arguments after a
    // command give 2, even with --json.
    EXPECT_EQ(Kqctl("--port 7 identify --json").exitCode, 1);
    EXPECT_EQ(Kqctl("identify --json extra").exitCode, 2);
    EXPECT_EQ(Kqctl("config show --json a b").exitCode, 2);
}

// Every command whose usage shows [--json] is among those the --json option names.
TEST(KqctlHelp, NamesEveryCommandThatTakesJson) {
    const auto help = RunCommand(std::string(KQCTL_PATH) + " --help");
    ASSERT_EQ(help.exitCode, 0);
    std::istringstream in(help.output);
    std::vector<std::string> takers;
    // Holds the last line seen before a line starting "  --json".
    std::string option;  // the "with ...:" line above "--json"
    std::string previous;
    // previous is updated in the loop's increment, so it is still the line above when the "
    // --json" check runs.
    for (std::string line; std::getline(in, line); previous = line) {
        if (line.rfind("  kqctl ", 0) == 0 && line.find("[--json]") != std::string::npos) {
            // Takes the text from the command's first word, just after the 8-character "  kqctl ",
            // up to its first " [". For example, "  kqctl provision RECIPE [--json]" gives
            // "provision RECIPE", then "provision".
            const std::string words = line.substr(8, line.find(" [") - 8);
            takers.push_back(words.substr(0, words.find(" RECIPE")));
        }
        if (line.rfind("  --json", 0) == 0) {
            option = previous;
        }
    }
    ASSERT_FALSE(takers.empty()) << help.output;
    ASSERT_FALSE(option.empty()) << help.output;
    for (const std::string& command : takers) {
        // A plain substring test: each command's words must appear somewhere in that option line.
        EXPECT_NE(option.find(command), std::string::npos) << command << " in: " << option;
    }
}

// Suffixes m82 and m78 name the models in test names.
INSTANTIATE_TEST_SUITE_P(Models, KqctlOutput, ::testing::Values(0x82, 0x78),
                         [](const auto& model) { return model.param == 0x82 ? "m82" : "m78"; });

TEST(KqsimStart, MakesTheLinkFolderAndShowsTheRememberedVersion) {
    const fs::path dir = fs::temp_directory_path() / ("kqsimstart-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // A remembered software version of 22 in the state folder outranks --sw 21, so the start line
    // must show S2.2.
    fs::create_directories(dir / "state");
    // An upgrade installed S2.2 earlier; the unit answers with it whatever --sw says.
    std::ofstream(dir / "state" / "software-0x82.txt") << "22\n";
    // Neither "not" nor "yet" exists yet; kqsim has to create the link's parent folders.
    const fs::path link = dir / "not" / "yet" / "COM3";
    // timeout stops kqsim after one second, so its exit code is not checked, only what it printed.
    // With no --model, the start line names 0x82.
    const auto result =
        RunCommand("timeout -s TERM 1 " + std::string(KQSIM_PATH) + " --link '" + link.string() +
                   "' --sw 21 --state '" + (dir / "state").string() + "' --quiet");
    EXPECT_NE(result.output.find("kqsim: model 0x82 S2.2 H3 on " + link.string()),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(fs::is_directory(link.parent_path())) << result.output;
    fs::remove_all(dir);
}

// The start line says how to reach the unit, and what it says works: kqctl run with
// exactly that finds the unit.
TEST(KqsimStart, SaysHowToReachTheUnit) {
    const fs::path dir = fs::temp_directory_path() / ("kqsimreach-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path log = dir / "kqsim.log";
    fs::create_directories(dir);
    // The trailing & puts kqsim in the background, and $! (the background job's pid) is saved for
    // the kill below. RunCommand returns once the subshell ends.
    const std::string kqsim = std::string(KQSIM_PATH) + " --quiet --link '" +
                              (dir / "COM3").string() + "' > '" + log.string() + "' 2>&1 &";
    ASSERT_EQ(RunCommand("(" + kqsim + " echo $! > '" + (dir / "pid").string() + "')").exitCode, 0);
    std::string text;
    // Polls the log for up to 100 × 50 ms, five seconds, until the start line mentions "reach".
    for (int i = 0; i < 100 && text.find("reach") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t pattern = text.find("KQIFACE_PORTS=");
    const size_t port = text.find("--port ");
    ASSERT_NE(pattern, std::string::npos) << text;
    ASSERT_NE(port, std::string::npos) << text;
    // 14, 7 and 6 are the lengths of "KQIFACE_PORTS=", "--port " and "(port ". The number is cut
    // to one character, so only a single-digit port such as 3 comes through whole.
    const std::string value = text.substr(pattern + 14, text.find(' ', pattern) - pattern - 14);
    const std::string path = text.substr(port + 7, text.find_first_of(",\n", port) - port - 7);
    const std::string number = text.substr(text.find("(port ") + 6, 1);
    const auto byPattern = RunCommand("KQIFACE_PORTS='" + value + "' " + KQCTL_PATH + " --port " +
                                      number + " identify");
    EXPECT_EQ(byPattern.exitCode, 0) << text << byPattern.output;
    // env -u removes KQIFACE_PORTS, so this run can reach the unit only through the printed path.
    const auto byPath = RunCommand("env -u KQIFACE_PORTS " + std::string(KQCTL_PATH) + " --port '" +
                                   path + "' identify");
    EXPECT_EQ(byPath.exitCode, 0) << text << byPath.output;
    // Stops the background kqsim using the saved pid.
    RunCommand("kill $(cat '" + (dir / "pid").string() + "')");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kq::test
