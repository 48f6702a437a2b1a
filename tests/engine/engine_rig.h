// Helpers for engine tests: settings, sample data, and whole solid blocks
// coded and decoded through CodecEngine with memory-backed streams.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec_engine.h"
#include "tests/support/memory_streams.h"
#include "tests/support/sample_data.h"

namespace nza::test {

using Bytes = std::vector<uint8_t>;

inline EngineSettings MakeSettings(uint32_t level, bool filters, uint32_t dictSize = 1u << 20) {
  EngineSettings s;
  s.dictSize = dictSize;
  s.SetLevel(static_cast<uint8_t>(level));
  s.useDeltaFilter = s.useTextFilter = s.useExeFilter = filters ? 1 : 0;
  s.ioBufferSize = 0x10000;
  return s;
}

// The next 5-bit block code, read without consuming it. The decoder always
// holds an unread byte at bcPtr (it fetches a chunk as soon as one is used up).
inline uint32_t PeekBlockCode(const RangeCoder& rc) {
  uint32_t bits = rc.bitBuffer;
  uint32_t count = rc.bitCount;
  if (count < 5) {
    bits = (bits << 8) | *rc.bcPtr;
    count += 8;
  }
  return (bits >> (count - 5)) & 31;
}

// Codes the files as one solid block, each in reads of readSize bytes, with the
// end-of-file block and the file mark after each file, like the creation driver.
inline void EncodeFiles(MemoryStreams& io, EngineSettings s, std::vector<Bytes> files, uint32_t readSize = 0x100000) {
  auto engine = std::make_unique<CodecEngine>();
  s.io = &io;
  ASSERT_EQ(engine->Init(CodecMode::Compress, s), 0);
  for (auto& f : files) {
    for (size_t p = 0; p < f.size(); p += readSize) {
      const size_t n = f.size() - p < readSize ? f.size() - p : readSize;
      engine->Compress(f.data() + p, static_cast<uint32_t>(n));
    }
    engine->WriteFileEnd();
    engine->WriteFileMark();
  }
  engine->Flush();
  engine->Release();
}

struct DecodedBlock {
  uint32_t code;
  uint32_t size;
  size_t file;  // index of the file the block belongs to
};

struct DecodeResult {
  int result = 0;
  std::vector<Bytes> files;
  std::vector<DecodedBlock> blocks;  // data blocks only, in order

  size_t CountCode(uint32_t code) const {
    size_t c = 0;
    for (const auto& b : blocks) c += b.code == code;
    return c;
  }
};

// Decodes fileCount files into an output buffer of capacity bytes (0: the
// settings' maxBlockSize, which takes every valid block).
inline DecodeResult DecodeFiles(MemoryStreams& io, EngineSettings s, size_t fileCount, uint32_t capacity = 0) {
  DecodeResult r;
  io.Rewind();
  auto engine = std::make_unique<CodecEngine>();
  s.io = &io;
  r.result = engine->Init(CodecMode::Decompress, s);
  if (r.result != 0) return r;
  Bytes out(capacity ? capacity : s.maxBlockSize);
  for (size_t f = 0; f < fileCount; ++f) {
    Bytes file;
    for (;;) {
      const uint32_t code = PeekBlockCode(engine->coder);
      uint32_t size = 0;
      r.result = engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &size);
      if (r.result != 0) return r;
      if (size == 0) break;
      r.blocks.push_back({code, size, f});
      file.insert(file.end(), out.begin(), out.begin() + size);
    }
    if (engine->ReadFileMark() != 0) r.result = -1;
    r.files.push_back(std::move(file));
  }
  return r;
}

// A range coder and a symbol model over memory streams, in one direction.
// A decoding rig must be made after the encoding one has flushed.
struct CoderRig {
  static constexpr uint32_t kBuffer = 4096;
  Bytes rcBuf = Bytes(kBuffer);
  Bytes bcBuf = Bytes(kBuffer);
  RangeCoder coder;
  SymbolModel model;

  CoderRig(MemoryStreams& io, int mode) {
    if (mode == 2) io.Rewind();
    coder.Init(&io, rcBuf.data(), bcBuf.data(), kBuffer, mode);
    model.coder = &coder;
    EXPECT_EQ(model.InitTables(), 0);
    model.Reset();
  }
};

// ---- sample data ----

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(gen() >> 24);
  return b;
}

// English prose (generated), maxBytes long or about 100 KB.
inline Bytes EnglishText(size_t maxBytes = SIZE_MAX) {
  return GeneratedEnglish(maxBytes == SIZE_MAX ? 100000 : maxBytes, 7);
}

// x86-64 machine code (generated), maxBytes long.
inline Bytes ExecutableCode(size_t maxBytes) { return GeneratedMachineCode(maxBytes, 8); }

// Bytes of an already-compressed file (generated), maxBytes long.
inline Bytes CompressedFile(size_t maxBytes) { return GeneratedCompressed(maxBytes, 9); }

// 16-bit little-endian stereo samples: two sines with a little noise.
inline Bytes StereoPcm(size_t frames, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b;
  b.reserve(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    const int l = static_cast<int>(9000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.17)) + static_cast<int>(gen() % 64) - 32;
    const int r = static_cast<int>(7000 * std::sin(t * 0.023 + 1.0)) + static_cast<int>(gen() % 64) - 32;
    for (int v : {l, r}) {
      b.push_back(static_cast<uint8_t>(v & 0xFF));
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return b;
}

// 24-bit pixels of smooth gradients with noise, row by row.
inline Bytes Image24(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b;
  b.reserve(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t noise = gen() % 5;
      b.push_back(static_cast<uint8_t>(x * 255 / width + noise));
      b.push_back(static_cast<uint8_t>(y * 255 / height + noise));
      b.push_back(static_cast<uint8_t>((x + y) * 127 / (width + height) + 60 + noise));
    }
  return b;
}

}  // namespace nza::test
