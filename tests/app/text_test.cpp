/*
 * Checks the conversions between CP1252, UTF-8 and UTF-16: unmappable characters become '?' and
 * invalid UTF-8 bytes become U+FFFD.
 */
#include "app/text.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(Text, Cp1252AndUtf8RoundTrips) {
    EXPECT_EQ(cp1252ToUtf16("\x80\xE9\x9F"), u"\u20AC\u00E9\u0178");
    EXPECT_EQ(utf16ToCp1252(u"\u20AC\u00E9\u0178\u4E2D"), "\x80\xE9\x9F?");
    const std::u16string mixed = u"Ä\u4E2D\U0001F600x";
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(mixed)), mixed);
    EXPECT_EQ(utf8ToUtf16("\xFF" "a"), u"\uFFFDa");
}

}  // namespace
