// Where the complete rows of a piece of an answer's text end, by the rules of the "|" reader, so that
// the reader is handed whole rows only.
#pragma once

#include <cstddef>

// The length of the complete rows at the start of a piece of the answer that the input goes on
// beyond: up to the last line feed when no quote stands before it, else as far as the reader's own
// rules end rows within the piece. 0 when not even one row is complete.
size_t CompleteRowsLength(const char* text, size_t size);

// The same for a text that grows at its end while its start stays a row start: the search goes on
// where it stopped, with what it knows of the field it stopped in, so that a row that grows over many
// blocks is looked at once. It finds the line feeds that end rows by CsvScanner's rules: outside
// quotes a carriage return is invisible; a double quote opens quotes at the start of a field and
// begins a run of quotes anywhere else; inside quotes only a double quote counts, and it begins a run;
// a run of k quotes (carriage returns after an odd count belong to it) leaves the field in quotes when
// k is even and out of them when k is odd.
class RowEndSearch {
public:
    explicit RowEndSearch(char delimiter) : delim_(delimiter) {}

    // Starts afresh at a row start, `skip` units before the text's first field (a byte-order mark).
    void reset(size_t skip = 0) {
        scanned_ = skip;
        lastEnd_ = 0;
        inQuotes_ = false;
        fieldStart_ = true;
        run_ = 0;
    }
    bool fresh() const { return scanned_ == 0; }

    // The length of the complete rows at the start of `text`, which holds what it held at the last
    // call and maybe more; 0 when not even one row is complete.
    size_t completeRows(const char* text, size_t size);

    // The first `length` units of the text, complete rows, are gone.
    void drop(size_t length) {
        scanned_ -= length;
        lastEnd_ -= length;
    }

private:
    char delim_;
    size_t scanned_ = 0;       // units of the text looked at
    size_t lastEnd_ = 0;       // just past the last line feed that ends a row
    bool inQuotes_ = false;
    bool fieldStart_ = true;   // nothing of the field seen yet but carriage returns
    size_t run_ = 0;           // quotes of the run the text ended in so far, 0 outside a run
};
