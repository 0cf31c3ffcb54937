// Recipes: everything a recipe can get wrong is told before any unit is touched, naming
// the key, the line or the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "config/ConfigCodec.h"
#include "provision/Recipe.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder in the temp directory holding a logo, an empty iq folder, an empty
// firmware/H3 folder, a site configuration per model and refs.txt; Load writes the recipe text as
// r.toml there and loads it with that folder as base.
class RecipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the running test so tests never share files, and remove_all
        // clears anything an earlier run left behind.
        dir = fs::temp_directory_path() /
              ("kqrecipe-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir / "logos");
        fs::create_directories(dir / "iq");
        fs::create_directories(dir / "firmware" / "H3");
        WriteBytes(dir / "logos" / "kq.dg1", std::vector<uint8_t>(900, 1));
        // Model 0x82 is saved as .kq350sd and 0x78 as .kqc, so site.kqc exists for the case that
        // expects a 0x82 recipe to demand the .kq350sd ending.
        for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
            ConfigRecord record = sim::FactoryRecord(model);
            record.logoName = u"kq.dg1";
            Save(record, model, model == 0x82 ? "site.kq350sd" : "site.kqc");
        }
        // The blank line, the padding and the CR are there so the whole-recipe test can show that
        // only the trimmed names A-1 and A-2 come out.
        std::ofstream(dir / "refs.txt") << "A-1\n\n  A-2  \r\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    // The block is encoded into a buffer of kConfigBlockSize bytes, then cut to the length the
    // encoder reports before it is written.
    void Save(ConfigRecord record, uint8_t model, const std::string& name) const {
        std::vector<uint8_t> block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(record, model, block).value());
        WriteBytes(dir / name, block);
    }
    // Every call overwrites the same r.toml, which is why a loaded recipe is named "r" and every
    // error is expected to name r.toml.
    RecipeLoad Load(const std::string& text) const {
        std::ofstream(dir / "r.toml") << text;
        return LoadRecipe(dir / "r.toml", dir);
    }
    fs::path dir;
};

TEST_F(RecipeTest, AWholeRecipeLoadsWithItsFiles) {
    const RecipeLoad load = Load(
        "model = 0x82\nhardware = [3, 4]\nconfiguration = \"site.kq350sd\"\n"
        "references = \"refs.txt\"  # one a line\n");
    ASSERT_TRUE(load.recipe) << load.error;
    const Recipe& r = *load.recipe;
    EXPECT_EQ(r.model, 0x82);
    EXPECT_EQ(r.name, "r");
    // The digests are checked only by length: 64 hex characters for SHA-256, 32 for MD5.
    EXPECT_EQ(r.sha256.size(), 64u);
    EXPECT_TRUE(r.Accepts(4));
    EXPECT_FALSE(r.Accepts(2));
    EXPECT_EQ(r.referenceList, (std::vector<std::u16string>{u"A-1", u"A-2"}));
    EXPECT_EQ(r.logo, dir / "logos" / "kq.dg1");
    EXPECT_EQ(r.logoMd5.size(), 32u);
}

