#pragma once

#include <cstddef>

// The 32-bit run-length code of version-1 cursor images. A run of 2 to 255 equal 32-bit values is written as
// the value twice and the run length in one byte; other values are written as they are; the last one or two
// values are always written as they are.
//
// Both functions take the output's capacity in *outputLength and set it to the bytes written. They never write
// past the capacity: they stop there and return false, so hostile input can neither overrun the output nor
// make the decoder read past the input.

// `inputLength` bytes of 32-bit values (a trailing partial value is ignored). The output needs at most
// 4.5 bytes a value.
bool RLECompress32bit(const void* input, std::size_t inputLength, void* output, std::size_t* outputLength);
bool RLEUncompress32bit(const void* input, std::size_t inputLength, void* output, std::size_t* outputLength);
