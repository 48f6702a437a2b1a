// Format: doc/format.md, sections 9 and 11.
#include "coder/symbol_model.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/error_codes.h"

namespace nza {

namespace {

constexpr uintptr_t kLineBytes = 64;

void FillProbs(uint32_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i) p[i] = kProbInit;
}

}  // namespace

int SymbolModel::InitTables() {
  // price[k] = floor(128 * log2(4096 / (8k + 4))): the cost of a bit in 1/128 bit.
  for (int k = 0; k < 512; ++k) {
    const double v = 128.0 * std::log2(4096.0 / (8.0 * k + 4.0));
    price[k] = v <= 0 ? 0 : static_cast<uint32_t>(std::floor(v));
  }
  price[0] = 1280;
  for (int p = 0; p < 4096; ++p) {
    const int zero = (4096 - p) >> 3;
    bitPrice[0][p] = static_cast<uint16_t>(price[zero < 512 ? zero : 511]);
    bitPrice[1][p] = static_cast<uint16_t>(price[p >> 3]);
  }
  if (!literalProbs) {
    // A row is 1 KB: aligned, it lies in 16 cache lines rather than 17, and
    // the 16 cells under any node four levels up share one line.
    literalAlloc = std::malloc(sizeof(uint32_t) * kLiteralRows * 256 + kLineBytes);
    if (!literalAlloc) return kErrNoMemory;
    const uintptr_t at = reinterpret_cast<uintptr_t>(literalAlloc);
    literalProbs = reinterpret_cast<uint32_t*>((at + kLineBytes - 1) & ~static_cast<uintptr_t>(kLineBytes - 1));
  }
  return kOk;
}

void SymbolModel::Reset() {
  for (auto& f : flags) f.isMatch = f.isNewMatch = f.isLongRep = kProbInit;
  state = 0;
  residualFlag = kProbInit;
  FillProbs(residualSlot, 16);
  FillProbs(&repIndex[0][0], 64 * 4);
  FillProbs(&distSlot[0][0], 4 * 64);
  FillProbs(dist3Slot, 16);
  FillProbs(dist2Slot, 8);
  FillProbs(lenSlot, 17);
  if (literalProbs) FillProbs(literalProbs, static_cast<size_t>(kLiteralRows) * 256);
  std::free(residualProbs);
  residualProbs = nullptr;
  prevByte = kNoPrevByte;
}

void SymbolModel::Release() {
  std::free(literalAlloc);
  literalAlloc = nullptr;
  literalProbs = nullptr;
  std::free(residualProbs);
  residualProbs = nullptr;
}

int SymbolModel::EnsureResidualTable() {
  if (residualProbs) return kOk;
  residualProbs = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kResidualRows * 256));
  if (!residualProbs) return kErrNoMemory;
  FillProbs(residualProbs, static_cast<size_t>(kResidualRows) * 256);
  return kOk;
}

}  // namespace nza
