#ifndef COLWEAVE_TEXT_TEXT_WAYS_H_
#define COLWEAVE_TEXT_TEXT_WAYS_H_

// The ways of text_scan.h's table that stand in files of their own: the
// scans of UTF-8 characters (utf8_scan.cc) and the tab slices
// (tab_slice.cc). Each is a TextScanWay member of the name it has there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/text_scan.h"

namespace colweave::text_ways {

// The places by a walk a character at a time, which is always right.
bool WalkLocate(std::string_view text, size_t first, size_t second,
                CharacterPlaces* places);
// The tabs in turn, from their marks.
size_t MarkedTabSlice(std::string_view line, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room);
// The slices of lines, each as MarkedTabSlice lays it.
char* MarkedTabSlices(std::span<const LineBytes> lines, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room,
                      LineBytes* slices);

#if defined(__x86_64__)
// The well-formed UTF-8 test and the scan of characters, 32 bytes a turn
// (AVX2) or 64 (AVX-512 with BMI2).
bool Avx2Locate(std::string_view text, size_t first, size_t second,
                CharacterPlaces* places);
bool Avx512Locate(std::string_view text, size_t first, size_t second,
                  CharacterPlaces* places);
// A line's tabs listed 64 bytes at a time (AVX-512 with VBMI2, BMI1 and
// BMI2).
size_t Avx512TabSlice(std::string_view line, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room);
// The slices of lines a group at a time under a tab size that is a power
// of two (AVX-512 with VBMI2 and BITALG, BMI1 and BMI2), else each as
// Avx512TabSlice lays it.
char* Avx512TabSlices(std::span<const LineBytes> lines, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room,
                      LineBytes* slices);
#endif

}  // namespace colweave::text_ways

#endif  // COLWEAVE_TEXT_TEXT_WAYS_H_
