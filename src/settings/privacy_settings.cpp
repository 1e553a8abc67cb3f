/*
 * Reads and writes the privacy file. encodePrivacySettings writes the one known key as a key=value
 * line, and decodePrivacySettings reads such lines back. The load and save functions connect them
 * to the file in the user folder of the given program folder.
 */
#include "settings/privacy_settings.h"

#include "app/file_io.h"
#include "app/app_context.h"

#include <string_view>

namespace core {

namespace {

constexpr std::string_view kKeepLocation = "keep-location";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string encodePrivacySettings(const PrivacySettings& settings) {
    return std::string(kKeepLocation) + "=" + (settings.keepLocation ? "yes" : "no") + "\n";
}

PrivacySettings decodePrivacySettings(std::string_view text) {
    PrivacySettings settings;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole, which empties the text and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Spaces and tabs are trimmed from both sides, and a '\r' from the end. A later
        // keep-location line overrides an earlier one.
        if (trimmed(line.substr(0, equals)) == kKeepLocation) {
            // Only exactly "yes" turns it on. " keep-location = yes\r" gives true, while "Yes" or
            // "1" gives false.
            settings.keepLocation = trimmed(line.substr(equals + 1)) == "yes";
        }
    }
    return settings;
}

PrivacySettings loadPrivacySettings(const std::filesystem::path& programFolder) {
    const auto bytes = readFileBytes(userFolderFor(programFolder) / kPrivacyFileName);
    if (!bytes) return {};
    return decodePrivacySettings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool savePrivacySettings(const std::filesystem::path& programFolder, const PrivacySettings& settings) {
    return writeFileAtomically(userFolderFor(programFolder) / kPrivacyFileName, encodePrivacySettings(settings),
                               FileMode::OwnerOnly);
}

}  // namespace core
