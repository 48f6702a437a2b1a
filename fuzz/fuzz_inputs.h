// Input layouts of the engine fuzz targets, shared with the seed generator so
// that the seeds it writes are read back exactly as the targets read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "tests/support/memory_streams.h"

namespace nza::fuzz {

using Bytes = std::vector<uint8_t>;

// Saved inputs are kept as text: hex digits in pairs, whitespace ignored,
// lines starting with '#' are comments.
inline Bytes ReadHex(std::istream& in) {
  Bytes out;
  std::string line;
  int high = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    for (char c : line) {
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else continue;
      if (high < 0) {
        high = v;
      } else {
        out.push_back(static_cast<uint8_t>(high * 16 + v));
        high = -1;
      }
    }
  }
  return out;
}

// ---- fuzz_decompress ----
// byte 0: bits 0-1 dictionary {32K, 64K, 256K, 1M}, bits 2-3 stream buffer
//         {64, 256, 4096, 0x40000}, bits 4-5 chunk length = buffer >> (2 * value)
// bytes 1-3: length of stream A (little-endian, cut to what is there)
// then stream A, then stream B (the rest)
constexpr size_t kStreamHeader = 4;
constexpr uint32_t kDictChoices[4] = {0x8000, 0x10000, 0x40000, 0x100000};
constexpr uint32_t kBufferChoices[4] = {64, 256, 4096, 0x40000};

struct StreamInput {
  uint32_t dictSize;
  uint32_t ioBufferSize;
  uint32_t chunkSize;
  test::MemoryStreams streams;
};

inline void SplitInto(std::vector<Bytes>* chunks, const uint8_t* p, size_t n, uint32_t chunkSize) {
  for (size_t at = 0; at < n; at += chunkSize) {
    const size_t len = std::min<size_t>(chunkSize, n - at);
    chunks->emplace_back(p + at, p + at + len);
  }
}

// False when the input is too short to carry the settings.
inline bool ParseStreamInput(const uint8_t* data, size_t size, StreamInput* in) {
  if (size < kStreamHeader) return false;
  const uint8_t s = data[0];
  in->dictSize = kDictChoices[s & 3];
  in->ioBufferSize = kBufferChoices[(s >> 2) & 3];
  in->chunkSize = std::max<uint32_t>(1, in->ioBufferSize >> (2 * ((s >> 4) & 3)));
  size_t lenA = data[1] | (static_cast<size_t>(data[2]) << 8) | (static_cast<size_t>(data[3]) << 16);
  const uint8_t* p = data + kStreamHeader;
  const size_t rest = size - kStreamHeader;
  lenA = std::min(lenA, rest);
  SplitInto(&in->streams.a, p, lenA, in->chunkSize);
  SplitInto(&in->streams.b, p + lenA, rest - lenA, in->chunkSize);
  return true;
}

inline Bytes MakeStreamInput(uint8_t settingsByte, const Bytes& a, const Bytes& b) {
  Bytes out(kStreamHeader + a.size() + b.size());
  out[0] = settingsByte;
  for (int i = 0; i < 3; ++i) out[1 + i] = static_cast<uint8_t>(a.size() >> (8 * i));
  std::copy(a.begin(), a.end(), out.begin() + kStreamHeader);
  std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(kStreamHeader + a.size()));
  return out;
}

// ---- fuzz_roundtrip ----
// byte 0: bits 0-1 level 1..4, bit 2 filters on, bits 3-4 dictionary
//         {32K, 64K, 128K, 256K}, bit 5 Compress in reads of 4096 bytes (else
//         one call per file), bit 6 stream buffers of 4096 bytes (else 0x40000),
//         bit 7 each file is its own solid block (Init and Release again on
//         the same engine, as a session does for the blocks of an archive)
// byte 1: where the data is cut into two files (length * value / 256)
// then the data. Inputs may run to a few hundred KB, so that the window
// wraps: many times at the smaller dictionaries.
constexpr size_t kRoundTripHeader = 2;
constexpr uint32_t kRoundTripDicts[4] = {0x8000, 0x10000, 0x20000, 0x40000};

struct RoundTripInput {
  EngineSettings settings;
  uint32_t readSize;
  bool twoBlocks;
  size_t firstFileSize;
  const uint8_t* data;
  size_t size;
};

inline bool ParseRoundTripInput(const uint8_t* data, size_t size, RoundTripInput* in) {
  if (size < kRoundTripHeader) return false;
  const uint8_t s = data[0];
  in->settings.dictSize = kRoundTripDicts[(s >> 3) & 3];
  in->settings.SetLevel(static_cast<uint8_t>(1 + (s & 3)));
  const uint8_t filters = (s >> 2) & 1;
  in->settings.useDeltaFilter = in->settings.useTextFilter = in->settings.useExeFilter = filters;
  in->settings.ioBufferSize = (s & 0x40) ? 4096 : 0x40000;
  in->readSize = (s & 0x20) ? 4096 : 0x100000;
  in->twoBlocks = (s & 0x80) != 0;
  in->data = data + kRoundTripHeader;
  in->size = size - kRoundTripHeader;
  in->firstFileSize = in->size * data[1] / 256;
  return true;
}

}  // namespace nza::fuzz
