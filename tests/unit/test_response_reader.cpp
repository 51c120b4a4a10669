// Answers into result sets: the "|" reader with type inference and sizing, the JSON reader and the
// server's error object.
// cpprestsdk's U() macro would clash with GoogleTest.
#define _TURN_OFF_PLATFORM_STRING
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/answer_status.h"
#include "client/codecs.h"
#include "client/request_stop.h"
#include "client/response_reader.h"
#include "common/strings.h"
#include "compress.h"

namespace {

std::unique_ptr<SQLResponse> Csv(const std::string& body) { return parseRestResponse(1, WidenString(body)); }

// A cell as text; an SQL NULL as "(null)".
std::string Text(CellText cell) { return cell.isNull() ? "(null)" : std::string(cell.view()); }

std::vector<std::string> Column(const SQLResponse& rs, size_t col) {
    std::vector<std::string> cells;
    for (size_t r = 0; r < rs.rowCount(); ++r) cells.push_back(Text(rs.cell(r, col)));
    return cells;
}

// The whole record as text, for comparing two records.
std::string Dump(const SQLResponse& rs) {
    std::string out;
    for (const ColumnMeta& m : rs.columnMetas) {
        out += m.name + ":" + std::to_string(m.columnType) + "/" + std::to_string(m.displaySize) + "/" +
               std::to_string(m.narrowSize) + "/" + std::to_string(m.precision) + "/" + std::to_string(m.scale) +
               (m.isSigned ? "s" : "u") +
               (m.searchable ? "S" : "") + (m.readOnly ? "R" : "") + std::to_string(m.isNullable) + "\n";
    }
    for (size_t r = 0; r < rs.rowCount(); ++r) {
        out += std::to_string(rs.rowWidth(r)) + ":";
        for (size_t c = 0; c < rs.columnCount(); ++c) out += Text(rs.cell(r, c)) + "\x1f";
        out += "\n";
    }
    return out;
}

std::string Message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(ResponseReader, InfersCellTypes) {
    struct {
        const char16_t* text;
        int32_t type;
    } cases[] = {
        {u"", -10},
        {u"T", -7},
        {u"f", -7},
        {u"true", -10},
        {u"0", -5},
        {u"-0", -5},
        {u"-5", -5},
        {u"-", -10},
        {u"--5", -10},
        {u"+5", -10},
        {u"1.5", 2},
        {u"-1.5", 2},
        {u"0.5", 2},
        {u"-0.001", 2},
        {u"1.", -10},
        {u".5", -10},
        {u"-.5", -10},
        {u"1.2.3", -10},
        // A digit string with a leading zero is a code: read as a number it would lose its zeros.
        {u"007", -10},
        {u"00701", -10},
        {u"-007", -10},
        {u"00.5", -10},
        {u"20190531", -5},
        {u"9223372036854775807", -5},
        {u"-9223372036854775808", -5},
        {u"9223372036854775808", 2},
        {u"-9223372036854775809", 2},
        {u"99999999999999999999999", 2},
        // Exponent form: double.
        {u"5.311912462713231e-05", 8},
        {u"1E+20", 8},
        {u"-2.5e3", 8},
        {u"1e5", 8},
        {u"1e", -10},
        {u"1e+", -10},
        {u"1.e5", -10},
        {u"1e5x", -10},
        {u"NaN", -10},
        {u"Infinity", -10},
        {u"-Infinity", -10},
        // Dates and timestamps of the calendar and the clock only.
        {u"2019-05-31", 91},
        {u"2020-02-29", 91},
        {u"2019-02-29", -10},
        {u"2019-02-30", -10},
        {u"2019-13-01", -10},
        {u"2019-00-10", -10},
        {u"2019-04-31", -10},
        {u"0000-01-01", -10},
        {u"2019-05-3x", -10},
        {u"2019/05/31", -10},
        {u"-2019-05-31", -10},
        // A whole second without a fraction; offsets of hours, minutes and seconds.
        {u"2019-05-31 12:34:56", 93},
        {u"2019-05-31 12:34:5", -10},
        {u"2019-05-31 12:34:56 ", -10},
        {u"2019-05-31 24:00:00", -10},
        {u"2019-02-30 12:34:56", -10},
        {u"2019-05-31 12:34:56+05:30", 93},
        {u"2019-05-31 12:34:56-03:30", 93},
        {u"2019-05-31 12:34:56+05:53:28", 93},
        {u"2019-05-31 12:34:56+0530", 93},
        {u"2019-05-31 12:34:56.5-0330", 93},
        {u"2019-05-31 12:34:56.123+08:00", 93},
        {u"2019-05-31 12:34:56+5:30", -10},
        {u"2019-05-31 12:34:56+05:3", -10},
        {u"2019-05-31 12:34:56+05:30:", -10},
        {u"2019-05-31 12:34:56+05:30:2", -10},
        {u"2019-05-31 12:34:56+05:30:28:00", -10},
        {u"2019-05-31 12:34:56+0530:00", -10},
        {u"2019-05-31 12:34:56+05-30", -10},
        {u"2019-05-31 12:34:56+05:30Z", -10},
        {u"2019-05-31 12:34:56+", -10},
        {u"2019-05-31 12:34:56.1", 93},
        {u"2019-05-31 12:34:31.4", 93},
        {u"2019-05-31 12:34:56.12", 93},
        {u"2019-05-31 12:34:56+08", 93},
        {u"2019-05-31 12:34:56.123Z", 93},
        {u"2019-05-31 12:34:56.123456-07", 93},
        {u"2019-05-31 12:34:56.1234567", 93},
        {u"2019-05-31 12:34:56.123456789", 93},
        {u"2019-05-31 12:34:56.123456789+08", 93},
        {u"2019-05-31 12:34:56.1234567890", -10},
        {u"2019-05-31 24:00:00.5", -10},
        {u"2019-05-31 23:60:00.5", -10},
        {u"2019-05-31 23:59:60.5", -10},
        {u"2019-02-30 12:34:56.5", -10},
        {u"2019-05-31T12:34:56.123", -10},
        {u"2019-05-31 12:34:56Z123", -10},
        {u"2019-05-31 12:34:56.12+", -10},
        {u"\u0661\u0662", -10},  // digits of other scripts are not digits
    };
    for (const auto& c : cases) EXPECT_EQ(inferValueType(c.text), c.type) << NarrowString(c.text);
}

// A column's type from its cells in order; the column keeps a type only while every cell fits it.
TEST(ResponseReader, ColumnTypesNeverMisreadCells) {
    struct {
        const char* cells;  // the column's cells, one per line
        int32_t type;
    } cases[] = {
        {"1\n2.25\n3\n", 2},
        {"2.25\n3\n", 2},
        {"1\nNULL\n2\n", -5},
        {"T\n1\n", -10},
        {"1\nT\n", -10},
        {"1\n\n", -10},
        {"2019-05-31\n2019-05-31 12:34:56.12\n", -10},
        {"2019-05-31 12:34:56.12\n2019-05-31\n", 93},
        {"T\nF\nNULL\n", -7},
        {"T\nF\nnull\n", -10},
        {"1\n\"NULL\"\n", -10},
        {"NULL\nnull\n", -10},
        {"12345678901234567890\n5\n", 2},
        {"5\n12345678901234567890\n", 2},
        {"1.5\nx\n2\n", -10},
        {"-1.5\n-12345.678\n", 2},
        {"-1\n2\n", -5},
        {"1\n1e20\n2.5\n", 8},
        {"5.311912462713231e-05\n0.25\n-3\n", 8},
        {"1e20\nNaN\n", -10},
        {"1\n007\n", -10},
        {"2019-05-31\n2019-02-30\n", -10},
        {"2019-05-31 12:34:31.4\n2019-05-31 12:34:56.123456789\n", 93},
    };
    for (const auto& c : cases) {
        auto rs = Csv(std::string("c\n") + c.cells);
        ASSERT_EQ(rs->columnCount(), 1u);
        EXPECT_EQ(rs->columnMetas[0].columnType, c.type) << c.cells;
    }
    EXPECT_EQ(combineColumnType(kTypeUntyped, 2), 2);
    EXPECT_EQ(combineColumnType(-5, 2), 2);
    EXPECT_EQ(combineColumnType(2, -5), 2);
    EXPECT_EQ(combineColumnType(93, 91), 93);
    EXPECT_EQ(combineColumnType(91, 93), -10);
    EXPECT_EQ(combineColumnType(-7, -5), -10);
    EXPECT_EQ(combineColumnType(-5, 8), 8);
    EXPECT_EQ(combineColumnType(8, 2), 8);
    EXPECT_EQ(combineColumnType(8, 91), -10);
}

// Each inferred type described as ODBC defines it, from the cells of the answer.
TEST(ResponseReader, ColumnDescriptions) {
    struct {
        const char* cells;  // the column's cells, one per line
        int32_t type;
        int64_t columnSize;
        int32_t decimalDigits;
        int32_t displaySize;
        int64_t octetNarrow, octetWide;
        int32_t precision;
    } cases[] = {
        {"1\n9223372036854775807\n-5\n", -5, 19, 0, 20, 8, 8, 19},
        {"1.5\n-12345.6789\n7\n", 2, 9, 4, 11, 11, 11, 9},
        {"0.001\n", 2, 4, 3, 6, 6, 6, 4},
        {"99999999999999999999999\n", 2, 23, 0, 25, 25, 25, 23},
        {"0.25\n5.311912462713231e-05\n", 8, 15, 0, 24, 8, 8, 15},
        {"0.1234567890123456789012345\n1e3\n", 8, 15, 0, 27, 8, 8, 15},
        {"T\nF\n", -7, 1, 0, 1, 1, 1, 1},
        {"2019-05-31\n", 91, 10, 0, 10, 6, 6, 0},
        {"2019-05-31 12:34:56+08\n", 93, 19, 0, 19, 16, 16, 0},
        {"2019-05-31 12:34:56\n2019-05-31 12:34:56.5+05:30\n", 93, 21, 1, 21, 16, 16, 1},
        {"2019-05-31 12:34:56.123+08\n2019-05-31 12:34:31.4\n", 93, 23, 3, 23, 16, 16, 3},
        {"2019-05-31 12:34:56.123456789\n2019-05-31\n", 93, 29, 9, 29, 16, 16, 9},
        // After a fraction one other character is passed over, whatever its length in UTF-8.
        {"2019-05-31 12:34:56.5\xc2\xb5\n2019-05-31 12:34:56.5\xe2\x82\xac\n", 93, 21, 1, 21, 16, 16, 1},
        {"2019-05-31 12:34:56.5\xf0\x9f\x98\x80\n", -10, 23, 0, 23, 69, 46, 23},
        {"ab\nabcdef\n", -10, 6, 0, 6, 18, 12, 6},
        {"\xc3\xa9t\xc3\xa9\n", -10, 3, 0, 3, 9, 6, 3},
        {"\xf0\x9f\x98\x80x\n\xc3\xa9\n", -10, 3, 0, 3, 9, 6, 3},  // sizes count UTF-16 units
        {"\n\n", -10, 1, 0, 1, 3, 2, 1},
        {"NULL\nnull\n", -10, 4, 0, 4, 12, 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        auto rs = Csv(std::string("c\n") + c.cells);
        const ColumnMeta& m = rs->columnMetas[0];
        EXPECT_EQ(m.columnType, c.type);
        EXPECT_EQ(ColumnSize(m, false), c.columnSize);
        EXPECT_EQ(m.scale, c.decimalDigits);
        EXPECT_EQ(m.displaySize, c.displaySize);
        EXPECT_EQ(ColumnOctetLength(m, true), c.octetNarrow);
        EXPECT_EQ(ColumnOctetLength(m, false), c.octetWide);
        EXPECT_EQ(m.precision, c.precision);
        // The sizes set while reading are those of the sizing pass.
        std::string before = Dump(*rs);
        adjustColumnSizes(*rs);
        EXPECT_EQ(Dump(*rs), before);
    }
    // A header without rows: text columns of size 1, never 0.
    auto header = Csv("a|b\n");
    EXPECT_EQ(ColumnSize(header->columnMetas[1], false), 1);
}

TEST(ResponseReader, ColumnAttributes) {
    auto rs = Csv("big|num|dbl|flag|text|day|ts\n"
                  "1|1|1e3|T|ab|2019-05-31|2019-05-31 12:34:56.123+08\n"
                  "12345|2.25|2|F|abcdef|2019-06-01|2019-05-31 12:34:56.12-07\n");
    const int32_t types[] = {-5, 2, 8, -7, -10, 91, 93};
    for (size_t i = 0; i < 7; ++i) {
        const ColumnMeta& m = rs->columnMetas[i];
        EXPECT_EQ(m.columnType, types[i]) << i;
        EXPECT_EQ(m.isSigned, i < 3) << i;
        EXPECT_TRUE(m.searchable);
        EXPECT_TRUE(m.readOnly);
        EXPECT_FALSE(m.writable);
        EXPECT_EQ(m.isNullable, 1);
    }
    EXPECT_EQ(Column(*rs, 6), (std::vector<std::string>{"2019-05-31 12:34:56.123", "2019-05-31 12:34:56.12"}));
    EXPECT_EQ(maxColumnLength(*rs, 4), 6);
    EXPECT_EQ(maxColumnScale(*rs, 1), 2);
}

TEST(ResponseReader, TimestampColumnThatTurnsToTextKeepsItsOffsets) {
    std::string body = "ts|n\n";
    for (int i = 0; i < 300; ++i) body += "2019-05-31 12:34:56.12" + std::string(i % 2 ? "+08" : "-07") + "|1\n";
    body += "not a time|2\n";
    auto rs = Csv(body);
    EXPECT_EQ(rs->columnMetas[0].columnType, -10);
    EXPECT_EQ(rs->columnMetas[0].displaySize, 25);
    EXPECT_EQ(std::string(rs->cell(0, 0).view()), "2019-05-31 12:34:56.12-07");
    EXPECT_EQ(std::string(rs->cell(299, 0).view()), "2019-05-31 12:34:56.12+08");
    EXPECT_EQ(std::string(rs->cell(300, 1).view()), "2");
    EXPECT_EQ(rs->columnMetas[1].columnType, -5);
}

// Offsets are cut off the cells of a timestamp column, and come back whole when the column turns to text.
TEST(ResponseReader, TimestampOffsetsOfEveryShape) {
    const std::vector<std::string> cells = {"2019-05-31 12:34:56+05:30", "2019-05-31 12:34:56.5-03:30",
                                            "2019-05-31 12:34:56+05:53:28", "2019-05-31 12:34:56-0330",
                                            "2019-05-31 12:34:56", "2019-05-31 12:34:56.25+08"};
    std::string body = "ts\n";
    for (const std::string& c : cells) body += c + "\n";
    auto rs = Csv(body);
    EXPECT_EQ(rs->columnMetas[0].columnType, 93);
    EXPECT_EQ(Column(*rs, 0), (std::vector<std::string>{"2019-05-31 12:34:56", "2019-05-31 12:34:56.5",
                                                        "2019-05-31 12:34:56", "2019-05-31 12:34:56",
                                                        "2019-05-31 12:34:56", "2019-05-31 12:34:56.25"}));
    auto text = Csv(body + "not a time\n");
    EXPECT_EQ(text->columnMetas[0].columnType, -10);
    std::vector<std::string> whole = cells;
    whole.push_back("not a time");
    EXPECT_EQ(Column(*text, 0), whole);
}

// An offset of any length comes back whole, and so do the cells after it.
TEST(ResponseReader, LongTimestampOffsetsComeBackWhole) {
    const std::string longOffset = "2019-05-31 12:34:56+" + std::string(300, '1');
    auto rs = Csv("ts\n" + longOffset + "\n2019-05-31 12:34:56+08\nnot a time\n");
    EXPECT_EQ(rs->columnMetas[0].columnType, -10);
    EXPECT_EQ(std::string(rs->cell(0, 0).view()), longOffset);
    EXPECT_EQ(std::string(rs->cell(1, 0).view()), "2019-05-31 12:34:56+08");
}

TEST(ResponseReader, RowsAreCompletedOrCut) {
    auto rs = Csv("a|b|c\n1|2|3|4|5\n1\n\n1|2\n");
    ASSERT_EQ(rs->rowCount(), 4u);
    for (size_t r = 0; r < rs->rowCount(); ++r) EXPECT_EQ(rs->rowWidth(r), 3u);
    EXPECT_EQ(Column(*rs, 0), (std::vector<std::string>{"1", "1", "", "1"}));
    EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"2", "(null)", "(null)", "2"}));
    EXPECT_EQ(Column(*rs, 2), (std::vector<std::string>{"3", "(null)", "(null)", "(null)"}));
    EXPECT_EQ(rs->columnMetas[1].columnType, -5);
}

