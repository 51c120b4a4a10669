// The CSV reader: quoting, line ends, errors, and agreement with the plain one-character-at-a-time
// form of its grammar.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/csv_reference.h"
#include "client/csv_parser.h"
#include "common/strings.h"

namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// Every row the parser gives, and its error text after the last read.
Rows ReadAllRows(CsvParser& parser, std::u16string* error = nullptr) {
    // Reads until csvReadRow returns null, so a parser that fails before its first row gives an
    // empty list and the failure shows only through the error text.
    Rows rows;
    while (auto row = csvReadRow(parser)) rows.push_back(csvRowFields(*row));
    // The error is read once, after the loop, so it is the text left by the read that ended it;
    // when csvError returns null the caller's string is left as it was.
    if (error != nullptr && csvError(parser) != nullptr) *error = *csvError(parser);
    return rows;
}

Rows Parse(std::u16string_view text, std::u16string* error = nullptr) {
    // The last argument 0 opens a parser without a header row, as HeaderRows shows by asking for
    // one and being refused.
    auto parser = csvOpenString(text, u"|", 0);
    return ReadAllRows(*parser, error);
}

struct Case {
    const char16_t* text;
    Rows rows;
};

// The table pins the grammar. Empty input gives no row but a lone line end gives one row of one
// empty field. A delimiter before the line end adds an empty last field. A doubled quote inside
// quotes is one quote. Text after a closing quote is kept with that quote. An unclosed quote runs
// to the end of input. A quote alone gives no row at all.
TEST(CsvParser, ReadsQuotingAndLineEndsAsDefined) {
    const Case cases[] = {
        {u"a|b\n", {{u"a", u"b"}}},
        {u"a|b", {{u"a", u"b"}}},
        {u"", {}},
        {u"\n", {{u""}}},
        {u"a|\n", {{u"a", u""}}},
        {u"|\n", {{u"", u""}}},
        {u"a\r\nb|c\r\n", {{u"a"}, {u"b", u"c"}}},
        {u"\"a|b\"|c\n", {{u"a|b", u"c"}}},
        {u"\"a\"\"b\"\n", {{u"a\"b"}}},
        {u"\"\"\"\"\n", {{u"\""}}},
        {u"\"\"\n", {{u""}}},
        {u"\"ab\"cd\n", {{u"ab\"cd"}}},
        {u"ab\"|x\n", {{u"ab", u"x"}}},
        {u"ab\"\"c|d\n", {{u"ab\"c|d\n"}}},
        {u"\"abc", {{u"abc"}}},
        {u"x|\"", {{u"x", u""}}},
        {u"\"", {}},
        {u"\"line\none\"|2\n", {{u"line\none", u"2"}}},
        {u"a\"b|c\n", {{u"a\"b", u"c"}}},
        {u"\"a\r\"\"b\"|c", {{u"a\r\"b", u"c"}}},  // inside quotes a carriage return is data
        {u"\"line1\r\nline2\"|x\r\n", {{u"line1\r\nline2", u"x"}}},
        {u"\"a\"\r\"b\"|c", {{u"a\"b", u"c"}}},  // out of quotes it is invisible, even inside a run of quotes
        {u"a\n\nb\n", {{u"a"}, {u""}, {u"b"}}},
    };
    // Every case, whether or not its last row ends in a line end, must end with the same "Reached
    // EOF" text, so a clean end of input reads the same however the text stops.
    for (const Case& c : cases) {
        std::u16string error;
        EXPECT_EQ(Parse(c.text, &error), c.rows) << NarrowString(c.text);
        EXPECT_EQ(error, u"Reached EOF") << NarrowString(c.text);
    }
}

// Once input is used up, every later read keeps returning null and leaves the same end-of-input
// text, so callers may read again without a new error appearing.
TEST(CsvParser, KeepsReportingEndOfInput) {
    auto parser = csvOpenString(u"a|b", u"|", 0);
    ASSERT_NE(csvReadRow(*parser), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(csvReadRow(*parser), nullptr);
        EXPECT_EQ(*csvError(*parser), u"Reached EOF");
    }
}

TEST(CsvParser, ZeroUnitsAreData) {
    // The length 8 is passed so that the zero unit after "a" is kept in the string instead of
    // ending it; the parser must hand it back inside the field.
    std::u16string text(u"a\0b|c\nd\n", 8);
    EXPECT_EQ(Parse(text), (Rows{{std::u16string(u"a\0b", 3), u"c"}, {u"d"}}));
}

