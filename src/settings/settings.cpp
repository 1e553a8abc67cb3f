/*
 * Converts Settings to and from the fixed options.cfg byte layout and reads and writes that file
 * in the user folder. encodeSettings and decodeSettings walk the same two tables: 14 integers
 * first, then three text fields at fixed offsets. loadSettings also rebuilds templateNames from
 * the program's html folder.
 */
#include "settings/settings.h"

#include "app/app_context.h"
#include "app/file_io.h"
#include "app/little_endian.h"
#include "app/text.h"

#include <algorithm>
#include <array>

namespace core {

namespace {

// The integers are stored in this order as 4-byte little-endian values at offsets 0, 4, ..., 52.
// Reordering the table moves every value in existing files.
constexpr std::array<int32_t Settings::*, 14> kIntegerFields = {
    &Settings::thumbWidth,   &Settings::thumbHeight,   &Settings::thumbQuality, &Settings::imageWidth,
    &Settings::imageHeight,  &Settings::imageQuality,  &Settings::largeWidth,   &Settings::largeHeight,
    &Settings::largeQuality, &Settings::rowsNum,       &Settings::colsNum,      &Settings::templateIndex,
    &Settings::largeImageMode, &Settings::privateGallery};

struct TextField {
    std::u16string Settings::*member;
    size_t offset;
    size_t units;
};

// The offsets follow from the sizes. The integers end at 56, 511 units (1022 bytes) end at 1078,
// 63 units end at 1204, and 127 units end at 1458, the file size.
constexpr std::array<TextField, 3> kTextFields = {{
    {&Settings::publishCgi, 56, kPublishCgiUnits},
    {&Settings::password, 1078, kPasswordUnits},
    {&Settings::userEmail, 1204, kUserEmailUnits},
}};

const char* kFileName = "options.cfg";

}  // namespace

std::string encodeSettings(const Settings& settings) {
    std::string out(kSettingsFileSize, '\0');
    size_t offset = 0;
    for (auto field : kIntegerFields) {
        // A negative value is stored as its two's-complement bits and comes back through the
        // int32_t cast in decodeSettings.
        storeLittleEndian(&out[offset], static_cast<uint32_t>(settings.*field), 4);
        offset += 4;
    }
    for (const TextField& field : kTextFields) {
        const std::u16string& text = settings.*(field.member);
        // Text beyond the field's units is dropped. Shorter text leaves the rest of the field
        // zero, which ends it when decoded; a text that fills the field has no zero unit.
        const std::string units = utf16LittleEndian(std::u16string_view(text).substr(0, field.units));
        std::copy(units.begin(), units.end(), out.begin() + static_cast<std::ptrdiff_t>(field.offset));
    }
    return out;
}

Settings decodeSettings(std::string_view bytes) {
    Settings settings;
    size_t offset = 0;
    for (auto field : kIntegerFields) {
        // A short file keeps the defaults of the integers it does not reach. The offset still
        // advances, so later fields keep their positions.
        if (offset + 4 <= bytes.size()) {
            settings.*field = static_cast<int32_t>(loadLittleEndian(&bytes[offset], 4));
        }
        offset += 4;
    }
    for (const TextField& field : kTextFields) {
        // A text field is read only when the bytes hold all of it.
        if (field.offset + 2 * field.units > bytes.size()) continue;
        std::u16string& text = settings.*(field.member);
        for (size_t i = 0; i < field.units; ++i) {
            const auto unit = static_cast<char16_t>(loadLittleEndian(&bytes[field.offset + 2 * i], 2));
            if (unit == 0) break;
            text += unit;
        }
    }
    return settings;
}

std::vector<std::u16string> listTemplateNames(const std::filesystem::path& htmlFolder) {
    std::vector<std::u16string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(htmlFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code typeError;
        // Names starting with '.' are skipped, as are entries that are not directories or whose
        // type cannot be read.
        if (name.empty() || name[0] == '.' || !it->is_directory(typeError)) continue;
        names.push_back(utf8ToUtf16(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Settings loadSettings(const std::filesystem::path& programFolder) {
    Settings settings;
    if (const auto bytes = readFileBytes(userFolderFor(programFolder) / kFileName)) {
        settings = decodeSettings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    settings.templateNames = listTemplateNames(programFolder / "html");
    return settings;
}

Settings loadSettings() { return loadSettings(appContext().programFolder); }

bool saveSettings(const std::filesystem::path& programFolder, const Settings& settings) {
    return writeFileAtomically(userFolderFor(programFolder) / kFileName, encodeSettings(settings),
                               FileMode::OwnerOnly);
}

bool saveSettings(const Settings& settings) { return saveSettings(appContext().programFolder, settings); }

Settings withPipelineSizes(Settings settings) {
    for (int32_t Settings::*side : {&Settings::thumbWidth, &Settings::thumbHeight, &Settings::imageWidth,
                                    &Settings::imageHeight, &Settings::largeWidth, &Settings::largeHeight}) {
        // For example, a width of -5 becomes 0 and 20000 becomes 10000.
        settings.*side = std::clamp(settings.*side, 0, kMaxBoxSide);
    }
    for (int32_t Settings::*quality : {&Settings::thumbQuality, &Settings::imageQuality, &Settings::largeQuality}) {
        settings.*quality = std::clamp(settings.*quality, 1, 100);
    }
    return settings;
}

std::u16string templateName(const Settings& settings) {
    // For example, index 3 with two templates found, or index -1, gives the empty name.
    if (settings.templateIndex < 0 || static_cast<size_t>(settings.templateIndex) >= settings.templateNames.size()) {
        return {};
    }
    return settings.templateNames[static_cast<size_t>(settings.templateIndex)];
}

}  // namespace core