// The broken inputs are built first; each case must fail to load, with an error holding its
// fragment and the recipe's file name.
TEST_F(RecipeTest, MistakesAreToldBeforeAnyUnit) {
    ConfigRecord wild = sim::FactoryRecord(0x82);
    wild.serviceName = std::u16string(40, u'S');  // the page takes 32 characters
    Save(wild, 0x82, "wild.kq350sd");
    ConfigRecord noLogo = sim::FactoryRecord(0x82);
    noLogo.logoName = u"gone.dg1";
    Save(noLogo, 0x82, "nologo.kq350sd");
    // Three bytes are far short of a configuration block.
    WriteBytes(dir / "short.kq350sd", {1, 2, 3});
    std::ofstream(dir / "twice.txt") << "A-1\nA-1\n";
    // 54 characters, one more than the 53 allowed.
    std::ofstream(dir / "long.txt") << std::string(54, 'x') << "\n";
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"hardware = [3]\n", "model is missing"},
        {"model = 0x99\n", "model must be 0x82 or 0x78"},
        {"model = 0x82\nfirmwear = \"firmware\"\n", "line 2: unknown key \"firmwear\""},
        {"model = 0x82\n[extra]\n", "unknown key \"extra\""},
        {"model = 0x82\nhardware = 3\n", "hardware must be a list"},
        {"model = 0x82\nhardware = [300]\n", "hardware versions are numbers from 0 to 255"},
        {"model = 0x82\nfirmware = 7\n", "firmware must be a path in quotes"},
        {"model = 0x82\nfirmware = \"nowhere\"\n", "is not a folder"},
        {"model = 0x82\nfirmware = \"firmware\"\n", "holds no KQ350SD image"},
        {"model = 0x78\nhardware = [3]\nfirmware = \"firmware\"\n", "firmware.cfg is missing"},
        {"model = 0x82\nconfiguration = \"site.kqc\"\n", "ends in .kq350sd"},
        {"model = 0x82\nconfiguration = \"missing.kq350sd\"\n", "missing.kq350sd"},
        {"model = 0x82\nconfiguration = \"short.kq350sd\"\n", "not a complete configuration"},
        {"model = 0x82\nconfiguration = \"wild.kq350sd\"\n", "serviceName"},
        {"model = 0x82\nconfiguration = \"nologo.kq350sd\"\n", "gone.dg1"},
        {"model = 0x82\nreferences = \"twice.txt\"\n", "line 2: \"A-1\" is on the list twice"},
        {"model = 0x82\nreferences = \"long.txt\"\n", "longer than 53 characters"},
        {"model = 0x82\niq = \"iq\"\n", "only model 0x78"},
        {"model = 0x82\nmodel = 0x78\n", "line 2"},
    };
    // load.recipe is tested for emptiness, so a failed load is one that yields no recipe.
    for (const auto& c : cases) {
        const RecipeLoad load = Load(c.text);
        EXPECT_FALSE(load.recipe) << c.text;
        EXPECT_NE(load.error.find(c.error), std::string::npos) << c.text << " -> " << load.error;
        EXPECT_NE(load.error.find("r.toml"), std::string::npos) << load.error;
    }
}

// CheckIqFiles is given the references already used; only the others need a table, and an empty
// string means every table is present and usable.
TEST_F(RecipeTest, EveryReferenceNotYetGivenHasItsIqTable) {
    const RecipeLoad load = Load("model = 0x78\nreferences = \"refs.txt\"\niq = \"iq\"\n");
    ASSERT_TRUE(load.recipe) << load.error;
    EXPECT_NE(CheckIqFiles(*load.recipe, {}).find("A-1.iqc"), std::string::npos);
    EXPECT_NE(CheckIqFiles(*load.recipe, {u"A-1"}).find("A-2.iqc"), std::string::npos);
    // The two files below differ only in the bytes the comments read as frequency; the first gives
    // an error naming row 1, the second passes.
    WriteBytes(dir / "iq" / "A-2.iqc", {0x01, 0x10, 0x00, 0x10, 0x27, 0x10, 0x27});  // 16 MHz
    EXPECT_NE(CheckIqFiles(*load.recipe, {u"A-1"}).find("row 1"), std::string::npos);
    WriteBytes(dir / "iq" / "A-2.iqc", {0x01, 0xDA, 0x01, 0x10, 0x27, 0x10, 0x27});  // 474 MHz
    EXPECT_EQ(CheckIqFiles(*load.recipe, {u"A-1"}), "");
    WriteBytes(dir / "iq" / "A-2.iqc", {0x05});  // announces rows it lacks
    EXPECT_NE(CheckIqFiles(*load.recipe, {u"A-1"}).find("holds no IQ calibration table"),
              std::string::npos);
}

}  // namespace
}  // namespace kq::test
