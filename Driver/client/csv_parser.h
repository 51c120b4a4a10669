// Delimiter-separated text with double-quote quoting, read one row at a time.
//
// Grammar (carriage returns outside quotes are invisible, so lines may end in CR LF; inside quotes a
// carriage return is data like any other character):
// - A field ends at the delimiter or a line feed outside quotes, or at the end of the input; a line
//   feed (or the end of the input) also ends the row.
// - A double quote at the very start of a field opens quotes and is not kept.
// - Inside a field, a run of k double quotes keeps (k + 1) / 2 of them and leaves the field in quotes
//   when k is even, out of quotes when k is odd; so "" inside quotes stands for one quote and a lone
//   quote closes the quotes. A quote directly before the end of the field is dropped.
// - The input ending before the first field of a row has kept anything means there is no further row
//   ("Reached EOF").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// First unit in [p, end) that is one of a, b, c, d; end when there is none. Vectorised.
const char* CsvFindStop(const char* p, const char* end, char a, char b, char c, char d);
const char16_t* CsvFindStop(const char16_t* p, const char16_t* end, char16_t a, char16_t b, char16_t c, char16_t d);

// The field reader behind CsvParser and the query answer reader, over UTF-16 units or UTF-8 bytes (the
// special characters are all ASCII, so both read alike). A field is handed out as a view into the
// input when it is one unbroken run of it (the usual case) and otherwise as a view into a scratch
// buffer that is reused from field to field: reading allocates nothing per field.
template <class Unit>
class CsvScanner {
public:
    using View = std::basic_string_view<Unit>;
    enum End { kDelimiter, kLineEnd, kInputEnd };

    CsvScanner(const Unit* text, size_t size, Unit delimiter)
        : p_(text), end_(text + size), delim_(delimiter) {}

    // Goes on over another text, keeping the scratch buffer.
    void reset(const Unit* text, size_t size) {
        p_ = text;
        end_ = text + size;
    }

    // Reads the next field into `field` (valid until the next call) and tells what ended it. Returns
    // false, reading nothing, when `firstOfRow` is set and the input ends before the field keeps
    // anything: there is no further row.
    bool readField(bool firstOfRow, View& field, End& end) {
        const Unit kQuote = '"', kCr = '\r', kLf = '\n';
        start_ = nullptr;
        length_ = 0;
        inScratch_ = false;
        quoted_ = false;
        seams_.clear();
        bool afterCr = false;
        size_t kept = 0;         // units kept so far, pending quotes included
        size_t pendingQuotes = 0;  // quotes of the last run, kept back until we know the field goes on
        bool inQuotes = false;
        bool prevQuote = false;  // the last unit handled was a double quote
        for (;;) {
            const Unit* q = inQuotes ? CsvFindStop(p_, end_, kQuote, kQuote, kQuote, kQuote)
                                     : CsvFindStop(p_, end_, delim_, kLf, kQuote, kCr);
            if (q != p_) {
                FlushQuotes(pendingQuotes);
                if (afterCr && kept != 0) {
                    ToScratch();
                    seams_.push_back(scratch_.size());
                }
                afterCr = false;
                Append(p_, static_cast<size_t>(q - p_));
                kept += static_cast<size_t>(q - p_);
                prevQuote = false;
                p_ = q;
            }
            if (q == end_) {
                if (kept == 0 && firstOfRow) return false;
                end = kInputEnd;
                break;
            }
            Unit c = *q;
            if (c == kCr) {
                ++p_;
                afterCr = true;
                continue;
            }
            if (c == kQuote) {
                quoted_ = true;
                if (kept == 0 && !prevQuote) {  // opening quote
                    inQuotes = true;
                    prevQuote = true;
                    ++p_;
                    continue;
                }
                size_t run = 0;
                // After an odd number of quotes the field is out of quotes, where a carriage return
                // is invisible and the run goes on past it; after an even number it is data.
                while (p_ != end_ && (*p_ == kQuote || (*p_ == kCr && run % 2 == 1))) {
                    if (*p_ == kQuote) ++run;
                    ++p_;
                }
                afterCr = false;
                pendingQuotes = (run + 1) / 2;
                kept += pendingQuotes;
                inQuotes = run % 2 == 0;
                prevQuote = true;
                continue;
            }
            // The delimiter or a line feed, outside quotes.
            ++p_;
            end = c == kLf ? kLineEnd : kDelimiter;
            break;
        }
        if (prevQuote && pendingQuotes > 0) --pendingQuotes;  // the quote that closed the field
        FlushQuotes(pendingQuotes);
        field = inScratch_ ? View(scratch_) : View(start_, length_);
        return true;
    }

