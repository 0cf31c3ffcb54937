#pragma once
// The settings page's words for the values of the configuration's list fields and of
// its output level: the items of its drop-down lists, in list order, and the level
// label. The page fills its lists from here; kqctl prints the same words beside the
// codes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kq {

using Words = std::span<const char* const>;

inline constexpr std::array<const char*, 2> kVideoStandardWords = {"PAL", "NTSC"};
inline constexpr std::array<const char*, 3> kVideoCodecWords = {"H264", "MPEG2-SD", "MPEG2"};
inline constexpr std::array<const char*, 2> kAudioCodecWords = {"AAC-LC", "MPEG1-L2"};
// Two spaces in the last two, as the page has always shown them.
inline constexpr std::array<const char*, 5> kAudioBitrateWords = {
    "128 Kb/s", "192 Kb/s", "256 Kb/s", "320  Kb/s", "384  Kb/s"};
inline constexpr std::array<const char*, 2> kTransmissionModeWords = {"2K", "8K"};
inline constexpr std::array<const char*, 3> kConstellationWords = {"QPSK", "16-QAM", "64-QAM"};
inline constexpr std::array<const char*, 3> kBandwidthWords = {"6 Mhz", "7 Mhz", "8 Mhz"};
inline constexpr std::array<const char*, 5> kCodeRateWords = {"1/2", "2/3", "3/4", "5/6", "7/8"};
inline constexpr std::array<const char*, 4> kGuardIntervalWords = {"1/32", "1/16", "1/8", "1/4"};

// The lists that differ between the models (model codes 0x82 and 0x78).
inline constexpr std::array<const char*, 2> kPictureFormatWords82 = {"16/9", "4/3"};
inline constexpr std::array<const char*, 2> kPictureFormatWords = {"4/3", "16/9"};
inline constexpr std::array<const char*, 3> kLcnModeWords82 = {"EACEM", "ITC", "NORDIG"};
inline constexpr std::array<const char*, 2> kLcnModeWords = {"EACEM", "ITC"};
inline constexpr std::array<const char*, 6> kCountryWords78 = {"FRENCH",  "ENGLISH", "ITALIAN",
                                                               "DEUTSCH", "POLSKI",  "ESPANOL"};
inline constexpr std::array<const char*, 6> kCountryWords = {"FRENCH",  "ENGLISH", "ITALIAN",
                                                             "DEUTSCH", "ESPANOL", "POLSKI"};

constexpr Words PictureFormatWords(uint8_t modelCode) {
    return modelCode == 0x82 ? Words(kPictureFormatWords82) : Words(kPictureFormatWords);
}
constexpr Words LcnModeWords(uint8_t modelCode) {
    return modelCode == 0x82 ? Words(kLcnModeWords82) : Words(kLcnModeWords);
}
// For defaultCountry and country alike.
constexpr Words CountryWords(uint8_t modelCode) {
    return modelCode == 0x78 ? Words(kCountryWords78) : Words(kCountryWords);
}

// The list of the field named fieldName (a ConfigField name) on modelCode's page;
// empty for a field without one.
Words FieldWords(std::string_view fieldName, uint8_t modelCode);

// The page's word for value of fieldName: its list item, or for levelAtt the level
// label. std::nullopt for a field without words or a value outside its list.
std::optional<std::string> FieldWord(std::string_view fieldName, int32_t value, uint8_t modelCode);

// The level label for levelAtt: "0dB" at 29, "-1dB" at 28, "-29dB" at 0.
std::string LevelText(int32_t levelAtt);

}  // namespace kq
