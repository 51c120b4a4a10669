#include "client/answer_reader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "client/answer_sizing.h"
#include "client/answer_text.h"
#include "client/csv_parser.h"
#include "client/response_reader.h"
#include "client/type_inference.h"
#include "common/log.h"
#include "common/strings.h"

namespace {

// The most text that a guessed length plans storage for up front; beyond it the storage grows in steps.
// The guess comes from the length the server announces, which may be wrong by any amount.
constexpr size_t kGuessPlanLimit = size_t{256} << 20;

// The server's mark of an SQL NULL: an unquoted field that is exactly "NULL" (the answer is asked
// for with null_string=NULL). Any other letter case, or the same letters in quotes, is a text.
template <class View>
bool IsNullMark(const View& field) {
    return field.size() == 4 && field[0] == 'N' && field[1] == 'U' && field[2] == 'L' && field[3] == 'L';
}

// What the reader learns of a column while it reads the rows.
struct ColumnState {
    int32_t type = kTypeUntyped;
    ColumnSizing sizing;
    // While the column is a timestamp column its cells are stored without their offsets. So that a
    // column that later turns to text can give the cells back their offsets, the cut parts are kept
    // from the first cut on: per row the number of bytes cut, and the cut bytes. A length of
    // kLongCut or more is kept in longCuts, in row order, and stands as kLongCut in cutLengths.
    static constexpr uint8_t kLongCut = 255;
    bool logging = false;
    size_t logFirstRow = 0;
    std::vector<uint8_t> cutLengths;
    std::vector<size_t> longCuts;
    std::string cutText;
    bool restore = false;
};

template <class Unit>
void CountSpecials(const Unit* p, size_t n, size_t& lineFeeds, size_t& delimiters, size_t& quotes) {
    size_t lf = 0, d = 0, q = 0;
    for (size_t i = 0; i < n; ++i) {
        Unit c = p[i];
        lf += c == '\n';
        d += c == '|';
        q += c == '"';
    }
    lineFeeds = lf;
    delimiters = d;
    quotes = q;
}

// Reads a "|"-delimited answer with a header row into a fresh record, in one pass: types are inferred
// and column sizes measured while the cells are stored. The text comes whole or in pieces, each
// ending where a row ends.
template <class Unit>
class AnswerReader {
public:
    using Scanner = CsvScanner<Unit>;

    // `totalUnits`: the length of the whole text, or a guess of it when it comes in pieces.
    AnswerReader(SQLResponse& record, size_t totalUnits)
        : record_(record), totalUnits_(totalUnits), scanner_(nullptr, 0, static_cast<Unit>(kAnswerDelimiter)) {}

    // Reads the rows of a piece that ends where a row ends, or at the end of the answer (`last`).
    void feed(const Unit* text, size_t size, bool last) {
        scanner_.reset(text, size);
        if (!headerRead_) {
            headerRead_ = true;
            const size_t mark = size - WithoutByteOrderMark(std::basic_string_view<Unit>(text, size)).size();
            scanner_.reset(text + mark, size - mark);
            hasHeader_ = readHeader();
            if (!hasHeader_) return;  // no header row: no columns, and nothing more is read
            planStorage(text, size, last && size == totalUnits_);
        }
        if (hasHeader_) readRows();
    }

    void finish() {
        if (hasHeader_) finishColumns();
        if (shortRows_ != 0) {
            ODBCLog(LOG_WARN,
                    "The answer has %zu data rows with fewer fields than its %zu columns (the first is row %zu); "
                    "their missing cells read as NULL",
                    shortRows_, columns_.size(), firstShortRow_);
        }
    }

    void read(const Unit* text, size_t size) {
        feed(text, size, true);
        finish();
    }

private:
    // The UTF-16 form of a field: the field itself, or its decoding into a reused buffer.
    std::u16string_view Wide(std::u16string_view field) { return field; }
    std::u16string_view Wide(std::string_view field) {
        if (wide_.size() < field.size()) wide_.resize(std::max(field.size(), 2 * wide_.size()));
        const std::vector<size_t>& seams = scanner_.seams();
        size_t n = seams.empty() ? Utf8ToUtf16(field.data(), field.size(), wide_.data(), field.size())
                                 : CsvDecodeUtf8Field(field, seams, wide_.data());
        return {wide_.data(), n};
    }

    bool readHeader() {
        typename Scanner::View field;
        typename Scanner::End end = Scanner::kDelimiter;
        bool first = true;
        size_t count = 0;
        while (end == Scanner::kDelimiter) {
            if (!scanner_.readField(first, field, end)) return false;  // no header row: no columns
            first = false;
            if (++count <= kMaxResultColumns) record_.columnMetas.push_back(newColumnMeta(Wide(field)));
        }
        if (count > kMaxResultColumns) ThrowTooManyColumns(count);
        columns_.resize(record_.columnMetas.size());
        return true;
    }

