#include "engine/residual_coder.h"

#include <cstring>

#include "coder/local_decoder.h"
#include "coder/local_encoder.h"
#include "engine/error_codes.h"
#include "engine/raw_codecs.h"

namespace nza {

namespace {

inline uint32_t RunSlotOf(uint32_t r) {
  uint32_t slot = 15;
  while (kRunSlotBase[slot] > r) --slot;
  return slot;
}

}  // namespace

int ResidualEncode(SymbolModel& model, const uint8_t* data, uint32_t n) {
  if (model.EnsureResidualTable() != kOk) return kErrNoMemory;
  RangeCoder& rc = *model.coder;
  WriteBlockLength(rc, n);
  // The interval stays in locals for the whole block; run lengths go to the
  // direct-bit stream, which the local interval does not touch.
  LocalEncoder enc(rc);
  uint32_t* const rows = model.residualProbs;
  uint32_t flag = model.residualFlag;
  uint32_t prev = 0;
  uint32_t i = 0;
  while (i < n) {
    if (i > 0 && n - i > 3 && data[i - 1] == data[i] && data[i] == data[i + 1] && data[i] == data[i + 2]) {
      const uint8_t v = data[i - 1];
      uint32_t r = 3;
      while (i + r < n && r < kRunLongest && data[i + r] == v) ++r;
      if (r > kRunOffset) {
        enc.Bit(flag, 1);
        const uint32_t extra = r - kRunOffset;
        const uint32_t slot = RunSlotOf(extra);
        enc.Tree<4>(model.residualSlot, slot);
        rc.WriteBitsLong(kRunSlotBits[slot], extra - kRunSlotBase[slot]);
        prev = v;
        i += r;
        continue;
      }
    }
    enc.Bit(flag, 0);
    enc.Tree<8>(rows + prev * 256, data[i]);
    prev = data[i];
    ++i;
  }
  enc.Store();
  model.residualFlag = flag;
  return kOk;
}

int ResidualDecode(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity) {
  if (model.EnsureResidualTable() != kOk) return kErrNoMemory;
  RangeCoder& rc = *model.coder;
  const uint32_t length = ReadBlockLength(rc);
  if (length > capacity) return kErrDamaged;
  // The interval and both stream cursors stay in locals for the whole block
  // (out may alias anything as far as the compiler knows).
  LocalDecoder dec(rc);
  uint32_t* const rows = model.residualProbs;
  uint32_t flag = model.residualFlag;
  uint32_t prev = 0;
  uint32_t i = 0;
  int result = kOk;
  while (i < length) {
    if (dec.Bit(flag)) {
      const uint32_t slot = dec.Tree<4>(model.residualSlot);
      const uint32_t run = kRunSlotBase[slot] + dec.ReadBits(kRunSlotBits[slot]) + kRunOffset;
      // The encoder only repeats a byte already coded in this block, and never past its end.
      if (i == 0 || run > length - i) {
        result = kErrDamaged;
        break;
      }
      std::memset(out + i, static_cast<int>(prev), run);
      i += run;
    } else {
      // The high bits of small differences are easy to guess (all equal to
      // the sign) and branch; the lowest is a coin toss and is selected.
      const uint32_t v = dec.TreeSelect<8, 7>(rows + prev * 256);
      out[i++] = static_cast<uint8_t>(v);
      prev = v;
    }
  }
  dec.Store();
  model.residualFlag = flag;
  if (result != kOk) return result;
  *n = length;
  return kOk;
}

}  // namespace nza
