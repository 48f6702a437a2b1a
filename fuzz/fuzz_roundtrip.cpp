// Fuzz target: whatever bytes are compressed, at any level, with or without
// the filters, in one or two files and in reads of any size, decompress to
// exactly those bytes.
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = nza::fuzz::CheckRoundTrip(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "round-trip target: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