// A 1000-unit field, a quoted field holding a doubled quote between two such runs (2001 units in
// all), and one row of 200 fields "0" to "199".
TEST(CsvParser, LongFieldsAndWideRows) {
    std::u16string longField(1000, u'x');
    std::u16string wide;
    Rows expected(1);
    for (int i = 0; i < 200; ++i) {
        std::u16string f = WidenString(std::to_string(i));
        // No delimiter before the first field, so 200 fields take 199 delimiters.
        wide += (i ? u"|" : u"") + f;
        expected[0].push_back(f);
    }
    EXPECT_EQ(Parse(longField + u"\n"), (Rows{{longField}}));
    EXPECT_EQ(Parse(u"\"" + longField + u"\"\"" + longField + u"\"\n"), (Rows{{longField + u"\"" + longField}}));
    EXPECT_EQ(Parse(wide + u"\n"), expected);
}

TEST(CsvParser, Delimiters) {
    auto tab = csvOpenString(u"a\tb\n", u"\t", 0);
    EXPECT_EQ(ReadAllRows(*tab), (Rows{{u"a", u"b"}}));
    // With no delimiter given the parser splits on commas, so the '|' stays inside the second
    // field.
    auto comma = csvOpenString(u"a,b|c\n", std::nullopt, 0);
    EXPECT_EQ(ReadAllRows(*comma), (Rows{{u"a", u"b|c"}}));
    // The NUL unit, a line end, a carriage return, a quote and an empty string are all refused.
    // Opening still gives a parser, and the refusal appears on its first read.
    for (std::u16string bad : {std::u16string(1, u'\0'), std::u16string(u"\n"), std::u16string(u"\r"),
                               std::u16string(u"\""), std::u16string()}) {
        EXPECT_FALSE(csvDelimiterOk(bad));
        auto parser = csvOpenString(u"a\n", bad, 0);
        EXPECT_EQ(csvReadRow(*parser), nullptr);
        EXPECT_EQ(*csvError(*parser), u"Supplied delimiter is not supported");
    }
    EXPECT_TRUE(csvDelimiterOk(std::nullopt));
}

TEST(CsvParser, HeaderRows) {
    auto plain = csvOpenString(u"h\nr\n", u"|", 0);
    // Asking for the header of a parser opened with 0 gives null and leaves an error text, not an
    // empty row.
    EXPECT_EQ(csvHeader(*plain), nullptr);
    EXPECT_EQ(*csvError(*plain), u"Cannot supply header, as current CsvParser object does not support header");

    // With a header count of 1, csvNextRow skips the first line, and the header fields stay
    // readable through csvHeader after data rows are read.
    auto parser = csvOpenString(u"h1|h2\nr1|r2\nr3|r4\n", u"|", 1);
    auto first = csvNextRow(*parser);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(csvRowFields(*first), (std::vector<std::u16string>{u"r1", u"r2"}));
    EXPECT_EQ(csvRowFieldCount(*first), 2);
    const CsvRow* header = csvHeader(*parser);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->fields, (std::vector<std::u16string>{u"h1", u"h2"}));
    EXPECT_EQ(csvRowFields(*csvNextRow(*parser))[0], u"r3");
    EXPECT_EQ(csvNextRow(*parser), nullptr);
    // Rows and parsers are handed back by move, and closing a null parser is allowed.
    csvFreeRow(std::move(first));
    csvClose(std::move(parser));
    csvClose(nullptr);
}

TEST(CsvParser, MissingSources) {
    // A missing text or path still opens a parser; the cause is reported on the first read, not at
    // open.
    auto noText = csvOpenString(std::nullopt, u"|", 0);
    EXPECT_EQ(csvReadRow(*noText), nullptr);
    EXPECT_EQ(*csvError(*noText), u"Supplied CSV string is NULL");
    auto noPath = csvOpenFile(std::nullopt, u"|", 0);
    EXPECT_EQ(csvReadRow(*noPath), nullptr);
    EXPECT_EQ(*csvError(*noPath), u"Supplied CSV file path is NULL");
    // The file error text carries the path followed by the system's error message.
    auto missing = csvOpenFile(u"/nonexistent/kv7/answer.csv", u"|", 0);
    EXPECT_EQ(csvReadRow(*missing), nullptr);
    EXPECT_EQ(*csvError(*missing),
              u"Error opening CSV file for reading: /nonexistent/kv7/answer.csv : No such file or directory");
}

