// The answer reader over any body: the UTF-8 and UTF-16 roads agree, every row has a cell per column,
// every text cell is valid UTF-8, the sizes are those of the sizing pass and hold every cell of a text
// column, and nothing but the documented exceptions leaves it.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/answer_status.h"
#include "client/answer_text.h"
#include "client/client_error.h"
#include "client/codecs.h"
#include "client/response_reader.h"
#include "common/strings.h"
#include "compress.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Dump(const SQLResponse& rs) {
    std::string out;
    for (const ColumnMeta& m : rs.columnMetas) {
        out += m.name + ":" + std::to_string(m.columnType) + "/" + std::to_string(m.displaySize) + "/" +
               std::to_string(m.narrowSize) + "/" + std::to_string(m.precision) + "/" + std::to_string(m.scale) +
               "\n";
    }
    for (size_t r = 0; r < rs.rowCount(); ++r) {
        Check(rs.rowWidth(r) == rs.columnCount());
        for (size_t c = 0; c < rs.columnCount(); ++c) {
            CellText stored = rs.cell(r, c);
            if (stored.isNull()) {
                out += "(null)\x1f";
                continue;
            }
            std::string cell(stored.view());
            Check(NarrowString(WidenString(cell)) == cell);  // stored text cells are valid UTF-8
            // A text column is described wide enough for every cell, in both kinds of characters.
            const ColumnMeta& m = rs.columnMetas[c];
            if (m.columnType == -10) {
                Check(WidenString(cell).size() <= static_cast<size_t>(DisplaySize(m, false)));
                Check(cell.size() <= static_cast<size_t>(DisplaySize(m, true)));
            }
            out += cell + "\x1f";
        }
        out += "\n";
    }
    return out;
}

// The record as text, or the failure's text.
template <class Body>
std::string Run(int32_t ok, Body body) {
    try {
        std::unique_ptr<SQLResponse> rs = parseRestResponse(ok, std::move(body));
        if (!rs) return "(none)";
        std::string dump = Dump(*rs);
        adjustColumnSizes(*rs);
        Check(Dump(*rs) == dump);
        return dump;
    } catch (const ClientError& e) {
        return std::string("error: ") + e.what();
    } catch (const web::json::json_exception& e) {
        return std::string("json: ") + e.what();
    } catch (const std::range_error& e) {  // the JSON parser's answer to a broken \u escape
        return std::string("range: ") + e.what();
    }
}

std::string RunCompressed(const std::string& gz, size_t window) {
    try {
        std::unique_ptr<SQLResponse> rs = readCompressedCsvAnswer(gz, InflateStream::kGzip, window, nullptr);
        return Dump(*rs);
    } catch (const ClientError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int32_t ok = data[0] % 3;  // 0: a 500 answer, 1: a 200 answer, 2: neither
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string wide = decodeUtf8Body(body);
    std::string whole = Run(ok, body);
    const std::string fromWide = Run<std::u16string_view>(ok, wide);
    const std::string repaired = NarrowString(wide);
    if (repaired == body) {
        Check(whole == fromWide);
    } else {
        // The UTF-16 road reads the body decoded, its bytes that are not UTF-8 replaced: what the byte
        // road reads of the replaced bytes. Of an "ERROR:" text both keep the first kErrorBodyLimit
        // bytes, the byte road of the received bytes and the UTF-16 road of the decoded text: past the
        // limit (of either), replaced bytes before it make the two messages end at different places.
        Check(fromWide == Run(ok, repaired));
        const bool longError =
            ok == 1 && repaired.size() > kErrorBodyLimit && StartsWithError(std::string_view(body));
        if (!longError) Check(whole == fromWide);
    }
    // Read slice by slice from a gzip body, with slices that cut rows anywhere: windows of a few bytes
    // cut nearly every row; windows of a few KiB gather a cut row a short slice at a time and then in
    // slices as long as what is gathered.
    if (ok == 1) {
        size_t window = data[0] & 0x80 ? 4096 + 61 * (data[0] % 64) : 16 + data[0] % 64;
        Check(RunCompressed(Compress(body, 31, 1), window) == whole);
    }
    try {
        std::unique_ptr<SQLResponse> rs = parseRestResponseJson(ok, wide);
        if (rs) Dump(*rs);
    } catch (const ClientError&) {
    } catch (const web::json::json_exception&) {
    } catch (const std::range_error&) {
    }
    return 0;
}