TEST(ResponseReader, BodiesWithoutRows) {
    for (const char* body : {"", "\"", "\r"}) {
        auto rs = Csv(body);
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->columnCount(), 0u) << body;
        EXPECT_EQ(rs->rowCount(), 0u);
    }
    auto header = Csv("a|\xc3\xa9t\xc3\xa9|\xe4\xb8\xad\n");
    ASSERT_EQ(header->columnCount(), 3u);
    EXPECT_EQ(header->rowCount(), 0u);
    EXPECT_EQ(header->columnMetas[1].name, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(header->columnMetas[2].name, "\xe4\xb8\xad");
    for (const ColumnMeta& m : header->columnMetas) {
        EXPECT_EQ(m.columnType, -10);
        EXPECT_EQ(m.displaySize, 1);
        EXPECT_EQ(m.precision, 1);
    }
}

TEST(ResponseReader, ErrorAnswers) {
    EXPECT_EQ(Message([] { Csv("ERROR: relation \"t\" does not exist"); }), "ERROR: relation \"t\" does not exist");
    EXPECT_EQ(Message([] { parseRestResponse(1, std::string("ERROR: caf\xc3\xa9")); }), "ERROR: caf\xc3\xa9");
    auto leadingBlank = Csv(" ERROR: x\n");
    EXPECT_EQ(leadingBlank->columnMetas[0].name, " ERROR: x");
    auto record = parseCsvResponse(u"ERROR: bad");
    EXPECT_TRUE(record->isException);
    EXPECT_EQ(record->exceptionMessage, u"ERROR: bad");

    EXPECT_EQ(Message([] { parseRestResponse(0, u"{\"url\":\"/q\",\"msg\":\"syntax error at \u00e9\"}"); }),
              "syntax error at \xc3\xa9");
    // Without an error object's message: the status and the start of the body.
    EXPECT_EQ(Message([] { parseRestResponse(0, std::string("{\"msg\":null}")); }),
              "The server answered status 500: {\"msg\":null}");
    EXPECT_EQ(Message([] { parseRestResponse(0, u"<html>oops</html>"); }),
              "The server answered status 500: <html>oops</html>");
    EXPECT_EQ(Message([] { parseRestResponse(0, u"[1]"); }), "The server answered status 500: [1]");
    EXPECT_EQ(Message([] { parseRestResponse(0, u"{\"msg\":5}"); }), "The server answered status 500: {\"msg\":5}");
    EXPECT_EQ(parseRestResponse(2, u"a\n1\n"), nullptr);
    EXPECT_EQ(parseRestResponse(-1, std::string("a\n1\n")), nullptr);
}

