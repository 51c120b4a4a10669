// What the readers of an answer's text share: the "|" delimiter, the mark of an SQL NULL, the byte-order
// mark an answer may begin with, the "ERROR:" text that stands for a failed query, and the refusal of
// an answer wider than ODBC can describe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "client/answer_status.h"
#include "client/client_error.h"
#include "client/response_reader.h"
#include "common/strings.h"

inline constexpr char kNullText[] = "NULL";
inline constexpr char16_t kAnswerDelimiter = u'|';

// An answer may begin with a byte-order mark: the error check, the error text and the header row read
// past it.
inline std::u16string_view WithoutByteOrderMark(std::u16string_view body) {
    return !body.empty() && body.front() == u'\uFEFF' ? body.substr(1) : body;
}
inline std::string_view WithoutByteOrderMark(std::string_view body) {
    return body.substr(0, 3) == "\xEF\xBB\xBF" ? body.substr(3) : body;
}

inline bool StartsWithError(std::u16string_view body) {
    return WithoutByteOrderMark(body).substr(0, 6) == u"ERROR:";
}
inline bool StartsWithError(std::string_view body) { return WithoutByteOrderMark(body).substr(0, 6) == "ERROR:"; }

// The message of an "ERROR:" text, from its first kErrorBodyLimit bytes (the rest is never read).
inline std::string ErrorTextOf(std::string_view text) {
    return NarrowString(WidenString(WithoutByteOrderMark(text.substr(0, kErrorBodyLimit))));
}

// An answer wider than ODBC's column count can say (a 16-bit signed number) is refused whole.
[[noreturn]] inline void ThrowTooManyColumns(size_t count) {
    throw ClientError("The answer has " + std::to_string(count) + " columns, more than the " +
                      std::to_string(kMaxResultColumns) + " that ODBC can describe");
}