    // Reserves the cell storage, so that it is allocated once. For a whole text, from its count of line
    // feeds and delimiters: without quotes every unit of a cell comes from one unit of the text that is
    // neither, with quotes the text's length bounds it. For a text in pieces, from the first piece and
    // the guessed length (up to kGuessPlanLimit), generously: reserved room that is never written costs
    // address space, not memory.
    void planStorage(const Unit* text, size_t size, bool whole) {
        size_t lineFeeds, delimiters, quotes;
        CountSpecials(text, size, lineFeeds, delimiters, quotes);
        size_t n = columns_.size();
        if (whole) {
            // One cell per delimiter or line feed, and one more for the last row; rows completed with
            // NULL cells need more, and get it as they come.
            size_t rows = lineFeeds + 1;
            plannedCells_ = rows <= (delimiters + lineFeeds + 1 + n) / n ? rows * n : delimiters + lineFeeds + 1 + n;
            plannedBytes_ = quotes != 0 ? size : size - std::min(size, lineFeeds + delimiters);
        } else {
            // At most two cells per unit, so the product stays far within size_t.
            const size_t total = std::min(totalUnits_, kGuessPlanLimit);
            double cellsPerUnit = static_cast<double>(delimiters + lineFeeds + 1) / static_cast<double>(size);
            plannedCells_ = static_cast<size_t>(cellsPerUnit * 1.1 * static_cast<double>(total)) + n + 1024;
            plannedBytes_ = total + 1024;
        }
        record_.reserve(plannedCells_, plannedBytes_);
    }

    // Grows the reservation by half when the plan falls short.
    void ensureRoom(size_t bytes) {
        if (usedCells_ + 1 > plannedCells_) {
            size_t more = std::max<size_t>(plannedCells_ / 2, 1024);
            record_.reserve(more, 0);
            plannedCells_ = usedCells_ + more;
        }
        if (usedBytes_ + bytes > plannedBytes_) {
            size_t more = std::max<size_t>({plannedBytes_ / 2, bytes, 4096});
            record_.reserve(0, more);
            plannedBytes_ = usedBytes_ + more;
        }
    }

    // Room for a cell of up to `bytes` bytes at the end of the store, written there by the caller and then
    // stored by commitCell.
    char* cellSpace(size_t bytes) {
        ensureRoom(bytes);
        return record_.cellSpace(bytes);
    }

    // An SQL NULL: it leaves the column's type as it is.
    void addNull(size_t column) {
        ColumnState& c = columns_[column];
        cellSpace(1);
        record_.appendNull();
        ++usedCells_;
        ++usedBytes_;
        if (c.logging) c.cutLengths.push_back(0);
        c.sizing.measureLength(kNullText, 4);
    }

    // A field of the answer, written into the store once: UTF-16 converted to UTF-8; UTF-8 copied as it
    // is while it is valid, the common case, else repaired.
    void addField(size_t column, std::u16string_view field) {
        size_t room = field.size() * 3;  // at most three bytes per unit
        char* at = cellSpace(room);
        commitCell(column, at, Utf16ToUtf8(field.data(), field.size(), at, room));
    }
    void addField(size_t column, std::string_view field) {
        char* at = cellSpace(field.size());
        if (scanner_.seams().empty()) {
            size_t n = CopyValidUtf8(field.data(), field.size(), at);
            if (n == field.size()) return commitCell(column, at, n);
        }
        addRepairedField(column, field);
    }

    // A field that is not valid UTF-8 as it stands, or whose runs (cut by a skipped carriage return) are
    // each valid or repaired on their own.
    void addRepairedField(size_t column, std::string_view field) {
        const std::vector<size_t>& seams = scanner_.seams();
        char* at = cellSpace(field.size() * 3);  // a repair at most triples a text
        size_t n = 0;
        for (size_t k = 0, begin = 0; k <= seams.size(); ++k) {
            size_t end = k < seams.size() ? seams[k] : field.size();
            n += RepairUtf8(field.data() + begin, end - begin, at + n);
            begin = end;
        }
        commitCell(column, at, n);
    }

    // Stores the cell of `n` bytes just written at `t`, the end of the store: infers its column's type from
    // it and measures it on the way.
    void commitCell(size_t column, const char* t, size_t n) {
        ColumnState& c = columns_[column];
        if (c.type != kTypeWLongVarChar) {
            CellKind kind = InferType(t, n);
            int32_t type = CombinedType(c.type, kind.type);
            Measure(c.sizing, kind);
            if (c.type == kTypeTimestamp && type != kTypeTimestamp && c.logging) {
                c.restore = true;
                restorePending_ = true;
            }
            c.type = type;
        }
        size_t keep = n;
        if (c.type == kTypeTimestamp) {
            keep = TrimmedLength(t, n);
            size_t cut = n - keep;
            if (cut != 0 && !c.logging) {
                c.logging = true;
                c.logFirstRow = rows_;
            }
            if (c.logging) {
                c.cutLengths.push_back(static_cast<uint8_t>(std::min<size_t>(cut, ColumnState::kLongCut)));
                if (cut >= ColumnState::kLongCut) c.longCuts.push_back(cut);
                c.cutText.append(t + keep, cut);
            }
        }
        record_.commitCell(keep);
        ++usedCells_;
        usedBytes_ += keep;
        c.sizing.measureLength(t, keep);
    }

