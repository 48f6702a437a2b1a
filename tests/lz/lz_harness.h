// A range coder, symbol model and LZ compressor linked as the engine links them,
// over memory streams, plus data generators and a symbol tracer for the LZ tests.
// Everything lives in its own namespace: helpers of the same name elsewhere in
// the test binary must not replace these at link time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lz/lz_compressor.h"
#include "coder/range_coder.h"
#include "coder/symbol_model.h"
#include "lz/hash_shape.h"
#include "lz/level_table.h"
#include "tests/coder/symbol_reader.h"
#include "tests/support/memory_streams.h"

namespace nza::lztest {

using test::MemoryStreams;

using Bytes = std::vector<uint8_t>;

// Main-table ways of a level (level 0 runs with the tables of the default level).
inline int32_t WaysOfLevel(uint32_t level) { return LevelRowOf(IsUserLevel(level) ? level : kDefaultLevel).hashWays; }

struct LzSide {
  Bytes rcBuf, bcBuf;
  RangeCoder coder;
  SymbolModel symbols;
  LzCompressor lz;

  LzSide() {
    symbols.coder = &coder;
    lz.model = &symbols;
  }

  // mode 1 compress, 2 decompress. Returns the LzCompressor::Init result.
  // tree: also the binary-tree match finder of the tree level.
  int Start(MemoryStreams& io, int32_t mode, uint32_t dictSize, int32_t ways, uint32_t bufferSize = 0x40000,
            bool tree = false) {
    rcBuf.assign(bufferSize, 0);
    bcBuf.assign(bufferSize, 0);
    coder.Init(&io, rcBuf.data(), bcBuf.data(), bufferSize, mode);
    if (symbols.InitTables() != 0) return -94;
    return lz.Init(dictSize, mode, HashBitsFor(dictSize, ways), ways, tree);
  }
};

// One block of a solid block: LZ-coded at a level, or entered as plain bytes
// (as stored and delta blocks enter theirs).
struct Block {
  Bytes data;
  int level = 2;  // -1: entered by PutBytes
};

inline MemoryStreams EncodeBlocks(const std::vector<Block>& blocks, uint32_t dictSize, int32_t ways,
                                  uint32_t bufferSize = 0x40000, uint32_t threads = 1) {
  MemoryStreams io;
  LzSide enc;
  bool tree = false;
  for (const Block& b : blocks) tree = tree || (b.level >= 0 && LevelRowOf(static_cast<uint32_t>(b.level)).binaryTree);
  enc.Start(io, 1, dictSize, ways, bufferSize, tree);
  enc.lz.threads = threads;
  for (const Block& b : blocks) {
    if (b.level < 0) {
      enc.lz.PutBytes(b.data.data(), static_cast<uint32_t>(b.data.size()));
    } else {
      enc.lz.LzEncode(b.data.data(), static_cast<uint32_t>(b.data.size()), static_cast<uint32_t>(b.level));
    }
  }
  enc.coder.Flush();
  return io;
}

// Decodes every LZ block (plain blocks are entered as the encoder entered
// them); returns false with a message on the first difference.
inline bool DecodeBlocks(MemoryStreams& io, const std::vector<Block>& blocks, uint32_t dictSize, std::string* why) {
  io.Rewind();
  LzSide dec;
  dec.Start(io, 2, dictSize, 1);
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    if (b.level < 0) {
      dec.lz.PutBytes(b.data.data(), static_cast<uint32_t>(b.data.size()));
      continue;
    }
    Bytes out(b.data.size() + 1);
    uint32_t len = 0;
    const int r = dec.lz.DecodeBlock(out.data(), &len, static_cast<uint32_t>(out.size()));
    if (r != 0 || len != b.data.size()) {
      *why = "block " + std::to_string(k) + ": result " + std::to_string(r) + ", length " + std::to_string(len) +
             " of " + std::to_string(b.data.size());
      return false;
    }
    out.resize(len);
    if (out != b.data) {
      size_t at = 0;
      while (out[at] == b.data[at]) ++at;
      *why = "block " + std::to_string(k) + " differs at byte " + std::to_string(at);
      return false;
    }
  }
  return true;
}