TEST(ResponseReader, ErrorObject) {
    RestError none = parseErrorObject(web::json::value::null());
    EXPECT_EQ(none.url, "");
    EXPECT_EQ(none.msg, "");
    RestError full = parseErrorObject(web::json::value::parse("{\"url\":\"/services\",\"msg\":\"denied\",\"x\":1}"));
    EXPECT_EQ(full.url, "/services");
    EXPECT_EQ(full.msg, "denied");
    EXPECT_THROW(parseErrorObject(web::json::value::parse("\"text\"")), web::json::json_exception);
    EXPECT_THROW(parseErrorObject(web::json::value::parse("{\"url\":[]}")), web::json::json_exception);
}

// The UTF-8 road (cells decoded one by one) and the UTF-16 road (the body decoded first) give the
// same record, over random answers with quotes, line ends, non-ASCII and broken UTF-8.
TEST(ResponseReader, Utf8AndUtf16RoadsAgree) {
    const char* pieces[] = {"1",  "2.5", "T",          "NULL",       "\xc3\xa9", "\"q|\"\"\"", "\r",         "\n",
                            "|",  "|",   "\n",         "2019-05-31", "\xff",     "\xe2\x82",   "\"",          "x",
                            "12", "", "\xe2", "\x82\xac", "2019-05-31 12:34:56.12+08", "2019-05-31 12:34:56.12-07",
                            "\xf0\x9f\x98\x80", "2019-05-31 12:34:56.5"};
    // A carriage return inside a broken sequence: the bytes around it stay apart, as in the decoded text.
    auto seamed = parseRestResponse(1, std::string("h\n\xe2\r\x82\xac\n"));
    EXPECT_EQ(seamed->cell(0, 0).view(), "\ufffd\ufffd\ufffd");
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string body;
        int n = static_cast<int>(random() % 60);
        for (int k = 0; k < n; ++k) body += pieces[random() % (sizeof pieces / sizeof *pieces)];
        auto wide = parseRestResponse(1, decodeUtf8Body(body));
        auto bytes = parseRestResponse(1, body);
        ASSERT_EQ(Dump(*wide), Dump(*bytes)) << body;
        for (size_t r = 0; r < bytes->rowCount(); ++r) ASSERT_EQ(bytes->rowWidth(r), bytes->columnCount());
        std::string before = Dump(*bytes);
        adjustColumnSizes(*bytes);
        ASSERT_EQ(Dump(*bytes), before) << body;
    }
}

