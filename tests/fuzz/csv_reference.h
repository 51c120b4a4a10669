// The field grammar of the CSV reader written the plain way, one character at a time, as a reference
// that the fast reader is compared with (unit tests and the CSV fuzz target).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace csvref {

// Reads the row that starts at `pos` and moves `pos` past it; none when the input ends before the
// row's first field has kept anything.
inline std::optional<std::vector<std::u16string>> ReadRow(const std::u16string& text, size_t& pos, char16_t delim) {
    std::vector<std::u16string> row;
    std::u16string buf;
    bool inQuotes = false, prevQuote = false;
    int quoteRun = 0;
    for (;;) {
        bool atEnd = pos >= text.size();
        char16_t c = u'\n';
        if (atEnd) {
            if (buf.empty() && row.empty()) return std::nullopt;
        } else {
            c = text[pos++];
            if (c == u'\r' && !inQuotes) continue;  // line ends may be CR LF; inside quotes CR is data
            if (buf.empty() && !prevQuote && c == u'"') {
                inQuotes = prevQuote = true;
                continue;
            }
            if (c == u'"') {
                ++quoteRun;
                inQuotes = quoteRun % 2 == 0;
                if (quoteRun % 2 == 0 && !buf.empty()) buf.pop_back();
            } else {
                quoteRun = 0;
            }
        }
        if (atEnd || ((c == delim || c == u'\n') && !inQuotes)) {
            if (prevQuote && !buf.empty()) buf.pop_back();
            row.push_back(buf);
            buf.clear();
            if (c == u'\n') return row;
            inQuotes = prevQuote = false;
            quoteRun = 0;
            continue;
        }
        buf.push_back(c);
        prevQuote = c == u'"';
    }
}

inline std::vector<std::vector<std::u16string>> ReadAll(const std::u16string& text, char16_t delim) {
    std::vector<std::vector<std::u16string>> rows;
    size_t pos = 0;
    while (auto row = ReadRow(text, pos, delim)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace csvref
