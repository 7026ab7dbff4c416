#ifndef COLWEAVE_INDEX_INDEX_WAYS_H_
#define COLWEAVE_INDEX_INDEX_WAYS_H_

// The ways of LineByteIndex that the processor's vector instructions
// take (x86_ways.cc), and what they share with the others.

#include <cstddef>
#include <cstdint>

#include "index/line_byte_index.h"

namespace colweave::index_ways {

// The marks of the `count` words, from group `group` of 64 words on.
void MarkGroupsFrom(const uint64_t* words, size_t group, size_t count,
                    uint64_t* marks);

#if defined(__x86_64__)
// The index, marks and scans of a block, 16 bytes a turn (SSE2), 32
// (AVX2) or 64 (AVX-512 with its byte instructions), as LineByteIndex::Way
// describes each.
bool Sse2Words(const char* block, size_t words, uint64_t* out,
               LineByteIndex::Also also);
size_t Sse2Scan(const char* block, size_t from);
bool Avx2Words(const char* block, size_t words, uint64_t* out,
               LineByteIndex::Also also);
void Avx2Marks(const uint64_t* words, size_t count, uint64_t* marks);
size_t Avx2Scan(const char* block, size_t from);
bool Avx512Words(const char* block, size_t words, uint64_t* out,
                 LineByteIndex::Also also);
void Avx512Marks(const uint64_t* words, size_t count, uint64_t* marks);
size_t Avx512Scan(const char* block, size_t from);
#endif

}  // namespace colweave::index_ways

#endif  // COLWEAVE_INDEX_INDEX_WAYS_H_
