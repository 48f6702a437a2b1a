// Format: doc/format.md, section 8.
#include "engine/residual_coder.h"

#include <cstring>

#include "coder/local_decoder.h"
#include "coder/local_encoder.h"
#include "common/byte_load.h"
#include "common/error_codes.h"
#include "engine/delta_filter.h"
#include "engine/raw_codecs.h"

namespace nza {

namespace {

inline uint32_t RunSlotOf(uint32_t r) {
  uint32_t slot = 15;
  while (kRunSlotBase[slot] > r) --slot;
  return slot;
}

// Output bytes decoded between two choices of the tree walk.
constexpr uint32_t kGroupBytes = 32;

// The walk for a group follows the stream A bytes the previous group took.
// Up to kQuietGroupBytes (2.5 bits an output byte) the differences are small
// and all levels but the last branch; up to kBranchyGroupBytes (5 bits) the
// lowest two levels are coin tosses and are selected; above that the data is
// close to noise, every level is a coin toss, and no level branches.
constexpr int64_t kQuietGroupBytes = 10;
constexpr int64_t kBranchyGroupBytes = 20;

// The levels each kind of group selects (bit d: the level with d bits above it).
constexpr uint32_t kQuietSelects = 0x80;
constexpr uint32_t kBranchySelects = 0xE0;
constexpr uint32_t kNoiseSelects = 0xFF;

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
    // A run starts where the next four bytes all equal the previous one: a
    // single test of a 4-byte load against that byte repeated.
    if (i > 0 && n - i > 3 && LoadNative32(data + i) == 0x01010101u * data[i - 1]) {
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

namespace {

// Where decoded residuals go: stored as they are.
struct ResidualsOut {
  uint8_t* out;

  NZA_HOT_INLINE void Byte(uint32_t i, uint32_t v) { out[i] = static_cast<uint8_t>(v); }
  void Run(uint32_t i, uint32_t v, uint32_t count) { std::memset(out + i, static_cast<int>(v), count); }
};

// Or summed into the bytes the channel delta filter took them from: the
// running sum goes to its place in channel order (channel 0 at 0, channels,
// 2 * channels, ..., then channel 1), as DeltaDecode would put it. Each of the
// n writes is below n.
struct ChannelSumsOut {
  uint8_t* out;
  uint32_t n;
  uint32_t channels;
  uint32_t pos = 0;
  uint32_t channel = 0;
  uint32_t sum = 0;

  NZA_HOT_INLINE void Byte(uint32_t, uint32_t v) {
    sum += v;
    out[pos] = static_cast<uint8_t>(sum);
    pos += channels;
    if (pos >= n) pos = ++channel;
  }
  void Run(uint32_t, uint32_t v, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) Byte(0, v);
  }
};

// Residual symbols (bytes or runs) from byte i until i reaches end or more.
// The output and the running values are copied into locals whose addresses
// never leave the function, so their state stays in registers.
template <uint32_t kSelectMask, class Out>
NZA_HOT_INLINE int DecodeGroup(LocalDecoder& dec, SymbolModel& model, uint32_t* rows, uint32_t& flag,
                                uint32_t& prev, Out& out, uint32_t& i, uint32_t end, uint32_t length) {
  Out o = out;
  uint32_t p = prev;
  uint32_t at = i;
  int result = kOk;
  while (at < end) {
    if (dec.Bit(flag)) {
      // Runs are rare next to bytes.
      const uint32_t slot = dec.Tree<4>(model.residualSlot);
      const uint32_t run = kRunSlotBase[slot] + dec.ReadBits(kRunSlotBits[slot]) + kRunOffset;
      // The encoder only repeats a byte already coded in this block, and never past its end.
      if (at == 0 || run > length - at) {
        result = kErrDamaged;
        break;
      }
      o.Run(at, p, run);
      at += run;
    } else {
      // The high bits of small differences are easy to guess (all equal to
      // the sign) and branch; the low ones are coin tosses and are selected.
      const uint32_t v = dec.TreeMasked<kSelectMask>(rows + p * 256);
      o.Byte(at++, v);
      p = v;
    }
  }
  out = o;
  prev = p;
  i = at;
  return result;
}

// The symbols of a block of length bytes, its length already read.
template <class Out>
int DecodeSymbols(SymbolModel& model, uint32_t length, Out& out) {
  // The interval and both stream cursors stay in locals for the whole block
  // (out may alias anything as far as the compiler knows).
  LocalDecoder dec(*model.coder);
  uint32_t* const rows = model.residualProbs;
  uint32_t flag = model.residualFlag;
  uint32_t prev = 0;
  uint32_t i = 0;
  int result = kOk;
  // Groups of symbols are decoded with the tree walk that suits the bits the
  // previous group took: branches on the high levels for small differences,
  // none for noise.
  int64_t took = 0;
  while (i < length && result == kOk) {
    const uint8_t* const mark = dec.Cursor();
    const uint32_t end = length - i > kGroupBytes ? i + kGroupBytes : length;
    if (took <= kQuietGroupBytes) {
      result = DecodeGroup<kQuietSelects>(dec, model, rows, flag, prev, out, i, end, length);
    } else if (took <= kBranchyGroupBytes) {
      result = DecodeGroup<kBranchySelects>(dec, model, rows, flag, prev, out, i, end, length);
    } else {
      result = DecodeGroup<kNoiseSelects>(dec, model, rows, flag, prev, out, i, end, length);
    }
    // A chunk change moves the cursor back to the buffer's start; the choice
    // after it is merely a guess.
    took = dec.Cursor() - mark;
  }
  dec.Store();
  model.residualFlag = flag;
  return result;
}

// A whole block: its length, then its symbols; channels 0 stores the
// residuals as they are, otherwise they are summed into channel places (a
// block below kDeltaMinLength carries its bytes unfiltered).
int DecodeResidualBlock(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity, uint32_t channels) {
  if (model.EnsureResidualTable() != kOk) return kErrNoMemory;
  const uint32_t length = ReadBlockLength(*model.coder);
  if (length > capacity) return kErrDamaged;
  int result;
  if (channels == 0 || length < kDeltaMinLength) {
    ResidualsOut o{out};
    result = DecodeSymbols(model, length, o);
  } else {
    ChannelSumsOut o{out, length, channels};
    result = DecodeSymbols(model, length, o);
  }
  if (result != kOk) return result;
  *n = length;
  return kOk;
}

}  // namespace

int ResidualDecode(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity) {
  return DecodeResidualBlock(model, out, n, capacity, 0);
}

int ResidualDeltaDecode(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity, uint32_t channels) {
  return DecodeResidualBlock(model, out, n, capacity, channels);
}

}  // namespace nza
