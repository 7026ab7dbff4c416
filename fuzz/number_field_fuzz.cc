// Any text as a number field: a value, or one of the two failures.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/number_field.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace colweave;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)ConvertNumericField(text, FailureLocation{0, 0});
  } catch (const RunEnd& end) {
    if (end.code != FailureCode::Overflow &&
        end.code != FailureCode::TypeMismatch) {
      __builtin_trap();
    }
  }
  return 0;
}