    void readRows() {
        const size_t n = columns_.size();
        typename Scanner::View field;
        for (;;) {
            typename Scanner::End end = Scanner::kDelimiter;
            size_t fields = 0;
            bool row = true;
            while (end == Scanner::kDelimiter) {
                if (!scanner_.readField(fields == 0, field, end)) {
                    row = false;
                    break;
                }
                if (fields < n) {
                    if (!scanner_.quoted() && IsNullMark(field)) {
                        addNull(fields);
                    } else {
                        addField(fields, field);
                    }
                }
                ++fields;
            }
            if (!row) break;
            if (fields < n) {
                if (shortRows_++ == 0) firstShortRow_ = rows_ + 1;
                for (size_t i = fields; i < n; ++i) addNull(i);
            }
            record_.endRow();
            ++rows_;
            if (restorePending_) restoreOffsets();
        }
    }

    // A column that had cut offsets off its timestamps turned to text: the record is rebuilt with those
    // cells whole again.
    void restoreOffsets() {
        const size_t n = columns_.size();
        size_t extra = 0;
        for (ColumnState& c : columns_) {
            if (c.restore) extra += c.cutText.size();
        }
        SQLResponse rebuilt;
        rebuilt.columnMetas = std::move(record_.columnMetas);
        rebuilt.reserve(plannedCells_, plannedBytes_ + extra);
        plannedBytes_ += extra;
        std::vector<size_t> cutOffset(n, 0), longCut(n, 0);
        std::string whole;
        for (size_t r = 0; r < rows_; ++r) {
            for (size_t i = 0; i < n; ++i) {
                CellText cell = record_.cell(r, i);
                ColumnState& c = columns_[i];
                if (cell.isNull()) {
                    rebuilt.appendNull();  // its cut length is 0
                } else if (c.restore && r >= c.logFirstRow && r - c.logFirstRow < c.cutLengths.size()) {
                    size_t cut = c.cutLengths[r - c.logFirstRow];
                    if (cut == ColumnState::kLongCut) cut = c.longCuts[longCut[i]++];
                    whole.assign(cell.data, cell.size);
                    whole.append(c.cutText, cutOffset[i], cut);
                    cutOffset[i] += cut;
                    rebuilt.appendCell(std::string_view(whole));
                    c.sizing.measureLength(whole.data(), whole.size());
                } else {
                    rebuilt.appendCell(cell.view());
                }
            }
            rebuilt.endRow();
        }
        usedBytes_ += extra;
        record_ = std::move(rebuilt);
        for (ColumnState& c : columns_) {
            if (!c.restore) continue;
            c.restore = false;
            c.logging = false;
            std::vector<uint8_t>().swap(c.cutLengths);
            std::vector<size_t>().swap(c.longCuts);
            std::string().swap(c.cutText);
        }
        restorePending_ = false;
    }

    void finishColumns() {
        for (size_t i = 0; i < columns_.size(); ++i) {
            ColumnMeta& meta = record_.columnMetas[i];
            const ColumnState& c = columns_[i];
            int32_t type = c.type == kTypeUntyped ? kTypeWLongVarChar : c.type;
            meta.columnType = type;
            meta.autoIncrement = false;
            meta.caseSensitive = false;
            meta.currency = false;
            meta.searchable = true;
            meta.isNullable = 1;
            meta.isSigned = type == kTypeBigInt || type == kTypeNumeric || type == kTypeDouble;
            meta.readOnly = true;
            meta.writable = false;
            meta.definitelyWritable = false;
            ApplySizes(meta, c.sizing);
        }
    }

    SQLResponse& record_;
    size_t totalUnits_;
    Scanner scanner_;
    bool headerRead_ = false;
    bool hasHeader_ = false;
    std::vector<ColumnState> columns_;
    std::u16string wide_;
    size_t rows_ = 0;
    size_t plannedCells_ = 0, plannedBytes_ = 0, usedCells_ = 0, usedBytes_ = 0;
    size_t shortRows_ = 0, firstShortRow_ = 0;
    bool restorePending_ = false;
};

}  // namespace

void csvToSqlResponse(SQLResponse& record, std::u16string_view body) {
    AnswerReader<char16_t>(record, body.size()).read(body.data(), body.size());
}

void csvToSqlResponse(SQLResponse& record, std::string_view utf8Body) {
    AnswerReader<char>(record, utf8Body.size()).read(utf8Body.data(), utf8Body.size());
}

struct AnswerPieceReader::Impl {
    Impl(SQLResponse& record, size_t totalUnits) : reader(record, totalUnits) {}
    AnswerReader<char> reader;
};

AnswerPieceReader::AnswerPieceReader(SQLResponse& record, size_t totalUnits)
    : impl_(std::make_unique<Impl>(record, totalUnits)) {}

AnswerPieceReader::~AnswerPieceReader() = default;

void AnswerPieceReader::feed(const char* text, size_t size, bool last) { impl_->reader.feed(text, size, last); }

void AnswerPieceReader::finish() { impl_->reader.finish(); }
