#pragma once
// The user's settings, stored in the fixed 1458-byte file "options.cfg" among
// the user's files (beside the program, or in the user's data folder when the
// program is installed; see userFolderFor). There is no shared copy: every user loads its own when it
// needs the values.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

// What the large picture of each gallery item is. The settings hold the
// stored number, which a damaged file may set to none of these.
enum class LargeImageMode : int32_t {
    DefaultImg = 0,  // the full picture, turned, at the encoder's default quality
    ResizeImg = 1,   // fitted into largeWidth x largeHeight at largeQuality
    NoImg = 2,       // no large picture
};

constexpr int32_t storedValue(LargeImageMode mode) { return static_cast<int32_t>(mode); }

struct Settings {
    int32_t thumbWidth = 100;
    int32_t thumbHeight = 100;
    int32_t thumbQuality = 70;
    int32_t imageWidth = 400;
    int32_t imageHeight = 300;
    int32_t imageQuality = 80;
    int32_t largeWidth = 800;
    int32_t largeHeight = 600;
    int32_t largeQuality = 100;
    int32_t rowsNum = 4;
    int32_t colsNum = 3;
    int32_t templateIndex = 0;
    int32_t largeImageMode = storedValue(LargeImageMode::DefaultImg);
    int32_t privateGallery = 0;
    std::u16string publishCgi;  // at most 511 code units are stored
    std::u16string password;    // at most 63
    std::u16string userEmail;   // at most 127

    // Names of the template folders in html/, sorted; rebuilt by every load.
    std::vector<std::u16string> templateNames;

    LargeImageMode largeMode() const { return static_cast<LargeImageMode>(largeImageMode); }
};

inline constexpr size_t kSettingsFileSize = 1458;
inline constexpr size_t kPublishCgiUnits = 511;
inline constexpr size_t kPasswordUnits = 63;
inline constexpr size_t kUserEmailUnits = 127;

std::string encodeSettings(const Settings& settings);
// Fields the bytes do not reach keep their defaults; templateNames is left empty.
Settings decodeSettings(std::string_view bytes);

// The sub-folders of `htmlFolder` whose names do not begin with '.', sorted
// by code unit so that a stored templateIndex means the same from run to run.
std::vector<std::u16string> listTemplateNames(const std::filesystem::path& htmlFolder);

// Loads options.cfg from the user folder of `programFolder` (see
// userFolderFor; defaults when it cannot be read) and lists the templates in
// programFolder/html. Never fails.
Settings loadSettings(const std::filesystem::path& programFolder);
Settings loadSettings();  // from the running program's folder

// Writes options.cfg in the user folder of `programFolder` crash-safely, readable by its owner only
// (it holds the upload password). False when it could not be written.
bool saveSettings(const std::filesystem::path& programFolder, const Settings& settings);
bool saveSettings(const Settings& settings);

// The largest side of a picture box the picture and movie pipeline works
// with. The Options dialog has no upper limit and the file may come from
// anywhere; 10000 pixels is far beyond any page, and a picture scaled up into
// such a box stays at 100 megapixels.
inline constexpr int32_t kMaxBoxSide = 10000;

// The settings as the picture and movie pipeline uses them: every box side
// kept within 0..kMaxBoxSide (a side of 0 or less makes no picture either
// way) and every quality within 1..100. The file keeps the stored values;
// callers apply this once, where settings enter a job.
Settings withPipelineSizes(Settings settings);

// The chosen template's name, or empty when templateIndex points nowhere.
std::u16string templateName(const Settings& settings);

}  // namespace core
