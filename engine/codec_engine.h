// The engine through which the archive drivers compress and decompress the
// data of one solid block at a time.
// Format: doc/format.md, sections 4 and 5.
#pragma once

#include <cstdint>

#include "lz/lz_compressor.h"
#include "coder/range_coder.h"
#include "coder/symbol_model.h"
#include "common/error_codes.h"
#include "engine/engine_settings.h"
#include "engine/filter_set.h"

namespace nza {

// Block codes of the block stream (5 direct bits each).
enum BlockType : uint32_t {
  kLzBlock = 2,
  kStoredBlock = 3,
  kExeBlock = 4,
  kLiteralBlock = 5,
  kFileEndBlock = 9,
  kTextBlock = 10,
  kDeltaBlockFirst = 16,
  kDeltaBlockLast = 23,
};

class CodecEngine {
 public:
  EngineSettings settings;
  bool initialized = false;
  CodecMode mode = CodecMode::Compress;
  uint8_t* rcBuffer = nullptr;
  uint8_t* bcBuffer = nullptr;
  FilterSet filters;
  RangeCoder coder;
  SymbolModel symbols;
  LzCompressor lz;
  int32_t costTable[513];
  uint32_t maxBlockSize = 0x100000;
  bool analysisOn = true;

  CodecEngine();
  ~CodecEngine();
  CodecEngine(const CodecEngine&) = delete;
  CodecEngine& operator=(const CodecEngine&) = delete;

  // Starts one solid block. 0, kErrAlreadyInitialised or kErrNoMemory.
  int Init(CodecMode codingMode, EngineSettings newSettings);
  // Codes the buffer as blocks; the filters change its bytes in place.
  void Compress(uint8_t* data, uint32_t size);
  // Decodes one block into out, which has room for capacity bytes; *size 0 =
  // end of the file. A block longer than capacity (or than maxBlockSize) is
  // kErrDamaged and nothing is written past capacity; a buffer of
  // maxBlockSize bytes takes every valid block.
  int Decompress(uint8_t* out, uint32_t capacity, uint32_t* size);
  void WriteFileEnd();
  // The 32-bit mark after each file: 0, or the file's CRC-32 in blocks that keep one.
  void WriteFileMark(uint32_t mark = 0);
  uint32_t ReadFileMark();
  // Whether decoding ran out of archive data (either stream's chunks used
  // up): a truncated or damaged archive. Values read since then are zeros.
  bool InputOverrun() const { return coder.Overrun(); }
  void Flush();
  void Release();

  // Writes one run as one block (block layer).
  void EncodeRun(uint32_t type, uint8_t* data, uint32_t length);
};

}  // namespace nza
