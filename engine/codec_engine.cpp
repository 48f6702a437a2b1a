// Format: doc/format.md, section 4.
#include "engine/codec_engine.h"

#include <cstdlib>

#include "engine/analysis.h"
#include "lz/level_table.h"

namespace nza {

CodecEngine::CodecEngine() {
  symbols.coder = &coder;
  lz.model = &symbols;
  BuildCostTable(costTable);
  filters.BuildDictionary();
}

CodecEngine::~CodecEngine() {
  Release();
  symbols.Release();
}

int CodecEngine::Init(CodecMode codingMode, EngineSettings newSettings) {
  if (initialized) return kErrAlreadyInitialised;
  settings = newSettings;
  mode = codingMode;
  refusedRuns.clear();
  damage = nullptr;
  maxBlockSize = settings.maxBlockSize;
  // Buffers hold at least a few bytes whatever an archive declares, so the
  // decoder always has room to read from.
  uint32_t bytes = settings.ioBufferSize;
  if (bytes < RangeCoder::kMinBuffer) bytes = RangeCoder::kMinBuffer;
  rcBuffer = static_cast<uint8_t*>(std::malloc(bytes));
  bcBuffer = static_cast<uint8_t*>(std::malloc(bytes));
  if (!rcBuffer || !bcBuffer) {
    std::free(rcBuffer);
    std::free(bcBuffer);
    rcBuffer = bcBuffer = nullptr;
    return kErrNoMemory;
  }
  coder.Init(settings.io, rcBuffer, bcBuffer, settings.ioBufferSize, static_cast<int32_t>(mode));
  int r = symbols.InitTables();
  if (r == kOk) r = lz.Init(settings.dictSize, static_cast<int32_t>(mode), settings.hashBits, settings.hashWays,
                              LevelRowOf(settings.level).binaryTree);
  // The threads the groups leave over: the strongest level parses on them
  // (the same bytes at every count); the other levels stay on this thread.
  lz.threads = settings.lzThreads < 1 ? 1 : settings.lzThreads;
  if (r != kOk) {
    std::free(rcBuffer);
    std::free(bcBuffer);
    rcBuffer = bcBuffer = nullptr;
    return r;
  }
  analysisOn = settings.useDeltaFilter || settings.useTextFilter || settings.useExeFilter;
  initialized = true;
  return kOk;
}

void CodecEngine::WriteFileEnd() {
  if (initialized) coder.WriteBits(5, kFileEndBlock);
}

// The file mark is only meaningful while a block is open; outside one there
// are no stream buffers, so both calls do nothing (the read answers 0).
void CodecEngine::WriteFileMark(uint32_t mark) {
  if (initialized) coder.WriteBitsLong(32, mark);
}

uint32_t CodecEngine::ReadFileMark() { return initialized ? coder.ReadBitsLong(32) : 0; }

void CodecEngine::Flush() {
  if (initialized) coder.Flush();
}

void CodecEngine::Release() {
  if (!initialized) return;
  lz.Release();
  std::free(rcBuffer);
  std::free(bcBuffer);
  rcBuffer = bcBuffer = nullptr;
  initialized = false;
}

}  // namespace nza
