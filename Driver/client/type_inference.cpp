/*
 * Calls the header's inference rules on UTF-16 or UTF-8 cells and returns the type only, leaving
 * out the digit counts.
 */
#include "client/type_inference.h"

int32_t inferValueType(std::u16string_view text) { return InferType(text.data(), text.size()).type; }
int32_t inferValueType(std::string_view utf8) { return InferType(utf8.data(), utf8.size()).type; }

int32_t combineColumnType(int32_t column, int32_t cell) { return CombinedType(column, cell); }

size_t trimmedTimestampLength(std::u16string_view cell) { return TrimmedLength(cell.data(), cell.size()); }
