#pragma once
// The recipe of the production line: a TOML file naming what a finished unit holds.
// Loading checks everything that can be checked without a unit, so that a mistake in
// the recipe stops the run before any unit is touched.
//
//   model = 0x82                             # 0x82 or 0x78 (the only key required)
//   hardware = [3]                           # hardware versions accepted
//   firmware = "firmware"                    # the folder to upgrade from
//   configuration = "config/site-a.kq350sd"  # loaded and made the default
//   references = "references.txt"            # one reference a line, given in order
//   iq = "iq"                                # <reference>.iqc for model 0x78, hardware 3+

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"

namespace kq {

struct Recipe {
    std::filesystem::path file;  // as given
    std::string name;            // the file's name without its extension
    std::string sha256;          // of the file's bytes
    uint8_t model = 0;
    std::vector<int> hardware;  // accepted hardware versions; empty: any
    std::optional<std::filesystem::path> firmware;
    std::optional<std::filesystem::path> configuration;
    std::vector<uint8_t> configBlock;  // the configuration file's block, complete
    ConfigRecord config;               // and decoded
    // Model 0x82: the logo the configuration names (logos/<name> of the working
    // folder), read and non-empty, and its MD5 as the firmware checks print digests.
    std::optional<std::filesystem::path> logo;
    std::string logoMd5;
    std::optional<std::filesystem::path> references;
    std::vector<std::u16string> referenceList;  // in the file's order
    std::optional<std::filesystem::path> iq;

    bool Accepts(int hardwareVersion) const;
};

struct RecipeLoad {
    std::optional<Recipe> recipe;
    std::string error;  // naming the file, the key or the line; empty when loaded
};

// Reads and checks the recipe; paths in it are relative to workingFolder. Unknown keys,
// values of the wrong kind, missing files or folders, a configuration that is not a
// complete block of the model or that the settings page would refuse, a logo that
// cannot be sent and a references file with a bad or repeated line are errors.
RecipeLoad LoadRecipe(const std::filesystem::path& file,
                      const std::filesystem::path& workingFolder);

// Every reference on the list not yet given has its IQ file, and each holds a table:
// the error naming the first that does not, empty when all do (or without iq).
std::string CheckIqFiles(const Recipe& recipe, const std::set<std::u16string>& given);

// The IQ file of a reference: <iq>/<reference>.iqc; std::nullopt without an iq folder or
// for a reference that is no plain file name.
std::optional<std::filesystem::path> IqFileOf(const Recipe& recipe, std::u16string_view reference);

}  // namespace kq