// ---- data ----

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Bytes in which no 2-byte string occurs twice (up to 65536 bytes), so that
// nothing matches except what a test plants. The first byte has non-zero
// check bits, so an entry naming position 0 is never a zero word.
inline Bytes UniquePairs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<bool> used(65536, false);
  Bytes b(n);
  b[0] = static_cast<uint8_t>((rng() & 0xF0) | 0x03);  // non-zero check bits
  for (size_t i = 1; i < n; ++i) {
    const uint32_t prev = b[i - 1];
    uint32_t v = rng() & 255;
    while (used[prev * 256 + v]) v = (v + 1) & 255;
    used[prev * 256 + v] = true;
    b[i] = static_cast<uint8_t>(v);
  }
  return b;
}

// Word-like text with repeats at many distances, and some binary in between.
inline Bytes MixedData(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ",    "window ", "match ",   "of ",     "length ", "distance ",
                                       "repeat ", "block ",  "coder ",   "state ",  "\n",      "{ ",
                                       "} ",      "int ",    "return ",  "0x1F, ",  "pos ",    "chunk "};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    const uint32_t r = rng() % 100;
    if (r < 70) {
      const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
      while (*w) b.push_back(static_cast<uint8_t>(*w++));
    } else if (r < 85 && b.size() > 300) {
      const size_t len = 4 + rng() % 200;
      const size_t from = b.size() - 1 - rng() % (b.size() - 1);
      for (size_t k = 0; k < len; ++k) b.push_back(b[from + k]);  // may overlap itself
    } else {
      const size_t len = 1 + rng() % 40;
      for (size_t k = 0; k < len; ++k) b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  b.resize(n);
  return b;
}

inline Bytes Periodic(size_t n, const Bytes& pattern) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = pattern[i % pattern.size()];
  return b;
}

// ---- symbols ----

struct Symbol {
  int kind;       // a SymbolKind, or 4 for the end marker
  uint32_t a;     // literal byte, distance, or repeat index
  uint32_t len;   // bytes covered
  bool operator==(const Symbol&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Symbol& s) {
  return os << "{" << s.kind << "," << s.a << "," << s.len << "}";
}

constexpr int kEndMarkKind = 4;

inline Symbol Lit(uint8_t v) { return {kKindLiteral, v, 1}; }
inline Symbol Mat(uint32_t d, uint32_t len) { return {kKindMatch, d, len}; }
inline Symbol ShortRep() { return {kKindShortRep, 0, 1}; }
inline Symbol Rep(uint32_t i, uint32_t len) { return {kKindRepMatch, i, len}; }
inline Symbol EndMark() { return {kEndMarkKind, 0, 0}; }

// Decodes the symbols of the LZ blocks of a stream pair in order (end markers
// included). The blocks' bytes give the literal context after each copy.
inline std::vector<Symbol> TraceSymbols(MemoryStreams& io, const std::vector<Block>& blocks) {
  io.Rewind();
  Bytes rcBuf(0x40000), bcBuf(0x40000);
  RangeCoder rc;
  SymbolModel m;
  m.coder = &rc;
  rc.Init(&io, rcBuf.data(), bcBuf.data(), 0x40000, 2);
  m.InitTables();
  m.Reset();
  std::vector<Symbol> out;
  coder_test::SymbolReader reader(rc, m);
  for (const Block& b : blocks) {
    if (b.level < 0) continue;
    size_t at = 0;
    for (;;) {
      const coder_test::ReadSymbol sym = reader.Next();
      uint32_t len = 1;
      if (sym.kind == kKindLiteral) {
        out.push_back(Lit(static_cast<uint8_t>(sym.a)));
        ++at;
        continue;
      }
      if (sym.kind == kKindMatch) {
        if (sym.a == kEndMarkerDist && sym.L == kEndMarkerLen) {
          out.push_back(EndMark());
          break;
        }
        len = sym.L + 1;
        out.push_back(Mat(sym.a, len));
      } else if (sym.kind == kKindRepMatch) {
        len = sym.L + 1;
        out.push_back(Rep(sym.a, len));
      } else {
        out.push_back(ShortRep());
      }
      at += len;
      if (at > b.data.size()) return out;  // corrupt; the caller's comparison fails
      m.prevByte = b.data[at - 1];
    }
  }
  return out;
}

}  // namespace nza::lztest
