// The LZ window and the state an LZ decoder carries from block to block: the
// window bytes and the position in it, the four repeat distances, and the
// symbol model (probabilities, symbol state, previous byte). Encoder and
// decoder keep this record alike; the compressor's search storage extends it
// (lz/lz_compressor.h).
//
//   coder/lz_window.cpp     Init, Reset, Release, PutBytes
//   coder/lz_decoder.cpp    DecodeBlock
// Format: doc/format.md, section 9.
#pragma once

#include <cstdint>

#include "coder/symbol_model.h"

namespace nza {

constexpr uint32_t kMinWindow = 0x8000;
constexpr uint32_t kMaxWindow = kMaxWindowBytes;
constexpr uint32_t kWindowSpare = 8;  // zero bytes after the window, for loads that run past its end
constexpr uint32_t kChunkSize = 8192;  // the largest piece entered into the window at a time

class LzWindow {
 public:
  SymbolModel* model = nullptr;  // probabilities and symbol state, linked by the owner before Init
  uint8_t* window = nullptr;     // windowSize bytes, then kWindowSpare zero bytes
  uint32_t windowSize = 0;       // dictionary size clamped to kMinWindow..kMaxWindow
  uint32_t pos = 0;              // where the next byte goes; wraps to 0 at windowSize
  uint32_t rep[4] = {0, 0, 0, 0};  // repeat distances, most recent first; 0 = not set yet

  LzWindow() = default;
  LzWindow(const LzWindow&) = delete;
  LzWindow& operator=(const LzWindow&) = delete;
  ~LzWindow() { Release(); }

  // A zero-filled window of dictSize clamped to 32 KB..512 MB (+8 spare
  // bytes), then Reset. 0 or kErrNoMemory.
  int Init(uint32_t dictSize);
  // Position and repeat distances to 0, and the symbol model reset.
  void Reset();
  void Release();
  // Enters bytes into the window without coding, in pieces that never cross the end.
  void PutBytes(const uint8_t* data, uint32_t len);

  // Decodes one LZ block into out (room for capacity bytes). 0 or kErrDamaged.
  int DecodeBlock(uint8_t* out, uint32_t* outLen, uint32_t capacity);

 protected:
  // The window alone, zero-filled; no Reset. False when it cannot be had.
  bool AllocateWindow(uint32_t dictSize);
};

}  // namespace nza
