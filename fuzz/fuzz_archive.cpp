// Fuzz target: the archive reader. The input is written as an archive file,
// then listed, tested and extracted into a fresh directory. Every run must end
// with a result, and nothing may appear outside the output directory.
#include "fuzz/fuzz_checks.h"

namespace {

nza::fuzz::ArchiveSandbox* g_sandbox = nullptr;

void RemoveSandbox() {
  delete g_sandbox;
  g_sandbox = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_sandbox = new nza::fuzz::ArchiveSandbox();
  std::atexit(RemoveSandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = g_sandbox->Check(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "archive target: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
