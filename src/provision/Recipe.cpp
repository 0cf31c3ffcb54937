/*
 * Loads a production recipe from a TOML file. It reads the file under a size cap, hashes its bytes
 * and rejects unknown keys. It then checks the model and hardware, and checks each optional path
 * (the firmware folder, configuration block, references list and IQ folder) against the files it
 * names. The first problem stops loading, with a message that starts with the recipe's path. The
 * order matters, because the later checks rely on the model and hardware already read. It also
 * answers whether a hardware version is accepted, maps references to IQ files and checks those
 * files.
 */
#include "provision/Recipe.h"

#include <toml++/toml.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <system_error>

#include "config/ConfigChecks.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"
#include "config/Utf8.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/Md5.h"
#include "platform/Sha256.h"
#include "provision/ReferenceList.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

// A recipe is a few lines; anything this large is not one.
constexpr std::size_t kMaxRecipeSize = 1 << 20;
// A references file of a few hundred thousand lines.
constexpr std::size_t kMaxReferencesSize = 16u << 20;

// These are the only top-level keys a recipe may have; any other key is reported with its line,
// not ignored.
const std::set<std::string> kKeys = {"model",         "hardware",   "firmware",
                                     "configuration", "references", "iq"};

class Loader {
  public:
    Loader(const fs::path& file, const fs::path& folder) : file_(file), folder_(folder) {}

    // Only one of recipe and error is filled; on failure the partly loaded recipe is dropped.
    RecipeLoad Load() {
        RecipeLoad load;
        if (!Read()) {
            load.error = error_;
            return load;
        }
        load.recipe = std::move(recipe_);
        return load;
    }

  private:
    bool Fail(const std::string& why) {
        // Messages read as the recipe's path, a colon and the reason.
        error_ = file_.string() + ": " + why;
        return false;
    }