// An answer handed to AnswerStream in received pieces of `piece` bytes.
std::unique_ptr<SQLResponse> Streamed(int32_t ok, const char* coding, const std::string& body, size_t piece) {
    AnswerStream stream(ok, coding, body.size());
    for (size_t i = 0; i < body.size(); i += piece) stream.feed(std::string_view(body).substr(i, piece));
    return stream.finish();
}

// The announced length of an answer is a hint for the first reservation, never a reservation of its
// own: whatever length is announced, the answer gives its rows.
TEST(ResponseReader, AnnouncedLengthIsOnlyAHint) {
    const std::string body = "a|b\n1|x\n2|y\n";
    for (const char* coding : {"", "gzip"}) {
        const std::string sent = *coding != '\0' ? Compress(body, 31) : body;
        for (size_t announced : {size_t{0}, size_t{1}, size_t{1} << 40, SIZE_MAX / 4 + 1, SIZE_MAX}) {
            AnswerStream stream(1, coding, announced);
            stream.feed(sent);
            std::unique_ptr<SQLResponse> rs = stream.finish();
            EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"x", "y"})) << coding << " " << announced;
        }
    }
}

// The answer asks for null_string=NULL: an unquoted NULL is SQL NULL, every other field a text, on
// every road.
TEST(ResponseReader, OnlyAnUnquotedNullIsNull) {
    const std::string body = "c|n\n"
                             "NULL|1\n"
                             "\"NULL\"|2\n"
                             "null|3\n"
                             "Null|4\n"
                             "nULL|5\n"
                             "NULL\"|6\n"
                             "NULL \r\n"
                             " NULL|NULL\n"
                             "NULL\r\n";
    const std::vector<std::string> texts = {"(null)", "NULL",  "null",  "Null",  "nULL",
                                            "NULL",   "NULL ", " NULL", "(null)"};
    const std::vector<std::string> numbers = {"1", "2", "3", "4", "5", "6", "(null)", "(null)", "(null)"};
    std::string gz = Compress(body, 31);
    std::unique_ptr<SQLResponse> roads[] = {
        Csv(body), parseRestResponse(1, body), parseRestAnswer(1, "gzip", gz),
        readCompressedCsvAnswer(gz, InflateStream::kGzip, 16, nullptr), Streamed(1, "", body, 3)};
    for (const auto& rs : roads) {
        EXPECT_EQ(Column(*rs, 0), texts);
        EXPECT_EQ(Column(*rs, 1), numbers);
        EXPECT_EQ(rs->columnMetas[0].columnType, -10);
        EXPECT_EQ(rs->columnMetas[0].displaySize, 5);
        EXPECT_EQ(rs->columnMetas[1].columnType, -5);  // NULL cells leave a column's type alone
    }
    // JSON: null is NULL, the string "null" a text.
    auto json = parseJsonResponse(web::json::value::parse("[{\"a\":null},{\"a\":\"null\"},{\"a\":\"NULL\"}]"));
    EXPECT_EQ(Column(*json, 0), (std::vector<std::string>{"(null)", "null", "NULL"}));
}

