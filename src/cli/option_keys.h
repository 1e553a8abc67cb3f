#pragma once
// The settings as albumtool names them: one key per field of options.cfg,
// how each value is shown, and how a typed value becomes the stored one with
// the Options dialog's corrections. Pure functions over core::Settings; the
// command in cmd_options.cpp does the reading and writing.
#include "settings/settings.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

enum class OptionKind {
    Number,      // an integer held to the dialog's range
    Text,        // a text field of the file, cut to its width
    Secret,      // the password: never shown, never taken from the command line
    Template,    // a template folder's name, stored as its position
    LargeImage,  // what the large picture is
    Switch,      // the private-gallery check box
};

struct OptionKey {
    std::string_view name;
    OptionKind kind;
    int32_t core::Settings::*number = nullptr;       // Number, Template, LargeImage, Switch
    std::u16string core::Settings::*text = nullptr;  // Text, Secret
    size_t storedUnits = 0;                          // Text, Secret: the file's width in UTF-16 units
    std::string_view help;                           // what the value is, for the help text
};

// Every key, in the order "albumtool options" lists them.
std::span<const OptionKey> optionKeys();
const OptionKey* findOptionKey(std::string_view name);

// The value as "albumtool options" shows it; the password only as whether it is set.
std::string shownValue(const OptionKey& key, const core::Settings& settings);

// The outcome of storing one typed value.
struct StoredValue {
    bool accepted = false;
    std::string note;  // why the value was refused, or how it was corrected; empty when stored as typed
};

// Puts `typed` (UTF-8) into `settings` as the Options dialog would store it:
// numbers are parsed and replaced when out of range, texts are cut to the
// file's width. A template name that does not exist, or a large-image or
// switch value that is none of its words, is refused and changes nothing.
StoredValue storeValue(const OptionKey& key, std::string_view typed, core::Settings& settings);

}  // namespace cli
