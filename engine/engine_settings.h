// The engine's settings record: nine 32-bit words, copied by value, and
// how many threads one block's LZ stage may use (nothing an archive records:
// the bytes written are the same at every count).
// Format: doc/format.md, section 4 (window size).
#pragma once

#include <cstdint>

namespace nza {

class IOCallBack;

enum class CodecMode : int32_t { Compress = 1, Decompress = 2 };

struct EngineSettings {
  int32_t hashBits = 23;
  int32_t hashWays = 1;
  uint32_t dictSize = 0x2000000;
  uint32_t maxBlockSize = 0x100000;
  uint32_t ioBufferSize = 0x40000;
  uint32_t readSize = 0x100000;
  uint32_t level = 2;
  IOCallBack* io = nullptr;
  uint8_t useDeltaFilter = 1;
  uint8_t useTextFilter = 1;
  uint8_t useExeFilter = 1;
  // Threads the LZ stage of one block may use, the caller's own included
  // (1: the caller's thread alone).
  uint8_t lzThreads = 1;

  EngineSettings();
  // Sets level and hashWays, recomputes hashBits, switches all filters on.
  void SetLevel(uint8_t level);
  // Recomputes hashBits from dictSize and hashWays.
  void ComputeHashBits();
};

}  // namespace nza