// A byte-order mark before "ERROR:" is read past, on every road, and left out of the message.
TEST(ResponseReader, ByteOrderMarkBeforeAnError) {
    const std::string marked = "\xEF\xBB\xBF" "ERROR: no such table: t";
    EXPECT_EQ(Message([&] { parseRestResponse(1, marked); }), "ERROR: no such table: t");
    EXPECT_EQ(Message([&] { parseRestAnswer(1, "", marked); }), "ERROR: no such table: t");
    EXPECT_EQ(Message([&] { parseRestAnswer(1, "gzip", Compress(marked, 31)); }), "ERROR: no such table: t");
    EXPECT_EQ(Message([] { parseRestResponse(1, std::u16string(u"\uFEFFERROR: bad")); }), "ERROR: bad");
    EXPECT_EQ(parseCsvResponse(std::string_view(marked))->exceptionMessage, u"ERROR: no such table: t");
    for (size_t piece : {1, 4, 100}) {  // received piece by piece, plain and compressed
        EXPECT_EQ(Message([&] { Streamed(1, "", marked, piece); }), "ERROR: no such table: t") << piece;
        EXPECT_EQ(Message([&] { Streamed(1, "gzip", Compress(marked, 31), piece); }), "ERROR: no such table: t");
    }
}

// Of an "ERROR:" text only the first kErrorBodyLimit bytes (of its UTF-8 form) make the message, on
// every road; a character that the limit cuts becomes U+FFFD.
TEST(ResponseReader, ErrorTextsAreReadUpToTheLimit) {
    std::string ascii = "ERROR: ", accents = "\xEF\xBB\xBF" "ERROR: ab";
    while (ascii.size() < kErrorBodyLimit + 1000) ascii += "no such table; ";
    while (accents.size() < kErrorBodyLimit + 1000) accents += "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80 ";
    EXPECT_EQ(Message([&] { parseRestResponse(1, ascii); }), ascii.substr(0, kErrorBodyLimit));
    for (const std::string& body : {ascii, accents}) {
        const std::string message = Message([&] { parseRestResponse(1, body); });
        EXPECT_LE(message.size(), kErrorBodyLimit + 2);
        EXPECT_EQ(Message([&] { parseRestResponse(1, decodeUtf8Body(body)); }), message);
        EXPECT_EQ(Message([&] { parseRestAnswer(1, "gzip", Compress(body, 31)); }), message);
        EXPECT_EQ(Message([&] { Streamed(1, "", body, 4096); }), message);
    }
    // The limit falls inside the two bytes of an "\xC3\xA9".
    EXPECT_EQ(Message([&] { parseRestResponse(1, decodeUtf8Body(accents)); }),
              accents.substr(3, kErrorBodyLimit - 4) + "\xEF\xBF\xBD");
}

