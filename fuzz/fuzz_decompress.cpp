// Fuzz target: CodecEngine::Decompress on arbitrary stream A and B bytes.
// The decoder must end every block with a result, never read or write outside
// its buffers, and never use more than its window and tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/codec_engine.h"
#include "fuzz/fuzz_inputs.h"

namespace {

// Bounds on one input, so that a stream of endless tiny blocks stays quick.
constexpr int kMaxCalls = 512;
constexpr uint64_t kMaxOutput = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nza::fuzz::StreamInput in;
  if (!nza::fuzz::ParseStreamInput(data, size, &in)) return 0;

  nza::EngineSettings settings;
  settings.dictSize = in.dictSize;
  settings.ioBufferSize = in.ioBufferSize;
  settings.io = &in.streams;
  auto engine = std::make_unique<nza::CodecEngine>();
  if (engine->Init(nza::CodecMode::Decompress, settings) != 0) return 0;

  std::vector<uint8_t> out(settings.maxBlockSize);
  uint64_t total = 0;
  int r = 0;
  int files = 0;
  for (int call = 0; call < kMaxCalls && total < kMaxOutput; ++call) {
    uint32_t length = 0;
    r = engine->Decompress(out.data(), &length);
    if (r < 0) break;
    if (length > out.size()) __builtin_trap();  // more bytes than the buffer holds
    total += length;
    if (length == 0) {
      engine->ReadFileMark();
      ++files;
      if (engine->coder.Overrun()) break;
    }
  }
  // NZA_FUZZ_VERBOSE=1 tells how far each input decoded (to check seeds).
  static const bool verbose = std::getenv("NZA_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "decoded %llu bytes in %d files, last result %d\n",
                            static_cast<unsigned long long>(total), files, r);
  engine->Release();
  return 0;
}
