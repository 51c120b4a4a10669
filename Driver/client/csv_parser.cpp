/*
 * Reads delimiter-separated rows out of a string or a UTF-8 file through a CsvParser, with
 * CsvScanner doing the field-level work and CsvFindStop finding the next unit that matters.
 * Opening only records the text or path, the delimiter and the header flag; every problem is
 * caught at read time, where csvReadRow records an error text instead of throwing. In file mode
 * the first read loads and widens the whole file into sourceText, after which both modes read the
 * same way. Each read starts a scanner at readPos and saves where it stopped, and csvHeader and
 * csvNextRow share headerRow so the header row is consumed only once.
 */
#include "client/csv_parser.h"

#include <cerrno>
#include <cstring>

#include "common/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char* CsvFindStop(const char* p, const char* end, char a, char b, char c, char d) {
#if defined(__SSE2__)
    // Each of the four comparisons marks matching bytes with 0xFF and the OR joins them; movemask
    // turns that into one bit per byte, so ctz gives the offset of the first match (mask 0b1000
    // gives p + 3). Fewer than 16 remaining bytes fall through to the scalar loop.
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                 _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, vd)));
        int mask = _mm_movemask_epi8(m);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
    return p;
}

const char16_t* CsvFindStop(const char16_t* p, const char16_t* end, char16_t a, char16_t b, char16_t c, char16_t d) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a)), vb = _mm_set1_epi16(static_cast<short>(b)),
                  vc = _mm_set1_epi16(static_cast<short>(c)), vd = _mm_set1_epi16(static_cast<short>(d));
    while (end - p >= 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb)),
                                 _mm_or_si128(_mm_cmpeq_epi16(x, vc), _mm_cmpeq_epi16(x, vd)));
        int mask = _mm_movemask_epi8(m);
        // A 16-bit compare sets both bytes of a matching unit, so movemask yields two bits per
        // unit and ctz counts bytes: a match in unit 2 sets bits 4 and 5, ctz is 4, and 4 / 2
        // gives p + 2.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
    return p;
}

size_t CsvDecodeUtf8Field(std::string_view field, const std::vector<size_t>& seams, char16_t* out) {
    size_t n = 0;
    size_t begin = 0;
    // With seams {2} and a 5-byte field, k runs 0..1 and decodes bytes [0,2) and [2,5) separately.
    // Each piece's capacity is its byte length, since it never decodes to more UTF-16 units than
    // it has bytes.
    for (size_t k = 0; k <= seams.size(); ++k) {
        size_t end = k < seams.size() ? seams[k] : field.size();
        n += Utf8ToUtf16(field.data() + begin, end - begin, out + n, end - begin);
        begin = end;
    }
    return n;
}

namespace {

char16_t DelimiterOf(std::optional<std::u16string_view> delimiter) {
    if (!delimiter) return u',';
    // A refused delimiter becomes 0, which csvReadRow reports at every read.
    if (!csvDelimiterOk(delimiter)) return 0;
    return (*delimiter)[0];
}

std::unique_ptr<CsvParser> Open(std::optional<std::u16string_view> delimiter, int32_t hasHeader) {
    auto parser = std::make_unique<CsvParser>();
    parser->delimChar = DelimiterOf(delimiter);
    parser->hasHeader = hasHeader;
    return parser;
}

void SetError(CsvParser& parser, const char* text) { csvSetError(parser, WidenString(text)); }

// File mode: the whole file is read and decoded from UTF-8 at the first read, after which the parser
// reads it like a string.
bool LoadFile(CsvParser& parser) {
    std::string path = NarrowString(*parser.filePath);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        std::string text = "Error opening CSV file for reading: " + path + " : " + std::strerror(errno);
        SetError(parser, text.c_str());
        return false;
    }
    std::string bytes;
    // The file is read in 64 KiB chunks until fread returns 0.
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, n);
    parser.sourceText = WidenString(bytes);
    parser.readPos = 0;
    // fileStream is set only after a successful load, so it marks the file as loaded; a failed
    // open leaves it null and the next read tries again.
    parser.fileStream = std::move(file);
    return true;
}

}  // namespace