// A byte-order mark before the header row is not part of the first column's name, on every road.
TEST(ResponseReader, ByteOrderMarkBeforeTheHeaderRow) {
    const std::string marked = "\xEF\xBB\xBF" "id|name\n1|x\n";
    const std::string gz = Compress(marked, 31);
    std::unique_ptr<SQLResponse> roads[] = {parseRestResponse(1, marked), Csv(marked), parseRestAnswer(1, "gzip", gz),
                                            Streamed(1, "", marked, 1), Streamed(1, "gzip", gz, 2)};
    for (const auto& rs : roads) {
        ASSERT_EQ(rs->columnCount(), 2u);
        EXPECT_EQ(rs->columnMetas[0].name, "id");
        EXPECT_EQ(rs->columnMetas[0].columnType, -5);
        EXPECT_EQ(Column(*rs, 1), std::vector<std::string>{"x"});
    }
    // A quoted first name opens its quotes right after the mark, also where the text comes in pieces.
    const std::string quoted = "\xEF\xBB\xBF\"i\nd of a long name\"|b\n1|2\n";
    const std::string expected = Dump(*parseRestResponse(1, quoted));
    EXPECT_EQ(expected.substr(0, 19), "i\nd of a long name:");
    EXPECT_EQ(Dump(*Streamed(1, "", quoted, 1)), expected);
    EXPECT_EQ(Dump(*readCompressedCsvAnswer(Compress(quoted, 31), InflateStream::kGzip, 16, nullptr)), expected);
    EXPECT_EQ(Csv("a|\xEF\xBB\xBF" "b\n")->columnMetas[1].name, "\xEF\xBB\xBF" "b");  // only at the very start
    EXPECT_EQ(Csv("\xEF\xBB\xBF")->columnCount(), 0u);
}

// Reading a compressed answer slice by slice gives what reading the inflated text whole gives, with
// slices that cut rows, fields, quotes and UTF-8 sequences anywhere.
TEST(ResponseReader, SliceBySliceReadingAgrees) {
    const char* pieces[] = {"1", "2.5", "T", "NULL", "\xc3\xa9", "\"q|\"\"\"", "\r", "\n", "|", "|", "\n", "\n", "\"",
                            "x", "", "\xe2", "\x82\xac", "2019-05-31 12:34:56.12+08", "2019-05-31", "\"a\nb\""};
    std::mt19937 random(11);
    for (int i = 0; i < 150; ++i) {
        std::string body = "c1|c2|c3\n";
        int n = static_cast<int>(random() % 300);
        for (int k = 0; k < n; ++k) body += pieces[random() % (sizeof pieces / sizeof *pieces)];
        std::string expected = Dump(*parseRestResponse(1, body));
        std::string gz = Compress(body, 31);
        for (size_t window : {16, 61, 4096}) {
            ASSERT_EQ(Dump(*readCompressedCsvAnswer(gz, InflateStream::kGzip, window, nullptr)), expected) << body;
        }
        ASSERT_EQ(Dump(*parseRestAnswer(1, "GZIP", gz)), expected);
        ASSERT_EQ(Dump(*parseRestAnswer(1, "deflate", Compress(body, 15))), expected);
        ASSERT_EQ(Dump(*parseRestAnswer(1, "deflate", Compress(body, -15))), expected);
        ASSERT_EQ(Dump(*parseRestAnswer(1, "", body)), expected);
        // Received in pieces of any size, also two gzip members: each piece is read as it comes.
        size_t piece = 1 + random() % 40;
        ASSERT_EQ(Dump(*Streamed(1, "gzip", gz, piece)), expected) << piece;
        ASSERT_EQ(Dump(*Streamed(1, "gzip", gz + gz, piece)), Dump(*parseRestAnswer(1, "gzip", gz + gz))) << piece;
        ASSERT_EQ(Dump(*Streamed(1, "", body, piece)), expected) << piece;
        for (int bits : {15, -15, 31}) {
            ASSERT_EQ(Dump(*Streamed(1, "deflate", Compress(body, bits), piece)), expected) << piece << bits;
        }
    }
    // Rows far longer than a window, cut across many blocks: a long cell, a quoted one holding line
    // feeds and quotes, many short fields, an unclosed quote at the end.
    std::string quotedCell;
    for (int i = 0; i < 3000; ++i) quotedCell += "ab\n\"\"|\r";
    std::string fields;
    for (int i = 0; i < 5000; ++i) fields += "x|";
    const std::string longRows = "a|b\n" + std::string(20000, 'x') + "|1\n\"" + quotedCell + "\"|2\n" + fields +
                                 "\n3|\"" + std::string(30000, 'y');
    const std::string expected = Dump(*parseRestResponse(1, longRows));
    EXPECT_EQ(parseRestResponse(1, longRows)->rowCount(), 4u);
    for (size_t window : {16, 5000, 70000}) {
        EXPECT_EQ(Dump(*readCompressedCsvAnswer(Compress(longRows, 31), InflateStream::kGzip, window, nullptr)),
                  expected)
            << window;
    }

    AnswerStats stats;
    std::string big = "a|b\n";
    for (int r = 0; r < 100000; ++r) big += std::to_string(r) + "|x" + std::to_string(r % 7) + "\n";
    auto rs = parseRestAnswer(1, "gzip", Compress(big, 31), &stats);
    EXPECT_EQ(rs->rowCount(), 100000u);
    EXPECT_EQ(std::string(rs->cell(99999, 1).view()), "x4");
    EXPECT_GT(stats.inflateNanos, 0u);
    EXPECT_GT(stats.parseNanos, 0u);
}

