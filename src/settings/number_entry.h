#pragma once
// The numbers a user types into the Options dialog: how the text becomes a
// number, and the range each setting is held to when the dialog saves. A value
// outside its range is replaced by a fixed value of its own, which is not
// always the setting's default.
#include "settings/settings.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace core {

// Leading white space, an optional sign, then decimal digits up to the first
// other character; 0 when there are no digits. A number too large for 32 bits
// stays at the nearest 32-bit value.
int32_t parseEnteredNumber(std::u16string_view text);

struct NumberRule {
    int32_t Settings::*field;
    int32_t minimum;
    int32_t maximum;
    int32_t replacement;  // for a value below minimum or above maximum
};

// One rule for each of the eleven numbers the dialog edits.
std::span<const NumberRule> numberRules();

int32_t correctedNumber(const NumberRule& rule, int32_t value);

}  // namespace core
