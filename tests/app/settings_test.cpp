// Start-up settings from the working folder, and the message table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/AppSettings.h"
#include "app/MessageTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Each instance makes a fresh folder under the system temp directory and removes it with
// everything inside when it is destroyed.
class TempFolder {
  public:
    TempFolder() {
        // The counter is shared by every TempFolder in the process. Together with the process id,
        // it gives folders made one after another, such as one per loop case, different names.
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("kqsettings-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The cases show that only the first line counts ("IT\nFR\n" gives 2) and that a trailing "\r" is
// accepted. "FRANCAIS" reads as French, but lowercase, a leading space or a single letter gives 0,
// and so does an empty or missing file.
TEST(AppSettings, LanguageFromTheFirstLineOfPref) {
    const struct {
        std::optional<std::string> pref;  // nullopt: no pref.txt
        int language;
    } cases[] = {
        {"FRANCAIS\n", 1}, {"fr\n", 0},   {"PO", 4}, {"", 0},  {std::nullopt, 0},
        {"IT\nFR\n", 2},   {"DE\r\n", 3}, {"ES", 5}, {"E", 0}, {" FR", 0},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps an earlier case's pref.txt out of the next one.
        TempFolder folder;
        if (c.pref) {
            std::ofstream(folder.path() / "pref.txt") << *c.pref;
        }
        EXPECT_EQ(LoadAppSettings(folder.path()).LanguageIndex, c.language)
            << (c.pref ? *c.pref : "(missing)");
    }
}

TEST(AppSettings, ManufacturerModeFollowsTheMarkerFile) {
    TempFolder folder;
    const AppSettings plain = LoadAppSettings(folder.path());
    EXPECT_EQ(plain.ManufacturerMode, 0);
    EXPECT_EQ(plain.FirmwareFolder, folder.path() / "firmware");

    fs::create_directories(folder.path() / "firmware");
    // Only the file's presence is checked, so an empty marker turns manufacturer mode on.
    std::ofstream(folder.path() / "firmware" / "manufacturer.txt");  // empty is enough
    EXPECT_EQ(LoadAppSettings(folder.path()).ManufacturerMode, 1);
}

TEST(AppSettings, LongWorkingFoldersWork) {
    TempFolder folder;
    fs::path deep = folder.path();
    for (int i = 0; i < 30; ++i) deep /= "a-rather-long-folder-name";
    fs::create_directories(deep);
    std::ofstream(deep / "pref.txt") << "DE";
    // Thirty names of 25 characters make the path longer than 256 characters, which this line
    // asserts before the load is tried.
    EXPECT_GT(deep.string().size(), 256u);
    EXPECT_EQ(LoadAppSettings(deep).LanguageIndex, 3);
}

// Spot checks keep the stored text exactly, trailing spaces and accented letters included. Then
// every row in every language must be non-empty, and row 30, row -1 and language 6 must all give
// an empty string.
TEST(MessageTable, TextsAsStored) {
    const struct {
        int row, language;
        const char* text;
    } cases[] = {
        {0, 0, "Waiting connection..."}, {1, 1, "Matériel connecté"},
        {3, 0, "upgrade to release "},   {3, 4, "Dostępna wersja oprog. "},
        {13, 4, "Czest. (khz):"},        {20, 4, "TLum. :"},
        {28, 0, "Video PID:"},           {29, 5, "Audio PID :"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMessageText(c.row, c.language), c.text) << c.row << "/" << c.language;
    }
    for (int row = 0; row < kMessageRows; ++row) {
        for (int language = 0; language < kLanguages; ++language) {
            EXPECT_FALSE(GetMessageText(row, language).empty()) << row << "/" << language;
        }
    }
    EXPECT_EQ(GetMessageText(30, 0), "");
    EXPECT_EQ(GetMessageText(-1, 0), "");
    EXPECT_EQ(GetMessageText(0, 6), "");
}

TEST(AppSettings, RemotePortsAndThePortOptionPlanTheScans) {
    TempFolder folder;
    EXPECT_EQ(ScanPlanFor(LoadAppSettings(folder.path())).paths, std::vector<std::string>{})
        << "no list: the local ports alone";
    // The "#" line is skipped, and text after the address becomes the port's name. The paths are
    // planned in file order, after the numbered local scan (numbers true, onlyNumber -1).
    std::ofstream(folder.path() / "remote-ports.txt")
        << "# sites\nrfc2217://10.1.0.5:4001 Mont Pelat\nsocket://b.example:2000\n";
    AppSettings settings = LoadAppSettings(folder.path());
    ASSERT_EQ(settings.RemotePorts.size(), 2u);
    EXPECT_EQ(settings.RemotePorts[0].name, "Mont Pelat");
    ScanPlan plan = ScanPlanFor(settings);
    EXPECT_TRUE(plan.numbers);
    EXPECT_EQ(plan.onlyNumber, -1);
    EXPECT_EQ(plan.paths,
              (std::vector<std::string>{"rfc2217://10.1.0.5:4001", "socket://b.example:2000"}));

    // A port option holding a path turns the numbered scan off and scans that path alone, leaving
    // out the remote list.
    settings.PortOption = PortChoice{std::nullopt, "socket://c.example:7000"};
    plan = ScanPlanFor(settings);
    EXPECT_FALSE(plan.numbers) << "--port: that port alone";
    EXPECT_EQ(plan.paths, std::vector<std::string>{"socket://c.example:7000"});

    // A port option holding a number keeps the numbered scan but limits it to that number, with no
    // paths.
    settings.PortOption = PortChoice{3, ""};
    plan = ScanPlanFor(settings);
    EXPECT_TRUE(plan.numbers);
    EXPECT_EQ(plan.onlyNumber, 3);
    EXPECT_TRUE(plan.paths.empty());
}

}  // namespace
}  // namespace kq::test