TEST(ResponseReader, CompressedErrorsAndFailures) {
    EXPECT_EQ(Message([] { parseRestAnswer(1, "gzip", Compress("ERROR: no such view", 31)); }), "ERROR: no such view");
    EXPECT_EQ(Message([] { parseRestAnswer(0, "gzip", Compress("{\"msg\":\"busy\"}", 31)); }), "busy");
    std::string gz = Compress("a|b\n1|2\n", 31);
    EXPECT_EQ(Message([&] { parseRestAnswer(1, "gzip", gz.substr(0, gz.size() - 5)); }), "gzip decompress failed");
    EXPECT_EQ(Message([] { parseRestAnswer(1, "deflate", "not deflate data"); }), "gzip decompress failed");
    EXPECT_EQ(parseRestAnswer(1, "gzip", "")->columnCount(), 0u);
    EXPECT_EQ(parseRestAnswer(5, "gzip", gz), nullptr);
    // Read while received: the same results and texts, however the body is cut.
    struct {
        int32_t ok;
        const char* coding;
        std::string body;
    } cases[] = {
        {1, "gzip", Compress("ERROR: no such view", 31)}, {0, "gzip", Compress("{\"msg\":\"busy\"}", 31)},
        {1, "gzip", gz.substr(0, gz.size() - 5)},        {1, "gzip", gz.substr(0, 12) + "\xff" + gz.substr(13)},
        {1, "deflate", "not deflate data"},             {1, "gzip", ""},
        {1, "", "ERROR: plain"},                       {1, "gzip", gz + "junk"},
        {1, "gzip", gz + "\x1f"},                      {1, "gzip", gz + "\x1f\x8b"},
    };
    for (const auto& c : cases) {
        std::string whole = Message([&] { Dump(*parseRestAnswer(c.ok, c.coding, c.body)); });
        for (size_t piece : {1, 5, 4096}) {
            EXPECT_EQ(Message([&] { Dump(*Streamed(c.ok, c.coding, c.body, piece)); }), whole) << c.body << piece;
        }
    }
    EXPECT_EQ(Streamed(5, "gzip", gz, 3), nullptr);
}

// A compressed answer is read while it is received, deflate as gzip, so that the body is never held:
// an "ERROR:" text is received only as far as its message, and a stopped request ends at the next
// block, not after the whole body has come.
TEST(ResponseReader, CompressedAnswersAreReadWhileReceived) {
    std::string text = "ERROR: ";
    for (int i = 0; text.size() < (size_t{4} << 20); ++i) text += "line " + std::to_string(i) + ";";
    std::string rows = "a|b\n";
    for (int i = 0; rows.size() < (size_t{4} << 20); ++i) rows += std::to_string(i) + "|x\n";
    const struct {
        const char* coding;
        int bits;
    } codings[] = {{"gzip", 31}, {"deflate", 15}, {"deflate", -15}, {"deflate", 31}};
    constexpr size_t kPiece = 1000;
    for (const auto& c : codings) {
        const std::string error = Compress(text, c.bits);
        AnswerStream stream(1, c.coding, error.size());
        size_t fed = 0;
        for (; fed < error.size() && !stream.done(); fed += kPiece) stream.feed(std::string_view(error).substr(fed, kPiece));
        EXPECT_LT(fed, error.size() / 2) << c.coding << c.bits;
        EXPECT_EQ(Message([&] { stream.finish(); }), text.substr(0, kErrorBodyLimit)) << c.coding << c.bits;

        const std::string answer = Compress(rows, c.bits);
        RequestStop stop;
        AnswerStream cancelled(1, c.coding, answer.size(), nullptr, &stop);
        cancelled.feed(std::string_view(answer).substr(0, kPiece));
        stop.stop(StopReason::Canceled);
        EXPECT_EQ(Message([&] {
                      for (size_t at = kPiece; at < answer.size(); at += kPiece) {
                          cancelled.feed(std::string_view(answer).substr(at, kPiece));
                      }
                  }),
                  "Operation canceled")
            << c.coding << c.bits;
    }
}

