#ifndef COLWEAVE_PLATFORM_PROCESSOR_H_
#define COLWEAVE_PLATFORM_PROCESSOR_H_

namespace colweave {

// What this processor can run beyond what the build takes for granted,
// asked once each; off x86-64, nothing.
//
// AVX-512 here is its foundation, its byte and word instructions, and
// BMI2, which every processor with those has.
bool HasAvx512();
// AVX-512's second set of byte instructions (compress and expand), its
// bit counts of bytes and words (BITALG, which came with them), and BMI1,
// beside what HasAvx512 asks for.
bool HasAvx512Vbmi2();
bool HasAvx2();

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_PROCESSOR_H_