TEST(CsvParser, ReadsFilesAsUtf8) {
    std::string path = std::string(KV7_BINARY_DIR) + "/csv_parser_test.csv";
    // Written in binary mode so the line ends reach the parser exactly as written.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("name|city\n\xc3\xa9mile|\"Z\xc3\xbcrich\"\n", f);
    std::fclose(f);
    auto parser = csvOpenFile(WidenString(path), u"|", 1);
    EXPECT_EQ(csvHeader(*parser)->fields[1], u"city");
    EXPECT_EQ(csvRowFields(*csvNextRow(*parser)), (std::vector<std::u16string>{u"\u00e9mile", u"Z\u00fcrich"}));
    EXPECT_EQ(csvNextRow(*parser), nullptr);
    std::remove(path.c_str());
}

// The fast reader (runs scanned in blocks, fields handed out in place) against the plain form of the
// grammar, over texts made of the characters that matter, short ones and ones long enough for the
// block scan.
TEST(CsvParser, AgreesWithThePlainGrammar) {
    // The characters the grammar treats specially, plus plain letters, one non-ASCII letter and a
    // tab, which is data under one delimiter and the delimiter under the other.
    const char16_t alphabet[] = {u'a', u'b', u'|', u'"', u'\r', u'\n', u'\u00e9', u'\t'};
    std::mt19937 random(20240531);
    for (int i = 0; i < 30000; ++i) {
        // One text in ten may run to 199 units, long enough for the block scan. The rest stay
        // under 24 so that short edge cases come up often.
        size_t length = random() % (i % 10 == 0 ? 200 : 24);
        std::u16string text;
        // About one character in four is drawn from all eight. The others come from the first
        // three (a, b, '|'), which keeps quotes and line ends sparse enough for long plain runs
        // between them.
        for (size_t k = 0; k < length; ++k) text += alphabet[random() % (random() % 4 == 0 ? 8 : 3)];
        for (char16_t delim : {u'|', u'\t'}) {
            auto parser = csvOpenString(text, std::u16string(1, delim), 0);
            // Stops at the first disagreement and prints the text that caused it, so a failure can
            // be replayed as a fixed case.
            ASSERT_EQ(ReadAllRows(*parser), csvref::ReadAll(text, delim)) << NarrowString(text);
        }
    }
}

// The byte form of the reader (UTF-8 answers) finds the same fields as the UTF-16 form.
TEST(CsvParser, ByteScannerAgreesWithUnitScanner) {
    // The text holds multi-byte characters, a quoted delimiter, a CRLF line end, a doubled quote,
    // an empty quoted field and a quote left open at the end of input.
    const std::string text = "h\xc3\xa9|\"a|b\"\r\n\"x\"\"y\"|\xe2\x82\xac\n\"\"|\"open";
    std::u16string wide = WidenString(text);
    CsvScanner<char> bytes(text.data(), text.size(), '|');
    CsvScanner<char16_t> units(wide.data(), wide.size(), u'|');
    std::string_view b;
    std::u16string_view u;
    CsvScanner<char>::End be = CsvScanner<char>::kInputEnd;
    CsvScanner<char16_t>::End ue = CsvScanner<char16_t>::kInputEnd;
    bool first = true;
    int fields = 0;
    for (;;) {
        // readField returns false when no field is left; otherwise it fills the field and says
        // whether it ended at a delimiter, a line end or the end of input.
        bool hb = bytes.readField(first, b, be);
        bool hu = units.readField(first, u, ue);
        ASSERT_EQ(hb, hu);
        if (!hb) break;
        EXPECT_EQ(WidenString(b), u);
        EXPECT_EQ(static_cast<int>(be), static_cast<int>(ue));
        // The next field starts a row unless this one ended at a delimiter, so a line end or end
        // of input resets the row start for both scanners alike.
        first = be != CsvScanner<char>::kDelimiter;
        ++fields;
    }
    // Two fields on each of the three lines.
    EXPECT_EQ(fields, 6);
}

}  // namespace