    bool Read() {
        const FileReadResult bytes = ReadWholeFile(file_, kMaxRecipeSize);
        if (bytes.status != FileReadStatus::Ok) {
            // A read error that carries its own text is used as it stands, without the path
            // prefix.
            error_ = bytes.error.empty() ? "cannot read " + file_.string() : bytes.error;
            return false;
        }
        recipe_.file = file_;
        recipe_.name = file_.stem().string();
        // The digest covers the raw bytes before parsing, so any edit of the file changes it.
        recipe_.sha256 = Sha256Hex(bytes.bytes);
        const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()),
                                    bytes.bytes.size());
        toml::parse_result parsed = toml::parse(text, file_.string());
        if (!parsed) {
            const toml::parse_error& error = parsed.error();
            // Only the line where the parse error begins is given, followed by the parser's
            // description.
            return Fail("line " + std::to_string(error.source().begin.line) + ": " +
                        std::string(error.description()));
        }
        const toml::table& table = parsed.table();
        for (const auto& [key, node] : table) {
            // Keys are checked before any value, so a misspelled key is the error reported even
            // when other values are wrong too.
            if (kKeys.count(std::string(key.str())) == 0) {
                return Fail("line " + std::to_string(key.source().begin.line) + ": unknown key \"" +
                            std::string(key.str()) +
                            "\" (a recipe has model, hardware, firmware, "
                            "configuration, references and iq)");
            }
            (void)node;
        }
        // Model sets recipe_.model, which Firmware, Configuration and Iq branch on, and Hardware
        // fills the list that Firmware walks; && stops at the first failure.
        return Model(table) && Hardware(table) &&
               Optional(table, "firmware", recipe_.firmware, &Loader::Firmware) &&
               Optional(table, "configuration", recipe_.configuration, &Loader::Configuration) &&
               Optional(table, "references", recipe_.references, &Loader::References) &&
               Optional(table, "iq", recipe_.iq, &Loader::Iq);
    }

    // The path of key into out and, when the recipe gives it, what check finds of it.
    bool Optional(const toml::table& table, const char* key, std::optional<fs::path>& out,
                  bool (Loader::*check)(const fs::path&)) {
        // An absent key leaves out empty and skips the check.
        return PathOf(table, key, out) && (!out || (this->*check)(*out));
    }

    // A path value of key, relative to the working folder; false after saying why when
    // the value is not a text. Absent: nullopt and true.
    bool PathOf(const toml::table& table, const char* key, std::optional<fs::path>& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return true;
        }
        const auto text = node->value<std::string>();
        // An empty string is rejected, not taken as an absent key.
        if (!node->is_string() || !text || text->empty()) {
            return Fail(std::string(key) + " must be a path in quotes");
        }
        const fs::path path = fs::path(*text);
        // Relative paths resolve against the working folder, not the recipe's own folder: firmware
        // = "fw" with working folder W gives W/fw.
        out = path.is_absolute() ? path : folder_ / path;
        return true;
    }

    bool Model(const toml::table& table) {
        const toml::node* node = table.get("model");
        const auto model = node ? node->value<int64_t>() : std::nullopt;
        // Unlike every other key, model is required.
        if (!node || !node->is_integer() || !model) {
            return Fail("model is missing: model = 0x82 or model = 0x78");
        }
        // model = 0x80 is refused as "not 128", since the message prints the value in decimal.
        if (*model != kModel82 && *model != kModel78) {
            return Fail("model must be 0x82 or 0x78, not " + std::to_string(*model));
        }
        recipe_.model = static_cast<uint8_t>(*model);
        return true;
    }

    bool Hardware(const toml::table& table) {
        const toml::node* node = table.get("hardware");
        // An absent hardware key leaves the list empty, and Accepts then takes every version.
        if (node == nullptr) {
            return true;
        }
        const toml::array* list = node->as_array();
        if (list == nullptr || list->empty()) {
            return Fail("hardware must be a list of versions, as hardware = [3]");
        }
        for (const toml::node& item : *list) {
            const auto version = item.value<int64_t>();
            // Each version must fit a byte, because it is later cast to uint8_t for the folder
            // path.
            if (!item.is_integer() || !version || *version < 0 || *version > 255) {
                return Fail("hardware versions are numbers from 0 to 255");
            }
            recipe_.hardware.push_back(static_cast<int>(*version));
        }
        return true;
    }

    bool Firmware(const fs::path& folder) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            return Fail("firmware: " + folder.string() + " is not a folder");
        }
        // For model 0x82 one image is enough; a version of 0 from FindFirmwareImage is read as no
        // image found.
        if (recipe_.model == kModel82) {
            QuietUpgradeReport quiet;
            const FirmwareImage image = FindFirmwareImage(folder, kImageLabel, quiet);
            if (!image.problem.empty()) {
                return Fail("firmware: " + image.problem);
            }
            if (image.version == 0) {
                return Fail("firmware: " + folder.string() + " holds no " +
                            std::string(kImageLabel) + " image");
            }
            return true;
        }
        // Model 0x78: a package per hardware version; each version the recipe takes must
        // have one. The package's own checks run with the unit, as on connecting.
        for (const int version : recipe_.hardware) {
            const fs::path hw = HardwareFolderPath(folder, static_cast<uint8_t>(version));
            for (const char* name : {"firmware.cfg", "extension.bin"}) {
                if (!fs::is_regular_file(hw / name, error)) {
                    return Fail("firmware: " + (hw / name).string() + " is missing");
                }
            }
        }
        return true;
    }

    bool Configuration(const fs::path& path) {
        const std::string extension = ConfigFileExtension(recipe_.model);
        // A changed path from WithExtension means the file does not end in the model's extension.
        if (WithExtension(path, extension) != path) {
            return Fail("configuration: a model " + ModelCodeText(recipe_.model) +
                        " configuration file ends in " + extension);
        }
        // The read is capped at one configuration block.
        const FileReadResult file = ReadWholeFile(path, kConfigBlockSize);
        if (file.status != FileReadStatus::Ok) {
            return Fail("configuration: " +
                        (file.error.empty() ? "cannot read " + path.string() : file.error));
        }
        if (!ConfigBlockComplete(file.bytes, recipe_.model)) {
            return Fail("configuration: " + path.string() +
                        " is not a complete configuration block of model " +
                        ModelCodeText(recipe_.model));
        }
        recipe_.configBlock = file.bytes;
        // The raw bytes are kept for writing, and the decoded record is held to the same field
        // rules as the unit's page.
        DecodeConfigBlock(file.bytes, recipe_.model, recipe_.config);
        if (const auto problem = FirstFieldProblem(recipe_.config, recipe_.model)) {
            return Fail("configuration: " + path.string() + ": " + problem->field + " " +
                        problem->rule + ", which the unit's page would not accept");
        }
        // Only model 0x82 configurations name a logo, and an empty name needs no file.
        if (recipe_.model != kModel82 || recipe_.config.logoName.empty()) {
            return true;
        }
        const auto logo = LocalLogoPath(folder_, recipe_.config.logoName);
        if (!logo) {
            return Fail("configuration: the logo \"" + ToUtf8(recipe_.config.logoName) +
                        "\" is no plain file name of the logos folder");
        }
        const FileReadResult logoFile = ReadWholeFile(*logo, kMaxLogoSize);
        // An empty logo file is refused as well as an unreadable one.
        if (logoFile.status != FileReadStatus::Ok || logoFile.bytes.empty()) {
            return Fail("configuration: the logo it names, " + logo->string() + ", " +
                        (logoFile.status == FileReadStatus::Ok ? std::string("is empty")
                         : logoFile.error.empty()              ? std::string("cannot be read")
                                                               : logoFile.error));
        }
        recipe_.logo = logo;
        recipe_.logoMd5 = BytesDigestHex(logoFile.bytes);
        return true;
    }

    bool References(const fs::path& path) {
        const FileReadResult file = ReadWholeFile(path, kMaxReferencesSize);
        if (file.status != FileReadStatus::Ok) {
            return Fail("references: " +
                        (file.error.empty() ? "cannot read " + path.string() : file.error));
        }
        std::string why;
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                    file.bytes.size());
        if (!ParseReferenceList(text, recipe_.referenceList, why)) {
            return Fail("references: " + path.string() + ", " + why);
        }
        // A file that parses but lists nothing is still an error.
        if (recipe_.referenceList.empty()) {
            return Fail("references: " + path.string() + " lists no reference");
        }
        return true;
    }

    bool Iq(const fs::path& folder) {
        // The model is known by now, so a 0x82 recipe that gives iq fails here.
        if (recipe_.model != kModel78) {
            return Fail("iq: only model 0x78 keeps an IQ calibration table");
        }
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            return Fail("iq: " + folder.string() + " is not a folder");
        }
        return true;
    }

    fs::path file_;
    fs::path folder_;
    Recipe recipe_;
    std::string error_;
};

}  // namespace

