/*
 * Tests UTF-8 decoding to code points and encoding back, for sequences of one to four bytes, and
 * that each malformed byte decodes to U+FFFD.
 */
#include "core/foundation/utf8.h"

#include <gtest/gtest.h>

using namespace talvern;

TEST(Utf8, RoundTripOfEveryLength) {
    const std::string text = "aé契約😀";
    EXPECT_EQ(utf8::decode(text), (std::u32string{U'a', 0xE9, 0x5951, 0x7D04, 0x1F600}));
    EXPECT_EQ(utf8::encode(utf8::decode(text)), text);
}

TEST(Utf8, BrokenBytesReadAsReplacementCharacters) {
    EXPECT_EQ(utf8::decode("a\xFF" "b"), (std::u32string{U'a', 0xFFFD, U'b'}));
    // The two bytes of a cut-short sequence each give their own replacement character.
    EXPECT_EQ(utf8::decode("\xE5\xA5"), (std::u32string{0xFFFD, 0xFFFD}));       // cut short
    EXPECT_EQ(utf8::decode("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));  // a surrogate
}