    // Offsets in the last field where a run of the input begins that a skipped carriage return
    // separated from the one before. Bytes on the two sides of such a seam never form one UTF-8
    // sequence (CsvDecodeUtf8Field), just as in the text that still holds the carriage return.
    const std::vector<size_t>& seams() const { return seams_; }

    // Whether a double quote stood anywhere in the last field (a quoted field is always a text).
    bool quoted() const { return quoted_; }

    bool atEnd() const { return p_ == end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

private:
    void Append(const Unit* s, size_t n) {
        if (!inScratch_ && start_ == nullptr) {
            start_ = s;
            length_ = n;
            return;
        }
        ToScratch();
        scratch_.append(s, n);
    }
    void FlushQuotes(size_t& count) {
        if (count == 0) return;
        ToScratch();
        scratch_.append(count, static_cast<Unit>('"'));
        count = 0;
    }
    void ToScratch() {
        if (inScratch_) return;
        if (start_ == nullptr) {
            scratch_.clear();
        } else {
            scratch_.assign(start_, length_);
        }
        inScratch_ = true;
    }

    const Unit* p_;
    const Unit* end_;
    Unit delim_;
    const Unit* start_ = nullptr;  // the field while it is one run of the input
    size_t length_ = 0;
    bool inScratch_ = false;
    bool quoted_ = false;
    std::basic_string<Unit> scratch_;
    std::vector<size_t> seams_;
};

// Decodes a field of UTF-8 bytes that CsvScanner<char> handed out into `out` (room for field.size()
// units), each seamed piece on its own. Returns the number of units.
size_t CsvDecodeUtf8Field(std::string_view field, const std::vector<size_t>& seams, char16_t* out);

// One row: its fields, first field first.
struct CsvRow {
    std::vector<std::u16string> fields;
    int32_t fieldCount = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

struct CsvParser {
    std::optional<std::u16string> filePath;  // file mode: the file to read
    char16_t delimChar = u',';               // 0: the delimiter given is not supported
    int32_t hasHeader = 0;                   // nonzero: the first row is a header row
    std::optional<std::u16string> errorText;  // the last error; replaced by each error, never cleared
    std::unique_ptr<CsvRow> headerRow;
    std::unique_ptr<std::FILE, FileCloser> fileStream;
    int32_t fromString = 1;                   // 1: string mode, 0: file mode
    std::optional<std::u16string> sourceText;  // string mode: the parser's own copy of the text
    size_t readPos = 0;                       // index of the next unit of sourceText
};

// Opens over a copy of the text (none: every read fails). The delimiter is the first character of
// `delimiter`, "," when there is none; NUL, a line feed, a carriage return and a double quote are
// refused (every read then fails).
std::unique_ptr<CsvParser> csvOpenString(std::optional<std::u16string_view> text,
                                         std::optional<std::u16string_view> delimiter, int32_t hasHeader);
// Opens over a UTF-8 file, read at the first read.
std::unique_ptr<CsvParser> csvOpenFile(std::optional<std::u16string_view> path,
                                       std::optional<std::u16string_view> delimiter, int32_t hasHeader);
bool csvDelimiterOk(std::optional<std::u16string_view> delimiter);
// The header row (read and kept at the first call); none, with an error text, for a parser without
// header or when there is no row.
const CsvRow* csvHeader(CsvParser& parser);
// The next data row (the header is read first when it has not been), or none with an error text.
std::unique_ptr<CsvRow> csvNextRow(CsvParser& parser);
// Reads one row, header or not.
std::unique_ptr<CsvRow> csvReadRow(CsvParser& parser);
void csvSetError(CsvParser& parser, std::u16string_view text);
const std::u16string* csvError(const CsvParser& parser);
const std::vector<std::u16string>& csvRowFields(const CsvRow& row);
int32_t csvRowFieldCount(const CsvRow& row);
void csvFreeRow(std::unique_ptr<CsvRow> row);
void csvClose(std::unique_ptr<CsvParser> parser);