// An empty list accepts any version; otherwise the version must match exactly, so [3, 4] accepts 4
// but not 5.
bool Recipe::Accepts(int hardwareVersion) const {
    return hardware.empty() ||
           std::find(hardware.begin(), hardware.end(), hardwareVersion) != hardware.end();
}

RecipeLoad LoadRecipe(const fs::path& file, const fs::path& workingFolder) {
    // A fresh Loader is made per call, so nothing carries over from one recipe to the next.
    return Loader(file, workingFolder).Load();
}

std::string CheckIqFiles(const Recipe& recipe, const std::set<std::u16string>& given) {
    // An empty string means no problem, as it also does after the loop.
    if (!recipe.iq) {
        return {};
    }
    for (const std::u16string& reference : recipe.referenceList) {
        // References in given are skipped. Every other listed reference needs a readable,
        // well-formed IQ file, and the first problem ends the check.
        if (given.count(reference) != 0) {
            continue;
        }
        const auto path = IqFileOf(recipe, reference);
        if (!path) {
            return "iq: the reference \"" + ToUtf8(reference) + "\" cannot name a file";
        }
        const FileReadResult file = ReadWholeFile(*path, kIqFileMaxSize);
        if (file.status != FileReadStatus::Ok) {
            return "iq: " + (file.error.empty() ? "cannot read " + path->string() : file.error);
        }
        const auto table = DecodeIqFile(file.bytes);
        if (!table) {
            return "iq: " + path->string() + " holds no IQ calibration table";
        }
        if (const auto problem = FirstIqRowProblem(*table)) {
            return "iq: " + path->string() + ": " + *problem;
        }
    }
    return {};
}

std::optional<fs::path> IqFileOf(const Recipe& recipe, std::u16string_view reference) {
    const bool plain = !reference.empty() && reference != u"." && reference != u".." &&
                       reference.find_first_of(u"/\\:") == std::u16string_view::npos;
    if (!recipe.iq || !plain) {
        return std::nullopt;
    }
    return *recipe.iq / fs::path(std::u16string(reference) + u".iqc");
}

}  // namespace kq