// ODBC counts columns in a 16-bit signed number: a wider answer is refused, on every road, with its count.
TEST(ResponseReader, AnswersWiderThanOdbcCountsAreRefused) {
    auto header = [](size_t columns) {
        std::string text = "c0";
        for (size_t i = 1; i < columns; ++i) text += "|c" + std::to_string(i);
        return text + "\n";
    };
    const std::string widest = header(32767) + "1\n";
    EXPECT_EQ(parseRestResponse(1, widest)->columnCount(), 32767u);
    const std::string wide = header(100000) + "1\n";
    const std::string refused = "The answer has 100000 columns, more than the 32767 that ODBC can describe";
    EXPECT_EQ(Message([&] { parseRestResponse(1, wide); }), refused);
    EXPECT_EQ(Message([&] { Csv(wide); }), refused);
    EXPECT_EQ(Message([&] { parseRestAnswer(1, "gzip", Compress(wide, 31)); }), refused);
    EXPECT_EQ(Message([&] { Streamed(1, "", wide, 65536); }), refused);
    std::string members = "[{\"c0\":1";
    for (size_t i = 1; i < 32768; ++i) members += ",\"c" + std::to_string(i) + "\":1";
    members += "}]";
    EXPECT_EQ(Message([&] { parseJsonResponse(web::json::value::parse(members)); }),
              "The answer has 32768 columns, more than the 32767 that ODBC can describe");
}

TEST(ResponseReader, JsonAnswers) {
    auto rs = parseJsonResponse(web::json::value::parse("[{\"b\":\"x\",\"a\":1},{\"a\":2,\"b\":null}]"));
    ASSERT_EQ(rs->columnCount(), 2u);
    EXPECT_EQ(rs->columnMetas[0].name, "a");
    EXPECT_EQ(rs->columnMetas[0].columnType, 4);
    EXPECT_EQ(rs->columnMetas[1].name, "b");
    EXPECT_EQ(rs->columnMetas[1].columnType, 12);
    EXPECT_EQ(rs->columnMetas[1].scale, 5);
    EXPECT_EQ(Dump(*rs).substr(Dump(*rs).find("\n2:")), "\n2:1\x1fx\x1f\n2:2\x1f(null)\x1f\n");

    EXPECT_EQ(parseJsonResponse(web::json::value::null())->columnCount(), 0u);
    EXPECT_EQ(parseJsonResponse(web::json::value::parse("[]"))->columnCount(), 0u);
    auto error = parseJsonResponse(web::json::value::parse("{\"error\":null}"));
    EXPECT_TRUE(error->isException);
    EXPECT_EQ(error->exceptionMessage, u"");
    auto other = parseJsonResponse(web::json::value::parse("{\"rows\":1}"));
    ASSERT_EQ(other->columnCount(), 1u);
    EXPECT_EQ(other->columnMetas[0].name, "No Results");
    EXPECT_EQ(other->rowCount(), 0u);

    // Whole 64-bit values, booleans, short elements completed with NULL, long ones cut.
    auto values = parseJsonResponse(web::json::value::parse(
        "[{\"a\":5000000000,\"b\":true,\"c\":-7},{\"a\":18446744073709551615},{\"a\":1,\"b\":false,\"c\":2,\"d\":3}]"));
    EXPECT_EQ(Column(*values, 0), (std::vector<std::string>{"5000000000", "18446744073709551615", "1"}));
    EXPECT_EQ(Column(*values, 1), (std::vector<std::string>{"true", "(null)", "false"}));
    EXPECT_EQ(Column(*values, 2), (std::vector<std::string>{"-7", "(null)", "2"}));
    EXPECT_EQ(values->rowWidth(2), 3u);

    EXPECT_THROW(parseJsonResponse(web::json::value::parse("[{\"a\":1.5}]")), web::json::json_exception);
    EXPECT_THROW(parseJsonResponse(web::json::value::parse("[1]")), web::json::json_exception);
    EXPECT_EQ(Message([] { parseRestResponseJson(1, u"{\"error\":\"bad query\"}"); }), "bad query");
    auto sized = parseRestResponseJson(1, u"[{\"name\":\"abcd\"},{\"name\":\"xy\"}]");
    EXPECT_EQ(sized->columnMetas[0].displaySize, 4);
    EXPECT_EQ(Message([] { parseRestResponseJson(0, u"{\"msg\":\"down\"}"); }), "down");
}

TEST(ResponseReader, TrimmedTimestampLength) {
    EXPECT_EQ(trimmedTimestampLength(u"2019-05-31 12:34:56.12-07"), 22u);
    EXPECT_EQ(trimmedTimestampLength(u"2019-05-31"), 10u);
}

}  // namespace
