#pragma once
// Per-user choices about what a gallery may give away, kept beside
// options.cfg in a small text file of their own ("privacy.cfg", lines of
// "key=value"), so that the fixed-size settings file stays as it is.
// "albumtool options set keep-location yes" changes it.
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

struct PrivacySettings {
    // Movie originals are published as they are, with the place they were
    // taken and the device that took them; by default both are removed.
    bool keepLocation = false;
};

// The file's name in the user folder.
inline constexpr char kPrivacyFileName[] = "privacy.cfg";

// Reads the file in the user folder of `programFolder`; the defaults when it
// is missing or unreadable, and for lines it does not know.
PrivacySettings loadPrivacySettings(const std::filesystem::path& programFolder);

// Writes it crash-safely, readable by its owner only. False on failure.
bool savePrivacySettings(const std::filesystem::path& programFolder, const PrivacySettings& settings);

// The file's text, and its reading (unknown lines are ignored).
std::string encodePrivacySettings(const PrivacySettings& settings);
PrivacySettings decodePrivacySettings(std::string_view text);

}  // namespace core
