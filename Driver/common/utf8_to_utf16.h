// Widening UTF-8 into a buffer of UTF-16 piece by piece, as the wide copies of fetched values and of
// every other text handed to an application need it.
#pragma once

#include <cstddef>

// Decodes UTF-8 from `pos` into `out`, filling its `room` units to the last one: a character whose
// two units do not both fit leaves its second in `lowHalf`, which comes first in the next piece. Moves
// `pos` past what was decoded; returns the units written. Runs of ASCII are widened sixteen and eight
// bytes at a time.
size_t DecodeUtf8Piece(const char* src, size_t size, size_t& pos, char16_t* out, size_t room, char16_t& lowHalf);
