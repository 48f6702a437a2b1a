// Fuzz target: CodecEngine::Decompress on arbitrary stream A and B bytes.
// The decoder must end every block with a result, never read or write outside
// its buffers, and never use more than its window and tables.
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = nza::fuzz::CheckDecompress(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "decompress target: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
