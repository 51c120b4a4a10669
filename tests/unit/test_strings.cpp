// Narrow/wide conversions, bounded copies and in-place trimming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/strings.h"

namespace {

// One valid UTF-8 text paired with the UTF-16 text it must convert to and come back from
// unchanged.
struct Utf8Case {
    const char* utf8;
    std::u16string utf16;
};

TEST(Strings, ConversionsRoundTripEveryCharacter) {
    const Utf8Case cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xC5\x81\xC3\xB3""d\xC5\xBA", u"\u0141\u00F3d\u017A"},  // above U+00FF
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80 smile", u"\U0001F600 smile"},               // surrogate pair
        {"0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},       // bulk ASCII path then a multibyte tail
    };
    // Each case is checked in both directions, so a round trip has to reproduce the exact original
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(WidenString(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(NarrowString(c.utf16), c.utf8) << c.utf8;
    }
}

// Each invalid byte of a rejected sequence gives its own U+FFFD, so the two-byte overlong form
// gives two and the three-byte encoded surrogate gives three.
TEST(Strings, InvalidInputBecomesReplacementCharacter) {
    EXPECT_EQ(WidenString("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(WidenString("\xC3"), u"\uFFFD");                    // cut sequence
    EXPECT_EQ(WidenString("\xC0\xAF"), u"\uFFFD\uFFFD");          // overlong
    EXPECT_EQ(WidenString("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    // A lone high surrogate becomes one replacement, and the 'x' after it is still converted
    // rather than consumed as the pair's second half.
    EXPECT_EQ(NarrowString(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(NarrowString(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

// Stored texts are valid UTF-8: a valid text is copied as it is, an invalid one is repaired so that
// it reads as UTF-16 exactly as the original does.
TEST(Strings, Utf8IsCopiedWhileValidAndRepairedOtherwise) {
    struct {
        std::string text;
        size_t validStart;
        std::string repaired;
    } cases[] = {
        {"plain ascii text, longer than eight", 35, "plain ascii text, longer than eight"},
        {"\xC5\xBC\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD", 12, "\xC5\xBC\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"ab\xFF" "c", 2, "ab\xEF\xBF\xBD" "c"},
        {"abcdefgh\xE2\x82", 8, "abcdefgh\xEF\xBF\xBD"},
        {"\xC0\xAF", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"x\xED\xA0\x80", 1, "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // The copy buffer is as long as the text, so it can always hold the valid prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string copy(c.text.size(), '\0');
        // The return value is the length of the leading valid bytes, so "ab\xFF" "c" gives 2.
        EXPECT_EQ(CopyValidUtf8(c.text.data(), c.text.size(), copy.data()), c.validStart);
        EXPECT_EQ(copy.substr(0, c.validStart), c.text.substr(0, c.validStart));
        // The size is asked for first and the buffer is sized from it; every bad byte grows to
        // three, so two bad bytes need six.
        std::string repaired(RepairedUtf8Size(c.text.data(), c.text.size()), '\0');
        EXPECT_EQ(RepairUtf8(c.text.data(), c.text.size(), repaired.data()), repaired.size());
        EXPECT_EQ(repaired, c.repaired);
        // Repair must agree with WidenString on how many replacements each bad sequence yields.
        EXPECT_EQ(WidenString(repaired), WidenString(c.text));
    }
}

TEST(Strings, ConvertersNeverSplitACharacterAtTheCapacity) {
    char16_t wide[3] = {u'#', u'#', u'#'};
    // The return value is the full length needed, 3 here; 'a' fits in capacity 2, but the
    // surrogate pair would not fit whole, so the second slot stays untouched.
    EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80", 5, wide, 2), 3u);  // needs 3 units, pair does not fit
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'#');
    char narrow[4] = {'#', '#', '#', '#'};
    // 'a' and the two bytes of U+00E9 need 3 bytes, so with capacity 2 only 'a' is written.
    EXPECT_EQ(Utf16ToUtf8(u"a\u00E9", 2, narrow, 2), 3u);
    EXPECT_EQ(narrow[0], 'a');
    EXPECT_EQ(narrow[1], '#');
}

TEST(Strings, DupCopiesKeepEveryCharacter) {
    EXPECT_EQ(DupNarrowToWide(nullptr), nullptr);
    EXPECT_EQ(DupWideToNarrow(nullptr), nullptr);
    WideText w = DupNarrowToWide("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(std::u16string(w.get()), u"\u00E9t\u00E9");
    NarrowText n = DupWideToNarrow(u"\u0141x");
    EXPECT_STREQ(n.get(), "\xC5\x81x");
}

TEST(Strings, BoundedCopiesWriteAllOrNothing) {
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // "hello" plus its NUL needs six slots, so capacity 5 fails before anything is written.
    EXPECT_FALSE(CopyNarrowToWide("hello", wide, 5));
    EXPECT_EQ(wide[0], u'#');
    EXPECT_TRUE(CopyNarrowToWide("hello", wide, 6));
    EXPECT_EQ(std::u16string(wide), u"hello");
    // A null source succeeds with room for just the terminator.
    EXPECT_TRUE(CopyNarrowToWide(nullptr, wide, 1));

    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    // Two characters of two bytes each plus the NUL need 5, so capacity 4 fails and the buffer
    // keeps its '#'.
    EXPECT_FALSE(CopyWideToNarrow(u"\u00E9\u00E9", narrow, 4));  // four bytes and a NUL
    EXPECT_EQ(narrow[0], '#');
    EXPECT_TRUE(CopyWideToNarrow(u"\u00E9\u00E9", narrow, 5));
    EXPECT_STREQ(narrow, "\xC3\xA9\xC3\xA9");
}

TEST(Strings, Trimming) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {" \t\r\n\v\f", ""}, {"  a b  ", "a b"}, {"x", "x"}, {"\xA0" "a\xA0", "\xA0" "a\xA0"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        TrimInPlace(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
    // A null pointer must be accepted without effect.
    TrimInPlace(nullptr);

    NarrowText place = DupNarrow("old");
    // Text made only of whitespace leaves an empty string rather than null, while a null source
    // clears the pointer.
    ReplaceWithTrimmedCopy(place, "   ");
    ASSERT_NE(place, nullptr);
    EXPECT_STREQ(place.get(), "");
    ReplaceWithTrimmedCopy(place, nullptr);
    EXPECT_EQ(place, nullptr);
}

TEST(Strings, RemoveCharInPlace) {
    char a[] = "a_b_c";
    RemoveCharInPlace(a, '_');
    EXPECT_STREQ(a, "abc");
    char b[] = "___";
    RemoveCharInPlace(b, '_');
    EXPECT_STREQ(b, "");
}

}  // namespace
