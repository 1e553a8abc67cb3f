// Numbers typed into the Options dialog: how text becomes a number.
#include "settings/number_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberEntry, ParsesSignAndDigitsUpToTheFirstOtherCharacter) {
    const struct {
        std::u16string_view text;
        int32_t value;
    } cases[] = {
        {u"250", 250},       {u"-7", -7},          {u"+12", 12},        {u"12px", 12},
        {u"", 0},            {u"abc", 0},          {u"-", 0},           {u"1 000", 1},
        {u"  640", 640},     {u"\t-3x", -3},       {u"00042", 42},      {u"4.5", 4},
        {u"2147483647", 2147483647},               {u"99999999999999", 2147483647},
        {u"-2147483648", -2147483647 - 1},         {u"-99999999999999", -2147483647 - 1},
        {u"\uFF11\uFF12", 0},  // full-width digits are not decimal digits here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(core::parseEnteredNumber(c.text), c.value);
    }
}

}  // namespace
