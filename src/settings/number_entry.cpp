/*
 * Turns typed text into a 32-bit number and holds each edited setting to its range.
 * parseEnteredNumber reads the text, numberRules lists each field's range and replacement, and
 * correctedNumber applies one rule to a parsed value.
 */
#include "settings/number_entry.h"

#include <array>
#include <limits>

namespace core {

namespace {

constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

constexpr std::array<NumberRule, 11> kNumberRules = {{
    {&Settings::thumbWidth, 10, kNoLimit, 150},
    {&Settings::thumbHeight, 10, kNoLimit, 150},
    {&Settings::thumbQuality, 5, 100, 70},
    {&Settings::imageWidth, 10, kNoLimit, 400},
    {&Settings::imageHeight, 10, kNoLimit, 300},
    {&Settings::imageQuality, 5, 100, 80},
    {&Settings::largeWidth, 10, kNoLimit, 1024},
    {&Settings::largeHeight, 10, kNoLimit, 300},
    {&Settings::largeQuality, 5, 100, 100},
    {&Settings::rowsNum, 1, kNoLimit, 1},
    {&Settings::colsNum, 1, kNoLimit, 1},
}};

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

int32_t parseEnteredNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Accumulate as a negative number: its range reaches one further.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Each digit is subtracted. Once the sum passes the lowest 32-bit value it is held there,
        // so a long digit string cannot overflow the 64-bit sum.
        value = value * 10 - (text[i] - u'0');
        if (value < kLowest) value = kLowest;
    }
    if (!negative) value = -value;
    // Only a positive result can exceed the range. "2147483648" sums to -2147483648, is negated to
    // 2147483648 and is held at 2147483647.
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

std::span<const NumberRule> numberRules() { return kNumberRules; }

int32_t correctedNumber(const NumberRule& rule, int32_t value) {
    // For thumbQuality, 0 or 101 becomes 70, while 5 and 100 are kept.
    return value < rule.minimum || value > rule.maximum ? rule.replacement : value;
}

}  // namespace core
