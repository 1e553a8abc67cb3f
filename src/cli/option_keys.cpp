/*
 * Maps each albumtool setting key to a field of core::Settings through member pointers, then shows
 * and parses values according to the key's kind. shownValue and storeValue both switch on
 * OptionKind and go through whichever of number or text the table row fills. Each store helper
 * returns a StoredValue whose note says how a value was corrected or why it was refused. Number
 * keys take their range from the shared numberRules table, matched by field.
 */
#include "cli/option_keys.h"

#include "app/text.h"
#include "settings/number_entry.h"

#include <algorithm>
#include <array>

namespace cli {

namespace {

using core::Settings;

// Each row fills one member pointer. Number, Template, LargeImage and Switch use number; Text and
// Secret use text, with storedUnits giving the file's width for cutting.
constexpr std::array<OptionKey, 17> kKeys = {{
    {"rows", OptionKind::Number, &Settings::rowsNum, nullptr, 0, "rows of pictures on a gallery page"},
    {"columns", OptionKind::Number, &Settings::colsNum, nullptr, 0, "columns of pictures on a gallery page"},
    {"template", OptionKind::Template, &Settings::templateIndex, nullptr, 0, "the gallery template's name"},
    {"small-width", OptionKind::Number, &Settings::thumbWidth, nullptr, 0, "box of the small pictures"},
    {"small-height", OptionKind::Number, &Settings::thumbHeight, nullptr, 0, "(its height)"},
    {"small-quality", OptionKind::Number, &Settings::thumbQuality, nullptr, 0, "JPEG quality, 5 to 100"},
    {"medium-width", OptionKind::Number, &Settings::imageWidth, nullptr, 0, "box of the medium pictures and movies"},
    {"medium-height", OptionKind::Number, &Settings::imageHeight, nullptr, 0, "(its height)"},
    {"medium-quality", OptionKind::Number, &Settings::imageQuality, nullptr, 0, "JPEG quality, 5 to 100"},
    {"large-width", OptionKind::Number, &Settings::largeWidth, nullptr, 0, "box of the large pictures (resize)"},
    {"large-height", OptionKind::Number, &Settings::largeHeight, nullptr, 0, "(its height)"},
    {"large-quality", OptionKind::Number, &Settings::largeQuality, nullptr, 0, "JPEG quality, 5 to 100 (resize)"},
    {"large-image", OptionKind::LargeImage, &Settings::largeImageMode, nullptr, 0,
     "original, resize or none"},
    {"url", OptionKind::Text, nullptr, &Settings::publishCgi, core::kPublishCgiUnits,
     "the gallery server's upload address"},
    {"email", OptionKind::Text, nullptr, &Settings::userEmail, core::kUserEmailUnits, "your account's e-mail address"},
    {"password", OptionKind::Secret, nullptr, &Settings::password, core::kPasswordUnits,
     "your account's password, read from standard input (-)"},
    {"private", OptionKind::Switch, &Settings::privateGallery, nullptr, 0, "publish as a private gallery: yes or no"},
}};

// The words of the large-picture list, in the order of their stored values.
constexpr std::array<std::string_view, 3> kLargeImageWords = {"original", "resize", "none"};

// Searches numberRules in order for the rule on this field. It returns null when no rule has the
// field, and storeNumber then stores the parsed number unchanged.
const core::NumberRule* numberRuleFor(int32_t Settings::*field) {
    for (const core::NumberRule& rule : core::numberRules()) {
        if (rule.field == field) return &rule;
    }
    return nullptr;
}

std::string rangeText(const core::NumberRule& rule) {
    // A maximum of INT32_MAX means no upper bound, so the text reads "1 or more" instead of "1 to
    // 2147483647".
    if (rule.maximum == INT32_MAX) return std::to_string(rule.minimum) + " or more";
    return std::to_string(rule.minimum) + " to " + std::to_string(rule.maximum);
}

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text).push_back('"');
    return out;
}

// The parsed number is corrected to its rule's range and always stored. A note comes back only
// when the stored number's text differs from what was typed. The range is added only when the
// correction changed the number; e.g. if correctedNumber turned an entered 150 into 100, the note
// reads "\"150\" stored as 100" followed by the key's range.
StoredValue storeNumber(const OptionKey& key, std::string_view typed, Settings& settings) {
    const core::NumberRule* rule = numberRuleFor(key.number);
    const int32_t entered = core::parseEnteredNumber(core::utf8ToUtf16(typed));
    const int32_t stored = rule ? core::correctedNumber(*rule, entered) : entered;
    settings.*key.number = stored;
    if (std::to_string(stored) == typed) return {true, {}};
    std::string note = quoted(typed) + " stored as " + std::to_string(stored);
    if (rule && stored != entered) note += " (" + std::string(key.name) + " is " + rangeText(*rule) + ")";
    return {true, note};
}

