// Format: doc/format.md, section 5 (the writer's choice of blocks).
#include "engine/analysis.h"

#include <cmath>
#include <cstdlib>

namespace nza {

void BuildCostTable(int32_t* table) {
  // Entry i stands for a count whose value divided by 16 is i: the middle of
  // its step of 16, in hundredths of a bit.
  for (int i = 0; i < 512; ++i) table[i] = static_cast<int32_t>(std::floor(100.0 * std::log2(16.0 * i + 8.0)));
  table[512] = 1300;
}

int DetectChannels(const uint8_t* data, uint32_t n) {
  // Distances 1, 2, 3, 4 and 8, in this order.
  uint32_t equal[5] = {0, 0, 0, 0, 0};
  uint32_t diff[5] = {0, 0, 0, 0, 0};
  // Positions i < n - 16, so every compared byte i + 8 lies inside the piece.
  // One accumulator per distance keeps the loop free of indexing.
  const uint32_t end = n > 16 ? n - 16 : 0;
  uint32_t e1 = 0, e2 = 0, e3 = 0, e4 = 0, e8 = 0;
  uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0, d8 = 0;
  for (uint32_t i = 0; i < end; ++i) {
    const int a = data[i];
    const int b1 = data[i + 1], b2 = data[i + 2], b3 = data[i + 3], b4 = data[i + 4], b8 = data[i + 8];
    e1 += a == b1;
    e2 += a == b2;
    e3 += a == b3;
    e4 += a == b4;
    e8 += a == b8;
    d1 += static_cast<uint32_t>(std::abs(a - b1));
    d2 += static_cast<uint32_t>(std::abs(a - b2));
    d3 += static_cast<uint32_t>(std::abs(a - b3));
    d4 += static_cast<uint32_t>(std::abs(a - b4));
    d8 += static_cast<uint32_t>(std::abs(a - b8));
  }
  equal[0] = e1, equal[1] = e2, equal[2] = e3, equal[3] = e4, equal[4] = e8;
  diff[0] = d1, diff[1] = d2, diff[2] = d3, diff[3] = d4, diff[4] = d8;
  int best = 0;
  uint32_t dMax = diff[0];
  uint32_t eMin = equal[0];
  for (int s = 1; s < 5; ++s) {
    if (diff[s] < diff[best]) best = s;
    if (diff[s] > dMax) dMax = diff[s];
    if (equal[s] < eMin) eMin = equal[s];
  }
  const uint64_t dBest = diff[best];
  const bool spread = dMax > 4 * dBest || dMax > dBest + 40ull * n;
  const bool repeats = equal[best] > 3ull * eMin;
  const bool notFlat = static_cast<double>(equal[0]) < 0.3 * static_cast<double>(n);
  return spread && repeats && notFlat ? best : -1;
}

DataKind Analyse(uint32_t length, const int32_t* costTable, const uint8_t* data) {
  if (length < kShortPiece) return kShort;
  const uint32_t n = length < kPieceSize ? length : kPieceSize;

  // Four partial counts, so that a run of one byte value does not make each
  // increment wait for the one before.
  uint32_t part[4][256] = {};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][data[i]];
    ++part[1][data[i + 1]];
    ++part[2][data[i + 2]];
    ++part[3][data[i + 3]];
  }
  for (; i < n; ++i) ++part[0][data[i]];
  uint32_t hist[256];
  for (uint32_t v = 0; v < 256; ++v) hist[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];

  uint32_t bits = n * static_cast<uint32_t>(costTable[n >> 4]);
  uint32_t used = 0;
  uint32_t high = 0;
  uint32_t letters = 0;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t h = hist[v];
    bits -= h * static_cast<uint32_t>(costTable[h >> 4]);
    used += h != 0;
    if (v >= 128) high += h;
    if (v >= 'a' && v <= 'z') letters += h;
  }

  const uint32_t eta = hist[uint8_t{'e'}] + hist[uint8_t{'t'}] + hist[uint8_t{'a'}];
  if (high < (n >> 3) && hist[0x20] > (n >> 7) && eta > (n >> 4) && bits > 300 * n && letters > (n >> 2))
    return kText;
  if (hist[0x8B] > (n >> 8) && hist[0x00] > 2 * (n >> 8) && hist[0xE8] > 6) return kExecutable;
  if (bits < 400 * n && used < 200) return kPlain;
  const int k = DetectChannels(data, n);
  if (k != -1) return static_cast<DataKind>(kChannelsFirst + k);
  if (bits > 795 * n) return kRandom;
  if (bits > 780 * n) return kDense;
  return kPlain;
}

}  // namespace nza
