#include "platform/processor.h"

#if defined(__x86_64__)
// The C library's answer, where its header is one C++ can read (clang
// takes the header's C-only _Bool as unknown).
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

namespace colweave {

// The C library has asked the processor already; its answer costs
// nothing, where the compiler's own test asks again at start-up, and a
// question to the processor is slow in a virtual machine.
bool HasAvx512() {
#if !defined(__x86_64__)
  return false;
#elif defined(CPU_FEATURE_ACTIVE)
  static const bool has = CPU_FEATURE_ACTIVE(AVX512F) &&
                          CPU_FEATURE_ACTIVE(AVX512BW) &&
                          CPU_FEATURE_ACTIVE(BMI2);
  return has;
#else
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("bmi2");
  return has;
#endif
}

bool HasAvx512Vbmi2() {
#if !defined(__x86_64__)
  return false;
#elif defined(CPU_FEATURE_ACTIVE)
  static const bool has = HasAvx512() && CPU_FEATURE_ACTIVE(AVX512_VBMI2) &&
                          CPU_FEATURE_ACTIVE(AVX512_BITALG) &&
                          CPU_FEATURE_ACTIVE(BMI1);
  return has;
#else
  static const bool has =
      HasAvx512() && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("bmi");
  return has;
#endif
}

bool HasAvx2() {
#if !defined(__x86_64__)
  return false;
#elif defined(CPU_FEATURE_ACTIVE)
  static const bool has = CPU_FEATURE_ACTIVE(AVX2);
  return has;
#else
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#endif
}

}  // namespace colweave
