/*
 * Finds how far the complete rows of an answer's text reach. CompleteRowsLength looks at one
 * piece, fields and all, with CsvScanner. RowEndSearch::completeRows resumes at scanned_ with the
 * quote state kept in its members, so each unit is looked at once however many calls a row takes.
 */
#include "client/row_end_search.h"

#include <cstring>
#include <string_view>

#include "client/answer_text.h"
#include "client/csv_parser.h"

size_t CompleteRowsLength(const char* text, size_t size) {
    const void* lastLf = memrchr(text, '\n', size);
    if (lastLf == nullptr) return 0;
    size_t upTo = static_cast<size_t>(static_cast<const char*>(lastLf) - text) + 1;
    // With no quote before the last line feed, every line feed ends a row, so no scan is needed.
    if (std::memchr(text, '"', upTo) == nullptr) return upTo;
    CsvScanner<char> scanner(text, size, static_cast<char>(kAnswerDelimiter));
    std::string_view field;
    size_t complete = 0;
    for (;;) {
        CsvScanner<char>::End end = CsvScanner<char>::kDelimiter;
        bool first = true;
        while (end == CsvScanner<char>::kDelimiter) {
            // A field that runs past the piece leaves its row incomplete; the rows counted so far
            // stand.
            if (!scanner.readField(first, field, end)) return complete;
            first = false;
        }
        if (end != CsvScanner<char>::kLineEnd) return complete;
        // Just past the line end the scanner consumed.
        complete = size - scanner.remaining();
    }
}

size_t RowEndSearch::completeRows(const char* text, size_t size) {
    const char* p = text + scanned_;
    const char* end = text + size;
    while (p != end) {
        // A quote run carried over decides the quoting by its parity once it ends: inside quotes,
        // "" followed by x gives run 2, so the field stays quoted; a lone " followed by the
        // delimiter gives run 1 and closes it.
        if (run_ != 0) {
            if (*p == '"' || (*p == '\r' && run_ % 2 == 1)) {
                run_ += *p == '"';
                ++p;
                continue;
            }
            inQuotes_ = run_ % 2 == 0;
            fieldStart_ = false;
            run_ = 0;
        }
        const char* q = inQuotes_ ? CsvFindStop(p, end, '"', '"', '"', '"')
                                  : CsvFindStop(p, end, delim_, '\n', '"', '\r');
        // Units passed over give the field content, so a later quote is no longer an opening one.
        if (q != p) fieldStart_ = false;
        p = q;
        if (p == end) break;
        const char c = *p++;
        if (c == '"') {
            if (!inQuotes_ && fieldStart_) {
                inQuotes_ = true;  // an opening quote: a quote after it begins a run
                fieldStart_ = false;
            } else {
                run_ = 1;
            }
        } else if (c == delim_) {
            fieldStart_ = true;
        } else if (c == '\n') {
            fieldStart_ = true;
            lastEnd_ = static_cast<size_t>(p - text);
        }
    }
    // The next call goes on from here; lastEnd_ keeps the last row end across calls.
    scanned_ = size;
    return lastEnd_;
}