StoredValue storeText(const OptionKey& key, std::string_view typed, Settings& settings) {
    std::u16string text = core::utf8ToUtf16(typed);
    std::string note;
    // Length is counted in UTF-16 units, as the settings file stores them, not in UTF-8 bytes or
    // characters.
    if (text.size() > key.storedUnits) {
        text.resize(key.storedUnits);
        note = "cut to its first " + std::to_string(key.storedUnits) + " characters, as the settings file keeps";
    }
    settings.*key.text = std::move(text);
    return {true, note};
}

StoredValue storeTemplate(const OptionKey& key, std::string_view typed, Settings& settings) {
    const std::u16string name = core::utf8ToUtf16(typed);
    // The typed name must equal a template name exactly, case included. The refusal lists every
    // known name, or "none" when the list is empty.
    const auto& names = settings.templateNames;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        std::string known;
        for (const std::u16string& each : names) known += (known.empty() ? "" : ", ") + core::utf16ToUtf8(each);
        return {false, "no template named " + quoted(typed) + " (templates: " + (known.empty() ? "none" : known) + ")"};
    }
    // The dialog's list is sorted like templateNames, so the position is the stored index.
    settings.*key.number = static_cast<int32_t>(found - names.begin());
    return {true, {}};
}

StoredValue storeLargeImage(const OptionKey& key, std::string_view typed, Settings& settings) {
    for (size_t i = 0; i < kLargeImageWords.size(); ++i) {
        // Accepts either the word or its position as a decimal string, so "resize" and "1" both
        // store 1.
        if (typed == kLargeImageWords[i] || typed == std::to_string(i)) {
            settings.*key.number = static_cast<int32_t>(i);
            return {true, {}};
        }
    }
    return {false, quoted(typed) + " is none of original, resize, none"};
}

StoredValue storeSwitch(const OptionKey& key, std::string_view typed, Settings& settings) {
    // Only these exact lowercase words are recognised; "Yes" or "Y" is refused and leaves the
    // setting as it was.
    static constexpr std::string_view kOn[] = {"yes", "on", "true", "1"};
    static constexpr std::string_view kOff[] = {"no", "off", "false", "0"};
    if (std::find(std::begin(kOn), std::end(kOn), typed) != std::end(kOn)) {
        settings.*key.number = 1;
        return {true, {}};
    }
    if (std::find(std::begin(kOff), std::end(kOff), typed) != std::end(kOff)) {
        settings.*key.number = 0;
        return {true, {}};
    }
    return {false, quoted(typed) + " is neither yes nor no"};
}

}  // namespace

std::span<const OptionKey> optionKeys() { return kKeys; }

// Exact, case-sensitive name match; returns null for an unknown key.
const OptionKey* findOptionKey(std::string_view name) {
    for (const OptionKey& key : kKeys) {
        if (key.name == name) return &key;
    }
    return nullptr;
}

std::string shownValue(const OptionKey& key, const Settings& settings) {
    switch (key.kind) {
        case OptionKind::Number: return std::to_string(settings.*key.number);
        case OptionKind::Text: return core::utf16ToUtf8(settings.*key.text);
        // The password is shown only as whether one is stored, never as its value.
        case OptionKind::Secret: return (settings.*key.text).empty() ? "(not set)" : "(set)";
        // Shows the name templateName derives from the settings rather than the stored index.
        case OptionKind::Template: return core::utf16ToUtf8(core::templateName(settings));
        case OptionKind::LargeImage: {
            const int32_t mode = settings.*key.number;
            // A damaged file may hold any number: show it as it is.
            if (mode >= 0 && static_cast<size_t>(mode) < kLargeImageWords.size()) {
                return std::string(kLargeImageWords[static_cast<size_t>(mode)]);
            }
            return std::to_string(mode);
        }
        case OptionKind::Switch: return settings.*key.number != 0 ? "yes" : "no";
    }
    // Reached only when kind holds a value outside the enum, and the empty string is returned
    // then.
    return {};
}

StoredValue storeValue(const OptionKey& key, std::string_view typed, Settings& settings) {
    switch (key.kind) {
        case OptionKind::Number: return storeNumber(key, typed, settings);
        case OptionKind::Text:
        // The password is stored like any text field and cut to its width; reading it from
        // standard input is left to the options command.
        case OptionKind::Secret: return storeText(key, typed, settings);
        case OptionKind::Template: return storeTemplate(key, typed, settings);
        case OptionKind::LargeImage: return storeLargeImage(key, typed, settings);
        case OptionKind::Switch: return storeSwitch(key, typed, settings);
    }
    // For a kind outside the enum, the default StoredValue is returned, which is not accepted and
    // carries an empty note.
    return {};
}

}  // namespace cli
