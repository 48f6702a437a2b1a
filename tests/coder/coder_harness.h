// Test helpers for the coding core: a compressing and a decompressing coder
// pair over memory streams, and a writer of LZ symbols that keeps the bytes
// a decoder must reproduce. They live in a namespace of their own because
// other test folders define rigs of the same names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coder/lz_window.h"
#include "coder/range_coder.h"
#include "coder/symbol_model.h"
#include "tests/support/memory_streams.h"

namespace nza::coder_test {

// A RangeCoder with its SymbolModel and LzWindow, linked as the engine links them.
struct CoderRig {
  std::vector<uint8_t> ra, rb;
  RangeCoder rc;
  SymbolModel sm;
  LzWindow lz;

  // mode 1 encodes into io, mode 2 decodes from it. bufferSize is the chunk size.
  CoderRig(IOCallBack* io, int32_t mode, uint32_t bufferSize, uint32_t windowSize = 0x8000)
      : ra(bufferSize < RangeCoder::kMinBuffer ? RangeCoder::kMinBuffer : bufferSize),
        rb(ra.size()) {
    sm.coder = &rc;
    lz.model = &sm;
    rc.Init(io, ra.data(), rb.data(), bufferSize, mode);
    EXPECT_EQ(sm.InitTables(), 0);
    EXPECT_EQ(lz.Init(windowSize), 0);
  }
};

// Writes LZ symbols through a SymbolModel and mirrors their effect on a
// window of its own, so a test knows the bytes a decoder must produce. It
// insists on the rules valid streams keep (no copy across the window end, no
// unused repeat distance), so a test cannot silently exercise something else.
struct SymbolWriter {
  SymbolModel& sm;
  uint32_t windowSize;
  uint8_t* window;  // zero-filled like the decoder's, so far distances read the same bytes
  uint32_t pos = 0;
  uint32_t rep[4] = {0, 0, 0, 0};
  std::vector<uint8_t> produced;  // every byte entered, in order

  SymbolWriter(SymbolModel& model, uint32_t window)
      : sm(model), windowSize(window), window(static_cast<uint8_t*>(std::calloc(window, 1))) {}
  ~SymbolWriter() { std::free(window); }
  SymbolWriter(const SymbolWriter&) = delete;
  SymbolWriter& operator=(const SymbolWriter&) = delete;

  void Literal(uint8_t v) {
    sm.EncodeLiteral(v);
    Emit(v);
  }
  void Match(uint32_t d, uint32_t len) {
    ASSERT_TRUE(MatchFits(d, len)) << "d " << d << " len " << len;
    Copy(d, len);
    sm.EncodeMatch(d, len - 1);
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = d;
  }
  void RepMatch(uint32_t i, uint32_t len) {
    const uint32_t d = rep[i];
    Copy(d, len);
    sm.EncodeRepMatch(i, len - 1);
    for (; i > 0; --i) rep[i] = rep[i - 1];
    rep[0] = d;
  }
  void ShortRep() {
    Copy(rep[0], 1);
    sm.EncodeShortRep();
  }
  void End() { sm.EncodeEndMarker(); }
  // Bytes entered without coding (a stored block on the decoding side).
  void Put(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Emit(b);
  }
  // Whether the distance tables can code a match of len bytes at distance d.
  static bool MatchFits(uint32_t d, uint32_t len) {
    return len >= 2 && d >= 1 && (len > 3 || d <= (len == 2 ? 63u : 2046u)) && d <= kMaxDistance;
  }
  // Whether a copy from distance d of len bytes is one a valid stream may hold.
  bool CanCopy(uint32_t d, uint32_t len) const {
    if (d == 0 || pos + len > windowSize) return false;
    const int64_t src = d <= pos ? static_cast<int64_t>(pos) - d : static_cast<int64_t>(pos) - d + windowSize;
    return src >= 0 && src + len <= windowSize;
  }

 private:
  void Emit(uint8_t v) {
    window[pos] = v;
    produced.push_back(v);
    if (++pos == windowSize) pos = 0;
  }
  void Copy(uint32_t d, uint32_t len) {
    ASSERT_TRUE(CanCopy(d, len)) << "d " << d << " len " << len << " pos " << pos;
    const uint32_t src = d <= pos ? pos - d : pos + windowSize - d;
    for (uint32_t k = 0; k < len; ++k) {
      const uint8_t v = window[src + k];
      window[pos] = v;
      produced.push_back(v);
      ++pos;
    }
    if (pos == windowSize) pos = 0;
    // The encoders leave the literal context to their caller after a copy.
    sm.prevByte = produced.back();
  }
};

}  // namespace nza::coder_test