bool csvDelimiterOk(std::optional<std::u16string_view> delimiter) {
    if (!delimiter) return true;  // the default ","
    if (delimiter->empty()) return false;
    char16_t c = (*delimiter)[0];
    return c != 0 && c != u'\n' && c != u'\r' && c != u'"';
}

std::unique_ptr<CsvParser> csvOpenString(std::optional<std::u16string_view> text,
                                         std::optional<std::u16string_view> delimiter, int32_t hasHeader) {
    auto parser = Open(delimiter, hasHeader);
    parser->fromString = 1;
    if (text) parser->sourceText.emplace(*text);
    return parser;
}

std::unique_ptr<CsvParser> csvOpenFile(std::optional<std::u16string_view> path,
                                       std::optional<std::u16string_view> delimiter, int32_t hasHeader) {
    auto parser = Open(delimiter, hasHeader);
    parser->fromString = 0;
    if (path) parser->filePath.emplace(*path);
    return parser;
}

std::unique_ptr<CsvRow> csvReadRow(CsvParser& parser) {
    if (!parser.fromString && !parser.filePath) {
        SetError(parser, "Supplied CSV file path is NULL");
        return nullptr;
    }
    if (parser.fromString && !parser.sourceText) {
        SetError(parser, "Supplied CSV string is NULL");
        return nullptr;
    }
    if (parser.delimChar == 0) {
        SetError(parser, "Supplied delimiter is not supported");
        return nullptr;
    }
    if (!parser.fromString && !parser.fileStream && !LoadFile(parser)) return nullptr;

    const std::u16string& text = *parser.sourceText;
    // A new scanner per row means no scratch buffer is kept between rows. Each field view is
    // copied into row->fields before the next readField call can invalidate it.
    CsvScanner<char16_t> scanner(text.data() + parser.readPos, text.size() - parser.readPos, parser.delimChar);
    auto row = std::make_unique<CsvRow>();
    std::u16string_view field;
    CsvScanner<char16_t>::End end = CsvScanner<char16_t>::kDelimiter;
    bool more = true;
    while (end == CsvScanner<char16_t>::kDelimiter) {
        // Only the first field passes firstOfRow, so a false return means the input ended before
        // any row started.
        if (!scanner.readField(row->fields.empty(), field, end)) {
            more = false;
            break;
        }
        row->fields.emplace_back(field);
    }
    // readPos is saved even at EOF, so later reads keep failing at the end.
    parser.readPos = text.size() - scanner.remaining();
    if (!more) {
        SetError(parser, "Reached EOF");
        return nullptr;
    }
    row->fieldCount = static_cast<int32_t>(row->fields.size());
    return row;
}

const CsvRow* csvHeader(CsvParser& parser) {
    if (!parser.hasHeader) {
        SetError(parser, "Cannot supply header, as current CsvParser object does not support header");
        return nullptr;
    }
    // headerRow stays null when the read fails, so a later call reads again.
    if (!parser.headerRow) parser.headerRow = csvReadRow(parser);
    return parser.headerRow.get();
}

std::unique_ptr<CsvRow> csvNextRow(CsvParser& parser) {
    // The header row is consumed first, so the first call returns the first data row.
    if (parser.hasHeader && !parser.headerRow) {
        parser.headerRow = csvReadRow(parser);
        if (!parser.headerRow) return nullptr;
    }
    return csvReadRow(parser);
}

// Replaces any earlier error text.
void csvSetError(CsvParser& parser, std::u16string_view text) { parser.errorText.emplace(text); }

const std::u16string* csvError(const CsvParser& parser) {
    return parser.errorText ? &*parser.errorText : nullptr;
}

const std::vector<std::u16string>& csvRowFields(const CsvRow& row) { return row.fields; }

int32_t csvRowFieldCount(const CsvRow& row) { return row.fieldCount; }

void csvFreeRow(std::unique_ptr<CsvRow> row) { row.reset(); }

void csvClose(std::unique_ptr<CsvParser> parser) { parser.reset(); }
