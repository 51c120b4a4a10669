// The CSV reader against the plain one-character-at-a-time form of its grammar, over UTF-16 text
// (valid or not) and over UTF-8 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/codecs.h"
#include "client/csv_parser.h"
#include "common/strings.h"
#include "csv_reference.h"

namespace {

std::vector<std::vector<std::u16string>> ReadAll(const std::u16string& text, char16_t delim) {
    std::vector<std::vector<std::u16string>> rows;
    auto parser = csvOpenString(text, std::u16string(1, delim), 0);
    while (auto row = csvReadRow(*parser)) rows.push_back(csvRowFields(*row));
    if (csvError(*parser) == nullptr || *csvError(*parser) != u"Reached EOF") __builtin_trap();
    return rows;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char delimiters[] = {'|', ',', '\t', ';'};
    char delim = delimiters[data[0] % 4];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // UTF-16 from the bytes taken in pairs: any unit, lone surrogates and zero units included.
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    Check(ReadAll(units, static_cast<char16_t>(delim)) == csvref::ReadAll(units, static_cast<char16_t>(delim)));

    // UTF-8: the byte scanner finds the fields that the unit scanner finds in the decoded text.
    std::u16string decoded = decodeUtf8Body(bytes);
    Check(ReadAll(decoded, static_cast<char16_t>(delim)) == csvref::ReadAll(decoded, static_cast<char16_t>(delim)));
    CsvScanner<char> byteScanner(bytes.data(), bytes.size(), delim);
    CsvScanner<char16_t> unitScanner(decoded.data(), decoded.size(), static_cast<char16_t>(delim));
    std::string_view b;
    std::u16string_view u;
    CsvScanner<char>::End be = CsvScanner<char>::kLineEnd;
    CsvScanner<char16_t>::End ue = CsvScanner<char16_t>::kLineEnd;
    for (;;) {
        bool first = be != CsvScanner<char>::kDelimiter;
        bool hb = byteScanner.readField(first, b, be);
        bool hu = unitScanner.readField(first, u, ue);
        Check(hb == hu);
        if (!hb) break;
        std::u16string wide(b.size(), u'\0');
        wide.resize(CsvDecodeUtf8Field(b, byteScanner.seams(), wide.data()));
        Check(wide == u);
        Check(static_cast<int>(be) == static_cast<int>(ue));
    }
    return 0;
}
